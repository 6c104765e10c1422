// The index set a table gets when it opens: index numbers and names, indexes created and
// rebuilt from the records, an index another session creates, unusable user indexes, the
// system indexes (primary key, record id) and the notifications its listeners receive.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/little_endian.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"
#include "tests/engine/index/index_test_table.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn {
namespace {

using index_test::TRecordWriter;

// Col forwards its arguments unchanged to QrnNewColumn, so the column lists below stay short.
constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// Ten place names whose Hungarian order differs from their UTF-16 code-unit order: by code unit,
// Ózd would sort after Zalaegerszeg because Ó is above Z.
const std::vector<std::u16string> NAMES = {u"Ozora", u"Cegléd", u"Csepel", u"Ózd", u"Budapest", u"Zalaegerszeg",
                                           u"Cece", u"Érd", u"Eger", u"Szeged"};

// Each test gets its own catalog on the base fixture's context, and that catalog's error callback
// keeps the last code and message.
class TableIndexSetTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
    // Calls often return only a code, so tests read LastCode and LastMessage afterwards, for
    // example code 36 or an index name in the message.
    Catalog->OnError = [this](std::int16_t Code, const std::string& Message) {
      LastCode = Code;
      LastMessage = Message;
    };
  }
  void TearDown() override {
    // The catalog and its open tables are released before the base fixture tears down.
    Catalog.reset();
    TableDirTest::TearDown();
  }

  // Irsz(IRSZ, TELEP) with the given indexes (and, with Id, a record-id column "NR").
  void Create(std::vector<TQrnIndexDefinition> Indexes, bool Id = false,
              std::vector<TQrnCandidateKeyDef> Keys = {}) {
    // Gives table Irsz a 4-byte ANSI postal code, a nullable 38-character wide place name under
    // Hungarian collation and, only when Id is set, a record-id column NR.
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Columns = {Col(u"IRSZ", qctAnsiString, 4), Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
    if (Id) A.Columns.push_back(Col(u"NR", qctRecordId, 1));
    A.Indexes = std::move(Indexes);
    A.CandidateKeys = std::move(Keys);
    // An ASSERT inside a void helper returns only from the helper, so the calling test goes on
    // after a failed create.
    ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
  }
  TQrnBaseTable& Open(TQrnCatalog& C) {
    // A positive slot means the open succeeded.
    const std::int16_t Slot = C.OpenTable("Irsz", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    EXPECT_GT(Slot, 0) << C.LastErrorMessage();
    return *C.GetTable(Slot);
  }
  std::int32_t Append(TQrnBaseTable& T, const std::string& Irsz, const std::u16string& Telep) {
    // The record is first initialised by InitRecord, so bytes the writer does not cover keep those
    // initial values.
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    EXPECT_EQ(T.InitRecord(R.data(), true), 0);
    TRecordWriter W(T.ColumnDefs(), 6);
    W.Ansi(1, Irsz).Wide(2, Telep);
    // Copies only from the record's start through the end of the second column (Position + Size of
    // ColumnDefs()[1]), so a trailing NR column keeps what InitRecord put there.
    std::copy_n(W.Data(), T.ColumnDefs()[1].Position + T.ColumnDefs()[1].Size, R.data());
    // AppendRecord gives a positive record number on success and a negative code on failure, such
    // as -30 or -95 in the tests below.
    return T.AppendRecord(R.data());
  }
  // The place names in the order of index No.
  std::vector<std::u16string> Walk(TQrnBaseTable& T, int No) {
    TQrnTableIndexes& Set = *TQrnTableIndexes::Of(T);
    TQrnIndexFile& File = *Set.GetIndexFile(No);
    std::vector<std::u16string> Names;
    // The key buffer must hold a whole key of this index, IndSize bytes.
    std::vector<std::uint8_t> Key(File.IndSize()), R(static_cast<std::size_t>(T.GetRecordSize()));
    const TQrnColumnDef& C = T.ColumnDefs()[1];
    // BeginRead and EndRead bracket the whole walk, so it reads one consistent state of records
    // and index.
    EXPECT_EQ(T.BeginRead(), 0);
    // Erster_Index loads the first key and Naechster_Index the next. Each returns 0 while a key
    // was found, and the loop stops at the first nonzero result.
    for (std::int16_t S = File.Erster_Index(Key.data()); S == 0; S = File.Naechster_Index(Key.data())) {
      // The key carries the number of the record it belongs to.
      EXPECT_EQ(T.ReadRecord(QrnKeyRecordNo(Key.data()), R.data()), 0);
      // The +1 skips the byte in front of the nullable TELEP value. Then comes a little-endian
      // 16-bit length and that many UTF-16 units: "Érd" is 3 followed by three units.
      const std::uint8_t* W = R.data() + C.Position + 1;
      std::u16string Name;
      for (std::uint16_t K = 0; K < QrnLoadLE<std::uint16_t>(W); ++K) Name.push_back(QrnLoadLE<std::uint16_t>(W + 2 + 2 * K));
      Names.push_back(Name);
    }
    EXPECT_EQ(T.EndRead(), 0);
    // An index holding each record exactly once yields as many names as the table has records.
    EXPECT_EQ(static_cast<std::int32_t>(Names.size()), T.GetRecordCount());
    return Names;
  }
  // Expected index order: the same names sorted with the Hungarian collation's CompareWide as a
  // strict less-than.
  static std::vector<std::u16string> HungarianSorted(std::vector<std::u16string> Names) {
    const TQrnCollation& Hu = QrnFindCollation("Hungarian");
    std::stable_sort(Names.begin(), Names.end(), [&](const std::u16string& A, const std::u16string& B) {
      return Hu.CompareWide(A, B) < 0;
    });
    return Names;
  }

  std::unique_ptr<TQrnCatalog> Catalog;
  std::int16_t LastCode = 0;
  std::string LastMessage;
};

TEST_F(TableIndexSetTest, IndexCreatedOverRecordsIsInOrderAndFoundByName) {
  Create({});
  TQrnBaseTable& T = Open(*Catalog);
  // A fixed seed makes the 300 draws repeatable. With only ten names, repeats are certain, which
  // the unique-index refusal below relies on.
  std::mt19937 Random(7);
  std::vector<std::u16string> Stored;
  for (int I = 0; I < 300; ++I) {
    Stored.push_back(NAMES[Random() % NAMES.size()]);
    // Postal codes 1000 to 1299 are all distinct, so only the place names repeat.
    ASSERT_GT(Append(T, std::to_string(1000 + I), Stored.back()), 0) << LastMessage;
  }
  TQrnTableIndexes& Set = *TQrnTableIndexes::Of(T);
  std::int64_t Reported = -1;
  // The definition reads as name, expression and unique flag. The progress callback gets done and
  // total counts, and its last call must report all 300 records.
  const int No = Set.CreateIndex({u"TELEP", u"TELEP", false}, [&](std::int64_t Done, std::int64_t Total) {
    EXPECT_EQ(Total, 300);
    Reported = Done;
  });
  EXPECT_EQ(No, 0);
  EXPECT_EQ(Reported, 300);
  EXPECT_EQ(Walk(T, No), HungarianSorted(Stored));
  // Name lookup ignores letter case. An unknown name returns the negated code, -36, and reports 36
  // through OnError.
  EXPECT_EQ(Set.GetIndexNo(u"telep"), 0);
  EXPECT_EQ(Set.GetIndexNo(u"TELEPX"), -36);
  EXPECT_EQ(LastCode, 36);
  EXPECT_EQ(T.IndexNames(), std::vector<std::u16string>{u"TELEP"});

  // A second index of the same name, and a unique one over repeated keys, are refused and
  // leave no file behind.
  EXPECT_THROW(Set.CreateIndex({u"TELEP", u"IRSZ", false}), EQrnEngine);
  try {
    Set.CreateIndex({u"UTELEP", u"TELEP", true});
    ADD_FAILURE() << "a unique index over repeated names";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 30);
  }
  // Index files are named table!index.qrni, so a refused create must not leave Irsz!UTELEP.qrni
  // behind.
  EXPECT_FALSE(Exists("Irsz!UTELEP.qrni"));
  EXPECT_EQ(Set.GetIndexCount(), 1);

  // A rebuild gives the same order; the index keeps following changes.
  Set.RebuildIndex(0);
  EXPECT_EQ(Walk(T, 0), HungarianSorted(Stored));
  // An append after the index exists must insert its key: Ács has to take its Hungarian place
  // among the other names.
  ASSERT_GT(Append(T, "9999", u"Ács"), 0);
  Stored.push_back(u"Ács");
  EXPECT_EQ(Walk(T, 0), HungarianSorted(Stored));

  // Reopened: the header lists it, the catalog opens it.
  Catalog->CloseAllTables();
  TQrnBaseTable& Again = Open(*Catalog);
  EXPECT_EQ(TQrnTableIndexes::Of(Again)->GetIndexCount(), 1);
  EXPECT_EQ(Walk(Again, 0), HungarianSorted(Stored));
}

// Two sessions (own page managers, as two processes): an index one of them creates is opened by
// the other at its next lock, and the other's appends keep it in step.
TEST_F(TableIndexSetTest, AnotherSessionPicksUpANewIndex) {
  Create({});
  TQrnBaseTable& First = Open(*Catalog);
  for (int I = 0; I < 4; ++I) ASSERT_GT(Append(First, std::to_string(2000 + I), NAMES[I]), 0);
  // The flush puts the records into the files, where a second page manager can read them.
  ASSERT_EQ(First.Flush(), 0);

  // A separate page manager and a different station number let Second act as another process.
  TQrnPageManager OtherPages;
  TQrnCatalogContext C = Context();
  C.PageManager = &OtherPages;
  C.Station = 4712;
  TQrnCatalog Second(C);
  TQrnBaseTable& Other = Open(Second);
  EXPECT_EQ(TQrnTableIndexes::Of(Other)->GetIndexCount(), 0);

  // The flush lets the other session find the new index and its file.
  TQrnTableIndexes::Of(First)->CreateIndex({u"TELEP", u"TELEP", false});
  ASSERT_EQ(First.Flush(), 0);

  ASSERT_GT(Append(Other, "3000", u"Ács"), 0) << Second.LastErrorMessage();
  // The append itself makes the other session open the index, so the count goes from 0 to 1.
  ASSERT_EQ(TQrnTableIndexes::Of(Other)->GetIndexCount(), 1);
  ASSERT_EQ(Other.Flush(), 0);
  std::vector<std::u16string> Expected = {NAMES[0], NAMES[1], NAMES[2], NAMES[3], u"Ács"};
  EXPECT_EQ(Walk(Other, 0), HungarianSorted(Expected));
  // First must see the key that Other appended, as well as its own keys.
  EXPECT_EQ(Walk(First, 0), HungarianSorted(Expected));
}

TEST_F(TableIndexSetTest, UnusableUserIndexKeepsTheTableReadableButUnchanged) {
  Create({{u"TELEP", u"TELEP", false}, {u"IRSZ", u"IRSZ", true}});
  {
    TQrnBaseTable& T = Open(*Catalog);
    for (int I = 0; I < 3; ++I) ASSERT_GT(Append(T, std::to_string(1000 + I), NAMES[I]), 0);
    // Closing writes both index files, so the saved bytes below are a good copy.
    Catalog->CloseAllTables();
  }
  struct TCase {
    const char* Name;
    void (*Damage)(const std::string& Path);
  };
  const std::string Path = Dir + "Irsz!TELEP.qrni";
  // The good bytes are restored after each case, so every case starts from an intact TELEP index.
  const std::vector<std::uint8_t> Good = FileBytes("Irsz!TELEP.qrni");
  for (const TCase& Case : {TCase{"missing", [](const std::string& P) { std::filesystem::remove(P); }},
                            TCase{"overwritten", [](const std::string& P) {
                                    std::ofstream Out(P, std::ios::binary | std::ios::trunc);
                                    Out << std::string(600, 'x');
                                  }}}) {
    SCOPED_TRACE(Case.Name);
    Case.Damage(Path);
    TQrnBaseTable& T = Open(*Catalog);
    TQrnTableIndexes& Set = *TQrnTableIndexes::Of(T);
    ASSERT_EQ(Set.GetIndexCount(), 2);
    // The damaged index reports -95 and names itself in the message, while the intact IRSZ index
    // still opens.
    EXPECT_EQ(Set.CheckIndexOpen(0), -95);
    EXPECT_NE(LastMessage.find("TELEP"), std::string::npos) << LastMessage;
    EXPECT_EQ(Set.CheckIndexOpen(1), 0);
    // While an index cannot be updated, appends are refused and the count stays 3, yet reading a
    // record still works.
    EXPECT_EQ(Append(T, "5000", u"Eger"), -95);
    EXPECT_EQ(T.GetRecordCount(), 3);
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    EXPECT_EQ(T.ReadRecord(2, R.data()), 0);
    // The table is closed before the file is rewritten, so the next case opens it afresh.
    Catalog->CloseAllTables();
    WriteFile("Irsz!TELEP.qrni", Good);
  }
}

TEST_F(TableIndexSetTest, SystemIndexesArePresentAndRebuiltWhenMissing) {
  // The record-id column plus a candidate key on IRSZ give exactly two indexes: sys_Primary and
  // sys_Inr.
  Create({}, true, {{u"", true, u"IRSZ"}});
  {
    TQrnBaseTable& T = Open(*Catalog);
    TQrnTableIndexes& Set = *TQrnTableIndexes::Of(T);
    ASSERT_EQ(Set.GetIndexCount(), 2);
    EXPECT_EQ(Set.GetIndexNo(u"sys_Primary"), Set.GetPrimIndexNo());
    EXPECT_EQ(Set.GetIndexNo(u"SYS_INR"), Set.GetInrIndexNo());
    EXPECT_EQ(Set.GetIdIndexNo(), Set.GetPrimIndexNo());
    EXPECT_TRUE(Set.GetIndexFile(Set.GetPrimIndexNo())->IsPrimary());
    // With the record-id column, appends number the records 1 to 5 in turn.
    for (int I = 0; I < 5; ++I) ASSERT_EQ(Append(T, std::to_string(1000 + I), NAMES[I]), I + 1) << LastMessage;
    // The primary key refuses a second 1003 with -30, even though the place name differs.
    EXPECT_EQ(Append(T, "1003", u"Eger"), -30) << "primary key";
    EXPECT_EQ(LastCode, 30);
    EXPECT_EQ(Set.FindRecordId(3), 3);
    Catalog->CloseAllTables();
  }
  ASSERT_TRUE(Exists("Irsz!sys_Inr.qrni"));
  ASSERT_TRUE(Exists("Irsz!sys_Primary.qrni"));
  // Reopening after the record-id index file is removed must recreate it from the records, with
  // all 5 keys.
  std::filesystem::remove(Dir + "Irsz!sys_Inr.qrni");
  TQrnBaseTable& T = Open(*Catalog);
  TQrnTableIndexes& Set = *TQrnTableIndexes::Of(T);
  EXPECT_TRUE(Exists("Irsz!sys_Inr.qrni"));
  EXPECT_EQ(Set.CheckIndexOpen(Set.GetInrIndexNo()), 0);
  EXPECT_EQ(Set.GetIndexFile(Set.GetInrIndexNo())->ItemCount(), 5);
  for (std::int64_t Id : {1, 4, 5}) EXPECT_EQ(Set.FindRecordId(Id), Id);
  // Ids outside 1..5, including 0 and negative values, find no record and give 0.
  for (std::int64_t Id : {0, -1, 6, 99}) EXPECT_EQ(Set.FindRecordId(Id), 0);
}

// Logs each record and relation notification as a string in arrival order. The index-removal hooks
// do nothing, and IsEditingRecord always reports that no record is being edited.
class TRecorder : public IRelationListener {
 public:
  void GetTag(std::u16string& Name) override { Name = u"recorder"; }
  void RecordDeleted(std::int32_t D, std::int32_t M) override { Seen.push_back("deleted " + std::to_string(D) + "," + std::to_string(M)); }
  void RecordChanged(std::int32_t R) override { Seen.push_back("changed " + std::to_string(R)); }
  void RelationChanged() override { Seen.push_back("relation changed"); }
  void RelationEmptied() override { Seen.push_back("emptied"); }
  void CanRemoveIndex(int, bool&) override {}
  void IndexRemoved(int) override {}
  bool IsEditingRecord(std::int32_t) override { return false; }
  std::vector<std::string> Seen;
};

TEST_F(TableIndexSetTest, RecordOperationsReachTheListeners) {
  Create({{u"TELEP", u"TELEP", false}});
  TQrnBaseTable& T = Open(*Catalog);
  TRecorder Listener;
  TQrnTableIndexes::Of(T)->Listeners().AddAccessor(&Listener);
  for (int I = 0; I < 3; ++I) ASSERT_GT(Append(T, std::to_string(1000 + I), NAMES[I]), 0);
  std::vector<std::uint8_t> Old(static_cast<std::size_t>(T.GetRecordSize()));
  ASSERT_EQ(T.ReadRecord(2, Old.data()), 0);
  std::vector<std::uint8_t> New = Old;
  // Changes one byte in the IRSZ column, so the replace really alters the record.
  New[T.ColumnDefs()[0].Position + 1] = '9';
  ASSERT_EQ(T.ReplaceRecord(New.data(), Old.data(), 2), 0);
  ASSERT_EQ(T.ReadRecord(1, Old.data()), 0);
  ASSERT_EQ(T.DeleteRecord(Old.data(), 1), 0);
  ASSERT_EQ(T.ReadRecord(2, Old.data()), 0);
  ASSERT_EQ(T.DeleteRecord(Old.data(), 2), 0);
  // Each append gives "relation changed". Deleting record 1 of 3 moves record 3 into place 1,
  // giving "deleted 1,3". Deleting record 2, now the last, moves nothing, giving "deleted 2,0".
  EXPECT_EQ(Listener.Seen, (std::vector<std::string>{"relation changed", "relation changed", "relation changed",
                                                     "changed 2", "deleted 1,3", "deleted 2,0"}));
  TQrnTableIndexes::Of(T)->Listeners().RemoveAccessor(&Listener);

  // A listener that fails does not turn the finished delete into a reported failure.
  struct TThrowing : TRecorder {
    // Overrides only the delete notification and throws from it.
    void RecordDeleted(std::int32_t, std::int32_t) override { throw std::runtime_error("listener"); }
  } Failing;
  TQrnTableIndexes::Of(T)->Listeners().AddAccessor(&Failing);
  ASSERT_EQ(T.ReadRecord(1, Old.data()), 0);
  // The delete still returns 0 and the table ends empty, even though the listener threw.
  EXPECT_EQ(T.DeleteRecord(Old.data(), 1), 0);
  EXPECT_EQ(T.GetRecordCount(), 0);
  TQrnTableIndexes::Of(T)->Listeners().RemoveAccessor(&Failing);
}

}  // namespace
}  // namespace qrn
