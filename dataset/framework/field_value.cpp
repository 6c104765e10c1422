/*
 * Converts between the kinds a TFieldValue can hold, and coerces an assigned value to the kind its
 * field type stores. Text is converted to UTF-8, trimmed of spaces and tabs, and parsed by the
 * small parsers in the anonymous namespace. Date-times are days since 30 December 1899; they are
 * turned into calendar dates and back with std::chrono by offsetting by that date's Unix day
 * number. CoerceFieldValue picks a target kind with FieldValueKind, refuses some source kinds
 * outright, then calls the matching ValueAs function and range-checks integers.
 */
#include "dataset/framework/field_value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "dataset/framework/database_error.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

constexpr double MillisecondsPerDay = 86400000.0;

// Day number of 30 December 1899 in days since 1 January 1970.
std::int64_t EpochOffset() {
  using namespace std::chrono;
  // sys_days counts from 1970-01-01, so this is negative; subtracting it yields days since
  // 1899-12-30, e.g. 1970-01-01 gives 0 - EpochOffset() = 25569.
  return sys_days(year(1899) / December / 30).time_since_epoch().count();
}

std::string Trimmed(const std::u16string& Text) {
  std::string Utf8 = Utf16ToUtf8(Text);
  // Only spaces and tabs are trimmed, so other whitespace makes parsing fail. All-blank text
  // becomes empty, which every parser rejects.
  auto Begin = Utf8.find_first_not_of(" \t");
  if (Begin == std::string::npos) return {};
  auto End = Utf8.find_last_not_of(" \t");
  return Utf8.substr(Begin, End - Begin + 1);
}

bool ParseInteger(const std::string& Text, std::int64_t& Out) {
  if (Text.empty()) return false;
  const char* First = Text.data();
  // from_chars does not accept a leading '+', so it is skipped here. The whole text must be
  // consumed, so "12a" fails, and an overflow sets Ec.
  if (*First == '+') ++First;
  auto [Ptr, Ec] = std::from_chars(First, Text.data() + Text.size(), Out);
  return Ec == std::errc() && Ptr == Text.data() + Text.size();
}

bool ParseFloat(const std::string& Text, double& Out) {
  if (Text.empty()) return false;
  const char* First = Text.data();
  if (*First == '+') ++First;
  auto [Ptr, Ec] = std::from_chars(First, Text.data() + Text.size(), Out);
  // isfinite also rejects "inf" and "nan", which from_chars accepts.
  return Ec == std::errc() && Ptr == Text.data() + Text.size() && std::isfinite(Out);
}

// Reads N digits at Pos; false when they are not all digits.
bool Digits(const std::string& Text, std::size_t& Pos, std::size_t N, int& Out) {
  // Checks the length first so a short text fails instead of reading past its end; Pos advances
  // only on success.
  if (Pos + N > Text.size()) return false;
  Out = 0;
  for (std::size_t I = 0; I < N; ++I) {
    char C = Text[Pos + I];
    if (C < '0' || C > '9') return false;
    Out = Out * 10 + (C - '0');
  }
  Pos += N;
  return true;
}

bool Expect(const std::string& Text, std::size_t& Pos, char C) {
  if (Pos >= Text.size() || Text[Pos] != C) return false;
  ++Pos;
  return true;
}

// "HH:MM:SS[.mmm]" at Pos to the end of the text, as a fraction of a day.
bool ParseTime(const std::string& Text, std::size_t Pos, double& Fraction) {
  int H = 0, M = 0, S = 0, Ms = 0;
  if (!Digits(Text, Pos, 2, H) || !Expect(Text, Pos, ':') || !Digits(Text, Pos, 2, M) ||
      !Expect(Text, Pos, ':') || !Digits(Text, Pos, 2, S))
    return false;
  // Milliseconds are optional but must be exactly three digits after a dot, so "10:00:00.5" fails.
  if (Pos < Text.size() && (!Expect(Text, Pos, '.') || !Digits(Text, Pos, 3, Ms))) return false;
  // No trailing text is allowed, and fields are range-checked after parsing, so "24:00:00" fails.
  if (Pos != Text.size() || H > 23 || M > 59 || S > 59) return false;
  // e.g. 12:00:00 gives 43200000 ms, which divided by 86400000 is 0.5.
  Fraction = ((H * 60 + M) * 60 + S) * 1000.0 + Ms;
  Fraction /= MillisecondsPerDay;
  return true;
}

bool ParseDateTime(const std::string& Text, TDateTime& Out) {
  std::size_t Pos = 0;
  double Fraction = 0;
  // A colon in the third position marks a time-only text, stored as a fraction on day 0.
  if (Text.size() >= 3 && Text[2] == ':') {
    if (!ParseTime(Text, 0, Fraction)) return false;
    Out.Days = Fraction;
    return true;
  }
  int Y = 0, M = 0, D = 0;
  if (!Digits(Text, Pos, 4, Y) || !Expect(Text, Pos, '-') || !Digits(Text, Pos, 2, M) ||
      !Expect(Text, Pos, '-') || !Digits(Text, Pos, 2, D))
    return false;
  using namespace std::chrono;
  year_month_day Date{year(Y), month(static_cast<unsigned>(M)), day(static_cast<unsigned>(D))};
  // ok() rejects impossible dates such as 2023-02-30.
  if (!Date.ok()) return false;
  // A date may be followed only by one space and a full time.
  if (Pos < Text.size() && (!Expect(Text, Pos, ' ') || !ParseTime(Text, Pos, Fraction))) return false;
  Out.Days = static_cast<double>(sys_days(Date).time_since_epoch().count() - EpochOffset()) + Fraction;
  return true;
}

std::string FormatDateTime(TDateTime Value) {
  using namespace std::chrono;
  // floor rather than truncation keeps the time part non-negative before day 0: -0.25 is day -1 at
  // 18:00.
  double Whole = std::floor(Value.Days);
  auto Ms = static_cast<std::int64_t>(std::llround((Value.Days - Whole) * MillisecondsPerDay));
  auto DayNo = static_cast<std::int64_t>(Whole);
  // Rounding can reach a whole day, e.g. 0.9999999999 rounds to 86400000 ms; this carries into the
  // next day so no time prints as 24:00:00.
  if (Ms >= 86400000) {
    Ms -= 86400000;
    ++DayNo;
  }
  char Buffer[48];
  year_month_day Date{sys_days(days(DayNo + EpochOffset()))};
  int Len = std::snprintf(Buffer, sizeof Buffer, "%04d-%02u-%02u", static_cast<int>(Date.year()),
                          static_cast<unsigned>(Date.month()), static_cast<unsigned>(Date.day()));
  // Midnight prints as the date alone, and milliseconds only when non-zero, both forms
  // ParseDateTime reads back.
  if (Ms != 0) {
    Len += std::snprintf(Buffer + Len, sizeof Buffer - Len, " %02d:%02d:%02d", static_cast<int>(Ms / 3600000),
                         static_cast<int>(Ms / 60000 % 60), static_cast<int>(Ms / 1000 % 60));
    if (Ms % 1000 != 0) std::snprintf(Buffer + Len, sizeof Buffer - Len, ".%03d", static_cast<int>(Ms % 1000));
  }
  return Buffer;
}

}  // namespace

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Millisecond) {
  using namespace std::chrono;
  year_month_day Date{year(Year), month(static_cast<unsigned>(Month)), day(static_cast<unsigned>(Day))};
  double Days = static_cast<double>(sys_days(Date).time_since_epoch().count() - EpochOffset());
  // e.g. EncodeDateTime(1900, 1, 1, 6) gives day 2 plus 0.25, i.e. 2.25.
  return TDateTime{Days + (((Hour * 60 + Minute) * 60 + Second) * 1000.0 + Millisecond) / MillisecondsPerDay};
}

int FieldValueKind(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftString:
    case TFieldType::ftWideString:
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftGuid:
      return 1;
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftLargeint:
    case TFieldType::ftAutoInc:
      return 2;
    case TFieldType::ftFloat:
      return 3;
    case TFieldType::ftBoolean:
      return 4;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
      return 5;
    case TFieldType::ftBlob:
    case TFieldType::ftUnknown:
      break;
  }
  return 0;
}

std::u16string ValueAsString(const TFieldValue& Value) {
  switch (Value.index()) {
    case 1:
      return std::get<std::u16string>(Value);
    case 2:
      return Utf8ToUtf16(std::to_string(std::get<std::int64_t>(Value)));
    case 3: {
      char Buffer[32];
      // %.15g keeps at most 15 significant digits, so 0.1 prints as "0.1" rather than its binary
      // expansion.
      std::snprintf(Buffer, sizeof Buffer, "%.15g", std::get<double>(Value));
      return Utf8ToUtf16(Buffer);
    }
    case 4:
      return std::get<bool>(Value) ? u"True" : u"False";
    case 5:
      return Utf8ToUtf16(FormatDateTime(std::get<TDateTime>(Value)));
  }
  return {};
}

std::int64_t ValueAsInteger(const TFieldValue& Value) {
  switch (Value.index()) {
    case 1: {
      std::string Text = Trimmed(std::get<std::u16string>(Value));
      std::int64_t Out = 0;
      if (!ParseInteger(Text, Out)) DatabaseErrorFmt(SInvalidInteger, Utf16ToUtf8(std::get<std::u16string>(Value)));
      return Out;
    }
    case 2:
      return std::get<std::int64_t>(Value);
    case 3: {
      // Rounds halves away from zero (2.5 gives 3); the ±9.2e18 bound keeps the cast inside int64
      // and also rejects NaN, since every NaN comparison is false.
      double D = std::round(std::get<double>(Value));
      if (!(D >= -9.2e18 && D <= 9.2e18)) DatabaseErrorFmt(SInvalidInteger, Utf16ToUtf8(ValueAsString(Value)));
      return static_cast<std::int64_t>(D);
    }
    case 4:
      return std::get<bool>(Value) ? 1 : 0;
    case 5:
      // A date-time yields its whole day number; floor makes -0.25 give -1.
      return static_cast<std::int64_t>(std::floor(std::get<TDateTime>(Value).Days));
  }
  return 0;
}

double ValueAsFloat(const TFieldValue& Value) {
  switch (Value.index()) {
    case 1: {
      double Out = 0;
      if (!ParseFloat(Trimmed(std::get<std::u16string>(Value)), Out))
        DatabaseErrorFmt(SInvalidFloat, Utf16ToUtf8(std::get<std::u16string>(Value)));
      return Out;
    }
    case 2:
      return static_cast<double>(std::get<std::int64_t>(Value));
    case 3:
      return std::get<double>(Value);
    case 4:
      return std::get<bool>(Value) ? 1 : 0;
    case 5:
      return std::get<TDateTime>(Value).Days;
  }
  return 0;
}

bool ValueAsBoolean(const TFieldValue& Value) {
  switch (Value.index()) {
    case 1: {
      std::string Text = Trimmed(std::get<std::u16string>(Value));
      // Uppercases ASCII letters only, so "true", "True" and " TRUE " all match.
      for (char& C : Text) C = static_cast<char>(C >= 'a' && C <= 'z' ? C - 32 : C);
      if (Text == "TRUE") return true;
      if (Text == "FALSE") return false;
      DatabaseErrorFmt(SInvalidBoolean, Utf16ToUtf8(std::get<std::u16string>(Value)));
    }
    case 2:
      return std::get<std::int64_t>(Value) != 0;
    case 3:
      return std::get<double>(Value) != 0;
    case 4:
      return std::get<bool>(Value);
    case 5:
      // Only day 0 at midnight is false.
      return std::get<TDateTime>(Value).Days != 0;
  }
  return false;
}

TDateTime ValueAsDateTime(const TFieldValue& Value) {
  switch (Value.index()) {
    case 1: {
      TDateTime Out;
      if (!ParseDateTime(Trimmed(std::get<std::u16string>(Value)), Out))
        DatabaseErrorFmt(SInvalidDateTime, Utf16ToUtf8(std::get<std::u16string>(Value)));
      return Out;
    }
    case 2:
      // Integers and floats are taken as day counts, e.g. 1 is 31 December 1899. A Boolean is not
      // listed and, like null, gives day 0.
      return TDateTime{static_cast<double>(std::get<std::int64_t>(Value))};
    case 3:
      return TDateTime{std::get<double>(Value)};
    case 5:
      return std::get<TDateTime>(Value);
  }
  return TDateTime{};
}

TFieldValue CoerceFieldValue(const TFieldValue& Value, TFieldType Type, const std::string& FieldName) {
  // Null passes through for every type, so clearing a field never raises here.
  if (IsNullValue(Value)) return Value;
  switch (FieldValueKind(Type)) {
    case 1:
      return ValueAsString(Value);
    case 2: {
      // Date-times are refused for integer fields even though ValueAsInteger could convert them.
      if (Value.index() == 5) DatabaseErrorFmt(SFieldTypeMismatch, FieldName);
      std::int64_t N = ValueAsInteger(Value);
      std::int64_t Low = std::numeric_limits<std::int64_t>::min(), High = std::numeric_limits<std::int64_t>::max();
      // ftLargeint keeps the full int64 range; 40000 for an ftSmallint field exceeds 32767 and
      // raises.
      if (Type == TFieldType::ftSmallint) {
        Low = std::numeric_limits<std::int16_t>::min();
        High = std::numeric_limits<std::int16_t>::max();
      } else if (Type == TFieldType::ftInteger || Type == TFieldType::ftAutoInc) {
        Low = std::numeric_limits<std::int32_t>::min();
        High = std::numeric_limits<std::int32_t>::max();
      }
      if (N < Low || N > High) DatabaseErrorFmt("Value out of range for field '%s'", FieldName);
      return N;
    }
    case 3:
      if (Value.index() == 5) DatabaseErrorFmt(SFieldTypeMismatch, FieldName);
      return ValueAsFloat(Value);
    case 4:
      // Booleans accept text and integers (non-zero is true) but not floats or date-times.
      if (Value.index() == 3 || Value.index() == 5) DatabaseErrorFmt(SFieldTypeMismatch, FieldName);
      return ValueAsBoolean(Value);
    case 5:
      // Date-time fields take text, and integers and floats as day counts, but not Booleans.
      if (Value.index() == 4) DatabaseErrorFmt(SFieldTypeMismatch, FieldName);
      return ValueAsDateTime(Value);
  }
  // Kind 0 (blob, unknown) keeps the value as given.
  return Value;
}

}  // namespace qrn
