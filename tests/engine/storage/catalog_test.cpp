/*
 * Checks how a catalog creates and opens tables of levels 2 to 6. This covers file names per
 * level, column and record limits, constraint names, memo and blob files, damaged files, access
 * rights, lock files and the per-session table limit. CatalogTest gives each test a fresh catalog;
 * Create and OpenTable return 0 or a slot on success and a negative code on refusal, while
 * LastErrorCode keeps the same code as a positive number. Representative and Record build a column
 * list and record images for a level. Many tests change the files directly and reopen them to see
 * how opening reacts.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "engine/storage/base_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/table_header.h"
#include "table_test_fixture.h"

namespace qrn {
namespace {

constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// Columns that a table of each level can hold.
std::vector<TQrnNewColumn> Representative(int Level) {
  // Only the first seven columns are used at every level: level 3 adds Big and At, level 4 adds
  // Stamp, Exact and Huge, level 5 adds Key and Wide, and level 6 adds Town. This keeps clear of
  // the level limits that CreationErrors checks, such as no integer at level 2 and no time
  // precision 3 at level 3.
  std::vector<TQrnNewColumn> C = {
      Col(u"Code", qctAnsiString, 4),
      Col(u"Count", qctSmallInt, 0, qcoNullable),
      Col(u"Price", qctFloat, 2),
      Col(u"Born", qctDate),
      Col(u"Flag", qctBoolean),
      Col(u"Id", qctRecordId, 1),
  };
  TQrnNewColumn Kind = Col(u"Kind", qctEnum);
  Kind.EnumNames = {u"small", u"large"};
  C.push_back(Kind);
  if (Level >= 3) {
    C.push_back(Col(u"Big", qctInteger, 0, qcoNullable));
    C.push_back(Col(u"At", qctTime, 2));
  }
  if (Level >= 4) {
    C.push_back(Col(u"Stamp", qctTimeStamp));
    C.push_back(Col(u"Exact", qctTime, 3, qcoNullable));
    C.push_back(Col(u"Huge", qctBigInt));
  }
  if (Level >= 5) {
    C.push_back(Col(u"Key", qctGuid, 0, qcoNullable));
    C.push_back(Col(u"Wide", qctWideString, 38, qcoNullable));
  }
  if (Level == 6) C.push_back(Col(u"Town", qctWideString, 38, 0, u"Hungarian"));
  return C;
}

// A valid record image with values that differ per record.
std::vector<std::uint8_t> Record(const TQrnBaseTable& T, int Seed) {
  // Starts zero-filled, so every byte not set below is 0.
  std::vector<std::uint8_t> R(T.GetRecordSize(), 0);
  for (const auto& C : T.ColumnDefs()) {
    std::uint8_t* V = R.data() + C.Position;
    if (C.GetHasNullByte()) {
      // At level 6 the null byte is the column's first byte and the value starts after it. Below
      // level 6 it is the column's last byte and the value starts at the column's position.
      if (T.GetLevel() == 6) *V++ = 1;
      else V[C.Size - 1] = 1;
    }
    switch (C.ColumnType) {
      // Length byte 3, then "abc" with its first letter moved by Seed: Seed 2 gives "cbc".
      case qctAnsiString: V[0] = 3; std::memcpy(V + 1, "abc", 3); V[1] = static_cast<std::uint8_t>('a' + Seed); break;
      case qctWideString: QrnPutI16(V, 2); V[2] = static_cast<std::uint8_t>('A' + Seed); V[4] = 0x51; V[5] = 1; break;
      // Alternates between 1 and 2: Seed 1 gives 2, Seed 2 gives 1.
      case qctEnum: V[0] = static_cast<std::uint8_t>(1 + Seed % 2); break;
      case qctRecordId: QrnPutI32(V, Seed); break;
      case qctDate: QrnPutI32(V, 2024 * 512 + 2 * 32 + 29); break;
      // These types get Seed in byte 7 and keep zeros in the rest.
      case qctFloat: case qctBigInt: case qctGuid: V[7] = static_cast<std::uint8_t>(Seed); break;
      default: V[0] = static_cast<std::uint8_t>(Seed); break;
    }
  }
  return R;
}

class CatalogTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  std::int16_t Create(const std::string& Path, int Level, std::vector<TQrnNewColumn> Columns) {
    TQrnCreateTableArgs A;
    A.StoragePath = Path;
    A.Level = Level;
    A.Columns = std::move(Columns);
    return Catalog->CreateTable(A);
  }

  std::int16_t AppendRecords(int Slot, int Count) {
    TQrnBaseTable* T = Catalog->GetTable(Slot);
    for (int i = 1; i <= Count; ++i) {
      std::vector<std::uint8_t> R = Record(*T, i);
      // Each append must return the new record count, that is record numbers 1, 2, 3 in turn; any
      // other result gives -1.
      if (T->AppendRecord(R.data()) != T->GetRecordCount()) return -1;
    }
    return 0;
  }

  std::unique_ptr<TQrnCatalog> Catalog;
};

TEST_F(CatalogTest, TablesOfEveryWritableLevelReadBackTheirDefinitionAndRecords) {
  for (int Level = 2; Level <= 6; ++Level) {
    SCOPED_TRACE(Level);
    const std::string Name = "T" + std::to_string(Level);
    ASSERT_EQ(Create(Name, Level, Representative(Level)), 0) << Catalog->LastErrorMessage();
    const std::int16_t Slot = Catalog->OpenTable(Name, u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    TQrnBaseTable* T = Catalog->GetTable(Slot);
    EXPECT_EQ(T->GetLevel(), Level);
    // Level 6 stores the data in a .qrnt file and the lower levels in a .dat file.
    EXPECT_EQ(T->GetFullName(), Dir + Name + (Level == 6 ? ".qrnt" : ".dat"));
    // Copied before closing, so the definitions read after reopening can be compared with those
    // first opened.
    const TQrnColumnDefs Written = T->ColumnDefs();
    ASSERT_EQ(AppendRecords(Slot, 3), 0);
    EXPECT_EQ(T->ReadNextRecordId(), 1u);
    Catalog->CloseTable(Slot);

    const std::int16_t Again = Catalog->OpenTable(Name, u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Again, 0) << Catalog->LastErrorMessage();
    T = Catalog->GetTable(Again);
    ASSERT_EQ(T->GetRecordCount(), 3);
    ASSERT_EQ(T->ColumnDefs().Count(), static_cast<int>(Representative(Level).size()));
    for (int i = 0; i < Written.Count(); ++i) {
      const TQrnColumnDef& A = Written[i];
      const TQrnColumnDef& B = T->ColumnDefs()[i];
      SCOPED_TRACE(testing::PrintToString(std::string(A.Name.begin(), A.Name.end())));
      EXPECT_EQ(B.Name, A.Name);
      EXPECT_EQ(B.ColumnType, A.ColumnType);
      EXPECT_EQ(B.Size, A.Size);
      EXPECT_EQ(B.Position, A.Position);
      EXPECT_EQ(B.GetHasNullByte(), A.GetHasNullByte());
      EXPECT_EQ(B.EnumNames, A.EnumNames);
      EXPECT_EQ(B.CollationName, A.CollationName);
      if (A.ColumnType == qctTime) {
        EXPECT_EQ(B.Precision, A.Precision);
      }
      if (A.ColumnType == qctFloat) {
        EXPECT_EQ(B.Scale, 2);
      }
    }
    std::vector<std::uint8_t> Got(T->GetRecordSize());
    for (int i = 1; i <= 3; ++i) {
      ASSERT_EQ(T->ReadRecord(i, Got.data()), 0);
      // Every record image must come back byte for byte as Record builds it for that number.
      EXPECT_EQ(Got, Record(*T, i)) << "record " << i;
    }
    Catalog->CloseTable(Again);
  }
  EXPECT_FALSE(Exists("T6.qrnl"));  // the last session out removes the lock file
}

TEST_F(CatalogTest, OpenPrefersTheDatFileAndKeepsOneTableOfAName) {
  // A level-5 table is stored as Irsz.dat; the plain name finds it, and "Irsz.qrnt" does not exist
  // yet.
  ASSERT_EQ(Create("Irsz", 5, {Col(u"A", qctInteger)}), 0);
  EXPECT_TRUE(Catalog->ExistsTable("Irsz"));
  EXPECT_FALSE(Catalog->ExistsTable("Irsz.qrnt"));
  // Allowed because the level-6 table goes into a different file, Irsz.qrnt.
  ASSERT_EQ(Create("Irsz", 6, {Col(u"A", qctInteger)}), 0);
  EXPECT_TRUE(Catalog->ExistsTable("Irsz.qrnt"));
  EXPECT_FALSE(Catalog->ExistsTable("Nope"));
  // Both files exist, and the plain name opens the level-5 one.
  const std::int16_t Slot = Catalog->OpenTable("Irsz", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0);
  EXPECT_EQ(Catalog->GetTable(Slot)->GetLevel(), 5);
  EXPECT_TRUE(Exists("Irsz.net"));
  // While Irsz is open, a second table of that name is refused with -35. Creating "irsz" is
  // refused the same way, so names are compared without regard to case.
  EXPECT_EQ(Catalog->OpenTable("Irsz.qrnt", u"", false, false, false, QRN_RIGHTS_DEFAULT), -35);
  EXPECT_EQ(Catalog->OpenTable("Missing", u"", false, false, false, QRN_RIGHTS_DEFAULT), -37);
  EXPECT_EQ(Catalog->LastErrorCode(), 37);
  EXPECT_EQ(Create("irsz", 6, {Col(u"A", qctInteger)}), -35);
  Catalog->CloseTable(Slot);
  // The .net file exists only while the table is open.
  EXPECT_FALSE(Exists("Irsz.net"));
  const std::int16_t Six = Catalog->OpenTable("Irsz.qrnt", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Six, 0);
  EXPECT_EQ(Catalog->GetTable(Six)->GetLevel(), 6);
}

TEST_F(CatalogTest, CreationErrors) {
  // One character longer than a column name may be.
  const std::u16string Long(41, u'x');
  TQrnNewColumn Enum16 = Col(u"E", qctEnum);
  // Sixteen enumeration names, "va" to "vp"; level 6 takes them, level 5 refuses them.
  for (int i = 0; i < 16; ++i) Enum16.EnumNames.push_back(u"v" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
  TQrnNewColumn EnumLong = Col(u"E", qctEnum);
  EnumLong.EnumNames = {std::u16string(21, u'v')};
  TQrnNewColumn Default3 = Col(u"D", qctInteger);
  Default3.Formula = u"1";
  struct Case {
    const char* What;
    std::string Path;
    int Level;
    std::vector<TQrnNewColumn> Columns;
    int Code;
  };
  // Each case expects its code as the negative result and as LastErrorCode. The two string cases
  // at 32765 and 16383 sit one above the largest lengths ColumnSizeBoundaries accepts.
  const std::vector<Case> Cases = {
      {"level 6 with .dat", "A.dat", 6, {Col(u"A", qctInteger)}, 58},
      {"level 5 with .qrnt", "A.qrnt", 5, {Col(u"A", qctInteger)}, 58},
      {"foreign extension", "A.txt", 4, {Col(u"A", qctInteger)}, 58},
      {"no columns", "A", 6, {}, 117},
      {"level-3 table name with a blank", "Bad Name", 3, {Col(u"A", qctInteger)}, 173},
      {"level-3 column name with a blank", "A", 3, {Col(u"Bad col", qctInteger)}, 173},
      {"column name of 41 characters", "A", 6, {Col(Long, qctInteger)}, 173},
      {"string length 0", "A", 6, {Col(u"S", qctAnsiString, 0)}, 143},
      {"string length 32765", "A", 6, {Col(u"S", qctAnsiString, 32765)}, 189},
      {"wide string length 16383", "A", 6, {Col(u"S", qctWideString, 16383)}, 189},
      {"string of 256 at level 3", "A", 3, {Col(u"S", qctAnsiString, 256)}, 117},
      {"unknown collation", "A", 6, {Col(u"S", qctWideString, 5, 0, u"Klingon")}, 138},
      {"collation below level 6", "A", 5, {Col(u"S", qctAnsiString, 5, 0, u"Hungarian")}, 117},
      {"duplicate column", "A", 6, {Col(u"A", qctInteger), Col(u"a", qctSmallInt)}, 71},
      {"integer at level 2", "A", 2, {Col(u"A", qctInteger)}, 117},
      {"nullable string at level 3", "A", 3, {Col(u"S", qctAnsiString, 5, qcoNullable)}, 117},
      {"nullable record id", "A", 6, {Col(u"I", qctRecordId, 1, qcoNullable)}, 117},
      {"record id starting at 0", "A", 6, {Col(u"I", qctRecordId, 0)}, 117},
      {"link without table", "A", 6, {Col(u"L", qctLink)}, 65},
      {"time precision 3 at level 3", "A", 3, {Col(u"T", qctTime, 3)}, 117},
      {"record larger than 32767", "A", 6, {Col(u"S", qctAnsiString, 32764), Col(u"T", qctAnsiString, 10)}, 59},
      {"16 enumeration values below level 6", "A", 5, {Enum16}, 117},
      {"enumeration value of 21 characters", "A", 5, {EnumLong}, 117},
      {"enumeration without values", "A", 6, {Col(u"E", qctEnum)}, 117},
      {"default value at level 3", "A", 3, {Default3}, 117},
      {"level 1", "A", 1, {Col(u"A", qctSmallInt)}, 187},
      {"B+-tree data file", "A", 6, {Col(u"_XXX", qctRecordId, 1)}, 187},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Create(C.Path, C.Level, C.Columns), -C.Code) << Catalog->LastErrorMessage();
    EXPECT_EQ(Catalog->LastErrorCode(), C.Code);
    // A refused creation leaves no file at all. The message, and so Files().front(), is evaluated
    // only when the check fails, that is only when the list is not empty.
    EXPECT_TRUE(Files().empty()) << Files().front();
  }
}

// Sizes are checked before they are narrowed to the 16-bit column size: a column (with its
// prefix and null byte) or a record above 32767 bytes is refused, never wrapped.
TEST_F(CatalogTest, ColumnSizeBoundaries) {
  struct Case {
    std::uint8_t Type;
    int Level;
    std::int32_t Length;
    std::uint32_t Options;
    int Code;  // 0 = accepted
  };
  // An ANSI string of 32764 is accepted even when nullable, and 32765 gets 189. A fixed binary of
  // 32763 fits only without a null byte, and larger ones get 59 (record too large), not 189.
  const Case Cases[] = {
      {qctAnsiString, 6, 1, 0, 0},
      {qctAnsiString, 6, 255, 0, 0},
      {qctAnsiString, 6, 256, 0, 0},
      {qctAnsiString, 6, 32764, 0, 0},
      {qctAnsiString, 6, 32764, qcoNullable, 0},
      {qctAnsiString, 6, 32765, 0, 189},
      {qctAnsiString, 6, 65536, 0, 189},
      {qctAnsiString, 3, 255, 0, 0},
      {qctAnsiString, 3, 256, 0, 117},
      {qctWideString, 6, 16382, 0, 0},
      {qctWideString, 6, 16382, qcoNullable, 0},
      {qctWideString, 6, 16383, 0, 189},
      {qctFixedBinary, 6, 1, 0, 0},
      {qctFixedBinary, 6, 32763, 0, 0},
      {qctFixedBinary, 6, 32763, qcoNullable, 59},
      {qctFixedBinary, 6, 32764, 0, 59},
      {qctFixedBinary, 6, 32765, 0, 59},
      {qctFixedBinary, 6, 32767, 0, 59},
      {qctFixedBinary, 6, 32768, 0, 59},
      {qctFixedBinary, 6, 2147483647, 0, 59},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(C.Type) << " level " << C.Level << " length " << C.Length
                                    << " options " << C.Options);
    // A code of 0 expects 0, so success and refusal use the same check.
    EXPECT_EQ(Create("S", C.Level, {Col(u"C", C.Type, C.Length, C.Options)}), -C.Code) << Catalog->LastErrorMessage();
    if (C.Code != 0) {
      EXPECT_TRUE(Files().empty());
      continue;
    }
    const std::int16_t Slot = Catalog->OpenTable("S", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    // The record is larger than the column's length but never above 32767, even at the largest
    // accepted lengths.
    EXPECT_LE(Catalog->GetTable(Slot)->GetRecordSize(), 32767);
    EXPECT_GT(Catalog->GetTable(Slot)->GetRecordSize(), C.Length);
    Catalog->CloseTable(Slot);
    // Removing the files lets the next case create table S again.
    for (const std::string& F : Files()) std::filesystem::remove(Dir + F);
  }
  // Two columns that each fit but together do not.
  EXPECT_EQ(Create("S", 6, {Col(u"A", qctFixedBinary, 20000), Col(u"B", qctFixedBinary, 12760)}), -59);
  EXPECT_TRUE(Files().empty());
}

TEST_F(CatalogTest, MemoAndBlobFilesComeAndGoWithTheTable) {
  struct Case {
    int Level;
    std::string Data, Memo, Blob;
  };
  // Level 6 names its memo and blob files .qrnm and .qrnb, and level 5 names them .mmo and .blb.
  for (const Case& C : {Case{6, "M.qrnt", "M.qrnm", "M.qrnb"}, Case{5, "M.dat", "M.mmo", "M.blb"}}) {
    SCOPED_TRACE(C.Level);
    ASSERT_EQ(Create("M", C.Level, {Col(u"Note", qctAnsiMemo), Col(u"Pic", qctBlob), Col(u"Text", qctWideMemo)}), 0)
        << Catalog->LastErrorMessage();
    ASSERT_TRUE(Exists(C.Memo));
    ASSERT_TRUE(Exists(C.Blob));
    std::int16_t Slot = Catalog->OpenTable("M", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    EXPECT_NE(Catalog->GetTable(Slot)->Memo(), nullptr);
    EXPECT_NE(Catalog->GetTable(Slot)->Blob(), nullptr);
    Catalog->CloseTable(Slot);

    // Kept so the blob file can be put back before the memo file is removed.
    const auto Blob = FileBytes(C.Blob);
    std::filesystem::remove(Dir + C.Blob);
    // A missing blob file gives -111, and the failed open leaves no table open.
    EXPECT_EQ(Catalog->OpenTable("M", u"", false, false, false, QRN_RIGHTS_DEFAULT), -111);
    EXPECT_EQ(Catalog->TableCount(), 0);
    WriteFile(C.Blob, Blob);
    std::filesystem::remove(Dir + C.Memo);
    // A missing memo file gives -31.
    EXPECT_EQ(Catalog->OpenTable("M", u"", false, false, false, QRN_RIGHTS_DEFAULT), -31);
    Slot = Catalog->OpenTable("M", u"", false, true, false, QRN_RIGHTS_DEFAULT);  // forced: without the memo file
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    // The forced open runs without a memo object but still has the blob.
    EXPECT_EQ(Catalog->GetTable(Slot)->Memo(), nullptr);
    EXPECT_NE(Catalog->GetTable(Slot)->Blob(), nullptr);
    Catalog->CloseTable(Slot);
    for (const auto& F : Files()) std::filesystem::remove(Dir + F);
  }
}

TEST_F(CatalogTest, FailedIndexCreationLeavesNoFilesBehind) {
  for (int Level : {5, 6}) {
    SCOPED_TRACE(Level);
    TQrnCreateTableArgs A;
    A.StoragePath = "Ix";
    A.Level = Level;
    A.Columns = {Col(u"Code", qctAnsiString, 4), Col(u"Note", qctAnsiMemo), Col(u"Pic", qctBlob)};
    // The second index names no column of the table: the first one's file was made already.
    A.Indexes = {{u"ByCode", u"Code", false}, {u"ByNothing", u"Nothing", false}};
    // The error message names the missing column, and the first index's file is removed along with
    // the rest.
    EXPECT_LT(Catalog->CreateTable(A), 0);
    EXPECT_NE(Catalog->LastErrorMessage().find("Nothing"), std::string::npos) << Catalog->LastErrorMessage();
    EXPECT_TRUE(Files().empty()) << Files().front();
    EXPECT_EQ(Catalog->TableCount(), 0);

    // With the bad index dropped, creation succeeds and the index file is named table!index with
    // the level's extension.
    A.Indexes.pop_back();
    ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
    EXPECT_TRUE(Exists(Level == 6 ? "Ix!ByCode.qrni" : "Ix!ByCode.ind"));
    const std::int16_t Slot = Catalog->OpenTable("Ix", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    EXPECT_EQ(Catalog->GetTable(Slot)->IndexNames(), std::vector<std::u16string>{u"ByCode"});
    Catalog->CloseTable(Slot);
    for (const auto& F : Files()) std::filesystem::remove(Dir + F);
  }
}

TEST_F(CatalogTest, ConstraintNamesAreCompletedAndChecked) {
  TQrnCreateTableArgs A;
  A.StoragePath = "Keys";
  A.Level = 6;
  A.Columns = {Col(u"Code", qctAnsiString, 4, qcoNullable), Col(u"Name", qctAnsiString, 20)};
  // Empty names are completed: the primary key becomes sys_Primary, the first unique key
  // sys_Unique1, and the first check Check1.
  A.CandidateKeys = {{u"", true, u"Code"}, {u"", false, u"Name"}};
  A.Checks = {{u"", u"Code <> ''"}};
  ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
  const std::int16_t Slot = Catalog->OpenTable("Keys", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0);
  const TQrnBaseTable* T = Catalog->GetTable(Slot);
  ASSERT_EQ(T->KeyDefs().size(), 2u);
  EXPECT_EQ(T->KeyDefs()[0].Name, u"sys_Primary");
  EXPECT_EQ(T->KeyDefs()[1].Name, u"sys_Unique1");
  EXPECT_EQ(T->Checks()[0].Name, u"Check1");
  EXPECT_FALSE(T->ColumnDefs()[0].GetNullable());  // primary key columns are not nullable at level 6
  // Becoming a primary key column also changes the column's stored size to 5.
  EXPECT_EQ(T->ColumnDefs()[0].Size, 5);
  Catalog->CloseTable(Slot);

  A.StoragePath = "Dup";
  // A check named like the completed primary key name is a duplicate, giving -71.
  A.Checks = {{u"sys_Primary", u"Code <> ''"}};
  EXPECT_EQ(Catalog->CreateTable(A), -71);
  A.Checks.clear();
  // Parent does not exist, so the foreign key is refused with -88 and no data file is left.
  A.ForeignKeys = {{u"", u"Code", u"Parent", u"Code"}};
  EXPECT_EQ(Catalog->CreateTable(A), -88);
  EXPECT_FALSE(Exists("Dup.qrnt"));
}

TEST_F(CatalogTest, ForeignAndUnsupportedFilesAreRefused) {
  ASSERT_EQ(Create("Good", 4, {Col(u"A", qctInteger)}), 0);
  // Every broken copy starts from these bytes of a valid level-4 file.
  auto Good = FileBytes("Good.dat");
  struct Case {
    const char* What;
    std::function<void(std::vector<std::uint8_t>&)> Change;
    int Code;
  };
  const std::vector<Case> Cases = {
      {"text file", [](auto& B) { B.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, 124},
      {"level 7", [](auto& B) { B[4] = 7; }, 134},
      {"level 1", [](auto& B) { B[4] = 1; }, 187},
      {"encryption marker", [](auto& B) { B[2274 + 3 + 7 + 0] = 2; B[2274 + 3 + 7 + 1] = 'x'; }, 187},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    auto Bytes = Good;
    C.Change(Bytes);
    WriteFile("Bad.dat", Bytes);
    EXPECT_EQ(Catalog->OpenTable("Bad", u"", false, false, false, QRN_RIGHTS_DEFAULT), -C.Code);
    EXPECT_EQ(Catalog->TableCount(), 0);
    // A refused open leaves no .net file behind.
    EXPECT_FALSE(Exists("Bad.net"));
  }
  // The unchanged bytes open fine, so each refusal came from its own change.
  WriteFile("Bad.dat", Good);
  const std::int16_t Slot = Catalog->OpenTable("Bad", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  EXPECT_GT(Slot, 0) << Catalog->LastErrorMessage();
}

TEST_F(CatalogTest, FirstRecordCheck) {
  TQrnNewColumn E = Col(u"E", qctEnum);
  E.EnumNames = {u"one", u"two"};
  ASSERT_EQ(Create("R", 6, {Col(u"S", qctAnsiString, 5), E}), 0);
  const std::int16_t Slot = Catalog->OpenTable("R", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0);
  TQrnBaseTable* T = Catalog->GetTable(Slot);
  // Taken before the append, this size is where record 1 starts.
  const std::uint64_t First = FileBytes("R.qrnt").size();  // header only: records start at its end
  // Length byte 5 with "abcde" fills the 5-character column, followed by enumeration value 2.
  std::uint8_t Good[7] = {5, 'a', 'b', 'c', 'd', 'e', 2};
  ASSERT_EQ(T->AppendRecord(Good), 1);
  Catalog->CloseTable(Slot);
  // The undamaged file opens, so the -38 below comes only from each change.
  ASSERT_GT(Catalog->OpenTable("R", u"", false, false, false, QRN_RIGHTS_DEFAULT), 0);
  Catalog->CloseAllTables();

  // Each change gets -38: a length byte of 6 is beyond the 5-character column, and the enumeration
  // values 3 and 0xFF are beyond its two names. The good byte is restored before the next case.
  for (const auto& [At, Value] : std::vector<std::pair<int, std::uint8_t>>{{0, 6}, {6, 3}, {6, 0xFF}}) {
    auto Bytes = FileBytes("R.qrnt");
    Bytes[First + At] = Value;
    WriteFile("R.qrnt", Bytes);
    EXPECT_EQ(Catalog->OpenTable("R", u"", false, false, false, QRN_RIGHTS_DEFAULT), -38) << At;
    Bytes[First + At] = Good[At];
    WriteFile("R.qrnt", Bytes);
  }
}

TEST_F(CatalogTest, CutLevel4FileOpensWithItsWholeRecordsAndStoresTheCount) {
  ASSERT_EQ(Create("Cut", 4, Representative(4)), 0);
  std::int16_t Slot = Catalog->OpenTable("Cut", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0);
  const int Size = Catalog->GetTable(Slot)->GetRecordSize();
  ASSERT_EQ(AppendRecords(Slot, 5), 0);
  // The storage size minus five records gives where record 1 starts.
  const std::size_t First = Catalog->GetTable(Slot)->DataFile()->GetStorageSize() - 5 * Size;
  Catalog->CloseTable(Slot);
  // The file keeps the record count at byte 10.
  ASSERT_EQ(QrnGetI32(&FileBytes("Cut.dat")[10]), 5);
  // Two whole records plus 3 bytes of the third remain.
  std::filesystem::resize_file(Dir + "Cut.dat", First + 2 * Size + 3);
  Slot = Catalog->OpenTable("Cut", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
  // The partial third record is dropped, and closing writes the count 2 back to the header.
  EXPECT_EQ(Catalog->GetTable(Slot)->GetRecordCount(), 2);
  Catalog->CloseTable(Slot);
  EXPECT_EQ(QrnGetI32(&FileBytes("Cut.dat")[10]), 2);
}

TEST_F(CatalogTest, WriteProtectedFileOpensReadOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes to write-protected files";
  ASSERT_EQ(Create("Ro", 6, {Col(u"A", qctInteger)}), 0);
  // Opening a file without write permission succeeds, but as read-only.
  std::filesystem::permissions(Dir + "Ro.qrnt", std::filesystem::perms::owner_read);
  const std::int16_t Slot = Catalog->OpenTable("Ro", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
  EXPECT_TRUE(Catalog->GetTable(Slot)->GetReadOnly());
}

// Refuses to open data files for writing, as the system does for a write-protected file (root
// writes to files without write permission, so the permission bits alone cannot show it).
class TWriteProtectedFileSystem : public TzrOSFileSystem {
 public:
  using TzrOSFileSystem::TzrOSFileSystem;
  TzrFileHandle OpenFile(const std::string& Path, std::uint32_t Mode) override {
    // Only opens that ask for more than reading, and only of .qrnt and .dat files, are refused;
    // memo, index and lock files open as usual.
    if ((Mode & fmAccessMask) != fmOpenRead && (Path.ends_with(".qrnt") || Path.ends_with(".dat"))) {
      SetLastError(ZR_ERROR_ACCESS_DENIED);
      return -1;
    }
    return TzrOSFileSystem::OpenFile(Path, Mode);
  }
};

TEST_F(CatalogTest, WriteProtectedDataFileOpensReadOnlyAtEveryRequest) {
  ASSERT_EQ(Create("Ro", 6, {Col(u"A", qctInteger)}), 0);
  // Installed after creation, so only opening sees the refusals.
  Catalog->Context().DataFileSystem = std::make_shared<TWriteProtectedFileSystem>(Dir);
  struct Case {
    bool Exclusive;
    std::uint16_t Asked, Expected;
  };
  // Write rights are removed from whatever was asked, and an exclusive open keeps its exclusive
  // bit.
  const Case Cases[] = {
      {false, QRN_RIGHTS_DEFAULT, QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK},
      {false, QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK, QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK},
      {true, QRN_RIGHTS_DEFAULT, (QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK) | QRN_RIGHTS_EXCLUSIVE},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Exclusive << " " << std::hex << C.Asked);
    Catalog->Context().Exclusive = C.Exclusive;
    const std::int16_t Slot = Catalog->OpenTable("Ro", u"", false, false, false, C.Asked);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    EXPECT_EQ(Catalog->GetTable(Slot)->GetRights(), C.Expected);
    EXPECT_TRUE(Catalog->GetTable(Slot)->GetReadOnly());
    // Each case closes its table, so one table is open at a time and none at the end.
    EXPECT_EQ(Catalog->TableCount(), 1);
    Catalog->CloseTable(Slot);
  }
  EXPECT_EQ(Catalog->TableCount(), 0);
}

TEST_F(CatalogTest, RightsFollowTheDatabaseFlags) {
  ASSERT_EQ(Create("F", 6, {Col(u"A", qctInteger)}), 0);
  struct Case {
    bool ReadOnly, Exclusive, Shared, Keep;
    std::uint16_t Expected;
    bool LockFile;
  };
  // ReadOnly clears the write rights. Exclusive adds the exclusive bit and makes no lock file.
  // ReadOnly with Shared adds the shared read-only bit and also makes no lock file. With the third
  // OpenTable argument set (Keep), all three flags are ignored: default rights and a lock file.
  const Case Cases[] = {
      {false, false, false, false, QRN_RIGHTS_DEFAULT, true},
      {true, false, false, false, QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK, true},
      {false, true, false, false, QRN_RIGHTS_DEFAULT | QRN_RIGHTS_EXCLUSIVE, false},
      {true, false, true, false, (QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_WRITE_MASK) | QRN_RIGHTS_SHARED_READ_ONLY, false},
      {true, true, true, true, QRN_RIGHTS_DEFAULT, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.ReadOnly << C.Exclusive << C.Shared << C.Keep);
    Catalog->Context().ReadOnly = C.ReadOnly;
    Catalog->Context().Exclusive = C.Exclusive;
    Catalog->Context().SharedReadOnly = C.Shared;
    const std::int16_t Slot = Catalog->OpenTable("F", u"", C.Keep, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    EXPECT_EQ(Catalog->GetTable(Slot)->GetRights(), C.Expected);
    EXPECT_EQ(Exists("F.qrnl"), C.LockFile);
    Catalog->CloseTable(Slot);
  }
}

TEST_F(CatalogTest, SharedUseNeedsAStationNumber) {
  ASSERT_EQ(Create("S", 6, {Col(u"A", qctInteger), Col(u"L", qctLink, 0, 0, u"sub/People.qrnt")}), 0);
  Catalog->Context().Station = 0;
  // Shared use with station 0 is refused with -107; an exclusive open needs no station.
  EXPECT_EQ(Catalog->OpenTable("S", u"", false, false, false, QRN_RIGHTS_DEFAULT), -107);
  EXPECT_EQ(Catalog->TableCount(), 0);
  Catalog->Context().Exclusive = true;
  const std::int16_t Slot = Catalog->OpenTable("S", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
  // The link's path and extension are dropped, keeping only the table name.
  EXPECT_EQ(Catalog->GetTable(Slot)->ColumnDefs()[1].LinkedTable, u"People");
}

TEST_F(CatalogTest, At255OpenTablesIdleOnesAreClosedFirst) {
  ASSERT_EQ(Create("Base", 6, {Col(u"A", qctInteger)}), 0);
  const auto Bytes = FileBytes("Base.qrnt");
  Catalog->Context().Exclusive = true;  // no lock files: keeps the test light
  // Writes T0 to T255, one file more than a session may hold.
  for (int i = 0; i <= QRN_MAX_TABLES_PER_SESSION; ++i) WriteFile("T" + std::to_string(i) + ".qrnt", Bytes);
  for (int i = 0; i < QRN_MAX_TABLES_PER_SESSION; ++i) {
    const std::int16_t Slot = Catalog->OpenTable("T" + std::to_string(i), u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_EQ(Slot, i + 1) << Catalog->LastErrorMessage();
    // Each table is marked in use, so none is idle and the 256th open fails with -94.
    Catalog->GetTable(Slot)->AddUse();
  }
  EXPECT_EQ(Catalog->OpenTable("T255", u"", false, false, false, QRN_RIGHTS_DEFAULT), -94);
  // Slot 17 holds T16; once it is released, it is the only idle table. The next open closes it and
  // reuses slot 17, so T16 is no longer found.
  Catalog->GetTable(17)->ReleaseUse();
  EXPECT_EQ(Catalog->OpenTable("T255", u"", false, false, false, QRN_RIGHTS_DEFAULT), 17);
  EXPECT_EQ(Catalog->FindTable(u"T16"), 0);
}

}  // namespace
}  // namespace qrn
