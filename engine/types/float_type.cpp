/*
 * Implements the Float type, an 8-byte double stored as its raw bit pattern. All numeric access
 * goes through SetDouble and GetDouble: integers are widened to double on the way in and rounded
 * on the way out. Comparisons use the relative tolerance of QrnCompareFloats. Conversions to and
 * from other numeric types read integer sources through GetInteger and all other sources through
 * GetDouble.
 */
#include "engine/types/float_type.h"

#include <bit>
#include <cmath>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type_text.h"
#include "engine/types/text.h"

namespace qrn {

TQrnFloatType::TQrnFloatType(std::int16_t Level, bool Nullable, std::int16_t Scale)
    : TQrnNumericType(Level, ctFloat, Nullable), FScale(Scale) {}

void TQrnFloatType::GetDefault(TQrnDataValue& This) const { SetDouble(This, 0); }
void TQrnFloatType::GetMaximum(TQrnDataValue& This) const { SetDouble(This, QRN_FLOAT_MAXIMUM); }
void TQrnFloatType::GetMinimum(TQrnDataValue& This) const {
  // Nullable types above level 3 take null as their minimum instead of QRN_FLOAT_MINIMUM.
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    SetDouble(This, QRN_FLOAT_MINIMUM);
}

void TQrnFloatType::SetInteger(TQrnDataValue& This, std::int64_t Value) const {
  SetDouble(This, static_cast<double>(Value));
}

std::int64_t TQrnFloatType::GetInteger(const TQrnDataValue& This) const {
  // std::nearbyint rounds in the current rounding mode, which rounds halves to even by default, so
  // 2.5 gives 2 and 3.5 gives 4.
  double R = std::nearbyint(GetDouble(This));
  // The upper bound is exclusive because 2^63 is exactly representable as a double but not as an
  // int64; a NaN fails both tests and also raises error 81.
  if (!(R >= -9223372036854775808.0 && R < 9223372036854775808.0))
    throw EQrnEngine(81, {QrnFormatFloat(R), std::string("BigInt"), std::string("-9223372036854775808"),
                          std::string("9223372036854775807")});
  return static_cast<std::int64_t>(R);
}

void TQrnFloatType::SetDouble(TQrnDataValue& This, double Value) const {
  // The double's bits are stored unchanged as a 64-bit word.
  image::Store64(BeginWrite(This), std::bit_cast<std::uint64_t>(Value));
}

double TQrnFloatType::GetDouble(const TQrnDataValue& This) const {
  // An empty value reads as 0.
  if (This.IsEmpty()) return 0;
  return std::bit_cast<double>(image::Load64(ValuePtr(This)));
}

bool TQrnFloatType::CanCompareTo(const TQrnDataType* OtherType) const {
  return OtherType->ColumnType() == ctFloat || OtherType->IsInteger() || OtherType->ColumnType() == ctNull;
}

int QrnCompareFloats(double A, double B) {
  double Sum = std::fabs(A) + std::fabs(B);
  // Values within 1e-15 of their summed magnitudes count as equal: 1.0 against 1.0 + 1e-16 differ
  // by 1e-16, below 2e-15, so they compare equal. Two values whose magnitudes sum to at most 1e-15
  // are also equal.
  if (Sum <= 1e-15 || std::fabs(A - B) <= 1e-15 * Sum) return QRN_CMP_EQUAL;
  return A < B ? QRN_CMP_LESS : QRN_CMP_GREATER;
}

int TQrnFloatType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                             TStrCmpOptions) const {
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  // Integer operands are read through GetInteger and widened to double.
  double B = OtherType->IsInteger() ? static_cast<double>(OtherType->GetInteger(Other)) : OtherType->GetDouble(Other);
  return QrnCompareFloats(GetDouble(This), B);
}

bool TQrnFloatType::CanConvertTo(const TQrnDataType* OtherType, bool Explicitly) const {
  if (TQrnDataType::CanConvertTo(OtherType, Explicitly)) return true;
  // Float converts to Float implicitly; other numeric targets need an explicit conversion.
  if (OtherType->ColumnType() == ctFloat) return true;
  return Explicitly && OtherType->IsNumeric();
}

bool TQrnFloatType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  // Any numeric source converts in implicitly.
  return TQrnDataType::CanConvertFrom(OtherType, Explicitly) || OtherType->IsNumeric();
}

void TQrnFloatType::ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const {
  // Null values, non-numeric targets and this same type fall back to the base conversion.
  if (!IsNull(This) && ToType->IsNumeric() && ToType != this) {
    // A Boolean takes 1 for any value that does not round to 0.
    if (ToType->ColumnType() == ctBoolean) return ToType->SetInteger(To, std::nearbyint(GetDouble(This)) != 0);
    ToType->SetDouble(To, GetDouble(This));
    return;
  }
  TQrnDataType::ConvertTo(This, To, ToType);
}

void TQrnFloatType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  // Integer sources are widened from GetInteger; null sources, non-numeric sources and this same
  // type go to the base conversion.
  if (FromType->IsNumeric() && FromType != this && !FromType->IsNull(From)) {
    SetDouble(This, FromType->IsInteger() ? static_cast<double>(FromType->GetInteger(From)) : FromType->GetDouble(From));
    return;
  }
  TQrnDataType::ConvertFrom(This, From, FromType);
}

std::u16string TQrnFloatType::ConvertToString(const TQrnDataValue& This) const {
  return QrnAsciiToUtf16(QrnFormatFloat(GetDouble(This)));
}

void TQrnFloatType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const {
  auto V = QrnParseFloatText(Text);
  // Text that QrnParseFloatText rejects raises EQrnTypeError quoting the text.
  if (!V) throw EQrnTypeError("Invalid double: \"" + Utf16ToUtf8(Text) + "\"");
  SetDouble(This, *V);
}

}  // namespace qrn
