/*
 * Encodes table headers and compares the bytes with layouts built by hand at level 6 and level 4,
 * reads headers back at levels 2 to 6, and expects specific codes when single bytes are altered.
 * It also covers hand-made level-2 and level-3 column descriptors, option-nibble conversion,
 * index-name areas and sort vectors. Put16, Put32 and PutWide append little-endian values so the
 * expected bytes can be assembled in file order. EngineCode and Read both run QrnReadTableHeader
 * over an in-memory source named "t.dat": the first turns a refusal into its code, and the second
 * lets it fail the test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/engine_error.h"
#include "engine/storage/table_header.h"
#include "engine/storage/table_header_block.h"
#include "engine/storage/table_header_fixed.h"

namespace qrn {
namespace {

using Bytes = std::vector<std::uint8_t>;

TQrnColumnDef Column(const std::u16string& Name, std::uint8_t Type, std::int16_t Size, std::uint32_t Options = 0) {
  TQrnColumnDef C;
  C.Name = Name;
  C.ColumnType = Type;
  C.Size = Size;
  C.Options = Options;
  return C;
}

// Low byte first; only the lowest 16 bits of V are kept.
void Put16(Bytes& B, int V) {
  B.push_back(static_cast<std::uint8_t>(V));
  B.push_back(static_cast<std::uint8_t>(V >> 8));
}
void Put32(Bytes& B, std::uint32_t V) {
  for (int i = 0; i < 4; ++i) B.push_back(static_cast<std::uint8_t>(V >> (8 * i)));
}
// A 16-bit count of UTF-16 units followed by the units themselves, so "Idx" takes 2 + 3 × 2 = 8
// bytes.
void PutWide(Bytes& B, const std::u16string& S) {
  Put16(B, static_cast<int>(S.size()));
  for (char16_t C : S) Put16(B, C);
}

// Returns 0 when the header is accepted, otherwise the FCode of the EQrnEngine that was thrown.
int EngineCode(const Bytes& File) {
  TQrnMemoryHeaderSource Source(File);
  try {
    QrnReadTableHeader(Source, "t.dat");
  } catch (const EQrnEngine& Error) {
    return Error.FCode;
  }
  return 0;
}

TQrnTableHeader Read(const Bytes& File) {
  TQrnMemoryHeaderSource Source(File);
  return QrnReadTableHeader(Source, "t.dat");
}

// One nullable SmallInt column and a record-id column, index "X".
TQrnTableHeader Level4Table() {
  // The record size is 3 + 4 = 7 bytes, which the level-4 layout test expects at offset 14 and
  // which QrnIsLevel4CheckText receives together with the column count 2.
  TQrnTableHeader H;
  H.Level = 4;
  H.Capacity = 5000;
  H.IndexNames = {u"X"};
  H.Columns.Add(Column(u"A", qctSmallInt, 3, qcoNullable | qcoNullByte));
  H.Columns.Add(Column(u"ID", qctRecordId, 4));
  H.NextRecordId = 1;
  return H;
}

TEST(TableHeaderLayout, Level6MatchesTheDocumentedOffsets) {
  TQrnTableHeader H;
  H.Level = 6;
  H.Capacity = 100;
  H.RecordCount = 0;
  H.NextRecordId = 7;
  H.IndexNames = {u"Idx"};
  H.Columns.Add(Column(u"A", qctInteger, 4));
  const Bytes File = QrnEncodeTableHeader(H);

  // Front bytes by offset: magic 0–3, level as 16 bits at 4, one byte at 6
  // (RefusesForeignAndCorruptFiles treats it as an encryption code), 32-bit pairs for record count
  // (7) and next id (15), then the index-name count at 23.
  Bytes Front = {0x64, 0xAA, 0x57, 0xFF, 6, 0, 1};
  Put32(Front, 0);  // record count
  Put32(Front, 0);
  Put32(Front, 7);  // next record id
  Put32(Front, 0);
  Put16(Front, 1);  // index names: count, then 50 slots of 90 bytes
  PutWide(Front, u"Idx");
  // Everything up to 4525 beyond the one name stays zero; the 32-bit block length at 4525 follows,
  // so content starts at 4529.
  Front.resize(23 + 4502, 0);
  ASSERT_GE(File.size(), 4529u);
  EXPECT_TRUE(std::equal(Front.begin(), Front.end(), File.begin()));

  // Content is the block after 4529: a 16-bit 40 plus 80 bytes of check text make the first 82
  // bytes, then 82 zero bytes for the verifier, then the fields listed. Built this way it totals
  // 203 bytes.
  Bytes Content;
  Put16(Content, 40);
  Content.resize(82, 0);  // check text: compared separately
  Content.resize(82 + 82, 0);  // empty password verifier
  Put16(Content, 0);        // collation
  Put32(Content, 100);      // capacity
  Put32(Content, 0);
  Put16(Content, 4);        // record size
  Put16(Content, 0);
  Put16(Content, 0);        // no record-id specification
  Put16(Content, 0);        // type definitions
  Put16(Content, 1);        // column count
  Content.push_back(16);
  PutWide(Content, u"A");
  Put32(Content, 0);
  Put16(Content, 4);
  Put16(Content, 0);        // formula
  Put16(Content, 0);        // candidate keys
  Put16(Content, 0);        // checks
  Put16(Content, 0);        // foreign keys

  // Rounds down to a multiple of 8192, so the padding lies between 8193 and 16384 bytes. With 203
  // content bytes: 4529 + 203 = 4732; 4732 + 16384 = 21116; 21116 / 8192 = 2, so First = 16384 and
  // the padding is 11652.
  const std::size_t First = 8192 * ((4529 + Content.size() + 16384) / 8192);
  EXPECT_EQ(File.size(), First);
  EXPECT_EQ(H.FirstRecordOffset, First);
  EXPECT_EQ(First % 8192, 0u);
  EXPECT_GE(First - (4529 + Content.size()), 8193u);
  EXPECT_LE(First - (4529 + Content.size()), 16384u);
  // The block length counts everything after itself up to the first record: 16384 − 4529 = 11855
  // here.
  EXPECT_EQ(QrnGetI32(&File[4525]), static_cast<std::int32_t>(First - 4529));

  // The 40 check-text units start at 4531, after their 16-bit count. They are tested by predicate
  // and letter range rather than against fixed bytes, and the equal below skips them.
  std::u16string Check;
  for (int i = 0; i < 40; ++i) Check += static_cast<char16_t>(File[4531 + 2 * i] | (File[4532 + 2 * i] << 8));
  EXPECT_TRUE(QrnIsBlockCheckText(Check));
  for (char16_t C : Check) EXPECT_TRUE(C >= u'a' && C <= u'z');
  EXPECT_TRUE(std::equal(Content.begin() + 82, Content.end(), File.begin() + 4529 + 82));
  EXPECT_TRUE(std::all_of(File.begin() + 4529 + Content.size(), File.end(), [](std::uint8_t B) { return B == 0; }));
}

// Unlike level 6, the level-4 header has no padding: the file ends with the next id, and
// FirstRecordOffset equals its size.
TEST(TableHeaderLayout, Level4MatchesTheDocumentedOffsets) {
  TQrnTableHeader H = Level4Table();
  const Bytes File = QrnEncodeTableHeader(H);

  Bytes E = {0x64, 0xAA, 0x57, 0xFF, 4, 0, 0, 0, 0, 0};  // magic, level, collation ShortString[3]
  Put32(E, 0);     // 10 record count
  Put16(E, 7);     // 14 record size
  Put16(E, 2);     // 16 column count
  Put32(E, 5000);  // 18 capacity
  // At level 4 the index names are ANSI: a 16-bit count, then each name as a length byte and its
  // characters. The area ends at offset 2274.
  Put16(E, 1);     // 22 index names
  E.push_back(1);
  E.push_back('X');
  E.resize(2274, 0);
  // Each descriptor is laid out as a 16-bit name length, the ANSI name, the 16-bit size minus 1 (3
  // gives 2, 4 gives 3), the type byte and 32-bit options with 0x80 added. "A" takes 10 bytes and
  // "ID" 11.
  Put16(E, 1);     // column "A": ANSI name, size - 1, type, options | 0x80
  E.push_back('A');
  Put16(E, 2);
  E.push_back(qctSmallInt);
  Put32(E, 0x20 | 0x08 | 0x80);
  Put16(E, 2);     // column "ID"
  E.push_back('I');
  E.push_back('D');
  Put16(E, 3);
  E.push_back(qctRecordId);
  Put32(E, 0x80);
  E.resize(E.size() + 11, 0);  // empty encryption marker ShortString[10]
  const std::size_t CheckAt = E.size();
  Put16(E, 40);
  E.resize(E.size() + 80, 0);  // check text: compared separately
  Put16(E, 0);     // formulas
  Put16(E, 0);     // candidate keys
  Put16(E, 0);     // checks
  Put16(E, 0);     // foreign keys
  // A 50-byte vector: column number 2 (counting from 1), size 4 and type, with zeros after them.
  Bytes Vector;    // record-id sort vector: column 2, size 4, type 9, then a terminator
  Put16(Vector, 2);
  Put16(Vector, 4);
  Vector.push_back(qctRecordId);
  Vector.resize(50, 0);
  E.insert(E.end(), Vector.begin(), Vector.end());
  Put32(E, 1);     // next record id: the last four header bytes

  ASSERT_EQ(File.size(), E.size());
  EXPECT_EQ(H.FirstRecordOffset, E.size());
  // The two comparisons cover the whole file except the 80 check-text bytes, which are checked by
  // predicate below.
  EXPECT_TRUE(std::equal(E.begin(), E.begin() + CheckAt + 2, File.begin()));
  EXPECT_TRUE(std::equal(E.begin() + CheckAt + 82, E.end(), File.begin() + CheckAt + 82));
  std::u16string Check;
  for (int i = 0; i < 40; ++i) Check += static_cast<char16_t>(File[CheckAt + 2 + 2 * i] | (File[CheckAt + 3 + 2 * i] << 8));
  EXPECT_TRUE(QrnIsLevel4CheckText(Check, 7, 2));
  // Of the 40 units, exactly two equal the record size 7 or the column count 2.
  EXPECT_EQ(std::count(Check.begin(), Check.end(), u'\x07') + std::count(Check.begin(), Check.end(), u'\x02'), 2);
}

// Five columns of different kinds; candidate keys and checks are added only from level 4, and the
// size comparisons below expect none back at levels 2 and 3. Matching Position and RecordSize show
// that the reader lays out columns exactly as the writer does, and FirstRecordOffset equals the
// file size at every level.
TEST(TableHeaderRead, ReadsBackWhatWasWrittenAtEveryLevel) {
  for (int Level = 2; Level <= 6; ++Level) {
    SCOPED_TRACE(Level);
    TQrnTableHeader H;
    H.Level = static_cast<std::int16_t>(Level);
    H.Capacity = Level <= 3 ? QRN_OLD_LEVEL_CAPACITY : 1234;
    H.IndexNames = {u"ByName", u"ByCode"};
    H.Columns.Add(Column(u"Name", qctAnsiString, 21));
    H.Columns.Add(Column(u"Amount", qctFloat, 9, qcoNullable | qcoNullByte));
    H.Columns[1].Scale = 2;
    TQrnColumnDef E = Column(u"Kind", qctEnum, 1, qcoNullable);
    E.EnumNames = {u"small", u"large"};
    H.Columns.Add(E);
    H.Columns.Add(Column(u"Id", qctRecordId, 4, qcoUniqueId));
    H.Columns[3].IndexSpec = u"Id";
    TQrnColumnDef L = Column(u"Owner", qctLink, 4, qcoNullable);
    L.LinkedTable = u"People";
    H.Columns.Add(L);
    H.NextRecordId = 42;
    if (Level >= 4) {
      H.CandidateKeys.push_back({u"sys_Primary", true, u"Id"});
      H.Checks.push_back({u"Check1", u"Amount > 0"});
    }
    Bytes File = QrnEncodeTableHeader(H);
    const TQrnTableHeader R = Read(File);
    EXPECT_EQ(R.Level, Level);
    EXPECT_EQ(R.FirstRecordOffset, File.size());
    EXPECT_EQ(R.IndexNames, H.IndexNames);
    EXPECT_EQ(R.RecordSize, H.Columns.RecordSize());
    EXPECT_EQ(R.Capacity, H.Capacity);
    EXPECT_EQ(R.NextRecordId, 42u);
    ASSERT_EQ(R.Columns.Count(), H.Columns.Count());
    for (int i = 0; i < R.Columns.Count(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(R.Columns[i].Name, H.Columns[i].Name);
      EXPECT_EQ(R.Columns[i].ColumnType, H.Columns[i].ColumnType);
      EXPECT_EQ(R.Columns[i].Size, H.Columns[i].Size);
      EXPECT_EQ(R.Columns[i].Position, H.Columns[i].Position);
      EXPECT_EQ(R.Columns[i].Options, H.Columns[i].Options);
    }
    EXPECT_EQ(R.Columns[1].Scale, 2);
    EXPECT_EQ(R.Columns[2].EnumNames, E.EnumNames);
    EXPECT_EQ(R.Columns[3].IndexSpec, u"Id");
    EXPECT_EQ(R.Columns[4].LinkedTable, u"People");
    EXPECT_EQ(R.CandidateKeys.size(), H.CandidateKeys.size());
    EXPECT_EQ(R.Checks.size(), H.Checks.size());
    if (Level >= 4) {
      EXPECT_EQ(R.CandidateKeys[0].Columns, u"Id");
      EXPECT_EQ(R.Checks[0].Condition, u"Amount > 0");
    }
  }
}

TEST(TableHeaderRead, RefusesForeignAndCorruptFiles) {
  TQrnTableHeader H6;
  H6.Level = 6;
  H6.Columns.Add(Column(u"A", qctInteger, 4));
  const Bytes Good6 = QrnEncodeTableHeader(H6);
  TQrnTableHeader H4 = Level4Table();
  const Bytes Good4 = QrnEncodeTableHeader(H4);
  // 4529 + 82 check + 82 verifier + 2 collation + 4 capacity + 4 + 2 record size + 2 + 2 record-id
  // specification + 2 type definitions = 4711, the low byte of the column count. The record-size
  // case writes at 4529 + 166 + 8 = 4703.
  const std::size_t ColumnCountAt = 4529 + 82 + 82 + 2 + 4 + 4 + 2 + 2 + 2 + 2;

  struct Case {
    const char* What;
    Bytes File;
    std::function<void(Bytes&)> Change;
    int Code;
  };
  // Level 0 and 7 give 134 while level 1 gives 187. Count 1001 is written as 0xE9, 0x03. Cutting
  // to 5000 bytes keeps all 4732 bytes of content but not the padding the block length covers.
  // Byte 4528 is the high byte of that length. At level 4, 2274 + 10 + 11 = 2295 is the encryption
  // marker and 2295 + 11 + 2 = 2308 the check text.
  const std::vector<Case> Cases = {
      {"foreign magic", Good6, [](Bytes& B) { B[0] = 0x65; }, 124},
      {"too short for a magic", Bytes{0x64, 0xAA}, [](Bytes&) {}, 124},
      {"level 7", Good6, [](Bytes& B) { B[4] = 7; }, 134},
      {"level 0", Good6, [](Bytes& B) { B[4] = 0; }, 134},
      {"level 1", Good4, [](Bytes& B) { B[4] = 1; }, 187},
      {"B+-tree data file", Good6, [](Bytes& B) { B[0] = 0xE2; B[1] = 0x5B; B[2] = 0x31; B[3] = 0x01; }, 187},
      {"encrypted level 6", Good6, [](Bytes& B) { B[6] = 3; }, 187},
      {"encryption code above 6 is plain", Good6, [](Bytes& B) { B[6] = 9; }, 0},
      {"password verifier", Good6, [](Bytes& B) { B[4529 + 82] = 4; }, 187},
      {"column count 0", Good6, [&](Bytes& B) { B[ColumnCountAt] = 0; }, 134},
      {"column count 1001", Good6, [&](Bytes& B) { B[ColumnCountAt] = 0xE9; B[ColumnCountAt + 1] = 0x03; }, 134},
      {"record size disagrees with columns", Good6, [](Bytes& B) { B[4529 + 82 + 82 + 2 + 8] = 5; }, 134},
      {"check text letters", Good6, [](Bytes& B) { for (int i = 0; i < 40; ++i) B[4531 + 2 * i] = 'z'; }, 38},
      {"check text length", Good6, [](Bytes& B) { B[4529] = 39; }, 38},
      {"cut inside the header", Good6, [](Bytes& B) { B.resize(5000); }, 134},
      {"block length beyond the file", Good6, [](Bytes& B) { B[4528] = 0x7F; }, 134},
      {"level-4 column count 0", Good4, [](Bytes& B) { B[16] = 0; }, 134},
      {"level-4 record size 0", Good4, [](Bytes& B) { B[14] = 0; }, 134},
      {"level-4 capacity 0", Good4, [](Bytes& B) { B[18] = B[19] = 0; }, 134},
      {"level-4 encryption marker", Good4, [](Bytes& B) { B[2274 + 3 + 7 + 4 + 7 + 0] = 1; B[2274 + 3 + 7 + 4 + 7 + 1] = 'k'; }, 187},
      {"level-4 check text", Good4, [](Bytes& B) { std::memset(&B[2274 + 3 + 7 + 4 + 7 + 11 + 2], 'a', 80); }, 38},
  };
  // Each case alters its own copy, so Good6 and Good4 stay intact for the cases after it.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes File = C.File;
    C.Change(File);
    EXPECT_EQ(EngineCode(File), C.Code);
  }
}

TEST(TableHeaderRead, UnsupportedTableMessageNamesTheFile) {
  TQrnTableHeader H = Level4Table();
  Bytes File = QrnEncodeTableHeader(H);
  // Level 1 in an otherwise valid level-4 file; the message must carry both the path given to the
  // reader and the level found.
  File[4] = 1;
  TQrnMemoryHeaderSource Source(File);
  try {
    QrnReadTableHeader(Source, "/db/Old.dat");
    FAIL();
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 187);
    EXPECT_NE(std::string(Error.what()).find("/db/Old.dat"), std::string::npos) << Error.what();
    EXPECT_NE(std::string(Error.what()).find("level 1"), std::string::npos) << Error.what();
  }
}

TEST(TableHeaderRead, CutOldLevelFileReportsWholeRecords) {
  TQrnTableHeader H = Level4Table();
  H.RecordCount = 0;
  Bytes File = QrnEncodeTableHeader(H);
  // Offset 10 holds the level-4 record count. The appended 3 × 7 + 4 = 25 bytes hold three whole
  // 7-byte records and four bytes of a fourth, so the reader reports 3 and flags the repair.
  QrnPutI32(&File[10], 5);                          // claims 5 records ...
  File.resize(File.size() + 3 * 7 + 4, 0xAB);       // ... holds 3 and part of a fourth
  const TQrnTableHeader R = Read(File);
  EXPECT_EQ(R.RecordCount, 3);
  EXPECT_TRUE(R.RecordCountRepaired);
  // Dropping the four stray bytes and claiming 3 makes count and length agree, so the flag stays
  // false.
  File.resize(File.size() - 4);
  QrnPutI32(&File[10], 3);
  EXPECT_FALSE(Read(File).RecordCountRepaired);
}

TEST(TableHeaderRead, DuplicateColumnNamesBecomeUnique) {
  TQrnTableHeader H;
  H.Level = 6;
  const std::u16string Long(40, u'L');
  H.Columns.Add(Column(u"Name", qctInteger, 4));
  H.Columns.Add(Column(u"NAME", qctInteger, 4));
  H.Columns.Add(Column(u"Name_2", qctInteger, 4));
  H.Columns.Add(Column(Long, qctInteger, 4));
  H.Columns.Add(Column(Long, qctInteger, 4));
  const TQrnTableHeader R = Read(QrnEncodeTableHeader(H));
  EXPECT_EQ(R.Columns[0].Name, u"Name");
  // Matching ignores case here: "NAME" duplicates "Name", and "NAME_2" would match the later
  // "Name_2", so the next suffix, 3, is taken.
  EXPECT_EQ(R.Columns[1].Name, u"NAME_3");  // "NAME_2" is taken by a later column
  EXPECT_EQ(R.Columns[2].Name, u"Name_2");
  // The second 40-character name is cut to 38 characters so that "_2" keeps it at 40.
  EXPECT_EQ(R.Columns[4].Name, std::u16string(38, u'L') + u"_2");
}

// Level-2 and level-3 descriptors: link names with the table in parentheses, types 14/15
// skipped, unnamed columns, old option nibbles.
TEST(TableHeaderRead, OldDescriptors) {
  for (int Level = 2; Level <= 3; ++Level) {
    SCOPED_TRACE(Level);
    // Level 3 has four more bytes before the record count than level 2, and its fixed area ends at
    // 695 instead of 691.
    Bytes F = {0x64, 0xAA, 0x57, 0xFF, static_cast<std::uint8_t>(Level), 0};
    if (Level == 3) F.resize(10, 0);
    Put32(F, 0);
    Put16(F, 3 + 4 + 2);      // record size: SmallInt with null byte, link, 2-byte time
    Put16(F, 4);              // four descriptors, one of them type 15
    F.resize(Level == 3 ? 695 : 691, 0);
    // A 43-byte name slot: two zero bytes, a length byte, then the name. Level 3 follows it with
    // 16-bit size minus 1 and extra, a type byte and a nibble byte, padded to 54 bytes; level 2
    // packs size, extra and (nibble << 4) | type into three bytes.
    auto Descriptor = [&](const std::string& Name, int SizeMinus1, int Extra, int Type, int Nibble) {
      const std::size_t Start = F.size();
      F.push_back(0);
      F.push_back(0);
      F.push_back(static_cast<std::uint8_t>(Name.size()));
      F.insert(F.end(), Name.begin(), Name.end());
      F.resize(Start + 43, 0);
      if (Level == 3) {
        Put16(F, SizeMinus1);
        Put16(F, Extra);
        F.push_back(static_cast<std::uint8_t>(Type));
        F.push_back(static_cast<std::uint8_t>(Nibble));
        F.resize(Start + 54, 0);
      } else {
        F.push_back(static_cast<std::uint8_t>(SizeMinus1));
        F.push_back(static_cast<std::uint8_t>(Extra));
        F.push_back(static_cast<std::uint8_t>((Nibble << 4) | Type));
      }
    };
    // Of the four descriptors, the type-15 one is dropped, leaving three columns. The unnamed one
    // comes back as "Column2", and "Owner_(People)" is split into the name and linked table.
    Descriptor("", 2, 0, qctSmallInt, 0x08);
    Descriptor("Owner_(People)", 3, 0, qctLink, 0x08);
    Descriptor("Gone", 0, 0, 15, 0);
    Descriptor("At", 1, 5, qctTime, 0);
    F.resize(F.size() + 11, 0);  // marker
    const TQrnTableHeader R = Read(F);
    ASSERT_EQ(R.Columns.Count(), 3);
    EXPECT_EQ(R.Columns[0].Name, u"Column2");
    EXPECT_EQ(R.Columns[0].Options, qcoNullable | qcoNullByte);
    EXPECT_EQ(R.Columns[1].Name, u"Owner");
    EXPECT_EQ(R.Columns[1].LinkedTable, u"People");
    EXPECT_EQ(R.Columns[1].Options, qcoNullable | qcoUniqueId);
    EXPECT_EQ(R.Columns[2].Precision, 2);
    EXPECT_EQ(R.Columns[2].Options, 0u);  // a time keeps a null byte: nullable only with 0x08
  }
}

TEST(TableHeaderOptions, OldNibbleConversion) {
  struct Case {
    int Nibble, Type, Level;
    std::uint32_t Expected;
  };
  // One nibble means different options depending on type and level: 0x08 gives null byte and
  // nullable for a SmallInt but the unique-id flag for a record id, while 0x00 makes a Date
  // nullable and leaves a string not nullable.
  const Case Cases[] = {
      {0x00, qctSmallInt, 3, 0},                              // has a null byte only with 0x08
      {0x08, qctSmallInt, 3, qcoNullByte | qcoNullable},
      {0x00, qctDate, 3, qcoNullable},                        // null is the value 0
      {0x00, qctAnsiString, 3, 0},                            // strings may not be null at level 3
      {0x00, qctAnsiString, 4, 0},
      {0x08, qctRecordId, 3, qcoUniqueId},                    // 0x08 is the unique-id flag
      {0x09, qctLink, 3, qcoUniqueId | qcoCalculated | qcoNullable},
      {0x05, qctInteger, 4, qcoCalculated | qcoCalcOnStore},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Nibble << " " << C.Type << " " << C.Level);
    EXPECT_EQ(QrnOptionsFromNibble(C.Nibble, C.Type, C.Level), C.Expected);
  }
  // The reverse direction, traced: unique id with calculated gives 9, and null byte with nullable
  // gives 8.
  EXPECT_EQ(QrnNibbleFromOptions(qcoUniqueId | qcoCalculated), 9);
  EXPECT_EQ(QrnNibbleFromOptions(qcoNullByte | qcoNullable), 8);
}

TEST(TableHeaderIndexNames, AreaSizesAndNames) {
  for (int Level : {2, 3, 4, 5, 6}) {
    SCOPED_TRACE(Level);
    const std::vector<std::u16string> Names = {u"TELEP", u"IRSZ", u"Word.qrnf"};
    // The encoded area always has QrnIndexNamesSize(Level) bytes, whatever the number of names; a
    // stored count of 51 at level 6 is refused on decoding.
    const Bytes Area = QrnEncodeIndexNames(Level, Names);
    EXPECT_EQ(Area.size(), QrnIndexNamesSize(Level));
    EXPECT_EQ(QrnDecodeIndexNames(Level, Area), Names);
  }
  Bytes Area = QrnEncodeIndexNames(6, {u"A"});
  QrnPutI16(Area.data(), 51);
  EXPECT_THROW(QrnDecodeIndexNames(6, Area), EQrnEngine);
}

TEST(TableHeaderSortVector, ColumnAndExpressionForms) {
  TQrnColumnDefs Columns;
  Columns.Add(Column(u"Id", qctRecordId, 4));
  Columns.Add(Column(u"Name", qctAnsiString, 21));
  // "Name,-Id" with the unique flag: the first entry is column 2, size 21, type; the second starts
  // at 5 with 0x8001, column 1 with the top bit set for the minus sign; byte 14 is 0xFF. A name
  // not among the columns throws.
  const Bytes V = QrnEncodeSortVector(u"Name,-Id", Columns, true);
  ASSERT_EQ(V.size(), 50u);
  EXPECT_EQ(QrnGetI16(&V[0]), 2);
  EXPECT_EQ(QrnGetI16(&V[2]), 21);
  EXPECT_EQ(V[4], qctAnsiString);
  EXPECT_EQ(static_cast<std::uint16_t>(QrnGetI16(&V[5])), 0x8001);
  EXPECT_EQ(V[14], 0xFF);  // terminator: unique
  EXPECT_EQ(QrnDecodeSortVector(V.data(), Columns), u"Name,-Id");
  EXPECT_THROW(QrnEncodeSortVector(u"Nope", Columns, false), EQrnEngine);

  // Expression form: column −1 at 0, text length 4 at byte 5, text from 6; decoding wraps it as
  // "(Id*2)".
  Bytes Expression(50, 0);
  QrnPutI16(&Expression[0], -1);
  Expression[5] = 4;
  std::memcpy(&Expression[6], "Id*2", 4);
  EXPECT_EQ(QrnDecodeSortVector(Expression.data(), Columns), u"(Id*2)");
}

}  // namespace
}  // namespace qrn
