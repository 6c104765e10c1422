// Operators: result types and computed values, including null operands and errors.
#include <gtest/gtest.h>

#include <functional>

#include "engine/storage/engine_error.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;

// Pairs a value with the type that reads it, because GetResultDataType and Calculate need each
// operand's type alongside its value.
struct Operand {
  const TQrnDataType* T;
  TQrnDataValue V;
};

// The same Code names the operand's type and the type used to write its value.
Operand Int(std::int16_t Code, std::int64_t V) { return {Type(Code), IntValue(Type(Code), V)}; }
Operand Dbl(double V) { return {Type(ctFloat), FloatValue(V)}; }
// A Date operand, built from a year, month and day packed by QrnPackDate.
Operand DateOp(int Y, int M, int D) {
  Operand O{Type(ctDate), {}};
  O.T->SetDate(O.V, QrnPackDate(Y, M, D));
  return O;
}
// A TimeStamp operand: a packed date plus milliseconds since midnight.
Operand StampOp(int Y, int M, int D, std::int32_t Ms) {
  Operand O{Type(ctTimeStamp), {}};
  O.T->SetTimeStamp(O.V, {QrnPackDate(Y, M, D), Ms});
  return O;
}
// SetTime takes ticks, so milliseconds are scaled by QRN_TICKS_PER_MS; for example, 43200000 ms is
// 12:00.
Operand TimeOp(std::int64_t Ms) {
  Operand O{Type(ctTime), {}};
  O.T->SetTime(O.V, Ms * QRN_TICKS_PER_MS);
  return O;
}
// Text is always given in UTF-16, also for ANSI types, and is written through T.
Operand Str(const TQrnDataType* T, std::u16string_view S) { return {T, WideValue(T, S)}; }
Operand Null(std::int16_t Code) { return {Type(Code), NullValue(Type(Code))}; }

// One operator row. ResultType is compared with the SqlName of the type that GetResultDataType
// picks, and Result with the text of the computed value.
struct Case {
  const char* Name;
  TQrnDataBinaryOperator Op;
  Operand Left;
  Operand Right;
  const char* ResultType;  // SqlName
  const char* Result;      // text form; "null" for null
};

TEST(DataTypeOperators, ResultTypesAndValues) {
  std::vector<Case> Cases;
  // Integer sums and products move to the next wider type, so the exact result fits. 32767 + 1
  // needs Integer, 255 + 255 = 510 needs SmallInt, and (-32768)² = 1073741824 fits Integer. BigInt
  // has nothing wider and wraps INT64_MAX + 1 to INT64_MIN. With mixed widths the wider operand
  // decides first, so Byte - SmallInt gives Integer. / always yields DOUBLE (7 / 2 = 3.5), while
  // div truncates toward zero, so -7 div 2 is -3.
  Cases.push_back({"SmallInt + SmallInt", dboPlus, Int(ctSmallInt, 32767), Int(ctSmallInt, 1), "Integer", "32768"});
  Cases.push_back({"Byte + Byte", dboPlus, Int(ctByte, 255), Int(ctByte, 255), "SmallInt", "510"});
  Cases.push_back({"Byte - SmallInt: wider decides", dboMinus, Int(ctByte, 1), Int(ctSmallInt, 2), "Integer", "-1"});
  Cases.push_back({"Integer + Integer", dboPlus, Int(ctInteger, 2147483647), Int(ctInteger, 1), "BigInt", "2147483648"});
  Cases.push_back({"BigInt wraps", dboPlus, Int(ctBigInt, INT64_MAX), Int(ctBigInt, 1), "BigInt", "-9223372036854775808"});
  Cases.push_back({"SmallInt * SmallInt", dboMultiply, Int(ctSmallInt, -32768), Int(ctSmallInt, -32768), "Integer", "1073741824"});
  Cases.push_back({"Integer * Integer", dboMultiply, Int(ctInteger, 100000), Int(ctInteger, 100000), "BigInt", "10000000000"});
  Cases.push_back({"Integer / Integer", dboDivide, Int(ctInteger, 7), Int(ctInteger, 2), "DOUBLE", "3.5"});
  Cases.push_back({"Integer div", dboDiv, Int(ctInteger, -7), Int(ctInteger, 2), "Integer", "-3"});
  Cases.push_back({"Link mod", dboMod, Int(ctLink, 7), Int(ctLink, 4), "Integer", "3"});
  Cases.push_back({"SmallInt and", dboAnd, Int(ctSmallInt, 6), Int(ctSmallInt, 3), "SmallInt", "2"});
  Cases.push_back({"Boolean or", dboOr, Int(ctBoolean, 0), Int(ctBoolean, 1), "Boolean", "True"});
  Cases.push_back({"Float + Integer", dboPlus, Dbl(0.5), Int(ctInteger, 2), "DOUBLE", "2.5"});
  Cases.push_back({"Integer * Float", dboMultiply, Int(ctInteger, 3), Dbl(0.5), "DOUBLE", "1.5"});
  // Concatenation adds the declared lengths, so 10 + 20 gives VARCHAR(30), and any wide operand
  // makes the result wide. 32760 + 10 would be 32770, so the length stops at the ANSI maximum of
  // 32764. A memo operand gives LONGVARCHAR.
  Cases.push_back({"ANSI + ANSI", dboPlus, Str(Ansi(10), u"Buda"), Str(Ansi(20), u"pest"), "VARCHAR(30)", "Budapest"});
  Cases.push_back({"ANSI + wide", dboPlus, Str(Ansi(10), u"Gy"), Str(Wide(20), u"\u0151r"), "VARWCHAR(30)", "Gy\u0151r"});
  Cases.push_back({"long ANSI", dboPlus, Str(Ansi(32760), u"a"), Str(Ansi(10), u"b"), "VARCHAR(32764)", "ab"});
  Cases.push_back({"memo", dboPlus, Str(TQrnDataType::GetStringType(ctAnsiMemo, true, 0, "", 6), u"a"),
                   Str(Ansi(10), u"b"), "LONGVARCHAR", "ab"});
  // Date arithmetic counts in days. 1 March 2020 to 1 March 2021 is 365 days, because the leap day
  // falls before the start. 28 February 2024 plus 2 passes 29 February and lands on 1 March. A
  // fractional day turns a Date into a TimeStamp, with 0.25 being 06:00. TimeStamp - Date gives
  // days as DOUBLE: one day plus 43200000 ms makes 1.5.
  Cases.push_back({"Date - Date", dboMinus, DateOp(2021, 3, 1), DateOp(2020, 3, 1), "Integer", "365"});
  Cases.push_back({"Date + integer", dboPlus, DateOp(2024, 2, 28), Int(ctSmallInt, 2), "Date", "01.03.2024"});
  Cases.push_back({"Date - integer", dboMinus, DateOp(2021, 1, 1), Int(ctInteger, 1), "Date", "31.12.2020"});
  Cases.push_back({"Date + Float", dboPlus, DateOp(2021, 1, 1), Dbl(0.25), "TimeStamp", "01.01.2021 06:00:00"});
  Cases.push_back({"TimeStamp - Date", dboMinus, StampOp(2021, 1, 2, 43200000), DateOp(2021, 1, 1), "DOUBLE", "1.5"});
  Cases.push_back({"TimeStamp + integer", dboPlus, StampOp(2021, 12, 31, 1000), Int(ctInteger, 1), "TimeStamp",
                   "01.01.2022 00:00:01"});
  Cases.push_back({"TimeStamp - Float", dboMinus, StampOp(2021, 1, 1, 0), Dbl(0.5), "TimeStamp", "31.12.2020 12:00:00"});
  // 12:00 minus 06:00 is a quarter day. 23:00 plus 0.125 day (3 h) reaches 26:00, which wraps past
  // midnight to 02:00.
  Cases.push_back({"Time - Time", dboMinus, TimeOp(43200000), TimeOp(21600000), "DOUBLE", "0.25"});
  Cases.push_back({"Time + Float wraps", dboPlus, TimeOp(82800000), Dbl(0.125), "Time", "02:00:00"});
  // A null operand leaves the result type as it would be for values, but makes the computed value
  // null.
  Cases.push_back({"null operand", dboPlus, Null(ctInteger), Int(ctInteger, 1), "BigInt", "null"});
  Cases.push_back({"null date", dboMinus, DateOp(2021, 1, 1), Null(ctDate), "Integer", "null"});

  for (Case& C : Cases) {
    // The result type is found first, because Calculate takes it as its last argument and writes
    // the result in that type.
    const TQrnDataType* RT = TQrnDataType::GetResultDataType(C.Op, C.Left.T, C.Right.T);
    ASSERT_NE(RT, nullptr) << C.Name;
    EXPECT_EQ(RT->SqlName(), C.ResultType) << C.Name;
    TQrnDataValue R;
    TQrnDataType::Calculate(C.Op, C.Left.V, C.Right.V, R, C.Left.T, C.Right.T, RT);
    // Result is a char pointer, so it is wrapped in std::string to compare text with the "null"
    // marker.
    if (std::string(C.Result) == "null")
      EXPECT_TRUE(RT->IsNull(R)) << C.Name;
    else
      EXPECT_EQ(Utf16ToUtf8(RT->ConvertToString(R)), C.Result) << C.Name;
  }
}

// GetResultDataType answers nullptr for number plus text, and for text minus text. It also does so
// for div with a Float, an integer plus a Date written with the Date on the right, Date plus Date,
// Date times an integer, and arithmetic on Guids.
TEST(DataTypeOperators, CombinationsWithoutAResult) {
  struct Pair {
    TQrnDataBinaryOperator Op;
    const TQrnDataType* Left;
    const TQrnDataType* Right;
  };
  for (const Pair& P : std::vector<Pair>{
           {dboPlus, Type(ctInteger), Ansi(10)},
           {dboMinus, Ansi(10), Ansi(10)},
           {dboDiv, Type(ctFloat), Type(ctInteger)},
           {dboPlus, Type(ctInteger), Type(ctDate)},  // the date must stand on the left
           {dboPlus, Type(ctDate), Type(ctDate)},
           {dboMultiply, Type(ctDate), Type(ctInteger)},
           {dboPlus, Type(ctGuid), Type(ctGuid)},
       })
    EXPECT_EQ(TQrnDataType::GetResultDataType(P.Op, P.Left, P.Right), nullptr)
        << P.Left->SqlName() << " " << int(P.Op) << " " << P.Right->SqlName();

  // Calculate checks the operand types itself. Given Integer plus ANSI text and a result type
  // anyway, it throws EQrnTypeError.
  Operand L = Int(ctInteger, 1), R = Str(Ansi(10), u"x");
  TQrnDataValue Out;
  try {
    TQrnDataType::Calculate(dboPlus, L.V, R.V, Out, L.T, R.T, Type(ctBigInt));
    FAIL();
  } catch (const EQrnTypeError& E) {
    EXPECT_STREQ(E.what(), "Cannot perform this operation on these data types.");
  }
}

TEST(DataTypeOperators, DivisionByZeroAndRange) {
  struct Failure {
    const char* Name;
    TQrnDataBinaryOperator Op;
    Operand Left;
    Operand Right;
    int Code;
  };
  std::vector<Failure> Cases;
  Cases.push_back({"Float / 0", dboDivide, Dbl(1), Dbl(0), 178});
  Cases.push_back({"Integer / 0", dboDivide, Int(ctInteger, 1), Int(ctInteger, 0), 178});
  Cases.push_back({"Integer div 0", dboDiv, Int(ctInteger, 1), Int(ctInteger, 0), 178});
  Cases.push_back({"BigInt mod 0", dboMod, Int(ctBigInt, 1), Int(ctBigInt, 0), 178});
  Cases.push_back({"Date past 9999", dboPlus, DateOp(9999, 12, 31), Int(ctInteger, 1), 81});
  Cases.push_back({"Date + huge BigInt", dboPlus, DateOp(2021, 1, 1), Int(ctBigInt, INT64_MAX), 81});
  Cases.push_back({"TimeStamp + huge Float", dboPlus, StampOp(2021, 1, 1, 0), Dbl(1e300), 81});
  Cases.push_back({"SmallInt div -1", dboDiv, Int(ctSmallInt, -32768), Int(ctSmallInt, -1), 81});
  for (Failure& C : Cases) {
    const TQrnDataType* RT = TQrnDataType::GetResultDataType(C.Op, C.Left.T, C.Right.T);
    TQrnDataValue R;
    try {
      TQrnDataType::Calculate(C.Op, C.Left.V, C.Right.V, R, C.Left.T, C.Right.T, RT);
      ADD_FAILURE() << C.Name;
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, C.Code) << C.Name;
    }
  }
  Operand Min = Int(ctBigInt, INT64_MIN), MinusOne = Int(ctBigInt, -1);
  TQrnDataValue R;
  TQrnDataType::Calculate(dboDiv, Min.V, MinusOne.V, R, Min.T, MinusOne.T, Type(ctBigInt));
  EXPECT_EQ(Type(ctBigInt)->GetInteger(R), INT64_MIN);  // wraps instead of trapping
}

// The result type comes from the argument type. Minus on Byte 200 gives -200, so the result is not
// a Byte. Not works bit by bit on integers (Byte 0 gives 255, Integer 0 gives -1) and logically on
// Boolean. Inc on Link adds one.
TEST(DataTypeOperators, UnaryOperators) {
  struct Case {
    TQrnDataUnaryOperator Op;
    Operand Arg;
    const char* Result;
  };
  std::vector<Case> Cases;
  Cases.push_back({duoMinus, Int(ctByte, 200), "-200"});
  Cases.push_back({duoMinus, Dbl(1.5), "-1.5"});
  Cases.push_back({duoNot, Int(ctByte, 0), "255"});
  Cases.push_back({duoNot, Int(ctBoolean, 1), "False"});
  Cases.push_back({duoNot, Int(ctInteger, 0), "-1"});
  Cases.push_back({duoInc, Int(ctLink, 41), "42"});
  // Case mapping follows the collation. Under the default collation, á and í change while ő keeps
  // its case, and the ANSI ÿ becomes Ÿ. With the Hungarian collation, Lower turns Ő into ő.
  Cases.push_back({duoStringUpper, Str(Wide(10), u"\u00e1rv\u00edz \u0151"), "\u00c1RV\u00cdZ \u0151"});
  Cases.push_back({duoStringUpper, Str(Ansi(10), u"\u00e1rv\u00edz\u00ff"), "\u00c1RV\u00cdZ\u0178"});
  Cases.push_back({duoStringLower, Str(Wide(10, "Hungarian"), u"\u0150RS"), "\u0151rs"});
  Cases.push_back({duoMinus, Null(ctInteger), "null"});
  for (Case& C : Cases) {
    // The unary result type is asked of the argument's type; the result type then computes from
    // the argument's value and its type.
    const TQrnDataType* RT = C.Arg.T->GetResultDataType(C.Op);
    ASSERT_NE(RT, nullptr) << C.Result;
    TQrnDataValue R;
    RT->CalculateWith(C.Op, R, C.Arg.V, C.Arg.T);
    if (std::string(C.Result) == "null")
      EXPECT_TRUE(RT->IsNull(R));
    else
      EXPECT_EQ(Utf16ToUtf8(RT->ConvertToString(R)), C.Result);
  }
  // Date has no unary minus and Float has no Not, so both lookups answer nullptr.
  EXPECT_EQ(Type(ctDate)->GetResultDataType(duoMinus), nullptr);
  EXPECT_EQ(Type(ctFloat)->GetResultDataType(duoNot), nullptr);
}

// GetSuperType gives a common type for two operands. It picks the wider integer, DOUBLE for Byte
// with Float, and the wide string of the larger length. Date with TimeStamp gives TimeStamp, and
// the null type with a non-nullable Guid gives the nullable Guid. Guid with Date has none.
TEST(DataTypeOperators, SuperTypes) {
  EXPECT_EQ(TQrnDataType::GetSuperType(Type(ctSmallInt), Type(ctInteger))->SqlName(), "Integer");
  EXPECT_EQ(TQrnDataType::GetSuperType(Type(ctByte), Type(ctFloat))->SqlName(), "DOUBLE");
  EXPECT_EQ(TQrnDataType::GetSuperType(Ansi(10), Wide(30))->SqlName(), "VARWCHAR(30)");
  EXPECT_EQ(TQrnDataType::GetSuperType(Type(ctDate), Type(ctTimeStamp))->SqlName(), "TimeStamp");
  EXPECT_EQ(TQrnDataType::GetSuperType(TQrnDataType::GetNullType(6), Type(ctGuid, false)), Type(ctGuid, true));
  EXPECT_EQ(TQrnDataType::GetSuperType(Type(ctGuid), Type(ctDate)), nullptr);
}

}  // namespace
}  // namespace qrn
