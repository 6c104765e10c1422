// Damaged and oversized table headers: column sizes that do not fit their types are refused when
// a header is read (crafted files in tests/engine/fixtures/damaged, opened through the catalog),
// and what a header cannot hold is refused when a table is created, leaving no files behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/table_header.h"
#include "engine/types/text.h"
#include "table_test_fixture.h"

namespace qrn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fills in only name, type, size and options; every other field keeps its default, so a caller
// such as the Time helper below can set Precision on the result afterwards.
TQrnColumnDef Column(const std::u16string& Name, std::uint8_t Type, std::int16_t Size, std::uint32_t Options = 0) {
  TQrnColumnDef C;
  C.Name = Name;
  C.ColumnType = Type;
  C.Size = Size;
  C.Options = Options;
  return C;
}

// The code raised when a header with this one column is written and read back (0: read).
int ReadBackCode(int Level, TQrnColumnDef C) {
  // Builds a header with this one column, encodes it with the file name "t.dat" and reads it back
  // from memory under the same name. Only EQrnEngine is caught, so any other exception fails the
  // test rather than counting as a refusal.
  TQrnTableHeader H;
  H.Level = static_cast<std::int16_t>(Level);
  // Levels 2 and 3 get QRN_OLD_LEVEL_CAPACITY, as in the round-trip test of table_header_test.cpp,
  // while later levels take a free value such as 100.
  H.Capacity = Level <= 3 ? QRN_OLD_LEVEL_CAPACITY : 100;
  // An enum column is given two value names before encoding, so the Enum cases below differ only
  // in size, options and level.
  if (C.ColumnType == qctEnum) C.EnumNames = {u"a", u"b"};
  H.Columns.Add(C);
  const Bytes File = QrnEncodeTableHeader(H, "t.dat");
  TQrnMemoryHeaderSource Source(File);
  try {
    // The header that is read is discarded; reaching the return below means the reader accepted
    // the column.
    QrnReadTableHeader(Source, "t.dat");
  } catch (const EQrnEngine& Error) {
    return Error.FCode;
  }
  return 0;
}

TEST(TableHeaderColumnSize, EveryTypeMustHaveTheSizeItsValuesNeed) {
  // Both flags together: a column carrying a null byte needs one byte more than its values. A
  // SmallInt takes 2 bytes plain and 3 with Null, while a SmallInt with qcoNullable alone in 2
  // bytes is refused. Date, TimeStamp, Memo and Enum, by contrast, are accepted nullable without
  // the extra byte.
  constexpr std::uint32_t Null = qcoNullable | qcoNullByte;
  struct Case {
    const char* What;
    int Level;
    TQrnColumnDef C;
    int Code;
  };
  // Size must agree with Precision, not merely be large enough: precision 2 fits 2 bytes and
  // precision 4 fits 4 bytes, yet precision 2 in 4 bytes is refused with 134 just like precision 4
  // in 2 bytes.
  auto Time = [](std::int16_t Size, std::uint8_t Precision, std::uint32_t Options = 0) {
    TQrnColumnDef C = Column(u"T", qctTime, Size, Options);
    C.Precision = Precision;
    return C;
  };
  // Code 0 means accepted and 134 refused; old levels (2, 3, 4, 5) appear next to 6 so the rule is
  // shown across layouts. Worked sizes: VARCHAR(n) takes n + 2 bytes (1 gives 2, 300 gives 302),
  // plus 1 with a null byte (3); VARWCHAR(1) takes 4 bytes; a 1-byte fixed binary takes 5 bytes,
  // and 4 leaves no data bytes.
  const std::vector<Case> Cases = {
      {"SmallInt", 6, Column(u"S", qctSmallInt, 2), 0},
      {"nullable SmallInt", 6, Column(u"S", qctSmallInt, 3, Null), 0},
      {"SmallInt of 1 byte", 6, Column(u"S", qctSmallInt, 1), 134},
      {"SmallInt of 1 byte, level 2", 2, Column(u"S", qctSmallInt, 1), 134},
      {"SmallInt of 3 bytes without null byte", 6, Column(u"S", qctSmallInt, 3), 134},
      {"nullable SmallInt without null byte", 6, Column(u"S", qctSmallInt, 2, qcoNullable), 134},
      {"Integer", 6, Column(u"I", qctInteger, 4), 0},
      {"Integer of 2 bytes", 6, Column(u"I", qctInteger, 2), 134},
      {"BigInt of 4 bytes", 6, Column(u"B", qctBigInt, 4), 134},
      {"Float of 4 bytes", 6, Column(u"F", qctFloat, 4), 134},
      {"Guid", 6, Column(u"G", qctGuid, 17, Null), 0},
      {"Guid of 8 bytes", 6, Column(u"G", qctGuid, 8), 134},
      {"Date", 4, Column(u"D", qctDate, 4, qcoNullable), 0},
      {"Date of 2 bytes", 4, Column(u"D", qctDate, 2), 134},
      {"TimeStamp", 6, Column(u"T", qctTimeStamp, 8, qcoNullable), 0},
      {"TimeStamp of 1 byte", 6, Column(u"T", qctTimeStamp, 1), 134},
      {"Time of minutes", 6, Time(2, 2), 0},
      {"Time of milliseconds", 6, Time(4, 4), 0},
      {"nullable Time, level 4", 4, Time(5, 3, Null), 0},
      {"Time of minutes in 4 bytes", 6, Time(4, 2), 134},
      {"Time of milliseconds in 2 bytes", 6, Time(2, 4), 134},
      {"Enum", 6, Column(u"E", qctEnum, 1, qcoNullable), 0},
      {"Enum with a null byte in 1 byte", 6, Column(u"E", qctEnum, 1, Null), 134},
      {"Enum with a null byte in 1 byte, level 2", 2, Column(u"E", qctEnum, 1, Null), 134},
      {"Record id", 6, Column(u"R", qctRecordId, 4), 0},
      {"Record id of 2 bytes", 6, Column(u"R", qctRecordId, 2), 134},
      {"Memo", 6, Column(u"M", qctAnsiMemo, 4, qcoNullable), 0},
      {"Memo of 1 byte", 6, Column(u"M", qctAnsiMemo, 1), 134},
      {"Char", 3, Column(u"C", qctChar, 1), 0},
      {"Char of 2 bytes", 3, Column(u"C", qctChar, 2), 134},
      {"VARCHAR(1)", 6, Column(u"V", qctAnsiString, 2), 0},
      {"VARCHAR(300)", 6, Column(u"V", qctAnsiString, 302), 0},
      {"nullable VARCHAR(1)", 5, Column(u"V", qctAnsiString, 3, Null), 0},
      {"VARCHAR of 1 byte", 6, Column(u"V", qctAnsiString, 1), 134},
      {"VARCHAR of 1 byte, level 2", 2, Column(u"V", qctAnsiString, 1), 134},
      {"nullable VARCHAR of 2 bytes", 6, Column(u"V", qctAnsiString, 2, Null), 134},
      {"VARWCHAR(1)", 6, Column(u"W", qctWideString, 4), 0},
      {"VARWCHAR of 3 bytes", 6, Column(u"W", qctWideString, 3), 134},
      {"fixed binary of 1 byte", 6, Column(u"X", qctFixedBinary, 5), 0},
      {"fixed binary without data bytes", 6, Column(u"X", qctFixedBinary, 4), 134},
  };
  // EXPECT rather than ASSERT, so every case runs and SCOPED_TRACE names each failing one.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(ReadBackCode(C.Level, C.C), C.Code);
  }
}

// Creates a fresh catalog over the directory fixture's context for each test, and destroys it
// before the base teardown, in the reverse order of creation.
class DamagedTableTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }
  std::unique_ptr<TQrnCatalog> Catalog;
};

// Each crafted file is copied into the table directory and opened through the catalog. The open
// returns the negated code (-134) while LastErrorCode keeps the positive one, and the message must
// name both the full path and the offending column.
TEST_F(DamagedTableTest, ColumnsTooSmallForTheirTypeAreRefusedWhenOpened) {
  for (const char* Name : {"SmallInt2.dat", "SmallInt6.qrnt", "Varchar2.dat", "Varchar6.qrnt", "Enum2.dat",
                           "Enum6.qrnt", "Stamp6.qrnt"}) {
    SCOPED_TRACE(Name);
    std::filesystem::copy_file(std::string(QRN_TEST_FIXTURE_DIR) + "/damaged/" + Name, Dir + Name);
    EXPECT_EQ(Catalog->OpenTable(Name, u"", false, false, false, QRN_RIGHTS_DEFAULT), -134);
    EXPECT_EQ(Catalog->LastErrorCode(), 134);
    EXPECT_NE(Catalog->LastErrorMessage().find(Dir + Name), std::string::npos) << Catalog->LastErrorMessage();
    EXPECT_NE(Catalog->LastErrorMessage().find("column \""), std::string::npos) << Catalog->LastErrorMessage();
  }
  // Checked once after all seven refused opens: not one .qrnl or .net file may be left in the
  // directory.
  std::vector<std::string> Left = Files();
  EXPECT_EQ(std::count_if(Left.begin(), Left.end(),
                          [](const std::string& F) { return F.ends_with(".qrnl") || F.ends_with(".net"); }),
            0)
      << "a failed open logs out of the lock file";
}

class HeaderLimitTest : public DamagedTableTest {
 protected:
  // Every table this fixture creates is stored as "Big"; the return value is CreateTable's code,
  // with 0 meaning created.
  std::int16_t Create(int Level, std::vector<TQrnNewColumn> Columns, std::vector<TQrnCheckDef> Checks = {}) {
    TQrnCreateTableArgs A;
    A.StoragePath = "Big";
    A.Level = Level;
    A.Columns = std::move(Columns);
    A.Checks = std::move(Checks);
    return Catalog->CreateTable(A);
  }
  static TQrnNewColumn Col(const std::u16string& Name, std::uint8_t Type, std::int32_t Number = 0,
                           std::uint32_t Options = 0, const std::u16string& Formula = u"") {
    TQrnNewColumn C;
    C.Name = Name;
    C.ColumnType = Type;
    C.Number = Number;
    C.Options = Options;
    C.Formula = Formula;
    return C;
  }
  // "A + 1 + 1 ..." of at least Length characters, cut to exactly Length.
  static std::u16string Text(std::size_t Length) {
    // Grows in steps of four characters and then cuts, so any length is reachable. For example,
    // Text(6) goes "A", "A + 1", "A + 1 + 1" and is cut to "A + 1 " (with a trailing space);
    // Text(0) gives an empty string.
    std::u16string T = u"A";
    while (T.size() < Length) T += u" + 1";
    T.resize(Length);
    return T;
  }
};

TEST_F(HeaderLimitTest, TextsLongerThanTheirFieldsAreRefusedAtCreation) {
  struct Case {
    const char* What;
    int Level;
    std::vector<TQrnNewColumn> Columns;
    std::vector<TQrnCheckDef> Checks;
    const char* Item;
  };
  // The limits traced here: a check condition of 32768 characters is refused at levels 6 and 4,
  // while 32767 is accepted further down; a level-3 formula is refused at 256 characters.
  const std::vector<Case> Cases = {
      {"check condition of 32768 characters", 6, {Col(u"A", qctInteger)}, {{u"C1", Text(32768)}}, "condition of check"},
      {"check condition of 70000 characters", 6, {Col(u"A", qctInteger)}, {{u"C1", Text(70000)}}, "condition of check"},
      {"level-4 check condition", 4, {Col(u"A", qctInteger)}, {{u"C1", Text(32768)}}, "condition of check"},
      {"formula of 32768 characters", 6, {Col(u"A", qctInteger), Col(u"B", qctInteger, 0, qcoCalculated, Text(32768))},
       {}, "formula of column \"B\""},
      {"level-3 formula beyond its ShortString[255]", 3,
       {Col(u"A", qctInteger), Col(u"B", qctInteger, 0, qcoCalculated, Text(256))}, {}, "formula of column \"B\""},
  };
  // Files() is checked after every case, so a file left by one refused creation would also fail
  // all the cases after it.
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(Create(C.Level, C.Columns, C.Checks), -117);
    const std::string Message = Catalog->LastErrorMessage();
    EXPECT_NE(Message.find("\"Big\""), std::string::npos) << Message;
    EXPECT_NE(Message.find(C.Item), std::string::npos) << Message;
    EXPECT_TRUE(Files().empty()) << "a refused table leaves no files: " << testing::PrintToString(Files());
  }
  // The longest condition the header holds is kept whole.
  ASSERT_EQ(Create(6, {Col(u"A", qctInteger)}, {{u"C1", Text(32767)}}), 0) << Catalog->LastErrorMessage();
  // The table is opened before the raw bytes of Big.qrnt are read, which shows that a created
  // table with the longest allowed condition also opens.
  const std::int16_t Slot = Catalog->OpenTable("Big", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
  std::vector<std::uint8_t> File = FileBytes("Big.qrnt");
  TQrnMemoryHeaderSource Source(File);
  // Decoding the file directly, bypassing the catalog, proves the stored condition is all 32767
  // characters rather than a cut copy.
  const TQrnTableHeader H = QrnReadTableHeader(Source, "Big.qrnt");
  ASSERT_EQ(H.Checks.size(), 1u);
  EXPECT_EQ(H.Checks[0].Condition, Text(32767));
  Catalog->CloseTable(Slot);
}

TEST_F(HeaderLimitTest, TheTableRefusesIndexNamesItsAreaCannotHold) {
  ASSERT_EQ(Create(6, {Col(u"A", qctInteger)}), 0) << Catalog->LastErrorMessage();
  const std::int16_t Slot = Catalog->OpenTable("Big", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
  TQrnBaseTable* T = Catalog->GetTable(Slot);
  // IndexNames() is assigned through, so the next WriteIndNames writes this list. Fifty-one names
  // exceed the level-6 area and yield -67.
  T->IndexNames() = std::vector<std::u16string>(51, u"I");
  EXPECT_EQ(T->WriteIndNames(), -67);
  T->IndexNames() = {u"Short", std::u16string(45, u'L')};
  // A 45-character name is refused with -58 even though the list has only two entries, and the
  // message must quote the name.
  EXPECT_EQ(T->WriteIndNames(), -58);
  EXPECT_NE(Catalog->LastErrorMessage().find(std::string(45, 'L')), std::string::npos) << Catalog->LastErrorMessage();
  Catalog->CloseTable(Slot);
  // The level-6 index-name area starts after the 23-byte front and is 4502 bytes long (see the
  // layout test). It still decodes to the empty list, so neither refused list reached the file,
  // not even in part.
  std::vector<std::uint8_t> File = FileBytes("Big.qrnt");
  EXPECT_EQ(QrnDecodeIndexNames(6, std::vector<std::uint8_t>(File.begin() + 23, File.begin() + 23 + 4502)),
            std::vector<std::u16string>{}) << "nothing cut was written";
}

TEST(TableHeaderIndexNames, ListsTheAreaCannotHoldAreRefused) {
  // Returns the positive FCode of a refusal, or 0 when QrnEncodeIndexNames accepts the list.
  auto Code = [](int Level, const std::vector<std::u16string>& Names) {
    try {
      QrnEncodeIndexNames(Level, Names);
    } catch (const EQrnEngine& Error) {
      return static_cast<int>(Error.FCode);
    }
    return 0;
  };
  // Capacities traced below: 50 names at levels 6 and 4 and 15 at level 3, with one more refused
  // with 67. A name may have 44 characters at levels 2, 4 and 6, and 45 is refused with 58. In the
  // refused case the long name is second, behind "A".
  const std::vector<std::u16string> Fifty(50, u"I");
  const std::vector<std::u16string> Fifteen(15, u"I");
  EXPECT_EQ(Code(6, Fifty), 0);
  EXPECT_EQ(Code(6, std::vector<std::u16string>(51, u"I")), 67);
  EXPECT_EQ(Code(4, Fifty), 0);
  EXPECT_EQ(Code(3, Fifteen), 0);
  EXPECT_EQ(Code(3, std::vector<std::u16string>(16, u"I")), 67);
  for (int Level : {2, 4, 6}) {
    SCOPED_TRACE(Level);
    EXPECT_EQ(Code(Level, {std::u16string(44, u'n')}), 0);
    EXPECT_EQ(Code(Level, {u"A", std::u16string(45, u'n')}), 58);
  }
}

// The renaming as it was first written (quadratic and worse), kept as the reference.
void ReferenceUnique(std::vector<std::u16string>& Names) {
  // A name from the second onward is renamed only if an earlier name matches it under QrnSameName.
  // A candidate must differ from every other name, including later ones, so "NAME" before a later
  // "Name_2" becomes "NAME_3". Each candidate scans the whole list.
  for (std::size_t i = 1; i < Names.size(); ++i) {
    bool Duplicate = false;
    for (std::size_t j = 0; j < i && !Duplicate; ++j) Duplicate = QrnSameName(Names[j], Names[i]);
    if (!Duplicate) continue;
    const std::u16string Base = Names[i];
    for (int k = 2;; ++k) {
      const std::u16string Suffix = u"_" + Utf8ToUtf16(std::to_string(k));
      std::u16string Candidate = Base + Suffix;
      // Keeps candidates to 40 characters by cutting the base, not the suffix: a 40-character
      // duplicate becomes 38 characters plus "_2".
      if (Candidate.size() > 40) Candidate = Base.substr(0, 40 - Suffix.size()) + Suffix;
      bool Taken = false;
      for (std::size_t j = 0; j < Names.size() && !Taken; ++j) Taken = j != i && QrnSameName(Names[j], Candidate);
      if (!Taken) {
        Names[i] = Candidate;
        break;
      }
    }
  }
}

// Wraps each name in a 4-byte Integer column, lets QrnMakeColumnNamesUnique rename them in place,
// and returns the names in their original order.
std::vector<std::u16string> Unique(const std::vector<std::u16string>& Names) {
  TQrnColumnDefs Columns;
  for (const auto& N : Names) Columns.Add(Column(N, qctInteger, 4));
  QrnMakeColumnNamesUnique(Columns);
  std::vector<std::u16string> Out;
  for (const auto& C : Columns) Out.push_back(C.Name);
  return Out;
}

TEST(TableHeaderColumnNames, UniqueNamesAsBeforeForSmallTables) {
  // Names from a small pool so that duplicates, case variants, taken suffixes and names at the
  // 40-character limit meet often.
  const std::vector<std::u16string> Pool = {u"a",      u"A",      u"a_2",   u"A_3", u"b",  u"\u00e9", u"\u00c9_2",
                                            u"a_2_2",  u"\u0151", u"\u0150", std::u16string(40, u'x'),
                                            std::u16string(38, u'x') + u"_2",   std::u16string(39, u'X')};
  // A fixed seed of 7 makes all 2000 rounds, each of 1 to 12 names drawn from the pool, repeat
  // identically from run to run; ASSERT stops at the first mismatch and reports its round.
  std::mt19937 Random(7);
  for (int Round = 0; Round < 2000; ++Round) {
    std::vector<std::u16string> Names(1 + Random() % 12);
    for (auto& N : Names) N = Pool[Random() % Pool.size()];
    std::vector<std::u16string> Expected = Names;
    ReferenceUnique(Expected);
    ASSERT_EQ(Unique(Names), Expected) << "round " << Round;
  }
}

TEST(TableHeaderColumnNames, AThousandDuplicatesBecomeUnique) {
  // With 1000 copies of one name, the second becomes "Name_2" and the last "Name_1000". The double
  // loop then checks all pairs (about 500,000 comparisons) for any two that still match under
  // QrnSameName.
  const std::vector<std::u16string> Names = Unique(std::vector<std::u16string>(1000, u"Name"));
  EXPECT_EQ(Names[0], u"Name");
  EXPECT_EQ(Names[1], u"Name_2");
  EXPECT_EQ(Names[999], u"Name_1000");
  for (std::size_t i = 0; i < Names.size(); ++i)
    for (std::size_t j = i + 1; j < Names.size(); ++j) ASSERT_FALSE(QrnSameName(Names[i], Names[j])) << i << " " << j;
}

}  // namespace
}  // namespace qrn
