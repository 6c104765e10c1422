// Field types and typed field values of the dataset framework.
//
// A value is one of: null, text (UTF-16), integer (64 bits), float, Boolean, date-time. Each
// field type stores one of these kinds (FieldValueKind); a value assigned to a field is first
// converted to that kind, so a component's field writer always receives its own kind.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace qrn {

enum class TFieldType : std::uint8_t {
  ftUnknown, ftString, ftWideString, ftSmallint, ftInteger, ftLargeint, ftAutoInc, ftBoolean,
  ftFloat, ftDate, ftTime, ftDateTime, ftMemo, ftWideMemo, ftBlob, ftGuid
};

// A date and time as days since 30 December 1899; the fraction is the time of day.
struct TDateTime {
  double Days = 0;
  friend bool operator==(const TDateTime&, const TDateTime&) = default;
};

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour = 0, int Minute = 0, int Second = 0,
                         int Millisecond = 0);

// Null is std::monostate.
using TFieldValue = std::variant<std::monostate, std::u16string, std::int64_t, double, bool, TDateTime>;

inline bool IsNullValue(const TFieldValue& Value) { return std::holds_alternative<std::monostate>(Value); }

// The variant index a field of this type stores: 1 text, 2 integer, 3 float, 4 Boolean,
// 5 date-time; 0 for types kept as they come (blob, unknown).
int FieldValueKind(TFieldType Type);

// Conversions between kinds. Null converts to the empty text, 0, 0.0, false and day 0. A text
// that does not parse raises EDatabaseError with "'<text>' is not a valid ... value". Text
// forms: integers in decimal, floats with up to 15 significant digits, Booleans "True" and
// "False" (any case on input), date-times "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.mmm]" or
// "HH:MM:SS[.mmm]".
std::u16string ValueAsString(const TFieldValue& Value);
std::int64_t ValueAsInteger(const TFieldValue& Value);
double ValueAsFloat(const TFieldValue& Value);
bool ValueAsBoolean(const TFieldValue& Value);
TDateTime ValueAsDateTime(const TFieldValue& Value);

// Value converted to the kind of Type; null stays null. Integers out of the type's range
// (16 bits for ftSmallint, 32 for ftInteger and ftAutoInc) raise EDatabaseError "Value out of
// range for field '<FieldName>'", kinds that do not convert "Type mismatch for field '<FieldName>'".
TFieldValue CoerceFieldValue(const TFieldValue& Value, TFieldType Type, const std::string& FieldName);

}  // namespace qrn
