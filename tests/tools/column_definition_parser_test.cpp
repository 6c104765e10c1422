// Column definitions of `qrn create`: the forms the parser accepts and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/types/text.h"
#include "tools/qrn/column_definition_parser.h"

namespace qrn::tool {
namespace {

// Each case is parsed at its level and checked for name, type, Number, Text and the nullable flag.
// Number holds the value in parentheses (VARCHAR(4) gives 4) and is 0 when none is given, but
// RECORDID alone gives 1 and CHAR(1) gives 0. Text holds a collation or a link target. A quoted
// name collapses doubled quotes: "long ""odd"" name" gives long "odd" name.
TEST(ColumnDefinitionParserTest, AcceptedForms) {
  const struct {
    const char* Definition;
    int Level;
    const char16_t* Name;
    std::uint8_t Type;
    std::int32_t Number;
    const char16_t* Text;
    bool Nullable;
  } Cases[] = {
      {"IRSZ VARCHAR(4) NOT NULL", 6, u"IRSZ", qctAnsiString, 4, u"", false},
      {"telep varwchar( 38 ) collate Hungarian", 6, u"telep", qctWideString, 38, u"Hungarian", true},
      {"TELK VARCHAR(2) NULL", 6, u"TELK", qctAnsiString, 2, u"", true},
      {"\"long \"\"odd\"\" name\" INTEGER", 6, u"long \"odd\" name", qctInteger, 0, u"", true},
      {"A INT", 6, u"A", qctInteger, 0, u"", true},
      {"A SMALLINT", 6, u"A", qctSmallInt, 0, u"", true},
      {"A BIGINT", 6, u"A", qctBigInt, 0, u"", true},
      {"A BYTE", 6, u"A", qctByte, 0, u"", true},
      {"A BOOLEAN", 6, u"A", qctBoolean, 0, u"", true},
      {"A DOUBLE(2)", 6, u"A", qctFloat, 2, u"", true},
      {"A FLOAT", 6, u"A", qctFloat, 0, u"", true},
      {"A DATE", 6, u"A", qctDate, 0, u"", true},
      {"A TIME(2)", 6, u"A", qctTime, 2, u"", true},
      {"A TIMESTAMP", 6, u"A", qctTimeStamp, 0, u"", true},
      {"A LONGVARCHAR", 6, u"A", qctAnsiMemo, 0, u"", true},
      {"A LONGVARWCHAR COLLATE \"Hungarian_CS\"", 6, u"A", qctWideMemo, 0, u"Hungarian_CS", true},
      {"A LONGVARBINARY", 6, u"A", qctBlob, 0, u"", true},
      {"A BINARY(16)", 6, u"A", qctFixedBinary, 16, u"", true},
      {"A GUID", 6, u"A", qctGuid, 0, u"", true},
      {"A CHAR", 6, u"A", qctChar, 0, u"", true},
      {"A CHAR(1)", 3, u"A", qctChar, 0, u"", false},  // not nullable at levels <= 3
      {"ID RECORDID", 6, u"ID", qctRecordId, 1, u"", false},
      {"ID RECORDID(100)", 6, u"ID", qctRecordId, 100, u"", false},
      {"L LINK(Other)", 6, u"L", qctLink, 0, u"Other", true},
  };
  // SCOPED_TRACE makes each failure name the definition that caused it.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Definition);
    const TQrnNewColumn Column = ParseColumnDefinition(C.Definition, C.Level);
    EXPECT_EQ(Column.Name, C.Name);
    EXPECT_EQ(Column.ColumnType, C.Type);
    EXPECT_EQ(Column.Number, C.Number);
    EXPECT_EQ(Column.Text, C.Text);
    // Only the nullable bit is compared; other option bits are not checked.
    EXPECT_EQ((Column.Options & qcoNullable) != 0, C.Nullable);
  }
}

TEST(ColumnDefinitionParserTest, EnumerationNames) {
  // Covers a bare word, a quoted value with a space, a doubled quote ('it''s' gives it's) and a
  // non-ASCII bare word. NOT NULL clears the nullable bit.
  const TQrnNewColumn Column = ParseColumnDefinition("E ENUM(red, 'dark blue', 'it''s', zöld) NOT NULL", 6);
  EXPECT_EQ(Column.ColumnType, qctEnum);
  EXPECT_EQ(Column.EnumNames, (std::vector<std::u16string>{u"red", u"dark blue", u"it's", u"zöld"}));
  EXPECT_EQ(Column.Options & qcoNullable, 0u);
}

// Each definition must throw EColumnDefinitionError. Problem only has to appear somewhere in the
// message, so a longer message still matches; for example, 99999999999 is refused as not a whole
// number.
TEST(ColumnDefinitionParserTest, RefusedForms) {
  const struct {
    const char* Definition;
    const char* Problem;
  } Cases[] = {
      {"", "the column name is missing"},
      {"(", "the column name is missing"},
      {"A", "the type is missing"},
      {"A FOO", "unknown type \"FOO\""},
      {"A VARCHAR", "VARCHAR needs a size"},
      {"A VARCHAR(x)", "VARCHAR needs a whole number, not \"x\""},
      {"A VARCHAR(-3)", "VARCHAR needs a whole number"},
      {"A VARCHAR(99999999999)", "VARCHAR needs a whole number"},
      {"A VARCHAR(2,3)", "VARCHAR needs a size"},
      {"A VARCHAR(4", "\")\" is missing"},
      {"A INTEGER(4)", "INTEGER takes no value in parentheses"},
      {"A CHAR(2)", "CHAR holds one character"},
      {"A ENUM()", "a value is missing in parentheses"},
      {"A LINK", "LINK needs a table"},
      {"A INTEGER COLLATE Hungarian", "COLLATE applies only to text columns"},
      {"A VARCHAR(2) COLLATE", "COLLATE needs a collation name"},
      {"A VARCHAR(2) COLLATE X COLLATE Y", "COLLATE is given twice"},
      {"A INTEGER NULL NOT NULL", "nullability is given twice"},
      {"A INTEGER NOT", "unexpected \"NOT\""},
      {"A INTEGER DEFAULT 1", "unexpected \"DEFAULT\""},
      {"\"A INTEGER", "a quote is not closed"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Definition);
    try {
      ParseColumnDefinition(C.Definition, 6);
      // Reached only when parsing returned normally, that is, when a refused form was accepted.
      ADD_FAILURE() << "accepted";
    } catch (const EColumnDefinitionError& Error) {
      const std::string Message = Error.what();
      // An rfind at position 0 that returns 0 means the message begins with the quoted definition.
      EXPECT_EQ(Message.rfind("Column definition \"" + std::string(C.Definition) + "\": ", 0), 0u) << Message;
      EXPECT_NE(Message.find(C.Problem), std::string::npos) << Message;
    }
  }
}

}  // namespace
}  // namespace qrn::tool
