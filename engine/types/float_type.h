// TQrnFloatType: the float type (code 3), an IEEE 754 double.
//
// Image: 8 bytes little-endian, with an Assigned flag when nullable. Precision is always 15
// significant digits: two floats are equal when they differ by at most 1e-15 of their magnitude.
// Scale is the number of digits after the decimal point that the column shows.
// The smallest and largest values used for open index bounds are -1e16 and 1e16.
#pragma once

#include "engine/types/numeric_type.h"

namespace qrn {

constexpr double QRN_FLOAT_MINIMUM = -1e16;
constexpr double QRN_FLOAT_MAXIMUM = 1e16;

class TQrnFloatType : public TQrnNumericType {
 public:
  TQrnFloatType(std::int16_t Level, bool Nullable, std::int16_t Scale);

  std::int16_t Precision() const { return 15; }
  std::int16_t Scale() const { return FScale; }

  std::uint32_t ValueBytes() const override { return 8; }
  std::string SqlName() const override { return "DOUBLE"; }
  std::string QscName() const override { return "Real"; }

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;

  void SetInteger(TQrnDataValue& This, std::int64_t Value) const override;
  // Rounds ties to even; error 81 (BigInt range) when the value does not fit.
  std::int64_t GetInteger(const TQrnDataValue& This) const override;
  void SetDouble(TQrnDataValue& This, double Value) const override;
  double GetDouble(const TQrnDataValue& This) const override;

  bool CanCompareTo(const TQrnDataType* OtherType) const override;
  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertTo(const TQrnDataType* OtherType, bool Explicitly) const override;
  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
  std::u16string ConvertToString(const TQrnDataValue& This) const override;
  // '.' as decimal separator; EQrnTypeError "Invalid double: "%s"" otherwise.
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;

 private:
  std::int16_t FScale;
};

// The float comparison rule with 15 significant digits.
int QrnCompareFloats(double A, double B);

}  // namespace qrn
