// The dataset framework's states, the order of its events and the silent abort, on an
// in-memory dataset.
#include <gtest/gtest.h>

#include "dataset/framework/abort.h"
#include "tests/dataset/framework_memory_dataset.h"

namespace qrn::framework_test {
namespace {

using Log = std::vector<std::string>;

// Every test starts with five numbered rows and the logging hooks installed; Events is declared
// before Data because Data keeps a pointer to it.
class FrameworkDataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Data.Rows = NumberedRows(5);
    Data.LogEvents();
  }
  // Opens and then clears the log, so a test sees only the events of the step it checks.
  void OpenClean() {
    Data.Open();
    Events.clear();
  }
  Log Events;
  TMemoryDataSet Data{&Events};
};

// Returns the message of an EDatabaseError, or "(no error)" when nothing is thrown; other
// exception types are not caught here.
std::string ErrorOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const EDatabaseError& E) {
    return E.what();
  }
  return "(no error)";
}

TEST_F(FrameworkDataSetTest, OpenAndCloseRaiseTheirEventsAroundTheComponentsSteps) {
  Data.Open();
  // Open positions on the first record, so AfterScroll follows AfterOpen and Bof is true.
  EXPECT_EQ(Events, (Log{"BeforeOpen", "InternalOpen", "AfterOpen", "AfterScroll"}));
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(Data.Bof());
  EXPECT_FALSE(Data.Eof());
  EXPECT_EQ(Data.FieldByName(u"id").AsInteger(), 1);
  Events.clear();
  Data.Close();
  EXPECT_EQ(Events, (Log{"BeforeClose", "InternalClose", "AfterClose"}));
  EXPECT_EQ(Data.State(), TDataSetState::dsInactive);
  EXPECT_EQ(Data.FieldCount(), 0) << "default fields go with the close";
}

TEST_F(FrameworkDataSetTest, FailedOpenLeavesTheDatasetClosed) {
  Data.FailOpen = true;
  EXPECT_EQ(ErrorOf([&] { Data.Open(); }), "Cannot open table");
  EXPECT_FALSE(Data.Active());
  // The log stops at InternalOpen: neither AfterOpen nor AfterScroll runs when the open throws.
  EXPECT_EQ(Events, (Log{"BeforeOpen", "InternalOpen"}));
  Data.FailOpen = false;
  Data.Open();
  EXPECT_EQ(Data.FieldCount(), 5);
}

TEST_F(FrameworkDataSetTest, FailedCloseStillClosesTheDataset) {
  OpenClean();
  Data.FailClose = true;
  // The close error is still reported, yet the dataset ends inactive with its fields gone, so the
  // later Open starts from scratch.
  EXPECT_EQ(ErrorOf([&] { Data.Close(); }), "Could not close relation");
  EXPECT_FALSE(Data.Active());
  EXPECT_EQ(Data.FieldCount(), 0);
  Data.FailClose = false;
  Data.Open();
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 1);
}

TEST_F(FrameworkDataSetTest, OperationsInTheWrongStateRaise) {
  const std::string Closed = "Cannot perform this operation on a closed dataset";
  const std::string NotEditing = "Dataset not in edit or insert mode";
  struct Case {
    const char* Name;
    bool Open;
    std::function<void(TMemoryDataSet&)> Action;
    std::string Error;
  } Cases[] = {
      {"Edit closed", false, [](TMemoryDataSet& D) { D.Edit(); }, Closed},
      {"Insert closed", false, [](TMemoryDataSet& D) { D.Insert(); }, Closed},
      {"Next closed", false, [](TMemoryDataSet& D) { D.Next(); }, Closed},
      {"Delete closed", false, [](TMemoryDataSet& D) { D.Delete(); }, Closed},
      {"Post closed", false, [](TMemoryDataSet& D) { D.Post(); }, Closed},
      {"Post browse", true, [](TMemoryDataSet& D) { D.Post(); }, NotEditing},
      {"field write browse", true, [](TMemoryDataSet& D) { D.FieldByName(u"NAME").SetAsString(u"x"); }, NotEditing},
      {"unknown field", true, [](TMemoryDataSet& D) { D.FieldByName(u"NOPE"); }, "Field 'NOPE' not found"},
  };
  // Each case uses a fresh unlogged dataset, and the failed call must leave its state unchanged:
  // inactive when never opened, browse otherwise.
  for (const Case& C : Cases) {
    TMemoryDataSet D;
    D.Rows = NumberedRows(3);
    if (C.Open) D.Open();
    EXPECT_EQ(ErrorOf([&] { C.Action(D); }), C.Error) << C.Name;
    EXPECT_EQ(D.State(), C.Open ? TDataSetState::dsBrowse : TDataSetState::dsInactive) << C.Name;
  }
}

TEST_F(FrameworkDataSetTest, ReadOnlyAndEmptyDatasetsRefuseChangesBeforeAnyEvent) {
  Data.ReadOnlyData = true;
  OpenClean();
  // Calls each change method through a member pointer; all four are refused with the same message
  // before any Before event, so the log stays empty.
  for (auto Action : {&TDataSet::Edit, &TDataSet::Insert, &TDataSet::Append, &TDataSet::Delete})
    EXPECT_EQ(ErrorOf([&] { (Data.*Action)(); }), "Cannot modify a read-only dataset");
  EXPECT_TRUE(Events.empty());
  TMemoryDataSet Empty;
  Empty.Open();
  EXPECT_TRUE(Empty.IsEmpty());
  // An opened dataset with no rows refuses Delete with its own message.
  EXPECT_EQ(ErrorOf([&] { Empty.Delete(); }), "Cannot perform this operation on an empty dataset");
}

TEST_F(FrameworkDataSetTest, EachChangeRaisesItsEventsInOrder) {
  struct Case {
    const char* Name;
    std::function<void(TMemoryDataSet&)> Action;
    Log Expected;
  } Cases[] = {
      {"edit post",
       [](TMemoryDataSet& D) {
         D.Edit();
         D.FieldByName(u"NAME").SetAsString(u"changed");
         D.Post();
       },
       {"BeforeEdit", "InternalEdit", "AfterEdit", "BeforePost", "InternalPost", "AfterPost"}},
      {"edit cancel",
       [](TMemoryDataSet& D) {
         D.Edit();
         D.Cancel();
       },
       {"BeforeEdit", "InternalEdit", "AfterEdit", "BeforeCancel", "InternalCancel", "AfterCancel"}},
      {"insert post",
       [](TMemoryDataSet& D) {
         D.Insert();
         D.FieldByName(u"ID").SetAsInteger(9);
         D.Post();
       },
       {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
        "InternalPost", "AfterPost"}},
      {"append cancel",
       [](TMemoryDataSet& D) {
         D.Append();
         D.Cancel();
       },
       {"BeforeInsert", "BeforeScroll", "InternalInsert", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforeCancel",
        "InternalCancel", "AfterCancel"}},
      {"delete",
       [](TMemoryDataSet& D) { D.Delete(); },
       {"BeforeDelete", "BeforeScroll", "InternalDelete", "AfterDelete", "AfterScroll"}},
      {"next", [](TMemoryDataSet& D) { D.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"prior at the start", [](TMemoryDataSet& D) { D.Prior(); }, {}},
      {"refresh", [](TMemoryDataSet& D) { D.Refresh(); }, {"InternalRefresh"}},
  };
  // Each case runs on a fresh logged dataset of five rows opened on the first record and must end
  // back in browse. Insert and append scroll to the new record, so BeforeScroll and AfterScroll
  // wrap the internal insert; Prior on the first record logs nothing because the dataset is
  // already at its start.
  for (const Case& C : Cases) {
    Log L;
    TMemoryDataSet D(&L);
    D.Rows = NumberedRows(5);
    D.LogEvents();
    D.Open();
    L.clear();
    C.Action(D);
    EXPECT_EQ(L, C.Expected) << C.Name;
    EXPECT_EQ(D.State(), TDataSetState::dsBrowse) << C.Name;
  }
}

TEST_F(FrameworkDataSetTest, SilentAbortInBeforeDeleteDeletesNothing) {
  OpenClean();
  Data.Next();
  // The handler logs itself and aborts, so the delete stops before BeforeScroll and
  // InternalDelete.
  Data.BeforeDelete = [&](TDataSet&) {
    Events.push_back("BeforeDelete");
    Abort();
  };
  Events.clear();
  EXPECT_THROW(Data.Delete(), EAbort);
  EXPECT_EQ(Events, (Log{"BeforeDelete"}));
  EXPECT_EQ(Data.Rows.size(), 5u);
  // The cursor had been moved to ID 2 and stays there.
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 2) << "the position stays";
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
}

TEST_F(FrameworkDataSetTest, SilentAbortInBeforePostKeepsTheEditAndItsValues) {
  OpenClean();
  // Abort in BeforePost stops the post silently; the edit and the typed value survive.
  Data.BeforePost = [&](TDataSet&) { Abort(); };
  Data.Edit();
  Data.FieldByName(u"NAME").SetAsString(u"pending");
  EXPECT_THROW(Data.Post(), EAbort);
  EXPECT_EQ(Data.State(), TDataSetState::dsEdit);
  EXPECT_EQ(Data.FieldByName(u"NAME").AsString(), u"pending");
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[0][1]), u"Row1") << "nothing was posted";
  // A move posts first, so it is stopped by the same abort.
  EXPECT_THROW(Data.Next(), EAbort);
  // The failed post stops the move too, leaving the cursor on ID 1.
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 1);
  Data.Cancel();
  // Cancel restores the stored NAME of the first row.
  EXPECT_EQ(Data.FieldByName(u"NAME").AsString(), u"Row1");
}

TEST_F(FrameworkDataSetTest, MovingWhileEditingPostsAChangedRecordAndCancelsAnUnchangedOne) {
  OpenClean();
  Data.Edit();
  Data.FieldByName(u"NAME").SetAsString(u"moved");
  // The changed NAME is posted before the move, so row 0 holds "moved" and the cursor reaches ID
  // 2.
  Data.Next();
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[0][1]), u"moved");
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 2);
  Data.Edit();
  Events.clear();
  // With nothing changed, the move cancels the edit, with its three cancel events, before
  // scrolling.
  Data.Next();
  EXPECT_EQ(Events, (Log{"BeforeCancel", "InternalCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}));
}

TEST_F(FrameworkDataSetTest, PostChecksRequiredFieldsAndStaysInInsertOnFailure) {
  OpenClean();
  Data.Insert();
  Data.FieldByName(u"NAME").SetAsString(u"no id");
  // The required ID is checked before the post reaches storage, and the dataset stays in insert
  // with the typed NAME.
  EXPECT_EQ(ErrorOf([&] { Data.Post(); }), "Field 'ID' must have a value");
  EXPECT_EQ(Data.State(), TDataSetState::dsInsert);
  EXPECT_EQ(Data.FieldByName(u"NAME").AsString(), u"no id");
  Data.FailPost = true;
  Data.FieldByName(u"ID").SetAsInteger(7);
  // FailPost makes the internal post fail with "Key violation", and the row count stays 5.
  EXPECT_EQ(ErrorOf([&] { Data.Post(); }), "Key violation");
  EXPECT_EQ(Data.State(), TDataSetState::dsInsert) << "a failed post leaves the values for correction";
  EXPECT_EQ(Data.Rows.size(), 5u);
}

TEST_F(FrameworkDataSetTest, PostErrorHandlerCanRetryOrAbort) {
  OpenClean();
  int Calls = 0;
  Data.FailPost = true;
  // Trace: the first failure sets Calls to 1 and FailPost to true, so the retry fails again; the
  // second sets Calls to 2 and FailPost to false, so the next retry posts. The handler is
  // therefore called exactly twice.
  Data.OnPostError = [&](TDataSet&, const EDatabaseError& E, TDataAction& Action) {
    EXPECT_STREQ(E.what(), "Key violation");
    Data.FailPost = ++Calls < 2;
    Action = TDataAction::daRetry;
  };
  Data.Edit();
  Data.FieldByName(u"NAME").SetAsString(u"retried");
  Data.Post();
  EXPECT_EQ(Calls, 2);
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[0][1]), u"retried");

  Data.FailPost = true;
  // daAbort turns the post error into a silent EAbort and leaves the dataset in edit.
  Data.OnPostError = [](TDataSet&, const EDatabaseError&, TDataAction& Action) { Action = TDataAction::daAbort; };
  Data.Edit();
  Data.FieldByName(u"NAME").SetAsString(u"aborted");
  EXPECT_THROW(Data.Post(), EAbort);
  EXPECT_EQ(Data.State(), TDataSetState::dsEdit);
}

TEST_F(FrameworkDataSetTest, InsertedRecordTakesItsPlaceInOrderAndBecomesCurrent) {
  Data.Rows = {MakeRow(10), MakeRow(20), MakeRow(30), MakeRow(40)};
  OpenClean();
  Data.Next();
  // Insert places a blank record at the current position, between 10 and 20, marked bfInserted
  // until posted.
  Data.Insert();
  EXPECT_EQ(Data.RowBookmarkFlag(Data.ActiveRow()), TBookmarkFlag::bfInserted);
  EXPECT_TRUE(Data.FieldByName(u"ID").IsNull());
  Data.FieldByName(u"ID").SetAsInteger(35);
  Data.Post();
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 35);
  // After the post the rows are in ID order, 10, 20, 30, 35, 40, so 35 is record 4 and the next
  // one is 40.
  EXPECT_EQ(Data.RecNo(), 4);
  Data.Next();
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 40);
}

TEST_F(FrameworkDataSetTest, CancelledInsertGoesBackToTheRecordThatWasCurrent) {
  OpenClean();
  // MoveBy(2) from the first record lands on ID 3, the record the cancelled insert returns to.
  Data.MoveBy(2);
  Data.Insert();
  Data.FieldByName(u"ID").SetAsInteger(99);
  Data.Cancel();
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 3);
  EXPECT_EQ(Data.Rows.size(), 5u);
  // An append that is cancelled ends on the last record.
  Data.Append();
  Data.Cancel();
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 5);
}

TEST_F(FrameworkDataSetTest, OnNewRecordValuesDoNotCountAsAChange) {
  Data.OnNewRecord = [](TDataSet& D) { D.FieldByName(u"AMOUNT").SetAsFloat(1.25); };
  OpenClean();
  Data.Append();
  EXPECT_DOUBLE_EQ(Data.FieldByName(u"AMOUNT").AsFloat(), 1.25);
  // Values set in OnNewRecord leave Modified false, so moving away drops the record instead of
  // posting it.
  EXPECT_FALSE(Data.Modified());
  Data.First();  // an unchanged new record is dropped, not posted
  EXPECT_EQ(Data.Rows.size(), 5u);
}

TEST_F(FrameworkDataSetTest, DeletingTheLastRemainingRecordLeavesAnEmptyDatasetAtItsEnd) {
  Data.Rows = {MakeRow(1), MakeRow(2)};
  OpenClean();
  Data.Last();
  Data.Delete();
  // Deleting the last record moves the cursor to the one before it, ID 1.
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 1);
  Data.Delete();
  // With no rows left, Eof and Bof are both true and fields read null.
  EXPECT_TRUE(Data.IsEmpty());
  EXPECT_TRUE(Data.Eof());
  EXPECT_TRUE(Data.Bof());
  EXPECT_TRUE(Data.FieldByName(u"ID").IsNull());
  // Edit on an empty dataset starts a new record.
  Data.Edit();
  EXPECT_EQ(Data.State(), TDataSetState::dsInsert);
}

TEST_F(FrameworkDataSetTest, ClosingWhileEditingDiscardsTheEdit) {
  OpenClean();
  Data.Edit();
  Data.FieldByName(u"NAME").SetAsString(u"lost");
  Data.Close();
  // Closing while editing calls InternalCancel between BeforeClose and InternalClose, with no
  // BeforeCancel or AfterCancel, and the row keeps its stored NAME.
  EXPECT_EQ(Events, (Log{"BeforeEdit", "InternalEdit", "AfterEdit", "BeforeClose", "InternalCancel", "InternalClose",
                         "AfterClose"}));
  EXPECT_EQ(std::get<std::u16string>(Data.Rows[0][1]), u"Row1");
}

TEST_F(FrameworkDataSetTest, FailedEditStaysInBrowse) {
  OpenClean();
  Data.FailEdit = true;
  EXPECT_EQ(ErrorOf([&] { Data.Edit(); }), "Record locked");
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
  // The failed InternalEdit raises its message and no AfterEdit follows.
  EXPECT_EQ(Events, (Log{"BeforeEdit", "InternalEdit"}));
}

TEST_F(FrameworkDataSetTest, KeyEditingWritesTheKeyBufferNotTheRecord) {
  OpenClean();
  // SetKey enters dsSetKey; field writes then go to the key buffer returned by KeyRow, not to the
  // record.
  Data.SetKey();
  EXPECT_EQ(Data.State(), TDataSetState::dsSetKey);
  Data.FieldByName(u"ID").SetAsInteger(4);
  Data.FieldByName(u"FLAG").SetAsBoolean(true);  // read-only fields take key values
  EXPECT_EQ(std::get<std::int64_t>(Data.KeyRow()[0]), 4);
  // Post in dsSetKey ends the key edit with a commit, back in browse on the unchanged first
  // record; Cancel ends the next one with a cancel, and only these two EndKeyEdit entries are
  // logged.
  Data.Post();
  EXPECT_EQ(Data.State(), TDataSetState::dsBrowse);
  EXPECT_EQ(Data.FieldByName(u"ID").AsInteger(), 1);
  Data.SetKey();
  Data.Cancel();
  EXPECT_EQ(Events, (Log{"EndKeyEdit commit", "EndKeyEdit cancel"}));
}

}  // namespace
}  // namespace qrn::framework_test
