// The record-buffer window: what a control sees while the dataset moves, which notifications
// its observers hear, bookmarks, OnFilterRecord and calculated fields in the window's rows.
#include <gtest/gtest.h>

#include "dataset/framework/dataset_buffers.h"
#include "tests/dataset/framework_memory_dataset.h"

namespace qrn::framework_test {
namespace {

using Log = std::vector<std::string>;

// Checks one window operation: the rows it should leave, given the rows and spare before it,
// and that the rows and the spare are still distinct buffers of the window.
struct TWindowProbe {
  TRecordBufferWindow W;
  // Only the addresses of these five bytes matter; each is one buffer the window hands around.
  std::vector<std::uint8_t> Storage = std::vector<std::uint8_t>(5);  // 4 rows + spare

  TWindowProbe() { W.Assign({&Storage[0], &Storage[1], &Storage[2], &Storage[3], &Storage[4]}); }
  std::vector<TRecordBuffer> Rows() const {
    std::vector<TRecordBuffer> Out;
    for (int I = 0; I < W.Count(); ++I) Out.push_back(W.Row(I));
    return Out;
  }
  bool Distinct() const {
    std::vector<TRecordBuffer> All = Rows();
    All.push_back(W.Spare());
    std::sort(All.begin(), All.end());
    // Sorting the pointers puts duplicates next to each other, so adjacent_find finds a buffer
    // used twice.
    return std::adjacent_find(All.begin(), All.end()) == All.end();
  }
};

TEST(FrameworkBufferWindowTest, BuffersMoveInAndOutWithoutLosingAny) {
  TWindowProbe P;
  // Records the rows and spare before the operation, then builds the expected rows from them with
  // one of the models below.
  auto Check = [&](const char* What, auto Operation, auto Expected) {
    std::vector<TRecordBuffer> Before = P.Rows();
    TRecordBuffer Spare = P.W.Spare();
    Operation();
    std::vector<TRecordBuffer> Want = Expected(Before, Spare);
    EXPECT_EQ(P.Rows(), Want) << What;
    EXPECT_TRUE(P.Distinct()) << What;
  };
  using V = std::vector<TRecordBuffer>;
  // Model of PushBack: the spare joins at the end; past four rows the first row drops out, and in
  // a full window it becomes the new spare.
  auto Back = [](V R, TRecordBuffer S) {
    R.push_back(S);
    if (R.size() > 4) R.erase(R.begin());
    return R;
  };
  // Model of PushFront: the spare joins at the front and, past four rows, the last row drops.
  auto Front = [](V R, TRecordBuffer S) {
    R.insert(R.begin(), S);
    if (R.size() > 4) R.pop_back();
    return R;
  };
  auto At = [](std::size_t I) {
    return [I](V R, TRecordBuffer S) {
      R.insert(R.begin() + static_cast<std::ptrdiff_t>(I), S);
      if (R.size() > 4) R.pop_back();
      return R;
    };
  };
  Check("push back into an empty window", [&] { P.W.PushBack(); }, Back);
  Check("push back", [&] { P.W.PushBack(); }, Back);
  Check("push front", [&] { P.W.PushFront(); }, Front);
  Check("insert in the middle", [&] { P.W.InsertAt(1); }, At(1));
  ASSERT_TRUE(P.W.Full());
  TRecordBuffer First = P.W.Row(0), Last = P.W.Row(3);
  // A full window drops a row here, and PushBack is expected to return 1.
  Check("push back into a full window", [&] { EXPECT_EQ(P.W.PushBack(), 1); }, Back);
  EXPECT_EQ(P.W.Spare(), First) << "the dropped first row becomes the spare";
  Last = P.W.Row(3);
  Check("push front into a full window", [&] { EXPECT_EQ(P.W.PushFront(), 1); }, Front);
  EXPECT_EQ(P.W.Spare(), Last);
  Check("insert into a full window", [&] { P.W.InsertAt(2); }, At(2));
  Check("insert at the end of a full window", [&] { P.W.InsertAt(3); }, At(3));

  // Shrinking keeps the active row: rows before it go first, then rows after it.
  P.W.SetActive(2);
  TRecordBuffer Active = P.W.Row(2), After = P.W.Row(3);
  // Shrink returns the buffers it removed. With four rows and row 2 active, rows 0 and 1 go, so
  // the active row becomes row 0 and the row after it stays.
  EXPECT_EQ(P.W.Shrink(2).size(), 2u);
  EXPECT_EQ(P.Rows(), (V{Active, After}));
  EXPECT_EQ(P.W.Active(), 0);
  EXPECT_TRUE(P.Distinct());
}

class FrameworkWindowTest : public ::testing::Test {
 protected:
  // Ten rows and a three-row window; the log is cleared after Open so each test hears only its own
  // steps.
  void SetUp() override {
    Data.Rows = NumberedRows(10);
    Source.SetDataSet(&Data);
    Link.SetDataSource(&Source);
    Link.SetBufferCount(3);
    Data.Open();
    Heard.clear();
  }
  // Declared before Link, so it is destroyed after it and stays valid for anything the link logs
  // while detaching.
  Log Heard;
  TMemoryDataSet Data;
  TDataSource Source;
  TLoggingLink Link{&Heard};
};

TEST_F(FrameworkWindowTest, ThreeRowWindowScrollsByOneAtItsEnd) {
  EXPECT_EQ(Data.BufferCount(), 3);
  EXPECT_EQ(Data.WindowText(), "*1 2 3");
  // Moves inside the window report "Scrolled 0"; only the step past its end scrolls by one.
  Data.Next();
  Data.Next();
  EXPECT_EQ(Data.WindowText(), "1 2 *3");
  EXPECT_EQ(Heard, (Log{"Scrolled 0", "Scrolled 0"}));
  Heard.clear();
  Data.Next();
  EXPECT_EQ(Data.WindowText(), "2 3 *4");
  EXPECT_EQ(Heard, (Log{"Scrolled 1"}));
  Heard.clear();
  // From "2 3 *4" to record 1 is three steps but scrolls the window by only one row.
  EXPECT_EQ(Data.MoveBy(-3), -3);
  EXPECT_EQ(Data.WindowText(), "*1 2 3");
  EXPECT_EQ(Heard, (Log{"Scrolled -1"}));
  EXPECT_EQ(Data.MoveBy(4), 4);
  EXPECT_EQ(Data.WindowText(), "3 4 *5");
}

TEST_F(FrameworkWindowTest, EndsSetBofAndEofAndMovesStopThere) {
  // Jumping to the end refills the window, heard as DataSetChanged rather than Scrolled.
  Data.Last();
  EXPECT_EQ(Data.WindowText(), "8 9 *10");
  EXPECT_TRUE(Data.Eof());
  EXPECT_FALSE(Data.Bof());
  EXPECT_EQ(Heard, (Log{"DataSetChanged"}));
  Heard.clear();
  EXPECT_EQ(Data.MoveBy(1), 0);
  EXPECT_TRUE(Heard.empty()) << "nothing happens at the end";
  // From record 10 only nine steps are possible, so MoveBy reports -9.
  EXPECT_EQ(Data.MoveBy(-100), -9);
  EXPECT_TRUE(Data.Bof());
  EXPECT_EQ(Data.WindowText(), "*1 2 3");
  Data.Next();
  EXPECT_FALSE(Data.Bof());
  int Count = 0;
  for (Data.First(); !Data.Eof(); Data.Next()) ++Count;
  EXPECT_EQ(Count, 10) << "First..Eof visits all ten records";
}

TEST_F(FrameworkWindowTest, WindowReadsOnlyTheRowsItShows) {
  Data.Close();
  Data.Rows = NumberedRows(1000);
  Data.GetRecordCalls = 0;
  Data.Open();
  EXPECT_LE(Data.GetRecordCalls, 3);
  Data.GetRecordCalls = 0;
  // From "*1 2 3", five steps put record 6 active in "4 5 *6": three rows read.
  Data.MoveBy(5);
  EXPECT_EQ(Data.GetRecordCalls, 3) << "three new rows, no more";
  Data.GetRecordCalls = 0;
  Data.Last();
  EXPECT_EQ(Data.GetRecordCalls, 3);
  EXPECT_EQ(Data.WindowText(), "998 999 *1000");
}

TEST_F(FrameworkWindowTest, FailedFetchLeavesTheRowsAndTheNextMoveReadsTheSameRecord) {
  Data.MoveBy(2);
  Data.FailFetchId = 4;
  Heard.clear();
  // Record 4 is the next to read, and its failure leaves the window as it was.
  EXPECT_THROW(Data.Next(), EDatabaseError);
  EXPECT_EQ(Data.WindowText(), "1 2 *3");
  EXPECT_EQ(Heard, (Log{"DataSetChanged"}));
  Data.FailFetchId = 0;
  Data.Next();
  EXPECT_EQ(Data.WindowText(), "2 3 *4");
  Data.MoveBy(-2);
  Data.FailFetchId = 1;
  // After MoveBy(-2) the window holds 2 active, and the Prior fails on record 1.
  EXPECT_THROW(Data.Prior(), EDatabaseError);
  Data.FailFetchId = 0;
  Data.Prior();
  EXPECT_EQ(Data.WindowText(), "*1 2 3");
}

TEST_F(FrameworkWindowTest, ObserverThatRaisesWhileTheWindowIsRefilledPassesItsErrorOn) {
  struct TRaisingLink : TDataLink {
    // Each of Last, First and Refresh refills the window, and each refill hits this handler.
    void DataSetChanged() override { DatabaseError("Reading Data"); }
  } Raising;
  Raising.SetDataSource(&Source);
  EXPECT_THROW(Data.Last(), EDatabaseError);
  EXPECT_THROW(Data.First(), EDatabaseError);
  EXPECT_THROW(Data.Refresh(), EDatabaseError);
  Raising.SetDataSource(nullptr);
  EXPECT_EQ(Data.WindowText(), "*1 2 3");
}

TEST_F(FrameworkWindowTest, ControlsSizeTheWindowAndKeepTheActiveRecord) {
  Data.MoveBy(4);
  EXPECT_EQ(Data.WindowText(), "3 4 *5");
  Heard.clear();
  // Growing keeps record 5 active and fills the new rows after it.
  Link.SetBufferCount(6);
  EXPECT_EQ(Data.WindowText(), "3 4 *5 6 7 8");
  EXPECT_EQ(Heard, (Log{"DataSetChanged"}));
  TLoggingLink Small(&Heard);
  // This link keeps its default buffer count, and the window keeps six rows.
  Small.SetDataSource(&Source);  // a smaller link does not shrink the window
  EXPECT_EQ(Data.BufferCount(), 6);
  Link.SetBufferCount(2);
  // Shrinking keeps the active record and drops the rows before it first.
  EXPECT_EQ(Data.WindowText(), "*5 6");
  Data.Close();
  Link.SetBufferCount(4);
  Data.Open();
  EXPECT_EQ(Data.WindowText(), "*1 2 3 4");
}

TEST_F(FrameworkWindowTest, ObserversHearPreciseChanges) {
  // Edit, a field change and Post each notify; the expected log lists them in order.
  Data.Edit();
  Data.FieldByName(u"NAME").SetAsString(u"x");
  Data.Post();
  EXPECT_EQ(Heard, (Log{"StateChanged", "RecordChanged", "RecordChanged NAME", "UpdateData", "StateChanged",
                        "DataSetChanged"}));
  Heard.clear();
  // Disabling the source makes the link inactive, so the move is not passed on.
  Source.SetEnabled(false);
  Data.Next();
  EXPECT_EQ(Heard, (Log{"ActiveChanged"})) << "a disabled source passes on nothing";
  EXPECT_FALSE(Link.Active());
  Heard.clear();
  Data.Close();
  Source.SetEnabled(true);
  EXPECT_EQ(Heard, (Log{"ActiveChanged"}));
  EXPECT_EQ(Link.RecordCount(), 0);
}

TEST_F(FrameworkWindowTest, DataSourceReportsStateAndDataChangesToTheForm) {
  Log Form;
  // The state is logged as the integer value of the enum.
  Source.OnStateChange = [&](TDataSource& S) { Form.push_back("state " + std::to_string(int(S.State()))); };
  Source.OnDataChange = [&](TDataSource&, TField* F) {
    Form.push_back(F != nullptr ? "data " + Utf16ToUtf8(F->FieldName()) : "data");
  };
  EXPECT_TRUE(Link.Edit());
  Data.FieldByName(u"AMOUNT").SetAsFloat(2);
  Data.Cancel();
  EXPECT_EQ(Form, (Log{"state 2", "data", "data AMOUNT", "state 1", "data"}));
  Source.OnStateChange = nullptr;  // Form goes before the fixture
  Source.OnDataChange = nullptr;
}

TEST_F(FrameworkWindowTest, DestroyedObserversAndDatasetsDetach) {
  {
    TLoggingLink Temporary(&Heard);
    Temporary.SetDataSource(&Source);
    // The largest request among the links sizes the window; when this link goes, the window falls
    // back to three.
    Temporary.SetBufferCount(5);
    EXPECT_EQ(Data.BufferCount(), 5);
  }
  EXPECT_EQ(Data.BufferCount(), 3);
  EXPECT_EQ(Source.Links().size(), 1u);
  auto Other = std::make_unique<TMemoryDataSet>();
  TDataSource OtherSource;
  OtherSource.SetDataSet(Other.get());
  // Destroying the dataset detaches it from its source, which then reports inactive.
  Other.reset();
  EXPECT_EQ(OtherSource.DataSet(), nullptr);
  EXPECT_EQ(OtherSource.State(), TDataSetState::dsInactive);
}

TEST_F(FrameworkWindowTest, BookmarksReturnToTheirRecordCentredInTheWindow) {
  Link.SetBufferCount(5);
  // Five-row window; six steps put record 7 active.
  Data.MoveBy(6);
  TBookmark Mark = Data.GetBookmark();
  ASSERT_EQ(Mark.size(), 4u);
  Data.First();
  TBookmark FirstMark = Data.GetBookmark();
  Data.GotoBookmark(Mark);
  // The bookmarked record comes back in the middle of the window.
  EXPECT_EQ(Data.WindowText(), "5 6 *7 8 9");
  // The two bookmarks hold record numbers 1 and 7.
  EXPECT_LT(Data.CompareBookmarks(FirstMark, Mark), 0);
  EXPECT_GT(Data.CompareBookmarks(Mark, FirstMark), 0);
  EXPECT_EQ(Data.CompareBookmarks(Mark, Mark), 0);
  EXPECT_LT(Data.CompareBookmarks({}, FirstMark), 0) << "a missing bookmark sorts first";
  Data.Insert();
  EXPECT_TRUE(Data.GetBookmark().empty()) << "a new record has no bookmark";
  Data.Cancel();
  Data.Close();
  Data.Rows.resize(3);
  Data.Open();
  // Only three rows remain, so record 7 is out of range.
  EXPECT_THROW(Data.GotoBookmark(Mark), EDatabaseError);
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 1) << "a failed jump leaves the position";
}

TEST_F(FrameworkWindowTest, RefreshFallsBackToANeighbourWhenTheRecordIsGone) {
  Data.Last();
  // The dataset still shows record 10 at position 9; the refresh has to find another row.
  Data.Rows.pop_back();  // removed behind the dataset's back
  Data.Refresh();
  EXPECT_EQ(Data.WindowText(), "7 8 *9");
  // With no rows left, the refresh leaves an empty dataset that is at both ends.
  Data.Rows.clear();
  Data.Refresh();
  EXPECT_TRUE(Data.IsEmpty());
  EXPECT_TRUE(Data.Bof() && Data.Eof());
  EXPECT_EQ(Data.MoveBy(1), 0);
}

TEST_F(FrameworkWindowTest, DeleteRefillsTheWindowAroundTheActiveRow) {
  Data.MoveBy(4);  // 3 4 *5
  // Record 6 slides into the deleted row's position and becomes active.
  Data.Delete();
  EXPECT_EQ(Data.WindowText(), "3 4 *6");
  Data.Last();
  // Deleting the last row puts the cursor after the end, and the window settles on the new last
  // row.
  Data.Delete();
  EXPECT_EQ(Data.WindowText(), "7 8 *9");
}

TEST_F(FrameworkWindowTest, NewRowsOpenInTheWindowAndLeaveItOnCancelOrPost) {
  Data.MoveBy(2);
  Data.Insert();
  EXPECT_EQ(Data.WindowText(), "1 2 *") << "the new row takes the active row's place";
  Data.Cancel();
  EXPECT_EQ(Data.WindowText(), "1 2 *3");
  Data.MoveBy(-1);
  Data.Insert();
  EXPECT_EQ(Data.WindowText(), "1 * 2");
  Data.FieldByName(u"ID").SetAsInteger(0);
  // Posting sorts ID 0 before every other ID, to position 0.
  Data.Post();
  EXPECT_EQ(Data.WindowText(), "*0 1 2") << "posted into its place in order";
  // An appended row follows the last record, so the window shows the last two records and the new
  // row.
  Data.Append();
  EXPECT_EQ(Data.WindowText(), "9 10 *");
  Data.Cancel();
  EXPECT_EQ(Data.WindowText(), "8 9 *10");
  Data.Append();
  Data.FieldByName(u"ID").SetAsInteger(11);
  Data.Post();
  EXPECT_EQ(Data.WindowText(), "9 10 *11");
  // Rows are now 0..11, twelve in all; ID 11 sits at position 11, which is record number 12.
  EXPECT_EQ(Data.RecNo(), 12);
}

TEST_F(FrameworkWindowTest, FilterRecordHandlerHidesRowsWhileFiltered) {
  // Accepts even IDs only.
  Data.OnFilterRecord = [](TDataSet& D, bool& Accept) { Accept = D.FieldByName(u"ID").AsInteger() % 2 == 0; };
  EXPECT_EQ(Data.WindowText(), "*1 2 3") << "the handler counts only while Filtered";
  Data.SetFiltered(true);
  EXPECT_EQ(Data.WindowText(), "*2 4 6");
  Data.Last();
  EXPECT_EQ(Data.WindowText(), "6 8 *10");
  Data.SetFiltered(false);
  EXPECT_EQ(Data.WindowText(), "*1 2 3");
  Data.Close();
  Data.SetFiltered(true);  // kept while closed, in force at open
  Data.Open();
  EXPECT_EQ(Data.WindowText(), "*2 4 6");
  // With every row rejected, First finds nothing and the dataset is empty and at its end.
  Data.OnFilterRecord = [](TDataSet&, bool& Accept) { Accept = false; };
  Data.First();
  EXPECT_TRUE(Data.IsEmpty());
  EXPECT_TRUE(Data.Eof());
}

TEST_F(FrameworkWindowTest, FilterSettersRestartFromTheFirstRecordOnlyWhenFiltered) {
  Data.MoveBy(2);
  // Filtered is still off, so setting the text leaves the cursor on record 3.
  Data.SetFilter(u"ID > 1");
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 3);
  Data.SetFiltered(true);
  // Turning filtering on restarts from the first record, which the test expects to be ID 1.
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 1);
  Data.Next();
  // While filtered, changing the options restarts from the first record as well.
  Data.SetFilterOptions({true, false});
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 1);
  EXPECT_TRUE(Data.FilterOptions().CaseInsensitive);
  EXPECT_EQ(Data.Filter(), u"ID > 1");
}

class FrameworkCalcFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Data.Rows = NumberedRows(4);
    // Fields added before Open are the application's own, so the dataset gets only these; DAY and
    // FLAG do not appear.
    for (auto Name : {u"ID", u"NAME", u"AMOUNT"}) {
      auto Type = std::u16string_view(Name) == u"ID"     ? TFieldType::ftInteger
                  : std::u16string_view(Name) == u"NAME" ? TFieldType::ftString
                                                         : TFieldType::ftFloat;
      Data.AddField(std::make_unique<TField>(Name, Type, std::u16string_view(Name) == u"NAME" ? 20 : 0));
    }
    Double = &Data.AddField(std::make_unique<TField>(u"DOUBLE", TFieldType::ftFloat, 0, TFieldKind::fkCalculated));
    // Holds 6 characters, so "#" plus "Longname" is cut to "#Longn".
    Label = &Data.AddField(std::make_unique<TField>(u"LABEL", TFieldType::ftString, 6, TFieldKind::fkCalculated));
    Data.OnCalcFields = [this](TDataSet& D) {
      ++Runs;
      Double->SetAsFloat(D.FieldByName(u"AMOUNT").AsFloat() * 2);
      Label->SetAsString(u"#" + D.FieldByName(u"NAME").AsString());
    };
    Source.SetDataSet(&Data);
    Link.SetDataSource(&Source);
    Link.SetBufferCount(3);
  }
  Log Heard;
  TMemoryDataSet Data;
  TDataSource Source;
  TLoggingLink Link{&Heard};
  TField* Double = nullptr;
  TField* Label = nullptr;
  int Runs = 0;
};

TEST_F(FrameworkCalcFieldTest, EveryRowOfTheWindowCarriesItsCalculatedValues) {
  Data.Open();
  EXPECT_EQ(Data.FieldCount(), 5) << "application fields only, no defaults";
  EXPECT_EQ(Data.FindField(u"DAY"), nullptr);
  // DOUBLE is AMOUNT * 2; row r holds (r + 1) * 1.5, giving 3, 6 and 9.
  for (int Row = 0; Row < 3; ++Row) EXPECT_DOUBLE_EQ(ValueAsFloat(Data.FieldValueAt(Row, *Double)), (Row + 1) * 3.0);
  EXPECT_EQ(Label->AsString(), u"#Row1");
  Data.Close();
  Data.Rows[0][1] = std::u16string(u"Longname");
  Data.Open();
  EXPECT_EQ(Label->AsString(), u"#Longn") << "cut to the field's size";
  EXPECT_EQ(Data.FieldCount(), 5) << "application fields survive the close";
}

TEST_F(FrameworkCalcFieldTest, ChangingADataFieldRecomputesAndNotifiesTheWholeRecord) {
  Data.Open();
  Data.Edit();
  Heard.clear();
  Runs = 0;
  // With AutoCalcFields on, the change reruns OnCalcFields once and announces the whole record.
  Data.FieldByName(u"AMOUNT").SetAsFloat(10);
  EXPECT_EQ(Runs, 1);
  EXPECT_DOUBLE_EQ(Double->AsFloat(), 20);
  EXPECT_EQ(Heard, (Log{"RecordChanged"}));
  Data.AutoCalcFields = false;
  // With AutoCalcFields off nothing is recalculated, and the notice names the changed field.
  Data.FieldByName(u"AMOUNT").SetAsFloat(11);
  EXPECT_EQ(Runs, 1);
  EXPECT_EQ(Heard.back(), "RecordChanged AMOUNT");
}

TEST_F(FrameworkCalcFieldTest, OnlyCalculatedFieldsAreWritableWhileCalculating) {
  // Writes a data field while calculating; the open fails and the dataset stays closed.
  Data.OnCalcFields = [](TDataSet& D) { D.FieldByName(u"AMOUNT").SetAsFloat(1); };
  EXPECT_THROW(Data.Open(), EDatabaseError);
  EXPECT_FALSE(Data.Active());
}

TEST_F(FrameworkCalcFieldTest, ApplicationFieldWithoutAColumnFailsTheOpen) {
  // No data column backs this field, so Open fails with the message checked below.
  Data.AddField(std::make_unique<TField>(u"MISSING", TFieldType::ftInteger));
  try {
    Data.Open();
    FAIL() << "opened";
  } catch (const EDatabaseError& E) {
    EXPECT_STREQ(E.what(), "Field 'MISSING' not found");
  }
  EXPECT_FALSE(Data.Active());
}

}  // namespace
}  // namespace qrn::framework_test
