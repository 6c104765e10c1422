// The table's record interface: appends, replacements and deletes with blob lists, the hooks of
// the index and cursor layers, rights and ranges, new records, and the engine boundary of the
// table (no exception escapes).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/table_lock.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "table_test_fixture.h"
#include "test_process.h"

namespace qrn {
namespace {

constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// Columns: 1 N integer, 2 M memo, 3 W wide memo, 4 B blob.
constexpr int kMemo = 2, kWide = 3, kBlob = 4;

class TableRecordsTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  TQrnBaseTable& Open(std::uint16_t Rights = QRN_RIGHTS_DEFAULT, const std::string& Name = "T") {
    const std::int16_t Slot = Catalog->OpenTable(Name, u"", true, false, false, Rights);
    EXPECT_GT(Slot, 0) << Catalog->LastErrorMessage();
    return *Catalog->GetTable(Slot);
  }
  // Extra columns follow the four of every test table.
  TQrnBaseTable& CreateAndOpen(const std::vector<TQrnNewColumn>& Extra = {}, const std::string& Name = "T") {
    TQrnCreateTableArgs A;
    A.StoragePath = Name;
    A.Columns = {Col(u"N", qctInteger), Col(u"M", qctAnsiMemo), Col(u"W", qctWideMemo), Col(u"B", qctBlob)};
    A.Columns.insert(A.Columns.end(), Extra.begin(), Extra.end());
    EXPECT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
    return Open(QRN_RIGHTS_DEFAULT, Name);
  }
  // A second session of this process on the same directory.
  std::unique_ptr<TQrnCatalog> SecondSession() {
    TQrnCatalogContext Other = Context();
    Other.ClientHdl = 2;
    Other.Station = 4712;
    return std::make_unique<TQrnCatalog>(Other);
  }

  static std::vector<std::uint8_t> Rec(TQrnBaseTable& T, std::int32_t N) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    EXPECT_EQ(T.InitRecord(R.data()), 0);
    QrnStoreLE<std::int32_t>(R.data(), N);
    return R;
  }
  static TQrnBlobList Values(const std::string& Text) {
    return {{kMemo, Text, {}}, {kWide, {}, u"w" + std::u16string(Text.begin(), Text.end())}, {kBlob, "b" + Text, {}}};
  }
  // "N:memo:wide:blob" of record RecNo.
  static std::string Show(TQrnBaseTable& T, std::int32_t RecNo) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    if (T.ReadRecord(RecNo, R.data()) < 0) return "<unreadable>";
    std::string Memo, Blob;
    std::u16string Wide;
    EXPECT_EQ(T.ReadMemoString(kMemo, R.data(), Memo), 0);
    EXPECT_EQ(T.ReadBlobDataWide(kWide, R.data(), Wide), 0);
    EXPECT_EQ(T.ReadBlobData(kBlob, R.data(), Blob), 0);
    EXPECT_EQ(T.GetMemoLength(kMemo, R.data()), static_cast<std::int32_t>(Memo.size()));
    EXPECT_EQ(T.GetBlobLength(kBlob, R.data()), static_cast<std::int32_t>(Blob.size()));
    return std::to_string(QrnLoadLE<std::int32_t>(R.data())) + ":" + Memo + ":" + Utf16ToUtf8(Wide) + ":" + Blob;
  }
  static std::vector<std::string> ShowAll(TQrnBaseTable& T) {
    std::vector<std::string> All;
    for (std::int32_t RecNo = 1; RecNo <= T.GetRecordCount(); ++RecNo) All.push_back(Show(T, RecNo));
    return All;
  }
  // The problems of the memo and blob files' block structure, measured against the references
  // the stored records hold: every block belongs to exactly one record's value or to the free
  // list. Empty when sound.
  static std::vector<std::string> BlockProblems(TQrnBaseTable& T) {
    std::vector<std::int32_t> Memo, Blob;
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    for (std::int32_t RecNo = 1; RecNo <= T.GetRecordCount(); ++RecNo) {
      EXPECT_EQ(T.ReadRecord(RecNo, R.data()), 0);
      for (const TQrnColumnDef& C : T.ColumnDefs()) {
        if (!QrnIsMemoType(C.ColumnType)) continue;
        (C.ColumnType == qctAnsiMemo ? Memo : Blob).push_back(QrnLoadLE<std::int32_t>(&R[C.Position]));
      }
    }
    std::vector<std::string> Problems = T.Memo()->Check(Memo);
    for (const std::string& P : T.Blob()->Check(Blob)) Problems.push_back(P);
    return Problems;
  }

  std::unique_ptr<TQrnCatalog> Catalog;
};

TEST_F(TableRecordsTest, AppendReplaceDeleteKeepMemoAndBlobValuesInStep) {
  TQrnBaseTable& T = CreateAndOpen();
  for (std::int32_t N = 1; N <= 3; ++N) {
    std::vector<std::uint8_t> R = Rec(T, N);
    EXPECT_EQ(T.AppendRecord(R.data(), Values("v" + std::to_string(N))), N);
  }
  EXPECT_EQ(ShowAll(T), (std::vector<std::string>{"1:v1:wv1:bv1", "2:v2:wv2:bv2", "3:v3:wv3:bv3"}));

  // A replace without entries keeps the stored values, whatever references the caller's bytes
  // hold; an entry replaces one value and frees the old chain.
  std::vector<std::uint8_t> Old(static_cast<std::size_t>(T.GetRecordSize()));
  ASSERT_EQ(T.ReadRecord(2, Old.data()), 0);
  std::vector<std::uint8_t> New = Rec(T, 20);
  EXPECT_EQ(T.ReplaceRecord(New.data(), Old.data(), 2), 0);
  EXPECT_EQ(Show(T, 2), "20:v2:wv2:bv2");
  const std::int32_t MemoBlocks = T.Memo()->GetLastBlock();
  const std::int32_t BlobBlocks = T.Blob()->GetLastBlock();
  for (int Round = 0; Round < 20; ++Round) {
    ASSERT_EQ(T.ReadRecord(2, Old.data()), 0);
    EXPECT_EQ(T.ReplaceRecord(New.data(), Old.data(), 2, {{kMemo, "r" + std::to_string(Round), {}}}), 0);
  }
  EXPECT_EQ(Show(T, 2), "20:r19:wv2:bv2");
  EXPECT_EQ(T.Memo()->GetLastBlock(), MemoBlocks) << "replaced memo values leak blocks";

  // Deleting record 1 moves the last record into its place and frees its values.
  ASSERT_EQ(T.ReadRecord(1, Old.data()), 0);
  EXPECT_EQ(T.DeleteRecord(Old.data(), 1), 0);
  EXPECT_EQ(ShowAll(T), (std::vector<std::string>{"3:v3:wv3:bv3", "20:r19:wv2:bv2"}));
  std::vector<std::uint8_t> R = Rec(T, 4);
  EXPECT_EQ(T.AppendRecord(R.data(), Values("v4")), 3);
  EXPECT_EQ(T.Memo()->GetLastBlock(), MemoBlocks) << "the deleted record's memo was not freed";
  EXPECT_EQ(T.Blob()->GetLastBlock(), BlobBlocks) << "the deleted record's blobs were not freed";

  // Deleting the last record only lowers the count.
  ASSERT_EQ(T.ReadRecord(3, Old.data()), 0);
  EXPECT_EQ(T.DeleteRecord(Old.data(), 3), 0);
  EXPECT_EQ(T.GetRecordCount(), 2);

  Catalog->CloseAllTables();
  EXPECT_EQ(ShowAll(Open()), (std::vector<std::string>{"3:v3:wv3:bv3", "20:r19:wv2:bv2"}));
}

TEST_F(TableRecordsTest, RangesRightsAndBlobListsAreChecked) {
  TQrnBaseTable& T = CreateAndOpen();
  std::vector<std::uint8_t> R = Rec(T, 1);
  ASSERT_EQ(T.AppendRecord(R.data(), Values("a")), 1);
  struct Case {
    const char* What;
    std::function<std::int32_t()> Call;
    int Code;
  };
  const std::vector<Case> Cases = {
      {"read 0", [&] { return T.ReadRecord(0, R.data()); }, 19},
      {"read past the end", [&] { return T.ReadRecord(2, R.data()); }, 19},
      {"replace past the end", [&] { return T.ReplaceRecord(R.data(), R.data(), 2); }, 19},
      {"delete 0", [&] { return T.DeleteRecord(R.data(), 0); }, 19},
      {"delete past the end", [&] { return T.DeleteRecord(R.data(), 2); }, 19},
      {"blob list naming no column", [&] { return T.AppendRecord(R.data(), {{9, "x", {}}}); }, 83},
      {"blob list naming an integer column", [&] { return T.AppendRecord(R.data(), {{1, "x", {}}}); }, 162},
      {"memo read of a blob column", [&] { std::string V; return T.ReadMemoString(kBlob, R.data(), V); }, 169},
      {"blob read of a memo column", [&] { std::string V; return T.ReadBlobData(kMemo, R.data(), V); }, 168},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Call(), -C.Code);
    EXPECT_EQ(Catalog->LastErrorCode(), C.Code);
  }
  EXPECT_EQ(T.GetRecordCount(), 1);
  Catalog->CloseAllTables();

  TQrnBaseTable& ReadOnly = Open(QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK);
  EXPECT_EQ(ReadOnly.AppendRecord(R.data()), -160);
  EXPECT_EQ(ReadOnly.ReplaceRecord(R.data(), R.data(), 1), -160);
  EXPECT_EQ(ReadOnly.DeleteRecord(R.data(), 1), -160);
  EXPECT_EQ(ReadOnly.GetRecordCount(), 1);
}

// What the index and cursor layers see of each operation, and a refusal that leaves the table
// (and its memo file) as it was.
class TRecordingHooks : public TQrnTableHooks {
 public:
  std::vector<std::string> Calls;
  bool Refuse = false;
  bool RefuseAdd = false;     // AddRecordToIndexes raises 4
  bool RefuseRemove = false;  // RemoveRecordFromIndexes raises 5
  void CheckUniqueKeys(const void*, std::int32_t RecNo) override {
    Calls.push_back("check " + std::to_string(RecNo));
    if (Refuse) throw EQrnEngine(30, {"Key"});
  }
  void AddRecordToIndexes(const void* B, std::int32_t RecNo) override {
    Calls.push_back("add " + Key(B) + " " + std::to_string(RecNo));
    if (RefuseAdd) throw EQrnEngine(4, {"Key"});
  }
  void RemoveRecordFromIndexes(const void* B, std::int32_t RecNo) override {
    Calls.push_back("remove " + Key(B) + " " + std::to_string(RecNo));
    if (RefuseRemove) throw EQrnEngine(5, {"Key"});
  }
  void ReplaceRecordToIndexes(const void* B, const void* Old, std::int32_t RecNo) override {
    Calls.push_back("rekey " + Key(Old) + ">" + Key(B) + " " + std::to_string(RecNo));
  }
  void MoveRecordInIndexes(const void* B, std::int32_t From, std::int32_t To) override {
    Calls.push_back("move " + Key(B) + " " + std::to_string(From) + ">" + std::to_string(To));
  }
  void RecordAppended(std::int32_t RecNo) override { Calls.push_back("appended " + std::to_string(RecNo)); }
  void RecordReplaced(std::int32_t RecNo) override { Calls.push_back("replaced " + std::to_string(RecNo)); }
  void RecordDeleted(std::int32_t RecNo, std::int32_t From) override {
    Calls.push_back("deleted " + std::to_string(RecNo) + " from " + std::to_string(From));
  }
  void ClearIndexes() override { Calls.push_back("clear indexes"); }
  void RecordsCleared() override { Calls.push_back("cleared"); }
  void FlushIndexes(bool) override { ++Flushes; }
  int Flushes = 0;

 private:
  static std::string Key(const void* B) { return std::to_string(QrnLoadLE<std::int32_t>(B)); }
};

TEST_F(TableRecordsTest, HooksFollowEveryChangeAndMayRefuseIt) {
  TQrnBaseTable& T = CreateAndOpen();
  TRecordingHooks Hooks;
  T.SetHooks(&Hooks);
  for (std::int32_t N = 1; N <= 3; ++N) {
    std::vector<std::uint8_t> R = Rec(T, N);
    ASSERT_EQ(T.AppendRecord(R.data()), N);
  }
  std::vector<std::uint8_t> Old(static_cast<std::size_t>(T.GetRecordSize()));
  ASSERT_EQ(T.ReadRecord(2, Old.data()), 0);
  std::vector<std::uint8_t> New = Rec(T, 22);
  ASSERT_EQ(T.ReplaceRecord(New.data(), Old.data(), 2), 0);
  ASSERT_EQ(T.DeleteRecord(Old.data(), 1), 0);
  const int Flushes = Hooks.Flushes;
  ASSERT_EQ(T.Flush(), 0);
  EXPECT_EQ(Hooks.Flushes, Flushes + 1) << "the table's flush leaves out the index files";
  EXPECT_EQ(Hooks.Calls, (std::vector<std::string>{
                             "check 1", "add 1 1", "appended 1", "check 2", "add 2 2", "appended 2",  //
                             "check 3", "add 3 3", "appended 3",                                      //
                             "check 2", "rekey 2>22 2", "replaced 2",                                 //
                             "remove 1 1", "move 3 3>1", "deleted 1 from 3"}));

  Hooks.Calls.clear();
  Hooks.Refuse = true;
  const std::int32_t MemoBlocks = T.Memo()->GetLastBlock();
  std::vector<std::uint8_t> R = Rec(T, 9);
  EXPECT_EQ(T.AppendRecord(R.data(), Values("refused")), -30);
  EXPECT_EQ(T.ReplaceRecord(New.data(), New.data(), 1, Values("refused")), -30);
  EXPECT_EQ(Hooks.Calls, (std::vector<std::string>{"check 3", "check 1"}));
  EXPECT_EQ(T.GetRecordCount(), 2);
  EXPECT_EQ(T.Memo()->GetLastBlock(), MemoBlocks);
  EXPECT_EQ(T.TableLock()->CountUpgradeLocks() + T.TableLock()->CountWriteLocks(), 0) << "a refusal kept its locks";
  T.SetHooks(nullptr);
}

// A change that fails on the way leaves every memo and blob chain with the record that refers to
// it: a refused append frees the chains it wrote, a refused delete keeps the record's chains (a
// freed chain would be handed to the next value while the record still shows it).
TEST_F(TableRecordsTest, FailedChangesLeaveMemoAndBlobChainsWithTheirRecords) {
  TQrnBaseTable& T = CreateAndOpen();
  TRecordingHooks Hooks;
  T.SetHooks(&Hooks);
  for (std::int32_t N = 1; N <= 2; ++N) {
    std::vector<std::uint8_t> R = Rec(T, N);
    ASSERT_EQ(T.AppendRecord(R.data(), Values("v" + std::to_string(N))), N);
  }
  Hooks.RefuseAdd = true;
  std::vector<std::uint8_t> R = Rec(T, 3);
  EXPECT_EQ(T.AppendRecord(R.data(), Values("refused")), -4);
  EXPECT_EQ(T.GetRecordCount(), 2);
  EXPECT_EQ(BlockProblems(T), std::vector<std::string>{}) << "the refused append's chains belong to nothing";
  Hooks.RefuseAdd = false;

  Hooks.RefuseRemove = true;
  std::vector<std::uint8_t> Old(static_cast<std::size_t>(T.GetRecordSize()));
  ASSERT_EQ(T.ReadRecord(1, Old.data()), 0);
  EXPECT_EQ(T.DeleteRecord(Old.data(), 1), -5);
  Hooks.RefuseRemove = false;
  R = Rec(T, 4);
  EXPECT_EQ(T.AppendRecord(R.data(), Values("next")), 3);
  EXPECT_EQ(ShowAll(T), (std::vector<std::string>{"1:v1:wv1:bv1", "2:v2:wv2:bv2", "4:next:wnext:bnext"}));
  EXPECT_EQ(BlockProblems(T), std::vector<std::string>{});
  T.SetHooks(nullptr);

  // A damaged blob file refuses a replace before the memo column's old chain is freed.
  Catalog->CloseAllTables();
  std::vector<std::uint8_t> Blob = FileBytes("T.qrnb");
  ASSERT_GE(Blob.size(), 8u);
  QrnStoreLE<std::int32_t>(&Blob[4], 0x0FFFFFF0);  // last block far beyond the file
  WriteFile("T.qrnb", Blob);
  TQrnBaseTable& U = Open();
  ASSERT_TRUE(U.Blob()->IsDamaged());
  ASSERT_EQ(U.ReadRecord(1, Old.data()), 0);
  EXPECT_EQ(U.ReplaceRecord(Old.data(), Old.data(), 1, {{kMemo, "", {}}, {kBlob, "x", {}}}), -113);
  std::string Memo;
  ASSERT_EQ(U.ReadRecord(1, Old.data()), 0);
  EXPECT_EQ(U.ReadMemoString(kMemo, Old.data(), Memo), 0);
  EXPECT_EQ(Memo, "v1");
  std::vector<std::int32_t> MemoRefs;
  for (std::int32_t RecNo = 1; RecNo <= U.GetRecordCount(); ++RecNo) {
    ASSERT_EQ(U.ReadRecord(RecNo, Old.data()), 0);
    MemoRefs.push_back(QrnLoadLE<std::int32_t>(&Old[U.ColumnDefs()[kMemo - 1].Position]));
  }
  EXPECT_EQ(U.Memo()->Check(MemoRefs), std::vector<std::string>{});
}

// Another session of the same process follows a delete's record move at its next lock: the last
// record moves into the gap, and deleting the last record itself still reports the move of the
// last number to itself.
TEST_F(TableRecordsTest, DeleteTellsOtherSessionsWhereTheLastRecordWent) {
  struct Case {
    std::int32_t Deleted;
    std::vector<std::int32_t> Left;  // the values of N by record number afterwards
    std::string Seen;                // what the other session's hooks hear
  };
  const std::vector<Case> Cases = {
      {3, {1, 2, 5, 4}, "deleted 3 from 5"},
      {5, {1, 2, 3, 4}, "deleted 5 from 5"},
      {1, {5, 2, 3, 4}, "deleted 1 from 5"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE("delete " + std::to_string(C.Deleted) + " of 5");
    const std::string Name = "T" + std::to_string(C.Deleted);
    TQrnBaseTable& T = CreateAndOpen({}, Name);
    for (std::int32_t N = 1; N <= 5; ++N) {
      std::vector<std::uint8_t> R = Rec(T, N);
      ASSERT_EQ(T.AppendRecord(R.data()), N);
    }
    std::unique_ptr<TQrnCatalog> Second = SecondSession();
    const std::int16_t Slot = Second->OpenTable(Name, u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Second->LastErrorMessage();
    TQrnBaseTable& U = *Second->GetTable(Slot);
    TRecordingHooks Seen;
    U.SetHooks(&Seen);

    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    ASSERT_EQ(T.ReadRecord(C.Deleted, R.data()), 0);
    ASSERT_EQ(T.DeleteRecord(R.data(), C.Deleted), 0);
    T.TableLock()->ReleaseNow();
    std::vector<std::int32_t> Left;
    for (std::int32_t RecNo = 1; U.ReadRecord(RecNo, R.data()) == 0; ++RecNo) Left.push_back(QrnLoadLE<std::int32_t>(R.data()));
    EXPECT_EQ(Left, C.Left);
    EXPECT_EQ(U.GetRecordCount(), 4);
    EXPECT_EQ(Seen.Calls, (std::vector<std::string>{C.Seen}));
    U.SetHooks(nullptr);
  }
}

// Emptying removes every record, memo and blob value, starts the record ids at 1 again, tells the
// index and cursor layers, and another session finds the table empty at its next lock.
TEST_F(TableRecordsTest, ClearDatEmptiesTheTableForEverySession) {
  TQrnBaseTable& T = CreateAndOpen({Col(u"Id", qctRecordId, 7)});
  const std::int32_t IdAt = T.ColumnDefs()[4].Position;
  for (std::int32_t N = 1; N <= 3; ++N) {
    std::vector<std::uint8_t> R = Rec(T, N);
    ASSERT_EQ(T.SetAutoNum(R.data()), 0);
    ASSERT_EQ(T.AppendRecord(R.data(), Values("v" + std::to_string(N))), N);
  }
  std::unique_ptr<TQrnCatalog> Second = SecondSession();
  const std::int16_t Slot = Second->OpenTable("T", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Second->LastErrorMessage();
  TQrnBaseTable& U = *Second->GetTable(Slot);
  EXPECT_EQ(ShowAll(U).size(), 3u);

  TRecordingHooks Hooks;
  T.SetHooks(&Hooks);
  EXPECT_EQ(T.ClearDat(), 3);
  EXPECT_EQ(Hooks.Calls, (std::vector<std::string>{"clear indexes", "cleared"}));
  EXPECT_EQ(T.GetRecordCount(), 0);
  EXPECT_EQ(T.ReadNextRecordId(), 1u);
  EXPECT_EQ(T.Memo()->GetLastBlock(), 0);
  EXPECT_EQ(T.Blob()->GetLastBlock(), 0);
  EXPECT_EQ(T.TableLock()->CountWriteLocks(), 0);
  T.SetHooks(nullptr);
  T.TableLock()->ReleaseNow();

  // The other session: an empty table whose next record gets id 1 and fresh memo blocks.
  std::vector<std::uint8_t> R(static_cast<std::size_t>(U.GetRecordSize()));
  EXPECT_EQ(U.ReadRecord(1, R.data()), -19);
  EXPECT_EQ(U.GetRecordCount(), 0);
  R = Rec(U, 9);
  ASSERT_EQ(U.SetAutoNum(R.data()), 0);
  EXPECT_EQ(QrnLoadLE<std::int32_t>(&R[IdAt]), 1);
  EXPECT_EQ(U.AppendRecord(R.data(), Values("after")), 1);
  EXPECT_EQ(U.Memo()->GetLastBlock(), 1);
  U.TableLock()->ReleaseNow();
  ASSERT_EQ(T.BeginRead(), 0);  // the count as the other session left it
  EXPECT_EQ(ShowAll(T), (std::vector<std::string>{"9:after:wafter:bafter"}));
  EXPECT_EQ(BlockProblems(T), std::vector<std::string>{});
  ASSERT_EQ(T.EndRead(), 0);

  Second.reset();
  Catalog->CloseAllTables();
  TQrnBaseTable& ReadOnly = Open(QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK);
  EXPECT_EQ(ReadOnly.ClearDat(), -160);
  EXPECT_EQ(ReadOnly.GetRecordCount(), 1);
  Catalog->CloseAllTables();
  TQrnBaseTable& Again = Open();
  EXPECT_EQ(Again.ClearDat(), 1);
  EXPECT_EQ(Again.ClearDat(), 0) << "an empty table";
}

// Emptying empties the table's indexes too, in this session and in another: a key of a removed
// record no longer blocks a unique index, and the keys written afterwards are found by both.
TEST_F(TableRecordsTest, ClearDatEmptiesTheIndexesOfEverySession) {
  TQrnCreateTableArgs A;
  A.StoragePath = "I";
  A.Columns = {Col(u"N", qctInteger), Col(u"M", qctAnsiMemo)};
  A.Indexes = {{u"ByN", u"N", true}};
  ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
  TQrnBaseTable& T = Open(QRN_RIGHTS_DEFAULT, "I");
  std::unique_ptr<TQrnCatalog> Second = SecondSession();
  const std::int16_t Slot = Second->OpenTable("I", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Second->LastErrorMessage();
  TQrnBaseTable& U = *Second->GetTable(Slot);
  auto Keys = [](TQrnBaseTable& Table) {
    TQrnTableIndexes* Set = TQrnTableIndexes::Of(Table);
    if (!Set) return std::int64_t{-1};
    TQrnIndexFile* File = Set->GetIndexFile(Set->GetIndexNo(u"ByN"));
    return File ? static_cast<std::int64_t>(File->ItemCount()) : std::int64_t{-1};
  };
  auto Append = [](TQrnBaseTable& Table, std::int32_t N) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table.GetRecordSize()), 0);
    QrnStoreLE<std::int32_t>(R.data(), N);
    return Table.AppendRecord(R.data());
  };
  for (std::int32_t N = 1; N <= 3; ++N) ASSERT_EQ(Append(T, N), N) << Catalog->LastErrorMessage();
  EXPECT_EQ(Keys(T), 3);
  EXPECT_EQ(T.ClearDat(), 3);
  EXPECT_EQ(Keys(T), 0);
  T.TableLock()->ReleaseNow();

  EXPECT_EQ(Append(U, 2), 1) << Second->LastErrorMessage();
  EXPECT_EQ(Keys(U), 1);
  U.TableLock()->ReleaseNow();
  EXPECT_EQ(Append(T, 2), -30) << "the other session's key";
  EXPECT_EQ(Append(T, 5), 2);
  EXPECT_EQ(Keys(T), 2);
}

// Another process that shows the table finds it empty after ClearDat; both processes' later
// values keep to their own blocks.
TEST_F(TableRecordsTest, AnotherProcessFindsTheClearedTableEmpty) {
  test::TChildProcess Other("table_helper", {Dir});
  ASSERT_TRUE(Other.Started());
  auto Ask = [&Other](const std::string& Command) {
    Other.Send(Command);
    return Other.ReadLine();
  };
  for (const char* Command : {"create H", "open H", "append 1 alpha", "append 2 beta", "release"})
    ASSERT_EQ(Ask(Command).substr(0, 2), "ok") << Command;
  TQrnBaseTable& T = Open(QRN_RIGHTS_DEFAULT, "H");
  EXPECT_EQ(T.ClearDat(), 2);
  T.TableLock()->ReleaseNow();
  EXPECT_EQ(Ask("read"), "ok");

  std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
  QrnStoreLE<std::int32_t>(R.data(), 3);
  ASSERT_EQ(T.AppendRecord(R.data(), {{2, "gamma", {}}, {3, "b-gamma", {}}}), 1);
  T.TableLock()->ReleaseNow();
  EXPECT_EQ(Ask("append 4 delta"), "ok 2");
  EXPECT_EQ(Ask("release"), "ok");
  EXPECT_EQ(Ask("read"), "ok 3:gamma:b-gamma 4:delta:b-delta");
  std::string Memo;
  ASSERT_EQ(T.ReadRecord(1, R.data()), 0);
  EXPECT_EQ(T.ReadMemoString(2, R.data(), Memo), 0);
  EXPECT_EQ(Memo, "gamma");
  EXPECT_EQ(T.GetRecordCount(), 2);
}

// Changes that would need the integrity rules of a foreign key or the upkeep of a full-text
// index are refused (187); the table stays readable and unchanged.
TEST_F(TableRecordsTest, TablesWithForeignKeysOrFullTextIndexesRefuseChanges) {
  // A table whose header lists a full-text index.
  {
    TQrnBaseTable& T = CreateAndOpen();
    std::vector<std::uint8_t> First = Rec(T, 1);
    ASSERT_EQ(T.AppendRecord(First.data()), 1);
    T.IndexNames().push_back(u"Words.qrnf");
    ASSERT_EQ(T.WriteIndNames(), 0);
    Catalog->CloseAllTables();
  }
  TQrnCreateTableArgs P;
  P.StoragePath = "P";
  P.Columns = {Col(u"N", qctInteger)};
  ASSERT_EQ(Catalog->CreateTable(P), 0) << Catalog->LastErrorMessage();
  Open(QRN_RIGHTS_DEFAULT, "P");  // a foreign key's parent must be open when the child is made
  TQrnCreateTableArgs C;
  C.StoragePath = "C";
  C.Columns = {Col(u"N", qctInteger), Col(u"M", qctAnsiMemo)};
  C.ForeignKeys = {TQrnForeignKeyDef{u"ToP", u"N", u"P", u"N", traCascade, traCascade}};
  ASSERT_EQ(Catalog->CreateTable(C), 0) << Catalog->LastErrorMessage();
  TQrnBaseTable& Child = Open(QRN_RIGHTS_DEFAULT, "C");
  ASSERT_EQ(Child.ForeignKeyDefs().size(), 1u);
  TQrnBaseTable& Plain = Open();

  for (TQrnBaseTable* T : {&Child, &Plain}) {
    SCOPED_TRACE(Utf16ToUtf8(T->GetName()));
    const std::int32_t Count = T->GetRecordCount();
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T->GetRecordSize()));
    EXPECT_EQ(T->AppendRecord(R.data()), -187);
    EXPECT_NE(Catalog->LastErrorMessage().find(T == &Child ? "foreign key \"ToP\"" : "full-text index \"Words.qrnf\""),
              std::string::npos)
        << Catalog->LastErrorMessage();
    if (Count > 0) {
      ASSERT_EQ(T->ReadRecord(1, R.data()), 0);
    }
    EXPECT_EQ(T->ReplaceRecord(R.data(), R.data(), 1), -187);
    EXPECT_EQ(T->DeleteRecord(R.data(), 1), -187);
    EXPECT_EQ(T->ClearDat(), -187);
    EXPECT_EQ(T->GetRecordCount(), Count);
  }
  Plain.IndexNames() = {u"Words"};
  EXPECT_EQ(Plain.ClearDat(), 1) << "a name without the full-text extension";
}

TEST_F(TableRecordsTest, NewRecordsGetTheFirstDateAndARecordId) {
  TQrnCreateTableArgs A;
  A.StoragePath = "D";
  A.Columns = {Col(u"Id", qctRecordId, 7), Col(u"Day", qctDate), Col(u"Maybe", qctDate, 0, qcoNullable),
               Col(u"At", qctTimeStamp)};
  ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
  TQrnBaseTable& T = Open(QRN_RIGHTS_DEFAULT, "D");
  const TQrnColumnDefs& C = T.ColumnDefs();
  std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()), 0xEE);
  ASSERT_EQ(T.InitRecord(R.data()), 0);
  EXPECT_EQ(QrnLoadLE<std::int32_t>(&R[C[0].Position]), 0);
  EXPECT_EQ(QrnLoadLE<std::int32_t>(&R[C[1].Position]), 545);
  EXPECT_EQ(QrnLoadLE<std::int32_t>(&R[C[2].Position]), 0) << "a nullable date starts null";
  EXPECT_EQ(QrnLoadLE<std::int32_t>(&R[C[3].Position]), 545);
  EXPECT_EQ(QrnLoadLE<std::int32_t>(&R[C[3].Position + 4]), 0);
  for (std::uint32_t Expected : {7u, 8u}) {
    ASSERT_EQ(T.InitRecord(R.data(), true), 0);
    EXPECT_EQ(QrnLoadLE<std::uint32_t>(&R[C[0].Position]), Expected);
  }
  TQrnBaseTable& Plain = CreateAndOpen();
  EXPECT_EQ(Plain.SetAutoNum(R.data()), -64);
}

// A data file that already holds 2147483647 records takes no more (its header says so).
TEST_F(TableRecordsTest, FullTableRefusesAnAppend) {
  TQrnBaseTable& T = CreateAndOpen();
  std::vector<std::uint8_t> First = Rec(T, 1);
  ASSERT_EQ(T.AppendRecord(First.data()), 1);
  Catalog->CloseAllTables();
  std::vector<std::uint8_t> Bytes = FileBytes("T.qrnt");
  QrnStoreLE<std::int32_t>(&Bytes[7], 2147483647);  // level 6: record count at offset 7
  WriteFile("T.qrnt", Bytes);
  TQrnBaseTable& Full = Open();
  ASSERT_EQ(Full.GetRecordCount(), 2147483647);
  std::vector<std::uint8_t> R = Rec(Full, 1);
  EXPECT_EQ(Full.AppendRecord(R.data(), Values("x")), -171);
  EXPECT_NE(Catalog->LastErrorMessage().find("T.qrnt"), std::string::npos) << Catalog->LastErrorMessage();
  EXPECT_EQ(Full.Memo()->GetLastBlock(), 0) << "the refused record's memo was written";
}

// Level 6 lets an enumeration hold 255 values; ordinals above 127 are stored and opened again.
TEST_F(TableRecordsTest, Level6EnumerationOrdinalsAbove127Open) {
  TQrnNewColumn E = Col(u"E", qctEnum);
  for (int i = 1; i <= 200; ++i) E.EnumNames.push_back(u"v" + Utf8ToUtf16(std::to_string(i)));
  TQrnCreateTableArgs A;
  A.StoragePath = "E";
  A.Columns = {E};
  ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
  TQrnBaseTable& T = Open(QRN_RIGHTS_DEFAULT, "E");
  std::uint8_t Value = 150;
  ASSERT_EQ(T.AppendRecord(&Value), 1);
  Catalog->CloseAllTables();
  EXPECT_GT(Catalog->OpenTable("E", u"", false, false, false, QRN_RIGHTS_DEFAULT), 0) << Catalog->LastErrorMessage();
}

// File-system exceptions and std::bad_alloc become engine errors at the table's and the
// catalog's boundary, the lock calls included: recorded, returned, never thrown.
TEST_F(TableRecordsTest, ExceptionsBecomeEngineErrors) {
  auto Faulty = std::make_shared<TFaultyFileSystem>(Dir);
  Catalog->Context().LockFileSystem = Faulty;
  Catalog->Context().DataFileSystem = Faulty;
  TQrnBaseTable& T = CreateAndOpen();
  std::vector<std::uint8_t> R = Rec(T, 1);
  ASSERT_EQ(T.AppendRecord(R.data(), Values("a")), 1);
  Catalog->CloseAllTables();
  TQrnBaseTable& U = Open();
  ASSERT_EQ(U.ReadRecord(1, R.data()), 0);
  U.TableLock()->ReleaseNow();
  Faulty->Throw = true;
  struct Case {
    const char* What;
    std::function<std::int32_t()> Call;
  };
  const std::vector<Case> Cases = {
      {"BeginRead", [&] { return U.BeginRead(); }},
      {"BeginWrite", [&] { return U.BeginWrite(); }},
      {"ReadRecord", [&] { return U.ReadRecord(1, R.data()); }},
      {"ReadMemoString", [&] { std::string V; return U.ReadMemoString(kMemo, R.data(), V); }},
      {"AppendRecord", [&] { return U.AppendRecord(R.data(), Values("b")); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    std::int32_t Result = 0;
    EXPECT_NO_THROW(Result = C.Call());
    EXPECT_LT(Result, 0);
    EXPECT_EQ(Catalog->LastErrorCode(), -Result);
    EXPECT_FALSE(Catalog->LastErrorMessage().empty());
  }
  Faulty->Throw = false;
  EXPECT_EQ(U.ReadRecord(1, R.data()), 0);
  Catalog->CloseAllTables();

  Catalog->Context().LockFileSystem = LockFileSystem;  // the data file's open is the one to fail
  Faulty->OutOfMemory = true;
  std::int16_t Result = 0;
  EXPECT_NO_THROW(Result = Catalog->OpenTable("T", u"", false, false, false, QRN_RIGHTS_DEFAULT));
  EXPECT_EQ(Result, -99);
  EXPECT_EQ(Catalog->TableCount(), 0);
}

}  // namespace
}  // namespace qrn
