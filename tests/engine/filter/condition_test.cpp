// Conditions prepared against a table's columns and evaluated against record images: literal
// conversion by the column's type, partial comparison, three-valued logic, computing, and the
// errors of preparation.
#include <gtest/gtest.h>

#include <map>

#include "engine/filter/condition.h"
#include "engine/storage/engine_error.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/string_type.h"
#include "engine/types/text.h"
#include "tests/engine/filter/filter_test_columns.h"

namespace qrn {
namespace {

using filter_test::Column;

// The postal-code table and a few more columns, at level 6.
class ConditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Columns.Add(Column(u"IRSZ", qctAnsiString, false, 4));
    Columns.Add(Column(u"TELEP", qctWideString, false, 38, u"Hungarian"));
    Columns.Add(Column(u"TELK", qctAnsiString, true, 2));
    Columns.Add(Column(u"NUM", qctInteger, true));
    Columns.Add(Column(u"CITY", qctAnsiString, true, 30));
    Columns.Add(Column(u"F", qctFloat, true));
    Columns.Add(Column(u"D", qctDate, false));
    Columns.Add(Column(u"B", qctBoolean, true));
    Columns.Add(Column(u"NOTE", qctAnsiMemo, true));
    // Each column's type must take exactly the declared Size bytes. Otherwise the column positions
    // in the record images would not match what the types read and write.
    for (const TQrnColumnDef& C : Columns)
      ASSERT_EQ(QrnColumnDataType(C, 6)->DataSize(), static_cast<std::uint32_t>(C.Size)) << Utf16ToUtf8(C.Name);
    Table.Columns = &Columns;
    Table.Name = u"Irsz";
    // FieldNo counts from 1. The column holds a 32-bit reference into Memos: 0 yields null, and
    // any other value must be a key of Memos, because at() throws otherwise.
    Table.ReadMemo = [this](int FieldNo, const std::uint8_t* Record, const TQrnDataType* Type, TQrnDataValue& Value) {
      const std::int32_t Ref = static_cast<std::int32_t>(image::Load32(Record + Columns[FieldNo - 1].Position));
      if (Ref == 0) return Type->SetNull(Value);
      Type->SetWideString(Value, Memos.at(Ref));
    };
  }

  // A record; texts for string columns, numbers for the others; unset columns are null or empty.
  struct TRow {
    const char16_t* Irsz;
    const char16_t* Telep;
    const char16_t* Telk = nullptr;  // null
    // An empty optional leaves NUM unset.
    std::optional<std::int64_t> Num = {};
    const char16_t* City = nullptr;
  };

  std::vector<std::uint8_t> Record(const TRow& Row) {
    // The image starts all zero, so test records differ only in the columns set below.
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Columns.RecordSize()), 0);
    // SetReference binds V to the column's bytes inside R, so the Store callback writes straight
    // into the image.
    auto Set = [&](int Index, auto&& Store) {
      const TQrnDataType* T = QrnColumnDataType(Columns[Index], 6);
      TQrnDataValue V;
      T->SetReference(V, R.data() + Columns[Index].Position);
      Store(T, V);
    };
    Set(0, [&](auto* T, auto& V) { T->SetWideString(V, Row.Irsz); });
    Set(1, [&](auto* T, auto& V) { T->SetWideString(V, Row.Telep); });
    if (Row.Telk) Set(2, [&](auto* T, auto& V) { T->SetWideString(V, Row.Telk); });
    if (Row.Num) Set(3, [&](auto* T, auto& V) { T->SetInteger(V, *Row.Num); });
    if (Row.City) Set(4, [&](auto* T, auto& V) { T->SetWideString(V, Row.City); });
    return R;
  }

  TQrnColumnDefs Columns;
  TQrnFilterTable Table;
  std::map<std::int32_t, std::u16string> Memos;
};

// The options that flag byte 0x61 decodes to, as the flag test at the end shows: jokers plus local
// formats.
const TQrnPrepareOptions kFilter = tpoLocalFormats | tpoNativeJokers | tpoUseJokers;

struct FilterCase {
  std::string Text;
  TQrnPrepareOptions Options;
  std::vector<std::string> Expected;  // IRSZ of the records that pass, in table order
};

TEST_F(ConditionTest, FiltersSelectTheRecordsTheLanguageSays) {
  // Row 7400 carries NUM 10000 and row 3300 has no NUM, so numeric cases and IRSZ cases select
  // different rows.
  const std::vector<TRow> Rows = {
      {u"1011", u"Budapest", u"1", 1011, u"Budapest"},
      {u"2040", u"Buda\u00f6rs", u"23", 2040},
      {u"999", u"Csorna", nullptr, 999},
      {u"7400", u"Kaposv\u00e1r", u"82", 10000},
      {u"3300", u"Eger", u"36"},
      {u"0001", u"Buda*", u"1", 1},
      {u"2700", u"Cegl\u00e9d", u"53", 2700},
      {u"8000", u"A%os", nullptr, 8000},
  };
  // For example, 'NUM >= 1000' drops 999, 0001 and row 3300 with its null NUM, but keeps 7400
  // through its NUM of 10000.
  const std::vector<FilterCase> Cases = {
      // A text column compares texts: '999' sorts after '1000'.
      {"IRSZ >= '1000'", kFilter, {"1011", "2040", "999", "7400", "3300", "2700", "8000"}},
      // An integer column compares numbers, for a text literal as well.
      {"NUM >= '1000'", kFilter, {"1011", "2040", "7400", "2700", "8000"}},
      {"NUM >= 1000", kFilter, {"1011", "2040", "7400", "2700", "8000"}},
      {"IRSZ = 'abc'", kFilter, {}},
      {"IRSZ >= '1000' And TELEP = 'Buda*'", kFilter, {"1011", "2040"}},
      // Partial comparison: only with jokers, only a literal on the right.
      {"TELEP = 'Buda*'", kFilter, {"1011", "2040", "0001"}},
      {"TELEP = 'Buda*'", tpoLocalFormats, {"0001"}},
      {"'Buda*' = TELEP", kFilter, {"0001"}},
      {"TELEP = '*Buda'", kFilter, {}},
      {"TELEP = 'budapest'", kFilter, {"1011"}},
      {"CITY = 'budapest'", kFilter, {"1011"}},
      {"TELEP LIKE 'BUDA%'", kFilter, {"1011", "2040", "0001"}},
      {"TELEP LIKE 'A!%%' ESCAPE '!'", kFilter, {"8000"}},
      {"TELEP LIKE '_ud%s'", kFilter, {"2040"}},
      // Jokers under the Hungarian collation: case does not matter, accents do.
      {"TELEP = 'c*'", kFilter, {"999", "2700"}},
      {"TELEP = 'CS*'", kFilter, {"999"}},
      {"TELEP = 'Buda\u00f6*'", kFilter, {"2040"}},
      {"TELEP = 'Budao*'", kFilter, {}},
      {"TELEP = 'Cegl\u00e9d'", kFilter, {"2700"}},
      {"TELEP = 'Cegled'", kFilter, {}},
      {"TELEP HAS 'pest'", kFilter, {"1011"}},
      {"TELEP HAS 'PEST'", kFilter, {}},
      // Null: UNKNOWN rejects the record, whichever way the comparison is turned.
      {"TELK = '1'", kFilter, {"1011", "0001"}},
      {"TELK <> '1'", kFilter, {"2040", "7400", "3300", "2700"}},
      {"NOT (TELK = '1')", kFilter, {"2040", "7400", "3300", "2700"}},
      {"TELK IS NULL OR TELK <> '1'", kFilter, {"2040", "999", "7400", "3300", "2700", "8000"}},
      {"TELK IS NULL", kFilter, {"999", "8000"}},
      {"NUM IN (999, 2040)", kFilter, {"2040", "999"}},
      {"NOT (NUM IN (1, 2))", kFilter, {"1011", "2040", "999", "7400", "2700", "8000"}},
      {"NUM NOT BETWEEN 1000 AND 2700", kFilter, {"999", "7400", "0001", "8000"}},
      {"NUM BETWEEN 1000 AND 2700", kFilter, {"1011", "2040", "2700"}},
      {"TELEP = 'Eger' OR IRSZ = '999'", kFilter, {"999", "3300"}},
      {"NUM + 1 = 1012 OR NUM * 2 = 2 OR NUM - 1 = 7999", kFilter, {"1011", "0001", "8000"}},
      {"irsz = '1011' AND Irsz.TELEP = 'Budapest' AND \"T\u00e9lep\" = 'Budapest'", kFilter, {"1011"}},
      // A qualified name, its table part quoted or not; a quoted name is one name, dots and all.
      {"\"Irsz\".TELEP = 'Eger' OR [C:\\data\\irsz.dat].[IRSZ] = '999'", kFilter, {"999", "3300"}},
      {"UPPER(CITY) = 'BUDAPEST' AND LENGTH(TELEP) = 8", kFilter, {"1011"}},
      {"SUBSTRING(TELEP FROM 2 FOR 3) = 'uda' AND LeftStr(IRSZ, 2) = '20'", kFilter, {"2040"}},
      {"CASE WHEN NUM > 5000 THEN 'big' ELSE 'small' END = 'big'", kFilter, {"7400", "8000"}},
  };
  std::vector<std::vector<std::uint8_t>> Records;
  for (const TRow& Row : Rows) Records.push_back(Record(Row));
  for (const FilterCase& C : Cases) {
    // The options are traced as a number because the same text is run with different options.
    SCOPED_TRACE(C.Text + " options " + std::to_string(C.Options));
    TQrnSqlCondition Condition(Utf8ToUtf16(C.Text));
    // A throw from Prepare or Evaluate is reported with its message, and the loop moves on to the
    // next case.
    try {
      Condition.Prepare(Table, C.Options);
      std::vector<std::string> Passed;
      for (std::size_t I = 0; I < Records.size(); ++I)
        if (Condition.Evaluate(Records[I].data())) Passed.push_back(Utf16ToUtf8(Rows[I].Irsz));
      EXPECT_EQ(Passed, C.Expected);
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
  }
}

TEST_F(ConditionTest, ThreeValuedLogic) {
  // The cases rely on every nullable column other than IRSZ and TELEP being null here.
  const std::vector<std::uint8_t> R = Record({u"1011", u"Budapest"});  // NUM and TELK are null
  const std::vector<std::pair<std::string, TQrnTruth>> Cases = {
      {"NUM = 1", qtUnknown},
      {"NOT NUM = 1", qtUnknown},
      {"NUM <> 1", qtUnknown},
      {"NUM = 1 OR 1 = 1", qtTrue},
      {"1 = 1 OR NUM = 1", qtTrue},
      {"NUM = 1 OR 1 = 0", qtUnknown},
      {"1 = 0 OR NUM = 1", qtUnknown},
      {"NUM = 1 AND 1 = 0", qtFalse},
      {"1 = 0 AND NUM = 1", qtFalse},
      {"NUM = 1 AND 1 = 1", qtUnknown},
      {"1 = 1 AND NUM = 1", qtUnknown},
      {"NUM IS NULL", qtTrue},
      {"NUM IS NOT NULL", qtFalse},
      {"NUM BETWEEN 1 AND 2", qtUnknown},
      {"NUM IN (1, 2)", qtUnknown},
      {"NOT (NUM IN (1, 2))", qtUnknown},
      // LIKE and HAS are never UNKNOWN.
      {"TELK LIKE 'x%'", qtFalse},
      {"NOT TELK LIKE 'x%'", qtTrue},
      {"TELK HAS 'x'", qtFalse},
      // Float accepts the null type; the comparison is UNKNOWN.
      {"F = NULL", qtUnknown},
      // a = b OR (a IS NULL AND b IS NULL) is one comparison that treats two nulls as equal.
      {"TELK = CITY OR (TELK IS NULL AND CITY IS NULL)", qtTrue},
      {"NOT (TELK = IRSZ OR (IRSZ IS NULL AND TELK IS NULL))", qtTrue},
      {"NOT (TELK = IRSZ OR (TELK IS NULL AND IRSZ IS NULL))", qtTrue},
      {"NOT (TELK = IRSZ)", qtUnknown},
  };
  for (const auto& [Text, Expected] : Cases) {
    SCOPED_TRACE(Text);
    TQrnSqlCondition Condition(Utf8ToUtf16(Text));
    try {
      Condition.Prepare(Table, kFilter);
      // EvaluateTruth returns the three-valued result. OR gives TRUE and AND gives FALSE as soon
      // as one side decides, whichever side is UNKNOWN.
      EXPECT_EQ(Condition.EvaluateTruth(R.data()), Expected);
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
  }
  // The operands of the IS NULL tests are in the other order here, and the pattern is still
  // folded.
  TQrnSqlCondition EqualNull(u"TELK = CITY OR (CITY IS NULL AND TELK IS NULL)");
  EqualNull.Prepare(Table, kFilter);
  // After preparation the whole OR is a single factor with operator tcoEqualNull, and no search
  // condition is left above it.
  EXPECT_EQ(EqualNull.Tree()->BooleanTerm->BooleanFactor->ComparisonOperator, tcoEqualNull);
  EXPECT_EQ(EqualNull.Tree()->SearchCondition, nullptr);
}

TEST_F(ConditionTest, ExpressionsComputeLeftToRight) {
  // NUM is 7, CITY is 'Pest' and TELK is '1' for the texts below, each of which must evaluate to
  // TRUE.
  const std::vector<std::uint8_t> R = Record({u"1011", u"Budapest", u"1", 7, u"Pest"});
  // For example, NUM * NUM - NUM is 49 - 7 = 42, and TELK || IRSZ joins '1' and '1011' into
  // '11011'. '8 - 2 - 1 = 5' holds only if minus groups from the left.
  for (const char* Text : {
           "8 - 2 - 1 = 5", "8 - 2 + 1 = 7", "8 - 2 + 1 - 3 = 4", "8 / 2 * 2 = 8", "8 / 4 / 2 = 1",
           "7 DIV 2 * 2 = 6", "7 DIV 2 MOD 2 = 1", "17 MOD 5 = 2", "17 % 5 = 2", "-(2 - 5) = 3", "-NUM = -7",
           "NUM * NUM - NUM = 42", "2 + 3 * 4 = 14", "(2 + 3) * 4 = 20", "0.1 + 0.2 = 0.3", "7 / 2 = 3.5",
           "'a' || 'b' = 'ab'", "CITY + '!' = 'Pest!'", "TELK || IRSZ = '11011'",
           "CASE NUM WHEN 7 THEN 'seven' ELSE 'other' END = 'seven'", "CASE WHEN NUM < 0 THEN 1 END IS NULL",
           "ABS(-NUM) = 7", "TRIM(LEADING 'x' FROM 'xxab') = 'ab'", "TRIM('  ab  ') = 'ab'",
           "RTRIM('ab  ') || LTRIM('  c') = 'abc'", "RightStr(IRSZ, 3) = '011'", "Pos('pest', TELEP) = 5",
           "SUBSTRING(TELEP FROM 5) = 'pest'", "SUBSTRING(TELEP FROM -1 FOR 3) = 'B'",
           "LOWER(TELEP) = 'budapest'", "Year(31.12.2020) = 2020 AND Month(31.12.2020) = 12",
           "31.12.2020 - 30.12.2020 = 1", "31.12.2020_12:30 > 31.12.2020", "12:30 < 13:00",
       }) {
    SCOPED_TRACE(Text);
    TQrnSqlCondition Condition(Utf8ToUtf16(Text));
    try {
      Condition.Prepare(Table, kFilter);
      EXPECT_EQ(Condition.EvaluateTruth(R.data()), qtTrue);
    } catch (const std::exception& E) {
      ADD_FAILURE() << E.what();
    }
  }
}

TEST_F(ConditionTest, LocalFormatsReadNumbersAndTexts) {
  // Local formats are process-wide, so the current ones are saved here and put back at the end.
  TQrnLocalFormats Saved = QrnGetLocalFormats();
  TQrnLocalFormats Comma = Saved;
  // With a comma as the decimal separator, '1,5' reads as 1.5, both unquoted and as a text
  // converted to the Float column.
  Comma.DecimalSeparator = u',';
  QrnSetLocalFormats(Comma);
  std::vector<std::uint8_t> R = Record({u"1011", u"Budapest"});
  const TQrnDataType* FType = QrnColumnDataType(Columns[5], 6);
  TQrnDataValue V;
  FType->SetReference(V, R.data() + Columns[5].Position);
  FType->SetDouble(V, 1.5);
  // '1.5' with a point matches too. Inside the IN list, 1,5 is still read as one number, so the
  // list holds 1 and 1.5.
  for (const char* Text : {"F = 1,5", "F = '1,5'", "F = '1.5'", "F IN (1, 1,5)", "F > 1,4"}) {
    TQrnSqlCondition Condition(Utf8ToUtf16(Text));
    Condition.Prepare(Table, kFilter);
    EXPECT_TRUE(Condition.Evaluate(R.data())) << Text;
  }
  // Without local formats the comma ends the number.
  TQrnSqlCondition Plain(u"F = 1,5");
  // Prepared with no options, the condition does not accept the record whose F is 1.5.
  Plain.Prepare(Table, 0);
  EXPECT_FALSE(Plain.Evaluate(R.data()));
  QrnSetLocalFormats(Saved);
}

TEST_F(ConditionTest, MemoColumnsAreReadThroughTheTable) {
  // Reference 7 points at this text through the fixture's ReadMemo.
  Memos[7] = u"a long remark about Budapest";
  std::vector<std::uint8_t> R = Record({u"1011", u"Budapest"});
  // The NOTE column of the image holds the reference that ReadMemo loads.
  image::Store32(R.data() + Columns[8].Position, 7);
  TQrnSqlCondition Condition(u"NOTE LIKE '%Buda%' AND NOTE HAS 'remark'");
  Condition.Prepare(Table, kFilter);
  EXPECT_TRUE(Condition.Evaluate(R.data()));
  // Reference 0 makes ReadMemo set null.
  image::Store32(R.data() + Columns[8].Position, 0);
  TQrnSqlCondition Null(u"NOTE IS NULL");
  Null.Prepare(Table, kFilter);
  EXPECT_TRUE(Null.Evaluate(R.data()));

  // A copy of the table description with no memo reader.
  TQrnFilterTable Without = Table;
  Without.ReadMemo = nullptr;
  TQrnSqlCondition Refused(u"NOTE IS NULL");
  try {
    // Preparing a condition on a memo column without a reader throws code 187, and the condition
    // stays unprepared.
    Refused.Prepare(Without, kFilter);
    ADD_FAILURE() << "prepared";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 187);
  }
  EXPECT_FALSE(Refused.IsPrepared());
}

struct PrepareErrorCase {
  std::string Text;
  int Code;
  std::string Message;
};

TEST_F(ConditionTest, PreparationErrors) {
  const std::vector<PrepareErrorCase> Cases = {
      // An unquoted number keeps its type.
      {"TELEP = 1000", 44, "Type mismatch: BigInt->VARWCHAR(38)"},
      {"NUM = 'abc'", 46, "\"abc\" is not a valid number"},
      {"NUM = '99999999999'", 81, "Value 99999999999 of type Integer exceeds the allowed range from -2147483648 to 2147483647"},
      {"TELEP = NULL", 44, "Type mismatch: <null type>->VARWCHAR(38)"},
      {"NUM = NULL", 44, "Type mismatch: <null type>->Integer"},
      {"XYZ = 1", 50, "Unknown identifier \"XYZ\""},
      {"Other.IRSZ = '1'", 50, "Unknown identifier \"Other.IRSZ\""},
      {"\"Irsz.IRSZ\" = '1'", 50, "Unknown identifier \"Irsz.IRSZ\""},
      {"NUM = :p", 50, "Unknown identifier \"p\""},
      {"NUM LIKE IRSZ", 44, "Type mismatch: Integer-> String"},
      // The literal meets the column before the types are checked.
      {"NUM LIKE 'x'", 46, "\"x\" is not a valid number"},
      {"TELEP HAS 1", 44, "Type mismatch: BigInt-> String"},
      {"D = '31.4.2020'", 137, "\"31.4.2020\" is not a valid date"},
      {"B = 'yes'", 44, "Type mismatch: \"yes\"->Boolean"},
      {"NUM IN (1, 'x')", 46, "\"x\" is not a valid number"},
      {"NUM BETWEEN 'a' AND 2", 46, "\"a\" is not a valid number"},
      {"IRSZ + 1 = '1'", 44, "Type mismatch: VARCHAR(4)->BigInt"},
      {"-IRSZ = 'a'", 42, "Operator not allowed for operand: VARCHAR(4)"},
      {"ABS(IRSZ) = 1", 44, "Type mismatch: VARCHAR(4)->Number (ABS)"},
      {"SIN(1) = 0", 187, "This feature is not supported: the function SIN in a condition"},
      {"ABS = 1", 177, "Not enough arguments given for procedure call"},
      // Parse errors become 25 with the parser's message as the whole text.
      {"TELEP = P\u00e9cs", 25, "The character \"\u00e9\" is not allowed here"},
      {"IRSZ x", 25, "\"=\" expected but \"x\" found"},
      {"TELEP LIKE 'a' ESCAPE 'ab'", 25, "Syntax error in expression \"ab\""},
  };
  // Every text must throw during Prepare with its exact code and message, and must leave the
  // condition unprepared.
  for (const PrepareErrorCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TQrnSqlCondition Condition(Utf8ToUtf16(C.Text));
    try {
      Condition.Prepare(Table, kFilter);
      ADD_FAILURE() << "prepared";
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, C.Code);
      EXPECT_EQ(std::string(E.what()), C.Message);
    }
    EXPECT_FALSE(Condition.IsPrepared());
  }
}

TEST_F(ConditionTest, EmptyAndUnpreparedConditions) {
  const std::vector<std::uint8_t> R = Record({u"1011", u"Budapest"});
  // An empty text accepts the record, whether prepared or not.
  TQrnSqlCondition Empty(u"");
  EXPECT_TRUE(Empty.Evaluate(R.data()));
  Empty.Prepare(Table, kFilter);
  EXPECT_TRUE(Empty.Evaluate(R.data()));

  TQrnSqlCondition Never(u"IRSZ = '1011'");
  try {
    // A non-empty condition that was never prepared throws code 7, and its message quotes the
    // condition text.
    Never.Evaluate(R.data());
    ADD_FAILURE() << "evaluated";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 7);
    EXPECT_EQ(std::string(E.what()), "The search-condition is invalid: IRSZ = '1011'");
  }
  Never.Prepare(Table, kFilter);
  EXPECT_EQ(Never.Accept(R.data(), 1), 1);
  // After Unprepare, evaluating throws again, as it did before Prepare.
  Never.Unprepare();
  EXPECT_THROW(Never.Evaluate(R.data()), EQrnEngine);
}

TEST_F(ConditionTest, ComputingErrors) {
  // NUM is 0, so dividing by the column fails only at evaluation, after preparation has succeeded.
  const std::vector<std::uint8_t> R = Record({u"1011", u"Budapest", u"1", 0});
  for (const auto& [Text, Code] : std::vector<std::pair<std::string, int>>{
           {"1.5 / NUM = 1", 178}, {"7 / 0.0 = 1", 178}, {"NUM DIV 0 = 1", 178}, {"NUM MOD 0 = 1", 178}}) {
    SCOPED_TRACE(Text);
    TQrnSqlCondition Condition(Utf8ToUtf16(Text));
    Condition.Prepare(Table, kFilter);
    try {
      Condition.Evaluate(R.data());
      ADD_FAILURE() << "evaluated";
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, Code);
    }
  }
}

TEST(FilterFlagsTest, KindAndOptions) {
  // Each case gives the flag byte, the kind its low four bits give and the options its high bits
  // give. For example, 0x7F yields kind 15 with all four options.
  const std::vector<std::tuple<std::uint8_t, std::uint8_t, TQrnPrepareOptions>> Cases = {
      {0x01, 1, 0},
      {0x0F, 15, 0},
      {0x11, 1, tpoCaseInsensitive},
      {0x21, 1, tpoUseJokers},
      {0x41, 1, tpoLocalFormats | tpoNativeJokers},
      {0x7F, 15, tpoCaseInsensitive | tpoUseJokers | tpoLocalFormats | tpoNativeJokers},
  };
  for (const auto& [Flags, Kind, Options] : Cases) {
    const TQrnFilterFlags F = QrnDecodeFilterFlags(Flags);
    EXPECT_EQ(F.Kind, Kind) << int(Flags);
    EXPECT_EQ(F.Options, Options) << int(Flags);
  }
}

}  // namespace
}  // namespace qrn
