// A table's listeners and bookmark lists against a real indexed table: what its changes (and
// another session's) tell the listeners, and bookmark lists put in order agreeing with the
// order of the table's own index files.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/index/bookmark_order.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/relation_listeners.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/types/text.h"
#include "tests/engine/index/index_test_table.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn {
namespace {

using TLog = std::vector<std::string>;
using TRecNos = std::vector<std::int32_t>;

class TRecorder final : public IRelationListener {
 public:
  void GetTag(std::u16string& Name) override { Name = u"recorder"; }
  // Logs "del(R,M)" with both numbers as given; in these tests M is the record that moved into R,
  // or 0 when none moved.
  void RecordDeleted(std::int32_t R, std::int32_t M) override {
    Log.push_back("del(" + std::to_string(R) + "," + std::to_string(M) + ")");
  }
  void RecordChanged(std::int32_t R) override { Log.push_back("chg(" + std::to_string(R) + ")"); }
  void RelationChanged() override { Log.push_back("rel"); }
  void RelationEmptied() override { Log.push_back("empty"); }
  void CanRemoveIndex(int, bool&) override {}
  void IndexRemoved(int) override {}
  bool IsEditingRecord(std::int32_t) override { return false; }
  // Hands back the log and leaves it empty, so each check sees only the notifications since the
  // previous Take.
  TLog Take() { return std::exchange(Log, {}); }
  TLog Log;
};

struct TRow {
  std::string Irsz;
  std::u16string Telep;
};

// Forwards every argument unchanged to QrnNewColumn, so each column is written as a short call.
constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// IRSZ carries a unique index, so no two rows share a postcode, while towns repeat to give ties in
// the ORT index.
const std::vector<TRow> ROWS = {{"2700", u"Cegléd"}, {"1211", u"Csepel"}, {"7813", u"Cún"},
                                {"4000", u"Debrecen"}, {"2701", u"Cegléd"}, {"1212", u"Csepel"}};

class TableListenersTest : public TableDirTest {
 protected:
  // Builds a level-6 table Irsz with two indexes: ORT on "TELEP,-IRSZ" and the unique IRSZ. The
  // listener is attached only after the table is created and opened, so the log holds nothing but
  // what the test itself causes.
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Level = 6;
    A.Columns = {Col(u"IRSZ", qctAnsiString, 4, 0), Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
    A.Indexes = {{u"ORT", u"TELEP,-IRSZ", false}, {u"IRSZ", u"IRSZ", true}};
    ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
    Table = &Open(*Catalog);
    Indexes = TQrnTableIndexes::Of(*Table);
    ASSERT_NE(Indexes, nullptr);
    Indexes->Listeners().AddAccessor(&Listener);
  }
  // Indexes stays null when SetUp stopped at an ASSERT before it was set, and then there is no
  // listener to remove.
  void TearDown() override {
    if (Indexes) Indexes->Listeners().RemoveAccessor(&Listener);
    Catalog.reset();
    TableDirTest::TearDown();
  }

  TQrnBaseTable& Open(TQrnCatalog& C) {
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a reference.
    const std::int16_t Slot = C.OpenTable("Irsz", u"", true, false, false, QRN_RIGHTS_DEFAULT);
    EXPECT_GT(Slot, 0) << C.LastErrorMessage();
    return *C.GetTable(Slot);
  }
  // Column 1 gets the postcode and column 2 the town, in a level-6 record image.
  static std::vector<std::uint8_t> Image(const TQrnBaseTable& T, const TRow& Row) {
    index_test::TRecordWriter W(T.ColumnDefs(), 6);
    W.Ansi(1, Row.Irsz).Wide(2, Row.Telep);
    return W.Record();
  }
  static std::int32_t Append(TQrnBaseTable& T, const TRow& Row) {
    std::vector<std::uint8_t> R = Image(T, Row);
    return T.AppendRecord(R.data());
  }
  // DeleteRecord is given the record's current image along with its number, so the image is read
  // first.
  static std::int16_t Delete(TQrnBaseTable& T, std::int32_t RecNo) {
    std::vector<std::uint8_t> Old(static_cast<std::size_t>(T.GetRecordSize()));
    EXPECT_EQ(T.ReadRecord(RecNo, Old.data()), 0);
    return T.DeleteRecord(Old.data(), RecNo);
  }
  // ReplaceRecord takes both the new image and the one it replaces.
  std::int16_t Replace(std::int32_t RecNo, const TRow& Row) {
    std::vector<std::uint8_t> Old(static_cast<std::size_t>(Table->GetRecordSize()));
    EXPECT_EQ(Table->ReadRecord(RecNo, Old.data()), 0);
    std::vector<std::uint8_t> R = Image(*Table, Row);
    return Table->ReplaceRecord(R.data(), Old.data(), RecNo);
  }

  // The record numbers in the order of index IndexNo, walked through its file.
  TRecNos IndexOrder(int IndexNo) {
    TQrnIndexFile& File = *Indexes->GetIndexFile(IndexNo);
    std::vector<std::uint8_t> Key(File.IndSize());
    TRecNos Order;
    // Stops once a step returns nonzero, and after 1000 keys, so a walk that never ends fails the
    // size check instead of hanging.
    for (std::int16_t Step = File.Erster_Index(Key.data()); Step == 0 && Order.size() < 1000;
         Step = File.Naechster_Index(Key.data())) {
      Order.push_back(QrnKeyRecordNo(Key.data()));
    }
    return Order;
  }

  std::unique_ptr<TQrnCatalog> Catalog;
  TQrnBaseTable* Table = nullptr;
  TQrnTableIndexes* Indexes = nullptr;
  TRecorder Listener;
};

TEST_F(TableListenersTest, TheTablesChangesReachItsListeners) {
  for (const TRow& Row : ROWS) ASSERT_GT(Append(*Table, Row), 0);
  // Appending six rows gives six "rel" entries, one per append, and no per-record entry.
  EXPECT_EQ(Listener.Take(), TLog(ROWS.size(), "rel"));

  // The refused append leaves no entry, which the combined check below confirms.
  EXPECT_EQ(Append(*Table, {"1211", u"Ózd"}), -30);  // refused by the unique index: nothing happened
  EXPECT_EQ(Replace(3, {"7814", u"Cún"}), 0);
  // With six records, deleting record 2 moves record 6 into it, logged as del(2,6).
  EXPECT_EQ(Delete(*Table, 2), 0);  // record 6 moves into 2
  EXPECT_EQ(Delete(*Table, 5), 0);  // the last record: nothing moves
  EXPECT_EQ(Listener.Take(), (TLog{"chg(3)", "del(2,6)", "del(5,0)"}));

  // While notifications are off, nothing reaches the listener. Turning them back on delivers one
  // "rel" for everything that was missed.
  Indexes->Listeners().EnableNotifications(false);
  EXPECT_EQ(Delete(*Table, 1), 0);
  EXPECT_TRUE(Listener.Take().empty());
  Indexes->Listeners().EnableNotifications(true);
  EXPECT_EQ(Listener.Take(), (TLog{"rel"}));

  // Emptying the data file is reported only as "empty", with no per-record deletions.
  EXPECT_GE(Table->ClearDat(), 0);
  EXPECT_EQ(Listener.Take(), (TLog{"empty"}));
}

// Another session (its own page manager and station) deletes and appends; this session's
// listener hears of the record move and the change when the table catches up.
TEST_F(TableListenersTest, AnotherSessionsChangesArriveWhenTheTableCatchesUp) {
  for (const TRow& Row : ROWS) ASSERT_GT(Append(*Table, Row), 0);
  // Flushing lets the second session read the six records from the files.
  ASSERT_EQ(Table->Flush(), 0);
  // Drops the six "rel" entries from the appends.
  Listener.Take();

  // A separate page manager and a different station number make the second catalog act as another
  // session on the same files.
  TQrnPageManager OtherPages;
  TQrnCatalogContext C = Context();
  C.PageManager = &OtherPages;
  C.Station = 4712;
  TQrnCatalog Second(C);
  TQrnBaseTable& Other = Open(Second);
  TRecorder OtherListener;
  TQrnTableIndexes::Of(Other)->Listeners().AddAccessor(&OtherListener);
  ASSERT_EQ(Delete(Other, 2), 0);
  // After the delete five records remain, so the appended one becomes record 6.
  ASSERT_EQ(Append(Other, {"3300", u"Eger"}), 6);
  EXPECT_EQ(OtherListener.Take(), (TLog{"del(2,6)", "rel"}));
  TQrnTableIndexes::Of(Other)->Listeners().RemoveAccessor(&OtherListener);
  ASSERT_EQ(Other.Flush(), 0);

  // This session hears nothing until BeginRead makes the table catch up. Then it gets the same two
  // entries the other session's listener got.
  EXPECT_TRUE(Listener.Take().empty());
  ASSERT_EQ(Table->BeginRead(), 0);
  ASSERT_EQ(Table->EndRead(), 0);
  EXPECT_EQ(Listener.Take(), (TLog{"del(2,6)", "rel"}));
}

// A bookmark list of every record, ordered by SortBookmarks or built by inserting record after
// record, is the order of the index with that definition, also after records moved.
TEST_F(TableListenersTest, BookmarkOrderIsTheIndexOrder) {
  for (const TRow& Row : ROWS) ASSERT_GT(Append(*Table, Row), 0);
  // Another Cegléd row, so three records tie on TELEP and their IRSZ values decide the order.
  ASSERT_GT(Append(*Table, {"2699", u"Cegléd"}), 0);
  // Deleting record 1 moves the last record into it, so record numbers change before the
  // comparison.
  ASSERT_EQ(Delete(*Table, 1), 0);
  ASSERT_EQ(Replace(4, {"4001", u"Csongrád"}), 0);
  const std::int32_t Count = Table->GetRecordCount();
  // A fixed seed keeps the shuffled insertion order the same on every run.
  std::mt19937 Random(11);
  for (int IndexNo = 0; IndexNo <= Indexes->GetLastIndexNo(); ++IndexNo) {
    const TQrnSortDef& Def = Indexes->GetIndexFile(IndexNo)->IndexDef();
    SCOPED_TRACE(Utf16ToUtf8(Indexes->IndexName(IndexNo)));
    // The expected order is read from the index file itself, and it must hold every record once.
    const TRecNos Expected = IndexOrder(IndexNo);
    ASSERT_EQ(static_cast<std::int32_t>(Expected.size()), Count);

    TRecNos Shuffled;
    for (std::int32_t R = 1; R <= Count; ++R) Shuffled.push_back(R);
    std::shuffle(Shuffled.begin(), Shuffled.end(), Random);
    TQrnBookmarkList Sorted;
    TQrnBookmarkList Inserted;
    // Sorted gets the records in shuffled order and is ordered by one call afterwards. Inserted
    // places each record where the index definition puts it as it arrives.
    for (std::int32_t R : Shuffled) {
      Sorted.Append(R);
      InsertRecordIntoBookmarks(*Table, R, Inserted, Def);
    }
    // SortBookmarks takes the definition as text, built from Def and the table's column
    // definitions.
    SortBookmarks(*Table, QrnIndexSpecificationText(Def, Table->ColumnDefs()), Sorted);
    TRecNos BySort, ByInsert;
    for (std::int32_t I = 0; I < Count; ++I) {
      BySort.push_back(Sorted.GetItem(I));
      ByInsert.push_back(Inserted.GetItem(I));
    }
    EXPECT_EQ(BySort, Expected);
    EXPECT_EQ(ByInsert, Expected);
  }
}

}  // namespace
}  // namespace qrn
