// The functions a filter can compute. Filters of the finder use none; these are the ones on
// texts, numbers and dates that a user types most. Every other function of the language parses
// but is refused when the condition is prepared (187). A null argument gives a null result.
#include <algorithm>
#include <cmath>

#include "engine/filter/condition_context.h"
#include "engine/storage/engine_error.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/string_type.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

using F = TFunctionId;

// The result type of CHAR_LENGTH, POS, YEAR, MONTH and DAY.
const TQrnDataType* IntegerType() { return TQrnDataType::GetDataType(ctInteger, true, 6); }

// Raises engine error 44 with a text such as the argument's SQL type name, "->String", then the
// function name in parentheses.
[[noreturn]] void Mismatch(const TQrnFunction& Function, std::size_t Argument, const char* Wanted) {
  throw EQrnEngine(44, {Function.ArgumentTypes[Argument]->SqlName() + "->" + Wanted + " (" +
                            Utf16ToUtf8(Function.Name) + ")"});
}

void WantString(const TQrnFunction& Function, std::size_t Argument) {
  if (!Function.ArgumentTypes[Argument]->IsString()) Mismatch(Function, Argument, "String");
}
void WantInteger(const TQrnFunction& Function, std::size_t Argument) {
  if (!Function.ArgumentTypes[Argument]->IsInteger()) Mismatch(Function, Argument, "Integer");
}
void WantDate(const TQrnFunction& Function, std::size_t Argument) {
  const std::int16_t C = Function.ArgumentTypes[Argument]->ColumnType();
  // A timestamp is accepted as well; QrnComputeFunction uses its Date member.
  if (C != ctDate && C != ctTimeStamp) Mismatch(Function, Argument, "Date");
}

// A string result of the kind and collation of argument 0, unbounded.
const TQrnDataType* StringResult(const TQrnFunction& Function) {
  // An argument with one-byte characters gives an ANSI string, and any other gives a wide string.
  // The collation of argument 0 is kept.
  const TQrnStringType* S = QrnAsStringType(Function.ArgumentTypes[0]);
  return TQrnDataType::GetStringType(S->CharSize() == 1 ? ctAnsiString : ctWideString, true, 0, S->CollationName(), 6);
}

// Removes runs of Char from the chosen ends. The Start < End guards stop on a text made only of
// Char, so "xxx" trimmed of x at both ends gives "".
std::u16string Trimmed(std::u16string Text, char16_t Char, bool Leading, bool Trailing) {
  std::size_t Start = 0, End = Text.size();
  if (Leading)
    while (Start < End && Text[Start] == Char) ++Start;
  if (Trailing)
    while (End > Start && Text[End - 1] == Char) --End;
  return Text.substr(Start, End - Start);
}

// Characters From (1-based) on, at most Count of them (Count < 0: to the end).
std::u16string Part(const std::u16string& Text, std::int64_t From, std::int64_t Count) {
  const std::int64_t Size = static_cast<std::int64_t>(Text.size());
  // From is clamped to 1..Size+1. A From of 0 or below therefore starts at the first character,
  // and a From past the end gives "".
  const std::int64_t Start = std::clamp<std::int64_t>(From, 1, Size + 1) - 1;
  std::int64_t End = Size;
  if (Count >= 0) {
    // Last is the 0-based end (exclusive) counted from the unclamped From. For "abcdef", From 2,
    // Count 3: Start 1, Last 4, giving "bcd". From -1, Count 3: Start 0, Last 1, giving "a".
    const __int128 Last = static_cast<__int128>(From) - 1 + Count;  // no overflow for any From, Count
    End = Last < Start ? Start : (Last > Size ? Size : static_cast<std::int64_t>(Last));
  }
  return Text.substr(static_cast<std::size_t>(Start), static_cast<std::size_t>(End - Start));
}

}  // namespace

// Arguments are prepared first so that their types are known. Too few arguments for Info->MinArgs
// raise 177. Each case then checks the argument types and sets the result type.
void QrnPrepareFunction(TQrnFunction& Function, TQrnConditionContext& Context) {
  Function.ArgumentTypes.clear();
  for (auto& Argument : Function.Arguments) {
    QrnPrepareExpression(*Argument, Context);
    Function.ArgumentTypes.push_back(Argument->DataType);
  }
  if (Function.Arguments.size() < Function.Info->MinArgs) throw EQrnEngine(177);
  switch (Function.Info->Id) {
    case F::Upper:
    case F::Lower:
    case F::LTrim:
    case F::RTrim:
    case F::Trim:
      WantString(Function, 0);
      // The optional second argument of the trim family must be a string too.
      if (Function.Arguments.size() > 1) WantString(Function, 1);
      Function.DataType = StringResult(Function);
      return;
    case F::Substring:
    case F::LeftStr:
    case F::RightStr:
      WantString(Function, 0);
      // The start and length of SUBSTRING, and the count of LEFT and RIGHT, must be integers.
      for (std::size_t I = 1; I < Function.Arguments.size(); ++I) WantInteger(Function, I);
      Function.DataType = StringResult(Function);
      return;
    case F::CharLength:
      WantString(Function, 0);
      Function.DataType = IntegerType();
      return;
    case F::Pos:
      WantString(Function, 0);
      WantString(Function, 1);
      Function.DataType = IntegerType();
      return;
    case F::Abs:
      if (!Function.ArgumentTypes[0]->IsNumeric()) Mismatch(Function, 0, "Number");
      // The result type is derived from the argument's column type, so ABS keeps the kind of
      // number it is given.
      Function.DataType = TQrnDataType::GetQuarnScriptDataType(Function.ArgumentTypes[0]->ColumnType());
      return;
    case F::Year:
    case F::Month:
    case F::Day:
      WantDate(Function, 0);
      Function.DataType = IntegerType();
      return;
    default: throw EQrnEngine(187, {"the function " + Utf16ToUtf8(Function.Name) + " in a condition"});
  }
}

void QrnComputeFunction(TQrnFunction& Function, TQrnDataValue& Result, TQrnConditionContext& Context) {
  // Arguments are computed first; any null argument gives a null result.
  const TQrnDataValue* Args[3] = {};
  // At most three arguments are computed, and the first null one ends the call with a null result.
  for (std::size_t I = 0; I < Function.Arguments.size() && I < 3; ++I) {
    Args[I] = &QrnComputeExpression(*Function.Arguments[I], Context);
    if (Function.ArgumentTypes[I]->IsNull(*Args[I])) {
      Result.Release();
      Function.DataType->SetNull(Result);
      return;
    }
  }
  const TQrnDataType* Out = Function.DataType;
  const TQrnDataType* A0 = Function.ArgumentTypes[0];
  auto Text = [&](std::size_t I) { return Function.ArgumentTypes[I]->GetWideString(*Args[I]); };
  auto Int = [&](std::size_t I) { return Function.ArgumentTypes[I]->GetInteger(*Args[I]); };
  switch (Function.Info->Id) {
    case F::Upper:
    case F::Lower:
      Out->CalculateWith(Function.Info->Id == F::Upper ? duoStringUpper : duoStringLower, Result, *Args[0], A0);
      return;
    case F::Trim: {
      // TRIM uses the first character of TrimChar, or a space when TrimChar is empty. A Trailing
      // mode trims only the end, a Leading mode only the start, and any other mode both ends.
      const char16_t C = Function.TrimChar.empty() ? u' ' : Function.TrimChar[0];
      return Out->SetWideString(Result, Trimmed(Text(0), C, Function.TrimMode != TTrimMode::Trailing,
                                                Function.TrimMode != TTrimMode::Leading));
    }
    case F::LTrim: {
      // Only the first character of LTRIM's optional second argument is used; an empty one falls
      // back to a space.
      const std::u16string C = Function.Arguments.size() > 1 ? Text(1) : u" ";
      return Out->SetWideString(Result, Trimmed(Text(0), C.empty() ? u' ' : C[0], true, false));
    }
    case F::RTrim: return Out->SetWideString(Result, Trimmed(Text(0), u' ', false, true));
    case F::Substring:
      // A negative length counts as zero and a missing one means up to the end, so
      // SUBSTRING('abcdef', 3) gives "cdef".
      return Out->SetWideString(Result, Part(Text(0), Int(1), Function.Arguments.size() > 2 ? std::max<std::int64_t>(Int(2), 0) : -1));
    case F::LeftStr: return Out->SetWideString(Result, Part(Text(0), 1, std::max<std::int64_t>(Int(1), 0)));
    case F::RightStr: {
      const std::u16string S = Text(0);
      // N is clamped to 0..length, so RIGHT('abc', 5) gives "abc" and a negative count gives "".
      const std::int64_t N = std::clamp<std::int64_t>(Int(1), 0, static_cast<std::int64_t>(S.size()));
      return Out->SetWideString(Result, S.substr(S.size() - static_cast<std::size_t>(N)));
    }
    // The length comes from the string type's GetLength on the value itself, not from the wide
    // text.
    case F::CharLength: return Out->SetInteger(Result, QrnAsStringType(A0)->GetLength(*Args[0]));
    case F::Pos: {
      // Argument 0 is searched for in argument 1, and the position is 1-based with 0 when not
      // found. POS('c', 'abc') is 3, and an empty first argument gives 1.
      const std::size_t At = Text(1).find(Text(0));
      return Out->SetInteger(Result, At == std::u16string::npos ? 0 : static_cast<std::int64_t>(At) + 1);
    }
    case F::Abs:
      if (A0->IsInteger()) {
        const std::int64_t V = Int(0);
        // Negating INT64_MIN would overflow, so it raises error 43 carrying the argument's SQL
        // text.
        if (V == INT64_MIN) throw EQrnEngine(43, {Utf16ToUtf8(QrnSqlText(*Function.Arguments[0]))});
        return Out->SetInteger(Result, V < 0 ? -V : V);
      }
      return Out->SetDouble(Result, std::fabs(A0->GetDouble(*Args[0])));
    case F::Year:
    case F::Month:
    case F::Day: {
      // A timestamp contributes its Date member, and QrnUnpackDate splits the packed date into its
      // parts.
      const std::int32_t Packed = A0->ColumnType() == ctDate ? A0->GetDate(*Args[0]) : A0->GetTimeStamp(*Args[0]).Date;
      const TQrnDateParts P = QrnUnpackDate(Packed);
      return Out->SetInteger(Result, Function.Info->Id == F::Year ? P.Year : (Function.Info->Id == F::Month ? P.Month : P.Day));
    }
    default: throw EQrnEngine(161);
  }
}

}  // namespace qrn
