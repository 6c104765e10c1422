// Result types and computation of the binary and unary operators, and the super type of a union.
//
// Integer arithmetic is done in 64 bits with wrap-around; the result type's range is then checked
// by its store (error 81). Dates move by whole days, time stamps and times by days given as
// numbers (a Float's fraction is a part of a day). A null operand gives a null result.
#include <cmath>
#include <limits>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type_text.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/date_time_type.h"
#include "engine/types/integer_type.h"
#include "engine/types/string_type.h"

namespace qrn {

namespace {

// Operand types are first moved to level 6 and made nullable, so a computed result can hold null
// even when the column type could not.
const TQrnDataType* Computed(const TQrnDataType* T) { return T->GetLevelType(6)->GetNullableType(true); }
const TQrnDataType* IntegerResult(std::int16_t Code) { return TQrnDataType::GetDataType(Code, true, 6); }
const TQrnDataType* FloatResult() { return TQrnDataType::GetFloatType(ctFloat, true, 0, 6); }

// The integer code that stands for a type of a width class.
std::int16_t WiderCode(const TQrnDataType* A, const TQrnDataType* B) {
  // Both casts assume integer types; every caller checks IsInteger on both sides first.
  auto WA = static_cast<const TQrnIntegerType*>(A)->Width();
  auto WB = static_cast<const TQrnIntegerType*>(B)->Width();
  // Different widths give the wider side's code; equal widths with different codes (AutoInc, Link,
  // Integer) fall through to Integer.
  if (WA != WB) return WA > WB ? A->ColumnType() : B->ColumnType();
  // AutoInc, Link and Integer mixed: Integer.
  return A->ColumnType() == B->ColumnType() ? A->ColumnType() : static_cast<std::int16_t>(ctInteger);
}

bool IsDateLike(std::int16_t C) { return C == ctDate || C == ctTimeStamp; }

[[noreturn]] void RaiseOperation() { throw EQrnTypeError("Cannot perform this operation on these data types."); }

// Plus, minus, multiply and negation go through unsigned 64-bit values so overflow wraps instead
// of being undefined: Max + 1 gives Min.
std::uint64_t U(std::int64_t V) { return static_cast<std::uint64_t>(V); }
std::int64_t S(std::uint64_t V) { return static_cast<std::int64_t>(V); }

std::int64_t IntegerOp(TQrnDataBinaryOperator Op, std::int64_t A, std::int64_t B) {
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  switch (Op) {
    case dboPlus: return S(U(A) + U(B));
    case dboMinus: return S(U(A) - U(B));
    case dboMultiply: return S(U(A) * U(B));
    // Dividing Min by -1 would overflow, so it returns Min, as wrap-around would; e.g.
    // -9223372036854775808 div -1 gives -9223372036854775808.
    case dboDiv:
      if (B == 0) throw EQrnEngine(178);
      return A == Min && B == -1 ? Min : A / B;
    case dboMod:
      if (B == 0) throw EQrnEngine(178);
      // Any value mod -1 is 0, and Min % -1 would overflow, so -1 is answered directly.
      return B == -1 ? 0 : A % B;
    case dboAnd: return A & B;
    case dboOr: return A | B;
    default: RaiseOperation();
  }
}

// Only plus, minus, multiply and real division exist for Float; a zero divisor raises 178 rather
// than giving an infinity.
double FloatOp(TQrnDataBinaryOperator Op, double A, double B) {
  switch (Op) {
    case dboPlus: return A + B;
    case dboMinus: return A - B;
    case dboMultiply: return A * B;
    case dboDivide:
      if (B == 0) throw EQrnEngine(178);
      return A / B;
    default: RaiseOperation();
  }
}

// Integer types are read through GetInteger and widened; any other numeric type (Float) through
// GetDouble.
double NumberOf(const TQrnDataValue& V, const TQrnDataType* T) {
  return T->IsInteger() ? static_cast<double>(T->GetInteger(V)) : T->GetDouble(V);
}

// Milliseconds since 1.1.0 of a date or time stamp.
std::int64_t TotalMs(const TQrnDataValue& V, const TQrnDataType* T) {
  TQrnTimeStamp S = T->GetTimeStamp(V);
  // The day number times milliseconds per day plus the time of day gives one linear scale, so
  // stamps and dates subtract directly.
  return QrnPackedToDayNumber(S.Date) * QRN_MS_PER_DAY + S.Time;
}

TQrnTimeStamp FromTotalMs(std::int64_t Total, const TQrnDataType* ResultType) {
  // Floor division, so a negative total lands on the earlier day with a non-negative time: Total =
  // -1 gives Day = -1 and Time = QRN_MS_PER_DAY - 1.
  std::int64_t Day = Total >= 0 ? Total / QRN_MS_PER_DAY : -((-Total + QRN_MS_PER_DAY - 1) / QRN_MS_PER_DAY);
  auto Date = QrnDayNumberToPacked(Day);
  // An empty result means the day lies outside the packed date range; error 81 names the day, the
  // result type and both range bounds.
  if (!Date)
    throw EQrnEngine(81, {std::to_string(Day), ResultType->SqlName(), QrnFormatDate(QRN_MIN_PACKED_DATE),
                          QrnFormatDate(QRN_MAX_PACKED_DATE)});
  return {*Date, static_cast<std::int32_t>(Total - Day * QRN_MS_PER_DAY)};
}

void StoreMoment(TQrnDataValue& Result, const TQrnDataType* ResultType, std::int64_t Total) {
  TQrnTimeStamp S = FromTotalMs(Total, ResultType);
  // A Date result keeps only the day, dropping any time of day the total held.
  if (ResultType->ColumnType() == ctDate)
    ResultType->SetDate(Result, S.Date);
  else
    ResultType->SetTimeStamp(Result, S);
}

// More days than the whole date range cannot give a valid result; refusing them early also keeps
// the millisecond arithmetic far from overflow.
constexpr double QRN_MAX_DAY_SHIFT = 4e6;

[[noreturn]] void RaiseShift(const std::string& Text, const TQrnDataType* ResultType) {
  throw EQrnEngine(81, {Text, ResultType->SqlName(), QrnFormatDate(QRN_MIN_PACKED_DATE), QrnFormatDate(QRN_MAX_PACKED_DATE)});
}

std::int64_t DaysToMs(double Days, const TQrnDataType* ResultType) {
  // The negated test also rejects NaN, which fails every comparison; 4e6 days in milliseconds
  // stays far inside 64 bits.
  if (!(std::fabs(Days) < QRN_MAX_DAY_SHIFT)) RaiseShift(QrnFormatFloat(Days), ResultType);
  // Rounded to the nearest millisecond: 1.5 days gives 1.5 × QRN_MS_PER_DAY.
  return std::llround(Days * static_cast<double>(QRN_MS_PER_DAY));
}

}  // namespace

// ---- super type ---------------------------------------------------------------------------------

const TQrnDataType* TQrnDataType::GetSuperType(const TQrnDataType* OtherType) const {
  return GetSuperType(this, OtherType);
}

const TQrnDataType* TQrnDataType::GetSuperType(const TQrnDataType* T1, const TQrnDataType* T2) {
  // Registry types are shared objects, so pointer equality means same type.
  if (T1 == T2) return T1;
  std::int16_t C1 = T1->ColumnType(), C2 = T2->ColumnType();
  // Null joined with any type gives that type made nullable.
  if (C1 == ctNull) return T2->GetNullableType(true);
  if (C2 == ctNull) return T1->GetNullableType(true);
  if (T1->IsInteger() && T2->IsInteger()) return IntegerResult(WiderCode(T1, T2));
  // An integer mixed with Float gives Float, since integers are already handled above.
  if (T1->IsNumeric() && T2->IsNumeric()) return FloatResult();
  if (T1->IsString() && T2->IsString()) {
    auto* S1 = QrnAsStringType(T1);
    auto* S2 = QrnAsStringType(T2);
    // Wide if either side is wide, the longer MaxLength, the first side's collation:
    // AnsiString(10) with WideString(20) gives WideString(20).
    bool Wide = S1->CharSize() == 2 || S2->CharSize() == 2;
    std::int32_t Length = std::max(S1->MaxLength(), S2->MaxLength());
    return GetStringType(Wide ? ctWideString : ctAnsiString, true, Length, S1->CollationName(), 6);
  }
  // Date with TimeStamp (either order) widens to TimeStamp, which holds both.
  if (IsDateLike(C1) && IsDateLike(C2)) return GetDateTimeType(ctTimeStamp, true, 4, 6);
  // Same code with other parameters (precision, scale) takes the first side's parameters.
  if (C1 == C2) return Computed(T1);
  // Otherwise the side the other converts to implicitly wins, first side checked first; nullptr
  // means no common type.
  if (CanConvert(T2, T1, false)) return T1;
  if (CanConvert(T1, T2, false)) return T2;
  return nullptr;
}

// ---- result types -----------------------------------------------------------------------------

const TQrnDataType* TQrnDataType::GetResultDataType(TQrnDataUnaryOperator Op) const {
  if (IsInteger()) {
    std::int16_t C = FColumnType;
    // AutoInc and Link results are plain Integer values.
    if (C == ctAutoInc || C == ctLink) C = ctInteger;
    // Negating Byte or Boolean needs a signed type, so the result widens to SmallInt.
    if (Op == duoMinus && (C == ctByte || C == ctBoolean)) C = ctSmallInt;
    if (Op == duoMinus || Op == duoNot || Op == duoInc) return IntegerResult(C);
    return nullptr;
  }
  if (FColumnType == ctFloat) return Op == duoMinus || Op == duoInc ? FloatResult() : nullptr;
  // Upper and lower keep the string's own code, length and collation.
  if (IsString()) return Op == duoStringUpper || Op == duoStringLower ? Computed(this) : nullptr;
  return nullptr;
}

const TQrnDataType* TQrnDataType::GetResultDataType(TQrnDataBinaryOperator Op, const TQrnDataType* DataType1,
                                                    const TQrnDataType* DataType2) {
  // Dispatch through the left type's virtual, so a subclass of the left type can take over the
  // whole decision.
  return DataType1->GetResultDataTypeWith(Op, DataType1, DataType2);
}

const TQrnDataType* TQrnDataType::GetResultDataTypeWith(TQrnDataBinaryOperator Op, const TQrnDataType* T1,
                                                        const TQrnDataType* T2) const {
  std::int16_t C1 = T1->ColumnType(), C2 = T2->ColumnType();
  if (C1 == ctNull && C2 == ctNull) return GetNullType(6);
  // A null side takes the other side's type twice: null + Integer gives what Integer + Integer
  // gives, BigInt.
  if (C1 == ctNull) return GetResultDataType(Op, T2, T2);
  if (C2 == ctNull) return GetResultDataType(Op, T1, T1);
  bool Additive = Op == dboPlus || Op == dboMinus;

  if (T1->IsInteger() && T2->IsInteger()) {
    std::int16_t W = WiderCode(T1, T2);
    bool Int32Class = W == ctAutoInc || W == ctLink || W == ctInteger;
    switch (Op) {
      case dboPlus:
      case dboMinus:
        // Sums widen one class: Boolean or Byte to SmallInt, SmallInt to Integer, Integer class
        // and BigInt to BigInt.
        if (W == ctBoolean || W == ctByte) return IntegerResult(ctSmallInt);
        return IntegerResult(W == ctSmallInt ? ctInteger : ctBigInt);
      case dboMultiply:
        return IntegerResult(W == ctBoolean || W == ctByte || W == ctSmallInt ? ctInteger : ctBigInt);
      // Real division of integers always gives Float, e.g. 7 / 2 = 3.5.
      case dboDivide: return FloatResult();
      // Div, Mod, And and Or keep the wider width, with the Integer class folded to Integer, so
      // Boolean And Boolean stays Boolean.
      default: return IntegerResult(Int32Class ? static_cast<std::int16_t>(ctInteger) : W);
    }
  }
  if (T1->IsNumeric() && T2->IsNumeric())
    return Additive || Op == dboMultiply || Op == dboDivide ? FloatResult() : nullptr;

  if (T1->IsString() && T2->IsString()) {
    if (Op != dboPlus) return nullptr;
    auto* S1 = QrnAsStringType(T1);
    auto* S2 = QrnAsStringType(T2);
    bool Wide = S1->CharSize() == 2 || S2->CharSize() == 2;
    bool Memo = S1->IsUnbounded() || S2->IsUnbounded();
    // Summed in 64 bits so two large MaxLengths cannot overflow, then capped: AnsiString(20000) +
    // AnsiString(20000) gives MaxLength 32764.
    std::int64_t Sum = std::int64_t{S1->MaxLength()} + S2->MaxLength();
    std::int32_t Limit = Wide ? QRN_MAX_WIDE_LENGTH : QRN_MAX_ANSI_LENGTH;
    std::int16_t Code = Wide ? (Memo ? ctWideMemo : ctWideString) : (Memo ? ctAnsiMemo : ctAnsiString);
    // MaxLength 0 asks for an unbounded memo type.
    return GetStringType(Code, true, Memo ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(Sum, Limit)),
                         S1->CollationName(), 6);
  }

  // Temporal operands support only plus and minus.
  if (!Additive) return nullptr;
  if (C1 == ctDate) {
    // Date minus Date counts whole days; against TimeStamp the difference has a fraction, so
    // Float.
    if (Op == dboMinus && C2 == ctDate) return IntegerResult(ctInteger);
    if (Op == dboMinus && C2 == ctTimeStamp) return FloatResult();
    if (T2->IsInteger()) return GetDateTimeType(ctDate, true, 4, 6);
    // A Float's fraction adds time of day, so Date plus Float becomes a TimeStamp.
    if (C2 == ctFloat) return GetDateTimeType(ctTimeStamp, true, 4, 6);
    return nullptr;
  }
  if (C1 == ctTimeStamp) {
    if (Op == dboMinus && IsDateLike(C2)) return FloatResult();
    if (T2->IsNumeric()) return GetDateTimeType(ctTimeStamp, true, 4, 6);
    return nullptr;
  }
  if (C1 == ctTime) {
    if (Op == dboMinus && C2 == ctTime) return FloatResult();
    // Time plus or minus a number stays a Time, wrapping within the day.
    if (T2->IsNumeric()) return Computed(T1);
    return nullptr;
  }
  return nullptr;
}

// ---- computation --------------------------------------------------------------------------------

void TQrnDataType::Calculate(TQrnDataBinaryOperator Op, const TQrnDataValue& DataValue1,
                             const TQrnDataValue& DataValue2, TQrnDataValue& ResultValue,
                             const TQrnDataType* DataType1, const TQrnDataType* DataType2,
                             const TQrnDataType* ResultType) {
  DataType1->CalculateWith(Op, DataValue1, DataValue2, ResultValue, DataType1, DataType2, ResultType);
}

void TQrnDataType::CalculateWith(TQrnDataBinaryOperator Op, const TQrnDataValue& V1, const TQrnDataValue& V2,
                                 TQrnDataValue& R, const TQrnDataType* T1, const TQrnDataType* T2,
                                 const TQrnDataType* RT) const {
  // A null on either side gives RT->SetNullOrDefault, checked before any value is read.
  if (T1->IsNull(V1) || T2->IsNull(V2)) return RT->SetNullOrDefault(R);
  std::int16_t C1 = T1->ColumnType(), C2 = T2->ColumnType();
  bool Additive = Op == dboPlus || Op == dboMinus;
  double Sign = Op == dboMinus ? -1.0 : 1.0;

  if (T1->IsInteger() && T2->IsInteger()) {
    std::int64_t A = T1->GetInteger(V1), B = T2->GetInteger(V2);
    if (Op == dboDivide) {
      if (B == 0) throw EQrnEngine(178);
      // A zero divisor raises 178 before the double division could give an infinity.
      return RT->SetDouble(R, static_cast<double>(A) / static_cast<double>(B));
    }
    // RT's SetInteger checks the wrapped 64-bit result against its own range.
    return RT->SetInteger(R, IntegerOp(Op, A, B));
  }
  if (T1->IsNumeric() && T2->IsNumeric()) return RT->SetDouble(R, FloatOp(Op, NumberOf(V1, T1), NumberOf(V2, T2)));

  if (T1->IsString() && T2->IsString() && Op == dboPlus) {
    auto* RS = QrnAsStringType(RT);
    // The result is ANSI only when the result and both operands use one-byte characters; RS is
    // null when RT is no string type, and then the wide path is used.
    if (RS && RS->CharSize() == 1 && QrnAsStringType(T1)->CharSize() == 1 && QrnAsStringType(T2)->CharSize() == 1)
      return RT->SetAnsiString(R, T1->GetAnsiString(V1) + T2->GetAnsiString(V2));
    return RT->SetWideString(R, T1->GetWideString(V1) + T2->GetWideString(V2));
  }

  if (Additive && IsDateLike(C1)) {
    if (Op == dboMinus && C1 == ctDate && C2 == ctDate)
      return RT->SetInteger(R, QrnPackedToDayNumber(T1->GetDate(V1)) - QrnPackedToDayNumber(T2->GetDate(V2)));
    if (Op == dboMinus && IsDateLike(C2))
      return RT->SetDouble(R, static_cast<double>(TotalMs(V1, T1) - TotalMs(V2, T2)) / QRN_MS_PER_DAY);
    // Integer day shifts stay exact in integer arithmetic; the bound keeps N × QRN_MS_PER_DAY in
    // range.
    if (C1 == ctDate && T2->IsInteger()) {
      std::int64_t N = T2->GetInteger(V2);
      if (N > QRN_MAX_DAY_SHIFT || N < -QRN_MAX_DAY_SHIFT) RaiseShift(std::to_string(N), RT);
      return StoreMoment(R, RT, TotalMs(V1, T1) + (Op == dboMinus ? -N : N) * QRN_MS_PER_DAY);
    }
    // Sign turns minus into adding the negated days: Date + 0.25 gives a TimeStamp at 06:00 of
    // that day.
    if (T2->IsNumeric()) return StoreMoment(R, RT, TotalMs(V1, T1) + DaysToMs(Sign * NumberOf(V2, T2), RT));
  }
  if (Additive && C1 == ctTime) {
    // Ticks below one millisecond are dropped.
    std::int64_t Ms = T1->GetTime(V1) / QRN_TICKS_PER_MS;
    if (Op == dboMinus && C2 == ctTime)
      return RT->SetDouble(R, static_cast<double>(Ms - T2->GetTime(V2) / QRN_TICKS_PER_MS) / QRN_MS_PER_DAY);
    if (T2->IsNumeric()) {
      // Wraps within one day: 23:00 + 0.125 days gives 02:00.
      std::int64_t Moved = (Ms + DaysToMs(Sign * NumberOf(V2, T2), RT)) % QRN_MS_PER_DAY;
      // C++ % keeps the dividend's sign, so a negative rest moves up by a day: 01:00 - 0.125 days
      // gives 22:00.
      if (Moved < 0) Moved += QRN_MS_PER_DAY;
      return RT->SetTime(R, Moved * QRN_TICKS_PER_MS);
    }
  }
  RaiseOperation();
}

void TQrnDataType::CalculateWith(TQrnDataUnaryOperator Op, TQrnDataValue& This, const TQrnDataValue& Arg,
                                 const TQrnDataType* ArgType) const {
  // This is the result type; a null operand gives a null or default result.
  if (ArgType->IsNull(Arg)) return SetNullOrDefault(This);
  if (ArgType->IsInteger()) {
    std::int64_t A = ArgType->GetInteger(Arg);
    switch (Op) {
      // Negation in unsigned arithmetic wraps, so negating Min gives Min.
      case duoMinus: return SetInteger(This, S(0 - U(A)));
      case duoInc: return SetInteger(This, S(U(A) + 1));
      case duoNot:
        // Boolean Not flips the low bit: 1 gives 0, 0 gives 1.
        if (ArgType->ColumnType() == ctBoolean) return SetInteger(This, A ^ 1);
        // Byte Not complements within eight bits: 5 gives 250.
        if (ArgType->ColumnType() == ctByte) return SetInteger(This, 255 - A);
        // Other widths use the 64-bit complement: 5 gives -6.
        return SetInteger(This, ~A);
      default: break;
    }
  } else if (ArgType->ColumnType() == ctFloat) {
    if (Op == duoMinus) return SetDouble(This, -ArgType->GetDouble(Arg));
    if (Op == duoInc) return SetDouble(This, ArgType->GetDouble(Arg) + 1);
  } else if (auto* S = QrnAsStringType(ArgType); S && (Op == duoStringUpper || Op == duoStringLower)) {
    // Case mapping follows the operand's collation.
    const TQrnCollation& C = S->Collation();
    bool Upper = Op == duoStringUpper;
    if (S->CharSize() == 1) {
      // One-byte text is read in place, with no owned copy first.
      std::string_view Text = ArgType->GetPAnsiChar(Arg);
      return SetAnsiString(This, Upper ? C.UpperAnsi(Text) : C.LowerAnsi(Text));
    }
    std::u16string Text = ArgType->GetWideString(Arg);
    return SetWideString(This, Upper ? C.UpperWide(Text) : C.LowerWide(Text));
  }
  // Every operator and type pair not handled above, such as Not on Float, raises the plain error.
  RaiseOperation();
}

}  // namespace qrn
