/*
 * Implements seven integer column codes in one class, switching its behaviour on FColumnType. Byte
 * width, name, range and width rank are looked up per code. Every write goes through SetInteger,
 * which checks MinValue and MaxValue and raises error 81 through RaiseRange before BeginWrite
 * touches the image. SetDouble, ConvertFrom and ConvertFromString all reduce their input to an
 * int64 and end in SetInteger, so the same range check covers them. GetInteger reads back by byte
 * width and sign-extends only the 2-, 4- and 8-byte widths.
 */
#include "engine/types/integer_type.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type_text.h"
#include "engine/types/text.h"

namespace qrn {

TQrnIntegerType::TQrnIntegerType(std::int16_t Level, std::int16_t ColumnType, bool Nullable)
    : TQrnNumericType(Level, ColumnType, Nullable) {}

// The default branch covers AutoInc, Link and Integer, which take 4 bytes each.
std::uint32_t TQrnIntegerType::ValueBytes() const {
  switch (FColumnType) {
    case ctSmallInt: return 2;
    case ctByte:
    case ctBoolean: return 1;
    case ctBigInt: return 8;
    default: return 4;
  }
}

// AutoInc and Link mark null with a stored 0 instead of a flag byte; IsNull reads them that way.
bool TQrnIntegerType::HasNullByte() const {
  return FNullable && FColumnType != ctAutoInc && FColumnType != ctLink;
}

std::string TQrnIntegerType::SqlName() const {
  switch (FColumnType) {
    case ctSmallInt: return "SmallInt";
    case ctByte: return "Byte";
    case ctBoolean: return "Boolean";
    case ctAutoInc: return "RecordId";
    case ctLink: return "Link";
    case ctBigInt: return "BigInt";
    default: return "Integer";
  }
}

// BigInt falls to the default branch and gets the full int64 range. In MaxValue, the default
// 2147483647 covers Integer, AutoInc and Link.
std::int64_t TQrnIntegerType::MinValue() const {
  switch (FColumnType) {
    case ctSmallInt: return -32768;
    case ctByte:
    case ctBoolean:
    case ctAutoInc:
    case ctLink: return 0;
    case ctInteger: return -2147483648LL;
    default: return std::numeric_limits<std::int64_t>::min();
  }
}

std::int64_t TQrnIntegerType::MaxValue() const {
  switch (FColumnType) {
    case ctSmallInt: return 32767;
    case ctByte: return 255;
    case ctBoolean: return 1;
    case ctBigInt: return std::numeric_limits<std::int64_t>::max();
    default: return 2147483647;
  }
}

int TQrnIntegerType::Width() const {
  switch (FColumnType) {
    case ctBoolean: return 0;
    case ctByte: return 1;
    case ctSmallInt: return 2;
    case ctBigInt: return 4;
    default: return 3;
  }
}

void TQrnIntegerType::GetDefault(TQrnDataValue& This) const { SetInteger(This, 0); }
void TQrnIntegerType::GetMaximum(TQrnDataValue& This) const { SetInteger(This, MaxValue()); }
void TQrnIntegerType::GetMinimum(TQrnDataValue& This) const {
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    SetInteger(This, MinValue());
}

// For AutoInc and Link, a stored 0 is null even on a non-nullable type. The other codes defer to
// the base class's flag check.
bool TQrnIntegerType::IsNull(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return true;
  if (FColumnType == ctAutoInc || FColumnType == ctLink) return image::Load32(ValuePtr(This)) == 0;
  return TQrnDataType::IsNull(This);
}

void TQrnIntegerType::RaiseRange(const std::string& ValueText) const {
  throw EQrnEngine(81, {ValueText, SqlName(), std::to_string(MinValue()), std::to_string(MaxValue())});
}

// The range check runs before BeginWrite, so a failing value leaves This unchanged. The truncating
// casts keep the two's-complement low bytes: -1 as SmallInt stores 0xFFFF, which GetInteger's
// int16 cast reads back as -1.
void TQrnIntegerType::SetInteger(TQrnDataValue& This, std::int64_t Value) const {
  if (Value < MinValue() || Value > MaxValue()) RaiseRange(std::to_string(Value));
  std::uint8_t* P = BeginWrite(This);
  std::uint64_t U = static_cast<std::uint64_t>(Value);
  switch (ValueBytes()) {
    case 1: P[0] = static_cast<std::uint8_t>(U); break;
    case 2: image::Store16(P, static_cast<std::uint16_t>(U)); break;
    case 4: image::Store32(P, static_cast<std::uint32_t>(U)); break;
    default: image::Store64(P, U); break;
  }
}

std::int64_t TQrnIntegerType::GetInteger(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return 0;
  const std::uint8_t* P = ValuePtr(This);
  switch (ValueBytes()) {
    // One-byte codes are Byte and Boolean, both unsigned, so 0xFF reads as 255, not -1.
    case 1: return P[0];
    case 2: return static_cast<std::int16_t>(image::Load16(P));
    case 4: return static_cast<std::int32_t>(image::Load32(P));
    default: return static_cast<std::int64_t>(image::Load64(P));
  }
}

// nearbyint turns 2.5 into 2 and 3.5 into 4. The extra 2^63 bound is needed because BigInt's
// MaxValue, converted to double, becomes 9223372036854775808.0 and passes the first test, while
// casting that to int64 would overflow. NaN fails the negated comparison and raises. The error
// shows the original Value, not R.
void TQrnIntegerType::SetDouble(TQrnDataValue& This, double Value) const {
  double R = std::nearbyint(Value);  // the default rounding mode rounds ties to even
  if (!(R >= static_cast<double>(MinValue()) && R <= static_cast<double>(MaxValue())) ||
      R >= 9223372036854775808.0)
    RaiseRange(QrnFormatFloat(Value));
  SetInteger(This, static_cast<std::int64_t>(R));
}

double TQrnIntegerType::GetDouble(const TQrnDataValue& This) const { return static_cast<double>(GetInteger(This)); }

bool TQrnIntegerType::CanCompareTo(const TQrnDataType* OtherType) const { return OtherType->IsInteger(); }

int TQrnIntegerType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                               TStrCmpOptions) const {
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  // Both sides are widened to int64 before comparing, so mixed widths order correctly: Byte 200 is
  // greater than SmallInt -5. String options are ignored.
  return QrnCompareOrdered(GetInteger(This), OtherType->GetInteger(Other));
}

// Implicit conversion is allowed only when the target's range holds the whole source range.
// Boolean accepts only Boolean, and BigInt accepts any integer code. SmallInt into Byte is refused
// implicitly but allowed explicitly, where SetInteger may then raise 81, for example for -5.
bool QrnIntegerConvertsImplicitly(std::int16_t From, std::int16_t Target) {
  auto In = [From](std::initializer_list<std::int16_t> Codes) {
    for (auto C : Codes)
      if (C == From) return true;
    return false;
  };
  switch (Target) {
    case ctSmallInt: return In({ctSmallInt, ctByte, ctBoolean});
    case ctByte: return In({ctByte, ctBoolean});
    case ctBoolean: return From == ctBoolean;
    case ctAutoInc:
    case ctLink:
    case ctInteger: return In({ctSmallInt, ctByte, ctBoolean, ctAutoInc, ctLink, ctInteger});
    case ctBigInt: return QrnIsIntegerCode(From);
    default: return false;
  }
}

bool TQrnIntegerType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  if (TQrnDataType::CanConvertFrom(OtherType, Explicitly)) return true;
  if (!OtherType->IsInteger()) return false;
  return Explicitly || QrnIntegerConvertsImplicitly(OtherType->ColumnType(), FColumnType);
}

void TQrnIntegerType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  if (FromType->IsInteger() && FromType != this && !FromType->IsNull(From)) {
    std::int64_t V = FromType->GetInteger(From);
    // A Boolean target maps any nonzero value to 1, so 7 becomes True instead of raising 81. A
    // source of this same type, or a null source, takes the base path.
    if (FColumnType == ctBoolean) V = V != 0;
    SetInteger(This, V);
    return;
  }
  TQrnDataType::ConvertFrom(This, From, FromType);
}

std::u16string TQrnIntegerType::ConvertToString(const TQrnDataValue& This) const {
  std::int64_t V = GetInteger(This);
  if (FColumnType == ctBoolean) return V ? u"True" : u"False";
  return QrnAsciiToUtf16(std::to_string(V));
}

void TQrnIntegerType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const {
  // The Boolean words are matched with QrnSameTextAscii. A mismatch raises error 81 with False and
  // True as the range bounds. The other codes parse decimal text, raise 46 when it is unreadable,
  // and then go through SetInteger's range check.
  if (FColumnType == ctBoolean) {
    if (QrnSameTextAscii(Text, u"Ja") || QrnSameTextAscii(Text, u"True")) return SetInteger(This, 1);
    if (QrnSameTextAscii(Text, u"Nein") || QrnSameTextAscii(Text, u"False")) return SetInteger(This, 0);
    throw EQrnEngine(81, {"\"" + Utf16ToUtf8(Text) + "\"", SqlName(), std::string("False"),
                          std::string("True")});
  }
  auto V = QrnParseIntegerText(Text);
  if (!V) throw EQrnEngine(46, {Utf16ToUtf8(Text)});
  SetInteger(This, *V);
}

}  // namespace qrn
