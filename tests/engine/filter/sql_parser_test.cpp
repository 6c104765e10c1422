// The SQL condition parser: texts to trees, literals of every form, and the errors with their
// messages and positions.
#include <gtest/gtest.h>

#include "engine/filter/sql_functions.h"
#include "engine/filter/sql_parse_error.h"
#include "engine/filter/sql_parser.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"

namespace qrn {
namespace {

// Builds a fresh parser for each text, so no state carries from one case to the next. Local
// switches on AllowLocalFormats, which the tests below show accepts a decimal comma. The UTF-8
// test text is converted to UTF-16 before parsing, and ParseCondition throws ESqlParser on bad
// input rather than returning null.
std::unique_ptr<TQrnSearchCondition> Parse(const std::string& Text, bool Local = false) {
  TSqlParser Parser;
  Parser.AllowLocalFormats = Local;
  Parser.SetStatementText(Utf8ToUtf16(Text));
  return Parser.ParseCondition();
}

// Prints the parsed tree back as SQL. The expected strings show that the true argument puts each
// AND/OR chain and each arithmetic group in parentheses, so "A = 1 OR B = 2 AND C = 3" comes back
// as "(A = 1 OR (B = 2 AND C = 3))". The result of Parse is dereferenced directly, so a throwing
// parse propagates to the caller.
std::string Grouped(const std::string& Text) { return Utf16ToUtf8(QrnSqlText(*Parse(Text), true)); }

// The right side of the first predicate, which must be a single literal.
const TQrnSimpleFactor& RightLiteral(const TQrnSearchCondition& C) {
  // Goes through the first term's first factor to its right-hand expression. QrnSingleFactor
  // yields null when that expression is more than one factor, and the expectation on the next line
  // reports that case.
  const TQrnSimpleFactor* F = QrnSingleFactor(*C.BooleanTerm->BooleanFactor->ExpressionRight);
  EXPECT_NE(F, nullptr);
  return *F;
}

// Each pair is an input text and its regrouped printout. Together the cases show that AND binds
// tighter than OR, that text after a complete condition is dropped, that != and <=> both print as
// <>, that quoted, bracketed and $ names print in double quotes, and that keywords come out in
// upper case.
TEST(SqlParserTest, TextsGroupAsTheLanguageSays) {
  const std::vector<std::pair<std::string, std::string>> Cases = {
      {"IRSZ >= '1000' And TELEP = 'Buda*'", "(IRSZ >= '1000' AND TELEP = 'Buda*')"},
      // A complete condition ends the text: what follows is ignored.
      {"TELEP = 'P\u00e9cs' Xor IRSZ > '7000'", "TELEP = 'P\u00e9cs'"},
      {"TELEP = 'x' Xor", "TELEP = 'x'"},
      {"TELEP = 'x' 'y'", "TELEP = 'x'"},
      {"A = 1 OR B = 2 AND C = 3", "(A = 1 OR (B = 2 AND C = 3))"},
      {"A = 1 AND B = 2 OR C = 3", "((A = 1 AND B = 2) OR C = 3)"},
      {"NOT TELEP = 'x' OR IRSZ = '1'", "(NOT (TELEP = 'x') OR IRSZ = '1')"},
      {"a = 1 and b = 2 oR c = 3", "((a = 1 AND b = 2) OR c = 3)"},
      // "(" first reads a condition, then, when that fails, a predicate.
      {"(IRSZ > 1000)", "(IRSZ > 1000)"},
      {"(IRSZ + 1) > 1000", "((IRSZ + 1)) > 1000"},
      {"((a = 1) OR (b = 2)) AND c = 3", "(((a = 1) OR (b = 2)) AND c = 3)"},
      // NOT inside a predicate, and both NOTs cancelling.
      {"x NOT = 1", "NOT (x = 1)"},
      {"x NOT IN (1, 2)", "NOT (x IN (1, 2))"},
      {"NOT x NOT BETWEEN 1 AND 2", "x BETWEEN 1 AND 2"},
      {"x NOT LIKE 'a%'", "NOT (x LIKE 'a%')"},
      {"x IS NOT NULL", "x IS NOT NULL"},
      {"x is null", "x IS NULL"},
      {"x LIKE 'A!%%' ESCAPE '!'", "x LIKE 'A!%%' ESCAPE '!'"},
      {"x HAS 'ab'", "x HAS 'ab'"},
      {"x != 1 AND y <=> 2", "(x <> 1 AND y <> 2)"},
      {"a - b + c * d / e = 0", "(a - b + (c * d / e)) = 0"},
      {"a || b = 'xy'", "(a || b) = 'xy'"},
      {"-a * +b = 1", "(-a * +b) = 1"},
      {"a = 1 -- comment\n AND b = 2", "(a = 1 AND b = 2)"},
      {"a // comment\n= 1", "a = 1"},
      {"a /* c */ = 1", "a = 1"},
      {"\"my col\" = 1 AND [other col] = 2 AND $TELEP = 3", "(\"my col\" = 1 AND \"other col\" = 2 AND \"TELEP\" = 3)"},
      {"CASE WHEN a = 1 THEN 'x' ELSE 'y' END = 'x'", "CASE WHEN a = 1 THEN 'x' ELSE 'y' END = 'x'"},
      {"-CASE a WHEN 1 THEN 2 END = -2", "-CASE a WHEN 1 THEN 2 END = -2"},
      {"upper(TELEP) = 'X'", "upper(TELEP) = 'X'"},
      {"SUBSTRING(TELEP FROM 1 FOR 2) = 'Bu'", "SUBSTRING(TELEP FROM 1 FOR 2) = 'Bu'"},
      {"EXTRACT(year FROM d) = 2020", "EXTRACT(YEAR FROM d) = 2020"},
      {"CAST(a AS varchar(10)) = 'x'", "CAST(a AS VARCHAR(10)) = 'x'"},
      {"COUNT(*) > 1", "COUNT(*) > 1"},
      {"TODAY = d", "TODAY = d"},
      {"LeftStr(TELEP, 2) = 'Bu'", "LeftStr(TELEP, 2) = 'Bu'"},
      {"NewGuid = g", "NewGuid = g"},
      // Data type words other than DATE, TIME and TIMESTAMP are ordinary names.
      {"INTEGER = 1", "INTEGER = 1"},
  };
  // The trace names the failing text, and catching here keeps one throwing case from hiding the
  // results of the cases after it.
  for (const auto& [Text, Expected] : Cases) {
    SCOPED_TRACE(Text);
    try {
      EXPECT_EQ(Grouped(Text), Expected);
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
  }
}

TEST(SqlParserTest, AdditiveChainsStoreTheInvertedOperator) {
  // a - b + c is stored as a - (b - c), a - b - c as a - (b + c).
  auto C = Parse("a - b + c = 0");
  // E is the top of the left side, and its Operator is the first minus. E.Expression holds the
  // rest of the chain with the operator inverted: a - b + c equals a - (b - c), so the inner
  // operator is also minus.
  const TQrnExpression& E = *C->BooleanTerm->BooleanFactor->ExpressionLeft;
  EXPECT_EQ(E.Operator, dboMinus);
  EXPECT_EQ(E.Expression->Operator, dboMinus);
  // In a - b - c the inner operator is plus, because a - b - c equals a - (b + c).
  auto D = Parse("a - b - c = 0");
  EXPECT_EQ(D->BooleanTerm->BooleanFactor->ExpressionLeft->Expression->Operator, dboPlus);
}

TEST(SqlParserTest, NamesAndStrings) {
  // A doubled quote inside either kind of quotes stands for one quote character. Single quotes
  // make a literal, and double quotes make a column name.
  auto C = Parse("'It''s' = \"a \"\"b\"\"\"");
  const TQrnBooleanFactor& F = *C->BooleanTerm->BooleanFactor;
  EXPECT_EQ(QrnSingleFactor(*F.ExpressionLeft)->ColumnNameOrLiteral, u"It's");
  EXPECT_EQ(QrnSingleFactor(*F.ExpressionRight)->ColumnNameOrLiteral, u"a \"b\"");
  EXPECT_EQ(QrnSingleFactor(*F.ExpressionRight)->Type, sftColumn);

  // A qualified name keeps the table's file name without path and ".dat".
  auto Q = Parse("\"C:\\data\\Irsz.DAT\".TELEP = 'x'");
  // The path is stripped and the ".DAT" suffix is dropped without regard to case, leaving "Irsz"
  // as the qualifier.
  EXPECT_EQ(QrnSingleFactor(*Q->BooleanTerm->BooleanFactor->ExpressionLeft)->ColumnNameOrLiteral, u"Irsz.TELEP");

  // Function and type words are columns when quoted.
  auto U = Parse("\"UPPER\" = [DATE]");
  // A function word that is quoted is a column, and the next line checks the same for the type
  // word DATE in brackets.
  EXPECT_EQ(QrnSingleFactor(*U->BooleanTerm->BooleanFactor->ExpressionLeft)->Type, sftColumn);
  EXPECT_EQ(RightLiteral(*U).Type, sftColumn);
}

// One literal form: the text placed after "x = ", the format mode, and the expected result.
struct LiteralCase {
  std::string Text;  // the right side of "x = ..."
  bool Local;
  // Compared against the ColumnType() of the literal's type object.
  std::int16_t Code;
  std::string Value;  // the literal's text (text literals) or its value as text
};

// Integers up to 9223372036854775807 stay ctBigInt, and one more becomes ctFloat. Dotted
// day.month.year reads as a date, h:mm as a time, and an underscore joins a date and a time into a
// timestamp. Per the cases, NUMERIC alone parses as a null literal.
TEST(SqlParserTest, EveryLiteralForm) {
  const std::vector<LiteralCase> Cases = {
      {"'abc'", false, ctAnsiString, "abc"},
      {"'\u00e1rv\u00edzt\u0171r\u0151'", false, ctWideString, "\u00e1rv\u00edzt\u0171r\u0151"},
      {"''", false, ctAnsiString, ""},
      {"1000", false, ctBigInt, "1000"},
      {"9223372036854775807", false, ctBigInt, "9223372036854775807"},
      {"9223372036854775808", false, ctFloat, "9.22337203685478e+18"},
      {"1.5", false, ctFloat, "1.5"},
      {"1.5", true, ctFloat, "1.5"},
      {"1,5", true, ctFloat, "1.5"},
      {"1E3", false, ctFloat, "1000"},
      {"25e-1", false, ctFloat, "2.5"},
      {"31.12.2020", false, ctDate, "31.12.2020"},
      {"12:30", false, ctTime, "12:30:00"},
      {"31.12.2020_12:30", false, ctTimeStamp, "31.12.2020 12:30:00"},
      {"TRUE", false, ctBoolean, "TRUE"},
      {"false", false, ctBoolean, "false"},
      {"NULL", false, ctNull, "NULL"},
      {"NUMERIC", false, ctNull, "NUMERIC"},
      {"DATE '2020-01-02'", false, ctDate, "2020-01-02"},
      {"time '12:00'", false, ctTime, "12:00"},
      {"TIMESTAMP '1.2.2020 10:00'", false, ctTimeStamp, "1.2.2020 10:00"},
  };
  for (const LiteralCase& C : Cases) {
    SCOPED_TRACE(C.Text + (C.Local ? " (local)" : ""));
    auto Tree = Parse("x = " + C.Text, C.Local);
    const TQrnSimpleFactor& F = RightLiteral(*Tree);
    ASSERT_EQ(F.Type, sftLiteral);
    ASSERT_NE(F.LiteralType, nullptr);
    EXPECT_EQ(F.LiteralType->ColumnType(), C.Code);
    // Text literals and NULL are compared by their source text, and every other literal by
    // converting its value back to a string. So 1E3 compares as "1000" and 12:30 as "12:30:00".
    if (F.LiteralIsText || C.Code == ctNull)
      EXPECT_EQ(Utf16ToUtf8(F.ColumnNameOrLiteral), C.Value);
    else
      EXPECT_EQ(Utf16ToUtf8(F.LiteralType->ConvertToString(F.LiteralValue)), C.Value);
  }
}

TEST(SqlParserTest, ListsWithTheLocalDecimalComma) {
  // With local formats on, a comma followed by a space still separates list items, giving two
  // items here.
  auto Spaced = Parse("X IN (1, 2)", true);
  EXPECT_EQ(Spaced->BooleanTerm->BooleanFactor->ValueSet->Items.size(), 2u);
  // Without the space, "1,2" is read as the single float 1.2, so the list has only one item.
  auto Tight = Parse("X IN (1,2)", true);
  const auto& Items = Tight->BooleanTerm->BooleanFactor->ValueSet->Items;
  ASSERT_EQ(Items.size(), 1u);
  const TQrnSimpleFactor* F = QrnSingleFactor(*Items[0]);
  EXPECT_EQ(F->LiteralType->ColumnType(), ctFloat);
  EXPECT_DOUBLE_EQ(F->LiteralType->GetDouble(F->LiteralValue), 1.2);
  // Without local formats the comma ends the number: X > 1 and the rest is ignored.
  auto Plain = Parse("X > 1,5");
  // Without local formats the number stops at the comma, so the literal is the integer 1 and ",5"
  // is ignored.
  EXPECT_EQ(RightLiteral(*Plain).LiteralType->ColumnType(), ctBigInt);
}

struct ErrorCase {
  std::string Text;
  int Code;
  std::string Message;
  std::uint32_t Row, Column;
  std::string Line;
};

TEST(SqlParserTest, ErrorsNameTheCodeTheMessageAndThePosition) {
  const std::vector<ErrorCase> Cases = {
      {"", 56, "\"<identifier>\" expected but \"<end of statement>\" found", 1, 1, ""},
      {"TELEP = P\u00e9cs", 45, "The character \"\u00e9\" is not allowed here", 1, 10, "TELEP = P\u00e9cs"},
      {"a = ?", 45, "The character \"?\" is not allowed here", 1, 5, "a = ?"},
      {"a = 1 # 2", 45, "The character \"#\" is not allowed here", 1, 7, "a = 1 # 2"},
      {"a = :1", 45, "The character \":\" is not allowed here", 1, 5, "a = :1"},
      {"a = 12AB", 45, "The character \"A\" is not allowed here", 1, 7, "a = 12AB"},
      {"a = 'abc", 56, "\"'\" expected but \"<end of statement>\" found", 1, 5, "a = 'abc"},
      {"\"abc = 1", 56, "\"\"\" expected but \"<end of statement>\" found", 1, 1, "\"abc = 1"},
      {"[abc = 1", 56, "\"]\" expected but \"<end of statement>\" found", 1, 1, "[abc = 1"},
      {"a = 1.2.3.4", 41, "Expression not complete", 1, 5, "a = 1.2.3.4"},
      {"a = 31.02.2020", 158, "\"31.02.2020\" is not a valid timestamp", 1, 5, "a = 31.02.2020"},
      {"a = 25:61", 158, "\"25:61\" is not a valid timestamp", 1, 5, "a = 25:61"},
      {"a = 1e", 46, "\"1e\" is not a valid number", 1, 5, "a = 1e"},
      {"a x", 56, "\"=\" expected but \"x\" found", 1, 3, "a x"},
      {"a = 1 AND", 56, "\"<identifier>\" expected but \"<end of statement>\" found", 1, 10, "a = 1 AND"},
      {"a = 1\r\nAND b x", 56, "\"=\" expected but \"x\" found", 2, 7, "AND b x"},
      {"a BETWEEN 1 OR 2", 56, "\"AND\" expected but \"OR\" found", 1, 13, "a BETWEEN 1 OR 2"},
      {"a IN 1", 56, "\"(\" expected but \"1\" found", 1, 6, "a IN 1"},
      {"a IS 1", 56, "\"NULL\" expected but \"1\" found", 1, 6, "a IS 1"},
      {"a LIKE 'x' ESCAPE '!!'", 25, "Syntax error in expression \"!!\"", 1, 19, "a LIKE 'x' ESCAPE '!!'"},
      {"EXTRACT(fortnight FROM d) = 1", 50, "Unknown identifier \"fortnight\"", 1, 9, "EXTRACT(fortnight FROM d) = 1"},
      {"ABS(1, 2) = 1", 56, "\")\" expected but \",\" found", 1, 6, "ABS(1, 2) = 1"},
      {"EXCHANGE(a, b) = 1", 56, "\",\" expected but \")\" found", 1, 14, "EXCHANGE(a, b) = 1"},
      {"Pos('a') = 1", 56, "\",\" expected but \")\" found", 1, 8, "Pos('a') = 1"},
      {"Year = 1", 56, "\"(\" expected but \"=\" found", 1, 6, "Year = 1"},
      {"DATE 5 = d", 56, "\"<string>\" expected but \"5\" found", 1, 6, "DATE 5 = d"},
      {"CASE a WHEN 1 THEN 2 = 1", 56, "\"END\" expected but \"=\" found", 1, 22, "CASE a WHEN 1 THEN 2 = 1"},
      {"CURRENTRECORDID('x') = 1", 135, "Argument to CurrentRecordId must be a table name literal", 1, 17,
       "CURRENTRECORDID('x') = 1"},
      {"a IN (SELECT b FROM t)", 187, "This feature is not supported: sub-query in a condition", 1, 7,
       "a IN (SELECT b FROM t)"},
      {"a = ANY (SELECT b FROM t)", 187, "This feature is not supported: sub-query in a condition", 1, 5,
       "a = ANY (SELECT b FROM t)"},
      {"EXISTS (SELECT b FROM t)", 187, "This feature is not supported: EXISTS in a condition", 1, 1,
       "EXISTS (SELECT b FROM t)"},
      // The second reading of "(" reports its own error.
      {"(a + ) = 1", 56, "\"<identifier>\" expected but \")\" found", 1, 6, "(a + ) = 1"},
  };
  for (const ErrorCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    try {
      // Every case must throw; reaching the next line means the text parsed.
      Parse(C.Text);
      ADD_FAILURE() << "parsed";
    } catch (const ESqlParser& E) {
      EXPECT_EQ(E.FCode, C.Code);
      EXPECT_EQ(std::string(E.what()), C.Message);
      EXPECT_EQ(E.FErrorLineNo, C.Row);
      EXPECT_EQ(E.FErrorCharNo, C.Column);
      EXPECT_EQ(E.FErrorLine, C.Line);
      // Every parse error carries this unit name, whatever its code.
      EXPECT_EQ(E.FErrorUnitName, "SQL command");
      // Code 56, the "expected but found" errors, must be raised as the unexpected-token subclass.
      if (C.Code == 56) {
        EXPECT_NE(dynamic_cast<const EQrnSqlUnexpectedToken*>(&E), nullptr);
      }
    }
  }
}

TEST(SqlParserTest, NestedParenthesesParseInLinearTimeAndTooDeepIsAnError) {
  // Each "(" that is no condition is tried as one only once; without that, 60 levels of
  // "((( a )))" = 1 would take 2^60 attempts.
  const int Levels = 60;
  // Sixty parentheses around a bare column: each "(" is tried first as a condition, which fails,
  // and then as a predicate.
  const std::string Nested = std::string(Levels, '(') + "a" + std::string(Levels, ')') + " = 1";
  // The whole text must come out as one equality comparison.
  EXPECT_EQ(Parse(Nested)->BooleanTerm->BooleanFactor->ComparisonOperator, tcoEqual);
  // Here the parentheses wrap a condition, so the factor holds a nested SearchCondition.
  const std::string Conditions = std::string(Levels, '(') + "a = 1" + std::string(Levels, ')');
  EXPECT_NE(Parse(Conditions)->BooleanTerm->BooleanFactor->SearchCondition, nullptr);

  // One parenthesis beyond QRN_SQL_MAX_NESTING must fail with code 60.
  const std::string TooDeep = std::string(QRN_SQL_MAX_NESTING + 1, '(') + "a = 1";
  try {
    Parse(TooDeep);
    ADD_FAILURE() << "parsed";
  } catch (const ESqlParser& E) {
    EXPECT_EQ(E.FCode, 60);
  }
  // Long chains are no nesting; a chain too long for the recursive passes over the tree is 60.
  std::string Chain = "a = 1";
  // Two thousand OR/AND links parse without error, because chains are not nesting and so don't
  // count against the depth limit.
  for (int I = 0; I < 2000; ++I) Chain += " OR a = 1 AND b - 1 + 2 * 3 = 4";
  EXPECT_NO_THROW(Parse(Chain));
  for (const char* Link : {" OR a = 1", " AND a = 1", " + 1", " * 1"}) {
    std::string Long = "a = 1";
    for (std::size_t I = 0; I <= QRN_SQL_MAX_CHAIN; ++I) Long += Link;
    Long += " = 1";
    try {
      Parse(Long);
      ADD_FAILURE() << Link;
    } catch (const ESqlParser& E) {
      EXPECT_EQ(E.FCode, 60) << Link;
    }
  }
}

TEST(SqlParserTest, FunctionsAreFoundWithoutRegardToCase) {
  for (const char16_t* Name : {u"upper", u"UPPER", u"Upper", u"leftstr", u"LEFTSTR", u"fillstr"}) {
    // Lookup ignores case: all three spellings of upper, both spellings of leftstr, and fillstr
    // must be found.
    const TQrnFunctionInfo* Info = QrnFindFunction(Name);
    ASSERT_NE(Info, nullptr) << Utf16ToUtf8(Name);
  }
  // FILLSTR is the SQL function (3 arguments), never the data function of the same name.
  EXPECT_EQ(QrnFindFunction(u"FillStr")->MaxArgs, 3);
  EXPECT_FALSE(QrnFindFunction(u"FillStr")->IsDataFunction);
  // A name with no function entry, such as a column name, gives null.
  EXPECT_EQ(QrnFindFunction(u"TELEP"), nullptr);
}

}  // namespace
}  // namespace qrn
