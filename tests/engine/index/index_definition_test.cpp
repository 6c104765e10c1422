/*
 * These tests cover index definitions built from specification text over the postal test columns.
 * QrnCalcIndexDefinition parses a comma-separated list of columns, which may be named, numbered,
 * marked with "$", wrapped in braces or prefixed with "-" for descending, or it parses one
 * parenthesised expression. It returns a TQrnSortDef with its levels, key size and flags, or
 * throws EQrnEngine with a code and a message naming the bad part. QrnCheckIndexDefinition checks
 * a definition as an index file stores it against the table's columns and level, and marks it
 * bound only when every rule holds. QrnIndexSpecificationText turns a definition back into
 * canonical text.
 */
#include "engine/index/index_definition.h"

#include <gtest/gtest.h>

#include "engine/storage/engine_error.h"
#include "engine/types/text.h"
#include "index_test_table.h"

namespace qrn {
namespace {

using index_test::Column;
using index_test::PostalColumns;

// The expected column is 1-based, since it is used as Columns[ColumnNo - 1], together with whether
// that level sorts descending.
struct TLevelExpect {
  int ColumnNo;
  bool Descending;
};

TEST(IndexDefinition, SpecificationTextsThatParse) {
  const TQrnColumnDefs Columns = PostalColumns();
  struct Case {
    std::u16string Spec;
    std::vector<TLevelExpect> Levels;
  };
  // The cases show the accepted forms: whitespace including line breaks is trimmed, names match
  // regardless of case by default, digits give column positions, "$" may come before a name, ":n"
  // is accepted, and braces hold a column name that contains a comma.
  const Case Cases[] = {
      {u"TELEP", {{2, false}}},
      {u"IRSZ,-TELEP", {{1, false}, {2, true}}},
      {u" \t\r\nIRSZ,\n -TELEP ", {{1, false}, {2, true}}},
      {u"irsz", {{1, false}}},
      {u"2,1", {{2, false}, {1, false}}},
      {u"-3", {{3, true}}},
      {u"$IRSZ", {{1, false}}},
      {u"-$TELEP", {{2, true}}},
      {u"IRSZ:10,TELEP:3", {{1, false}, {2, false}}},
      {u"{Ort, Teil}", {{6, false}}},               // the comma inside braces does not separate
      {u"-{Ort, Teil}:4,IRSZ", {{6, true}, {1, false}}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Spec));
    // The true here makes the index unique, which IsUnique reflects below.
    const TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, C.Spec, true, u"IX");
    ASSERT_EQ(Def.LevelCount(), static_cast<int>(C.Levels.size()));
    // The key size is 4 plus the full size of each level's column. For example, "IRSZ,-TELEP"
    // gives 4 + IRSZ's size + TELEP's size.
    std::uint32_t Size = 4;
    for (std::size_t I = 0; I < C.Levels.size(); ++I) {
      const TQrnSortLevel& Level = Def.Items[I];
      const TQrnColumnDef& Col = Columns[C.Levels[I].ColumnNo - 1];
      EXPECT_EQ(Level.ColumnNo, C.Levels[I].ColumnNo);
      EXPECT_EQ(Level.Descending, C.Levels[I].Descending);
      EXPECT_EQ(Level.ColumnType, Col.ColumnType);
      EXPECT_EQ(Level.Size, Col.Size);  // ":n" does not make a prefix
      Size += Level.Size;
    }
    EXPECT_EQ(Def.FSize, Size);
    EXPECT_TRUE(Def.IsUnique);
    EXPECT_TRUE(Def.IsVarSize);  // every case has a string level
    EXPECT_EQ(Def.FSource, C.Spec);
    EXPECT_EQ(Def.FName, u"IX");
    // The definition is bound to the table level it was computed for.
    EXPECT_EQ(Def.BoundLevel, 6);
  }
}

TEST(IndexDefinition, VarSizeOnlyForStringLevelsAtLevel6) {
  const TQrnColumnDefs Columns = PostalColumns();
  // An integer level alone, or any definition below level 6, stays fixed-size. Adding a string
  // level at level 6 makes it variable-size.
  EXPECT_FALSE(QrnCalcIndexDefinition(Columns, 6, u"LAKOS", false, u"IX").IsVarSize);
  EXPECT_FALSE(QrnCalcIndexDefinition(Columns, 5, u"TELEP", false, u"IX").IsVarSize);
  EXPECT_TRUE(QrnCalcIndexDefinition(Columns, 6, u"LAKOS,TELK", false, u"IX").IsVarSize);
}

TEST(IndexDefinition, SpecificationTextsRefused) {
  TQrnColumnDefs Wide;  // 11 small columns for the level limit
  for (int I = 1; I <= 11; ++I) Wide.Add(Column(u"C" + Utf8ToUtf16(std::to_string(I)), qctInteger, 4, false));
  TQrnColumnDefs Big;   // a key of 606 bytes: too large below level 4
  // The column is 2 + 600 = 602 bytes, which with the extra 4 makes the 606-byte key that level 3
  // refuses.
  Big.Add(Column(u"A", qctAnsiString, 2 + 600, false));
  const TQrnColumnDefs Postal = PostalColumns();
  struct Case {
    const TQrnColumnDefs* Columns;
    int Level;
    std::u16string Spec;
    int Code;
    std::string InMessage;
    bool CaseSensitive = false;
  };
  // Each case names the code and a part of the message. Empty parts, a lone "-", empty braces,
  // unknown names, a lowercase name when matching is case-sensitive, numbers naming no column and
  // an unbalanced or extended expression all give 98. The "@" script syntax gives 187 at levels 5
  // and 6, and any expression below level 5 gives 187 too. An unknown name inside an expression
  // gives 50. Eleven levels at level 3 give 61, and the oversized key gives 11.
  const Case Cases[] = {
      {&Postal, 6, u"", 98, "\"\""},
      {&Postal, 6, u"IRSZ,", 98, "IRSZ,"},
      {&Postal, 6, u",IRSZ", 98, ",IRSZ"},
      {&Postal, 6, u"IRSZ,,TELEP", 98, "IRSZ,,TELEP"},
      {&Postal, 6, u"-", 98, "\"-\""},
      {&Postal, 6, u"{}", 98, "{}"},
      {&Postal, 6, u"NOPE", 98, "NOPE"},
      {&Postal, 6, u"irsz", 98, "irsz", true},
      {&Postal, 6, u"0", 98, "\"0\""},
      {&Postal, 6, u"8", 98, "\"8\""},
      {&Postal, 6, u"Ort, Teil", 98, "Ort, Teil"},       // without braces: two unknown names
      {&Postal, 6, u"IRSZ)", 98, "IRSZ)"},
      {&Postal, 6, u"(UPPER(TELEP)", 98, "(UPPER(TELEP)"},  // the ")" is missing
      {&Postal, 6, u"(TELEP)+1", 98, "(TELEP)+1"},          // not one parenthesised expression
      {&Postal, 6, u"(@UPPER(TELEP))", 187, "script expression of calculated index \"IX\""},
      {&Postal, 5, u" (@TELEP) ", 187, "script expression of calculated index \"IX\""},
      {&Postal, 4, u"(TELEP)", 187, "script expression of calculated index \"IX\""},  // every one below level 5
      {&Postal, 6, u"(NOPE)", 50, "NOPE"},
      {&Postal, 6, u"MEGJ", 98, "\"MEGJ\""},               // a memo cannot be indexed
      {&Wide, 3, u"C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11", 61, "maximum is 10"},
      {&Big, 3, u"A", 11, "Index data too large: A"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Spec));
    try {
      // CaseSensitive is false in every case except "irsz", which is then refused.
      QrnCalcIndexDefinition(*C.Columns, C.Level, C.Spec, false, u"IX", C.CaseSensitive);
      ADD_FAILURE() << "accepted";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, C.Code) << Error.what();
      EXPECT_NE(std::string(Error.what()).find(C.InMessage), std::string::npos) << Error.what();
    }
  }
  // The same eleven levels and the same key are allowed from level 4 on.
  EXPECT_EQ(QrnCalcIndexDefinition(Wide, 4, u"C1,C2,C3,C4,C5,C6,C7,C8,C9,C10,C11", false, u"IX").LevelCount(), 11);
  // At level 4 the same key has FSize 606, which is 602 + 4.
  EXPECT_EQ(QrnCalcIndexDefinition(Big, 4, u"A", false, u"IX").FSize, 606u);
}

// Definitions as an index file stores them, checked against the table they belong to.
TEST(IndexDefinition, StoredDefinitionsCheckedAgainstTheTable) {
  const TQrnColumnDefs Columns = PostalColumns();
  // Builds one stored level from a column number, a type code and a byte size.
  const auto Level = [](int ColumnNo, std::uint8_t Type, int Size) {
    TQrnSortLevel L;
    L.ColumnNo = static_cast<std::int16_t>(ColumnNo);
    L.ColumnType = Type;
    L.Size = static_cast<std::uint16_t>(Size);
    return L;
  };
  // Sets the key size to the sum of the levels' sizes, with no extra 4. The accepted cases show
  // the check takes stored definitions sized this way.
  const auto Def = [](std::vector<TQrnSortLevel> Levels, bool VarSize = false) {
    TQrnSortDef D;
    D.FName = u"TELEP";
    D.Items = std::move(Levels);
    D.IsVarSize = VarSize;
    for (const TQrnSortLevel& L : D.Items) D.FSize += L.Size;
    return D;
  };
  struct Case {
    const char* What;
    TQrnSortDef Def;
    int TableLevel;
    int Code;  // 0: accepted
    std::string InMessage;
  };
  TQrnSortDef WrongKeySize = Def({Level(1, qctAnsiString, 5)});
  WrongKeySize.FSize = 12;
  TQrnSortDef NoKey = Def({Level(1, qctAnsiString, 5)});
  NoKey.FSize = 0;
  TQrnSortDef Calculated = Def({Level(0, qctWideString, 79)});
  Calculated.IsCalculated = true;
  Calculated.FExpression = u"UPPER(TELEP)";
  TQrnSortDef Script = Calculated;
  Script.FExpression = u"@UPPER(TELEP)";
  // For a wide string level the size is 1 flag byte, 2 length bytes and 2 bytes per character. A
  // prefix therefore needs at least 1 + 2 + 2, and 1 + 2 + 1 is refused. The linked-record-id type
  // is accepted on the integer column only at 4 bytes.
  const Case Cases[] = {
      {"full string level", Def({Level(2, qctWideString, 79)}, true), 6, 0, ""},
      {"prefix of 3 characters", Def({Level(2, qctWideString, 1 + 2 + 6)}, true), 6, 0, ""},
      {"prefix of 1 character", Def({Level(2, qctWideString, 1 + 2 + 2)}, true), 6, 0, ""},
      {"prefix without a character", Def({Level(2, qctWideString, 1 + 2 + 1)}, true), 6, 98, "\"TELEP\""},
      {"string longer than its column", Def({Level(1, qctAnsiString, 6)}), 6, 98, "\"IRSZ\""},
      {"integer of another size", Def({Level(4, qctInteger, 4)}), 6, 98, "\"LAKOS\""},
      {"type not the column's", Def({Level(4, qctBigInt, 5)}), 6, 98, "\"LAKOS\""},
      {"linked record id", Def({Level(4, QRN_LINKED_RECORD_ID_TYPE, 4)}), 6, 0, ""},
      {"linked record id of 5 bytes", Def({Level(4, QRN_LINKED_RECORD_ID_TYPE, 5)}), 6, 98, "\"LAKOS\""},
      {"no such column", Def({Level(1, qctAnsiString, 5), Level(8, qctInteger, 4)}), 6, 98, "Level 2"},
      {"column 0", Def({Level(0, qctAnsiString, 5)}), 6, 98, "Level 1"},
      {"memo column", Def({Level(5, qctAnsiMemo, 4)}), 6, 98, "\"MEGJ\""},
      {"no levels", Def({}), 6, 98, "Level 1"},
      {"variable size below level 6", Def({Level(2, qctWideString, 79)}, true), 5, 117, "\"TELEP\" uses a feature"},
      {"key size not the levels'", WrongKeySize, 6, 28, "\"TELEP\""},
      {"key size 0", NoKey, 6, 11, "Index data too large: IRSZ"},
      {"calculated with another result size", Calculated, 6, 98, "\"TELEP\""},
      {"calculated in the script syntax", Script, 6, 187, "script expression of calculated index \"TELEP\""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // The check runs on a copy, so each case starts unbound. IsBound is then true after success
    // and still false after a throw.
    TQrnSortDef D = C.Def;
    try {
      QrnCheckIndexDefinition(D, Columns, C.TableLevel);
      EXPECT_EQ(C.Code, 0);
      EXPECT_TRUE(D.IsBound());
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, C.Code) << Error.what();
      EXPECT_NE(std::string(Error.what()).find(C.InMessage), std::string::npos) << Error.what();
      EXPECT_FALSE(D.IsBound());
    }
  }
}

TEST(IndexDefinition, UnknownCollationOfAnIndexedColumn) {
  TQrnColumnDefs Columns;
  Columns.Add(Column(u"NAME", qctWideString, 2 + 20, false, u"Klingon"));
  try {
    QrnCalcIndexDefinition(Columns, 6, u"NAME", false, u"IX");
    ADD_FAILURE() << "accepted";
  } catch (const EQrnEngine& Error) {
    // An indexed column whose collation name is unknown is refused with 138.
    EXPECT_EQ(Error.FCode, 138);
  }
}

TEST(IndexDefinition, ReadableSpecificationText) {
  const TQrnColumnDefs Columns = PostalColumns();
  TQrnSortDef Def = QrnCalcIndexDefinition(Columns, 6, u" irsz , -2 ", false, u"IX");
  // The text is rebuilt from the columns: surrounding spaces go, "irsz" becomes IRSZ and column 2
  // becomes TELEP.
  EXPECT_EQ(QrnIndexSpecificationText(Def, Columns), u"IRSZ,-TELEP");
  Def.IsCalculated = true;
  Def.FExpression = u"UPPER(TELEP)";
  // A calculated definition is written as its expression in parentheses, whatever its levels hold.
  EXPECT_EQ(QrnIndexSpecificationText(Def, Columns), u"(UPPER(TELEP))");
}

}  // namespace
}  // namespace qrn
