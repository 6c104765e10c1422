/*
 * Exercises index keys: CalcIndexInfo turns a record image written by TRecordWriter into a key
 * made of a 4-byte little-endian record number followed by one part per sort level, IndexLess
 * orders two keys, QrnSortIndexKeys sorts a block of keys, and FindSortKeyDiff, IsSameIndexKey and
 * IsSameIndexInfo compare keys level by level. KeyOf, Less and Ordered reduce a set of keys to
 * their record numbers in key order, so most expectations are record-number lists. Definitions
 * come from QrnCalcIndexDefinition or are built by hand in PrefixDef.
 */
#include "engine/index/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "engine/index/index_definition.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"
#include "index_test_table.h"

namespace qrn {
namespace {

using index_test::Column;
using index_test::PostalColumns;
using index_test::TRecordWriter;
using TKey = std::vector<std::uint8_t>;

TKey KeyOf(const TQrnSortDef& Def, const TRecordWriter& Record, std::int32_t RecNo) {
  // The 0xEE fill exposes bytes CalcIndexInfo leaves unwritten; the variable-size test compares
  // against a zero tail, so CalcIndexInfo must clear the bytes past those in use.
  TKey Key(Def.FSize, 0xEE);
  CalcIndexInfo(Record.Data(), Def, Key.data(), RecNo);
  return Key;
}

bool Less(const TKey& X, const TKey& Y, const TQrnSortDef& Def) {
  bool Unique = true;
  // The Unique out-flag is discarded here; these callers only need the order.
  return IndexLess(X.data(), Y.data(), &Def, 0, Unique);
}

// The record numbers of Keys in key order.
std::vector<std::int32_t> Ordered(std::vector<TKey> Keys, const TQrnSortDef& Def) {
  std::sort(Keys.begin(), Keys.end(), [&Def](const TKey& X, const TKey& Y) { return Less(X, Y, Def); });
  std::vector<std::int32_t> RecNos;
  // QrnKeyRecordNo reads the leading record number, e.g. bytes 02 01 00 00 give 258.
  for (const TKey& Key : Keys) RecNos.push_back(QrnKeyRecordNo(Key.data()));
  return RecNos;
}

std::vector<std::u16string> SortedNames(const TQrnColumnDefs& Columns, const std::vector<std::u16string>& Names) {
  // A one-level ascending index on TELEP (column 2) at table level 6.
  const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u"TELEP", false, u"TELEP");
  std::vector<TKey> Keys;
  for (std::size_t I = 0; I < Names.size(); ++I)
    Keys.push_back(KeyOf(Def, TRecordWriter(Columns, 6).Wide(2, Names[I]), static_cast<std::int32_t>(I + 1)));
  std::vector<std::u16string> Sorted;
  // Each key was given record number I + 1, so RecNo - 1 maps it back to its name.
  for (const std::int32_t RecNo : Ordered(Keys, Def)) Sorted.push_back(Names[RecNo - 1]);
  return Sorted;
}

TEST(IndexKey, HungarianDictionaryOrderThroughTheIndex) {
  const std::vector<std::u16string> Hungarian = {
      u"Budaörs", u"Budapest", u"Cegléd", u"Cún",    u"Csepel", u"Debrecen",
      u"Ócsa",    u"Ózd",      u"Ozora",  u"Őrbottyán", u"Örkény", u"Zalaegerszeg"};
  std::vector<std::u16string> Shuffled = Hungarian;
  std::reverse(Shuffled.begin(), Shuffled.end());
  // Reversing and then rotating by 5 gives an input that is neither sorted nor simply reversed.
  std::rotate(Shuffled.begin(), Shuffled.begin() + 5, Shuffled.end());
  // Under the Hungarian collation "cs" sorts after every other "c" word, so Cún precedes Csepel; Ó
  // sorts with O (Ócsa, Ózd, Ozora), and Ő and Ö words follow all O words.
  EXPECT_EQ(SortedNames(PostalColumns(), Shuffled), Hungarian);

  // The same names under the default collation: "cs" is two letters and "Ő" is no "O".
  TQrnColumnDefs Plain = PostalColumns();
  TQrnColumnDef Telep = Plain[1];
  Telep.CollationName.clear();
  // Clearing the collation name on a copy of the TELEP definition (index 1 is column 2) makes the
  // index use the default collation.
  Plain.Replace(1, Telep);
  const std::vector<std::u16string> Sorted = SortedNames(Plain, Shuffled);
  const auto At = [&Sorted](const char16_t* Name) { return std::find(Sorted.begin(), Sorted.end(), Name) - Sorted.begin(); };
  EXPECT_LT(At(u"Csepel"), At(u"Cún"));
  EXPECT_GT(At(u"Őrbottyán"), At(u"Zalaegerszeg"));

  // An older table keeps the names as ANSI text in code page 1250: the same order.
  TQrnColumnDefs Old;
  // Size 1 + 38 is a one-byte length prefix and 38 single-byte characters, not nullable, on a
  // level-5 table.
  Old.Add(Column(u"TELEP", qctAnsiString, 1 + 38, false, u"Hungarian"));
  const TQrnSortDef Def = QrnCalcIndexDefinition(Old, 5, u"TELEP", false, u"TELEP");
  std::vector<TKey> Keys;
  for (std::size_t I = 0; I < Shuffled.size(); ++I)
    Keys.push_back(KeyOf(Def, TRecordWriter(Old, 5).Ansi(1, Utf16ToAnsi(Shuffled[I], 1250)), static_cast<std::int32_t>(I + 1)));
  std::vector<std::u16string> AnsiSorted;
  for (const std::int32_t RecNo : Ordered(Keys, Def)) AnsiSorted.push_back(Shuffled[RecNo - 1]);
  EXPECT_EQ(AnsiSorted, Hungarian);
}

// TELK ascending, LAKOS descending; nulls first ascending and last descending at every level
// that keeps a null flag in the key.
TEST(IndexKey, NullsDescendingLevelsAndTheRecordNumberTieBreak) {
  const TQrnColumnDefs Columns = PostalColumns();
  // Levels 6, 5 and 4 all keep a null flag; levels 1 to 3 are covered by
  // Levels1To3KeepNoNullFlagInTheKey.
  for (const int Level : {6, 5, 4}) {
    SCOPED_TRACE("table level " + std::to_string(Level));
    const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, Level, u"TELK,-LAKOS", false, u"IX");
    const auto Row = [&](const char* Telk, const std::int32_t* Lakos) {
      TRecordWriter R(Columns, Level);
      // If the key took these stale bytes, record 3's null LAKOS would read as 12345 and sort
      // first among the TELK "1" rows under descending order instead of last.
      R.Ansi(3, "77").Int32(4, 12345);  // stale bytes under the nulls below
      if (Telk) R.Ansi(3, Telk); else R.Null(3);
      if (Lakos) R.Int32(4, *Lakos); else R.Null(4);
      return R;
    };
    const std::int32_t Five = 5, Seven = 7, Nine = 9;
    const std::vector<TKey> Keys = {
        KeyOf(Def, Row("1", &Five), 1),    KeyOf(Def, Row(nullptr, &Seven), 2), KeyOf(Def, Row("1", nullptr), 3),
        KeyOf(Def, Row("06", &Five), 4),   KeyOf(Def, Row("1", &Nine), 5),      KeyOf(Def, Row(nullptr, &Seven), 6),
    };
    // Trace: null TELK (records 2 and 6) first, tied on LAKOS 7 and ordered by record number; then
    // "06", which precedes "1" character by character; then the "1" rows by LAKOS descending: 9
    // (record 5), 5 (record 1), null (record 3).
    EXPECT_EQ(Ordered(Keys, Def), (std::vector<std::int32_t>{2, 6, 4, 5, 1, 3}));

    bool Unique = true;
    // Records 2 and 6 have equal key parts, so only the record number decides, and IndexLess
    // clears Unique.
    EXPECT_TRUE(IndexLess(Keys[1].data(), Keys[5].data(), &Def, 0, Unique));
    EXPECT_FALSE(Unique) << "equal key parts";
    EXPECT_FALSE(IndexLess(Keys[5].data(), Keys[1].data(), &Def, 0, Unique));
    // Differing key parts set Unique back to true, so IndexLess assigns the flag rather than only
    // clearing it.
    EXPECT_TRUE(IndexLess(Keys[3].data(), Keys[0].data(), &Def, 0, Unique));
    EXPECT_TRUE(Unique);
  }
}

// The bulk sort must give exactly IndexLess's order: equal values by record number even when
// their record numbers arrive out of order, values that differ only in letter case (equal under
// the case-insensitive collation, different bytes) merged by record number, nulls first, and a
// descending second level.
TEST(IndexKey, BulkSortGivesTheKeyOrder) {
  const TQrnColumnDefs Columns = PostalColumns();
  // TELEP ascending under the Hungarian collation, then IRSZ descending.
  const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u"TELEP,-IRSZ", false, u"IX");
  const std::vector<std::pair<const char16_t*, const char*>> Values = {
      {u"Ózd", "3600"}, {u"ÓZD", "3600"}, {u"Csepel", "1211"}, {nullptr, "1000"}, {u"Ózd", "3600"},
      {u"Cegléd", "2700"}, {u"ózd", "3600"}, {u"Ózd", "3604"}, {nullptr, "1000"}, {u"Csepel", "1211"},
      {u"Ózd", "3600"}, {u"Cegléd", "2700"}};
  // Record numbers out of order, as a batch after a record moved would give them.
  const std::vector<std::int32_t> RecNos = {12, 3, 7, 1, 5, 10, 2, 8, 11, 4, 9, 6};
  // Each key gets a fixed slot of FSize bytes in the block, whatever length it actually uses.
  const std::size_t Slot = Def.FSize;
  std::vector<std::uint8_t> Block(Values.size() * Slot, 0xEE);
  std::vector<TKey> Keys;
  for (std::size_t I = 0; I < Values.size(); ++I) {
    TRecordWriter Row(Columns, 6);
    Row.Ansi(1, Values[I].second);
    // Null TELEP rows keep "stale" in their value bytes, which the sort must ignore.
    if (Values[I].first) Row.Wide(2, Values[I].first); else Row.Wide(2, u"stale").Null(2);
    Keys.push_back(KeyOf(Def, Row, RecNos[I]));
    std::copy(Keys.back().begin(), Keys.back().end(), Block.begin() + static_cast<std::ptrdiff_t>(I * Slot));
  }
  std::vector<std::uint32_t> Order(Values.size());
  // Order starts as the identity over slot indexes; QrnSortIndexKeys permutes it into key order.
  for (std::uint32_t I = 0; I < Order.size(); ++I) Order[I] = I;
  QrnSortIndexKeys(Def, Block.data(), Slot, Order);
  std::vector<std::int32_t> Sorted;
  for (const std::uint32_t I : Order) Sorted.push_back(RecNos[I]);
  // Trace: the nulls are slots 3 and 8 (records 1, 11); Cegléd slots 5 and 11 (records 10, 6);
  // Csepel slots 2 and 9 (records 7, 4); Ózd 3604 is record 8; the Ózd 3600 group, equal apart
  // from case, is records 12, 3, 5, 2 and 9; each group runs ascending by record number.
  EXPECT_EQ(Sorted, Ordered(Keys, Def));
  // Nulls; Cegléd; Csepel; then Ózd 3604 before every Ózd 3600 (descending), whose four spellings
  // interleave by record number.
  EXPECT_EQ(Sorted, (std::vector<std::int32_t>{1, 11, 6, 10, 4, 7, 8, 2, 3, 5, 9, 12}));
}

TEST(IndexKey, SearchKeyWithRecordNumberZeroComesFirst) {
  const TQrnColumnDefs Columns = PostalColumns();
  // IRSZ then TELEP, both ascending.
  const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u"IRSZ,TELEP", false, u"IX");
  const TRecordWriter Gyor = TRecordWriter(Columns, 6).Ansi(1, "9000").Wide(2, u"Győr");
  const TKey Entry7 = KeyOf(Def, Gyor, 7);
  const TKey Entry2 = KeyOf(Def, Gyor, 2);
  // Record number 0 makes a search key for the same values.
  const TKey Search = KeyOf(Def, Gyor, 0);
  // Equal key parts are tied by record number, and 0 is below 2 and 7, so the search key positions
  // before every entry with its values.
  EXPECT_TRUE(Less(Search, Entry2, Def));
  EXPECT_TRUE(Less(Entry2, Entry7, Def));
  EXPECT_FALSE(Less(Entry7, Entry7, Def));
  // FindSortKeyDiff gives the index of the first level that differs, here 2, the level count,
  // because IRSZ and TELEP both match; the checks below give 1 for a TELEP difference and 0 for an
  // IRSZ one.
  EXPECT_EQ(FindSortKeyDiff(Search.data(), Entry7.data(), Def), 2);
  // IsSameIndexKey ignores record numbers.
  EXPECT_TRUE(IsSameIndexKey(Entry7.data(), Search.data(), Def));
  // IsSameIndexInfo is not symmetric: a zero record number in the first key matches, one in the
  // second does not.
  EXPECT_TRUE(IsSameIndexInfo(Search.data(), Entry7.data(), Def));
  EXPECT_FALSE(IsSameIndexInfo(Entry7.data(), Search.data(), Def)) << "the second key has no record";

  // Győrújbarát starts with Győr, so the keys first differ in TELEP, level 1.
  const TKey Other = KeyOf(Def, TRecordWriter(Columns, 6).Ansi(1, "9000").Wide(2, u"Győrújbarát"), 1);
  EXPECT_EQ(FindSortKeyDiff(Entry7.data(), Other.data(), Def), 1);
  EXPECT_FALSE(IsSameIndexKey(Entry7.data(), Other.data(), Def));
  // No TELEP is written, so its flag stays 0 and it is null; IRSZ already differs at level 0.
  EXPECT_EQ(FindSortKeyDiff(KeyOf(Def, TRecordWriter(Columns, 6).Ansi(1, "9001"), 1).data(), Other.data(), Def), 0);
}

TEST(IndexKey, VariableSizeKeyTakesTheBytesInUse) {
  const TQrnColumnDefs Columns = PostalColumns();
  const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u"TELEP,IRSZ", false, u"IX");
  ASSERT_TRUE(Def.IsVarSize);
  // 4 bytes of record number, the whole 79-byte TELEP column (flag, 2-byte length, 38 two-byte
  // characters) and IRSZ's 5 bytes (length and 4 characters).
  ASSERT_EQ(Def.FSize, 4u + 79 + 5);
  TKey Key(Def.FSize, 0xEE);
  // The result excludes the record number: TELEP takes 1 + 2 + 4 * 2 = 11 bytes and IRSZ 1 + 4 =
  // 5, giving 16; bytes past those up to FSize come out zero.
  EXPECT_EQ(CalcIndexInfo(TRecordWriter(Columns, 6).Wide(2, u"Győr").Ansi(1, "9000").Data(), Def, Key.data(), 258), 16);
  // 'ő' is U+0151, stored little-endian as 0x51 0x01.
  TKey Expected = {0x02, 0x01, 0x00, 0x00,                              // record 258
                   0x01, 0x04, 0x00, 'G', 0, 'y', 0, 0x51, 0x01, 'r', 0,  // TELEP: flag, 4 characters
                   0x04, '9', '0', '0', '0'};                             // IRSZ right after
  Expected.resize(Def.FSize, 0);
  EXPECT_EQ(Key, Expected);

  // A null takes only its flag.
  TRecordWriter NullTelep(Columns, 6);
  NullTelep.Wide(2, u"Stale").Null(2).Ansi(1, "1011");
  // A null TELEP takes just its zero flag byte, so 1 + 5 = 6, and IRSZ follows at once with none
  // of the stale text.
  EXPECT_EQ(CalcIndexInfo(NullTelep.Data(), Def, Key.data(), 1), 6);
  EXPECT_EQ(TKey(Key.begin() + 4, Key.begin() + 10), (TKey{0x00, 0x04, '1', '0', '1', '1'}));

  // Parts are found by their lengths: a shorter first level does not shift the second.
  const TKey Short = KeyOf(Def, TRecordWriter(Columns, 6).Wide(2, u"Győ").Ansi(1, "9999"), 1);
  const TKey Long = KeyOf(Def, TRecordWriter(Columns, 6).Wide(2, u"Győr").Ansi(1, "0000"), 2);
  // IRSZ sits at a different offset in each key, so comparison must step over each TELEP by its
  // stored length; "Győ" ends first and decides before IRSZ "9999" is read.
  EXPECT_TRUE(Less(Short, Long, Def));
  EXPECT_EQ(FindSortKeyDiff(Short.data(), Long.data(), Def), 0);
  const TKey Later = KeyOf(Def, TRecordWriter(Columns, 6).Wide(2, u"Győr").Ansi(1, "9001"), 1);
  EXPECT_EQ(FindSortKeyDiff(Later.data(), Long.data(), Def), 1);
  // With TELEP equal, IRSZ "0000" sorts before "9001" although Long has the higher record number.
  EXPECT_TRUE(Less(Long, Later, Def));
}

// Strings longer than the usual settlement name are compared to their last character.
TEST(IndexKey, LongWideStringsCompareInFull) {
  TQrnColumnDefs Columns;
  Columns.Add(Column(u"TEXT", qctWideString, 2 + 2 * 300, false, u"Hungarian"));
  const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u"TEXT", false, u"IX");
  const std::u16string Stem(250, u'\u0151');  // 'ő'
  const TKey A = KeyOf(Def, TRecordWriter(Columns, 6).Wide(1, Stem + u"a"), 2);
  const TKey B = KeyOf(Def, TRecordWriter(Columns, 6).Wide(1, Stem + u"b"), 1);
  const TKey Short = KeyOf(Def, TRecordWriter(Columns, 6).Wide(1, u"z"), 3);
  // The first 250 characters match, so only the last one can put A (record 2) before B (record 1);
  // the expected order puts "z" after both ő strings.
  EXPECT_EQ(Ordered({Short, B, A}, Def), (std::vector<std::int32_t>{2, 1, 3}));
}

TQrnSortDef PrefixDef(const TQrnColumnDefs& Columns, int TableLevel, int ColumnNo, int Size) {
  TQrnSortDef Def;
  Def.FName = u"PREFIX";
  TQrnSortLevel Level;
  Level.ColumnNo = static_cast<std::int16_t>(ColumnNo);
  Level.ColumnType = Columns[ColumnNo - 1].ColumnType;
  Level.Size = static_cast<std::uint16_t>(Size);
  Def.Items.push_back(Level);
  // Record number plus Size bytes of the column image, cut off there.
  Def.FSize = 4 + Size;
  // Only string levels on level-6 tables get variable-size keys.
  Def.IsVarSize = TableLevel == 6 && Level.IsString();
  // QrnCheckIndexDefinition checks the hand-built definition against the columns at this table
  // level.
  QrnCheckIndexDefinition(Def, Columns, TableLevel);
  return Def;
}

TEST(IndexKey, PrefixLevelsOrderByTheirFirstCharacters) {
  const TQrnColumnDefs Columns = PostalColumns();
  {
    SCOPED_TRACE("wide, level 6, 3 characters");
    // 1 flag byte + 2 length bytes + 6 bytes keep 3 wide characters of TELEP.
    const TQrnSortDef Def = PrefixDef(Columns, 6, 2, 1 + 2 + 6);
    const TKey Pest = KeyOf(Def, TRecordWriter(Columns, 6).Wide(2, u"Budapest"), 2);
    const TKey Ors = KeyOf(Def, TRecordWriter(Columns, 6).Wide(2, u"Budaörs"), 3);
    const TKey Bu = KeyOf(Def, TRecordWriter(Columns, 6).Wide(2, u"Bu"), 9);
    // The stored length is 3, the truncated count, not the 8 of "Budapest".
    EXPECT_EQ(TKey(Pest.begin() + 4, Pest.end()), (TKey{0x01, 0x03, 0x00, 'B', 0, 'u', 0, 'd', 0}));
    // "Bu" has only 2 characters and sorts first; "Budapest" and "Budaörs" both keep "Bud", so
    // they tie and record 2 precedes 3.
    EXPECT_EQ(Ordered({Ors, Bu, Pest}, Def), (std::vector<std::int32_t>{9, 2, 3}));
  }
  {
    // A column of 300 characters has a 2-byte length prefix; a 10-byte prefix level keeps it
    // and 8 characters.
    SCOPED_TRACE("ANSI, level 5, two-byte length");
    const TQrnSortDef Def = PrefixDef(Columns, 5, 7, 10);
    const TKey A = KeyOf(Def, TRecordWriter(Columns, 5).Ansi(7, "Lorem ipsum " + std::string(250, 'z')), 4);
    const TKey B = KeyOf(Def, TRecordWriter(Columns, 5).Ansi(7, "Lorem ipZZZ"), 1);
    const TKey C = KeyOf(Def, TRecordWriter(Columns, 5).Ansi(7, "Lorem"), 7);
    // Length 8 is stored for a 262-character value: only the kept part counts.
    EXPECT_EQ(TKey(A.begin() + 4, A.end()), (TKey{0x08, 0x00, 'L', 'o', 'r', 'e', 'm', ' ', 'i', 'p'}));
    // "Lorem" is shortest and first; B and A both keep "Lorem ip" and tie, so record 1 precedes 4,
    // and B's "ZZZ" past the prefix never counts.
    EXPECT_EQ(Ordered({A, C, B}, Def), (std::vector<std::int32_t>{7, 1, 4}));
  }
  {
    // Levels 1-5 keep the flag last: a prefix of a nullable column carries it in its last byte.
    SCOPED_TRACE("nullable ANSI, level 5, 1 character");
    // 3 bytes of TELK (column 3) at level 5: the length byte, one character and the null flag.
    const TQrnSortDef Def = PrefixDef(Columns, 5, 3, 3);
    const TKey Set = KeyOf(Def, TRecordWriter(Columns, 5).Ansi(3, "06"), 1);
    TRecordWriter NullRow(Columns, 5);
    NullRow.Ansi(3, "01").Null(3);
    const TKey Null = KeyOf(Def, NullRow, 2);
    const TKey Other = KeyOf(Def, TRecordWriter(Columns, 5).Ansi(3, "1"), 3);
    // Length 1 for the cut value "0" of "06", then the flag 1.
    EXPECT_EQ(TKey(Set.begin() + 4, Set.end()), (TKey{0x01, '0', 0x01}));
    EXPECT_EQ(Null.back(), 0);
    // Null (record 2) first, then "0" (record 1) before "1" (record 3).
    EXPECT_EQ(Ordered({Other, Set, Null}, Def), (std::vector<std::int32_t>{2, 1, 3}));
  }
}

TEST(IndexKey, Levels1To3KeepNoNullFlagInTheKey) {
  const TQrnColumnDefs Columns = PostalColumns();
  const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 3, u"LAKOS", false, u"IX");
  TRecordWriter NullRow(Columns, 3);
  // At level 3 the flag is the last of LAKOS's 5 bytes, and the value bytes are 0.
  NullRow.Int32(4, 0).Null(4);
  const TKey Null = KeyOf(Def, NullRow, 5);
  const TKey Zero = KeyOf(Def, TRecordWriter(Columns, 3).Int32(4, 0), 2);
  const TKey Minus = KeyOf(Def, TRecordWriter(Columns, 3).Int32(4, -1), 9);
  EXPECT_EQ(TKey(Zero.begin() + 4, Zero.end()), (TKey{0, 0, 0, 0, 0}));
  // Apart from its record number 5, the null key is byte for byte the zero key, so null and 0 tie.
  EXPECT_EQ(Null, (TKey{5, 0, 0, 0, 0, 0, 0, 0, 0}));
  // -1 sorts first, then the tied 0 and null by record number, 2 before 5.
  EXPECT_EQ(Ordered({Null, Zero, Minus}, Def), (std::vector<std::int32_t>{9, 2, 5}));
}

// One level of each fixed-size type: the smaller image sorts first.
TEST(IndexKey, FixedSizeTypesCompareAsTheirValues) {
  struct Case {
    const char* What;
    std::uint8_t Type;
    TKey Smaller, Larger;  // value images (level 6, not nullable)
  };
  // The Guid cases fix the weight of its bytes: byte 1 outranks byte 0, byte 9 outranks bytes 8
  // and 15, and byte 15 outranks byte 10.
  const Case Cases[] = {
      {"SmallInt", qctSmallInt, {0xFE, 0xFF}, {0x01, 0x00}},
      {"Integer", qctInteger, {0x90, 0xEE, 0xFE, 0xFF}, {0x03, 0, 0, 0}},
      {"BigInt", qctBigInt, {0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, {5, 0, 0, 0, 0, 0, 0, 0}},
      {"Float", qctFloat, {0, 0, 0, 0, 0, 0, 0xF8, 0xBF}, {0, 0, 0, 0, 0, 0, 0xD0, 0x3F}},  // -1.5 < 0.25
      {"Byte", qctByte, {100}, {200}},
      {"Char", qctChar, {'A'}, {0xE9}},
      {"Date", qctDate, {0x21, 0x02, 0, 0}, {0x1F, 0x1F, 0x4E, 0}},  // 1.1.1 < 31.12.9999
      {"TimeStamp", qctTimeStamp, {0x21, 0x02, 0, 0, 0xFF, 0, 0, 0}, {0x22, 0x02, 0, 0, 0, 0, 0, 0}},
      {"Time", qctTime, {0xE8, 0x03, 0, 0}, {0xD0, 0x07, 0, 0}},
      {"Guid, first field", qctGuid, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"Guid, bytes 8-9", qctGuid, {0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 9},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"Guid, byte 15 before byte 10", qctGuid, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 1},
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TQrnColumnDefs Columns;
    // The column size is the image size and the column is not nullable, so the record image is
    // just the value.
    Columns.Add(Column(u"V", C.Type, static_cast<int>(C.Smaller.size()), false));
    const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u"V", false, u"IX");
    const auto Key = [&Def](const TKey& Image, std::int32_t RecNo) {
      // Zero-filled here, unlike KeyOf's 0xEE.
      TKey K(Def.FSize);
      // The value image itself serves as the one-column record.
      CalcIndexInfo(Image.data(), Def, K.data(), RecNo);
      return K;
    };
    // The larger value carries the smaller record number, so only the value can order them.
    EXPECT_TRUE(Less(Key(C.Smaller, 2), Key(C.Larger, 1), Def));
    // The reverse must fail too, so the pair is strictly ordered and not just tied.
    EXPECT_FALSE(Less(Key(C.Larger, 1), Key(C.Smaller, 2), Def));
  }
}

TEST(IndexKey, UnboundAndCalculatedDefinitionsRefused) {
  const TQrnColumnDefs Columns = PostalColumns();
  // A valid one-level definition on IRSZ; the record image is all zeros.
  TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u"IRSZ", false, u"IX");
  const TRecordWriter Row(Columns, 6);
  TKey Key(Def.FSize);
  // Returns the engine error code CalcIndexInfo throws, or 0 when it succeeds.
  const auto Code = [&]() {
    try {
      CalcIndexInfo(Row.Data(), Def, Key.data(), 1);
    } catch (const EQrnEngine& Error) {
      return static_cast<int>(Error.FCode);
    }
    return 0;
  };
  EXPECT_EQ(Code(), 0);
  // BoundLevel 0 makes CalcIndexInfo refuse the definition with code 28.
  Def.BoundLevel = 0;
  EXPECT_EQ(Code(), 28);
  Def.IsCalculated = true;  // a calculated definition whose expression was never prepared
  // Setting IsCalculated as well still yields 28.
  EXPECT_EQ(Code(), 28);
  bool Unique;
  // IndexLess refuses the same definition by throwing too.
  EXPECT_THROW(IndexLess(Key.data(), Key.data(), &Def, 0, Unique), EQrnEngine);
}

}  // namespace
}  // namespace qrn
