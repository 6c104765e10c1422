// TQrnIntegerType: SmallInt (2), Byte (4), Boolean (5), AutoInc (9), Link (10), Integer (16) and
// BigInt (20).
//
// Image: the little-endian value (2, 1, 1, 4, 4, 4 or 8 bytes; Byte and Boolean unsigned), with an
// Assigned flag when nullable, except AutoInc and Link, which never carry one and are null when 0.
// Every store checks the type's range first and raises engine error 81 naming the value, the type
// and its range; nothing is written then.
#pragma once

#include "engine/types/numeric_type.h"

namespace qrn {

class TQrnIntegerType : public TQrnNumericType {
 public:
  TQrnIntegerType(std::int16_t Level, std::int16_t ColumnType, bool Nullable);

  std::uint32_t ValueBytes() const override;
  bool HasNullByte() const override;
  std::string SqlName() const override;
  std::string QscName() const override { return "Integer"; }
  std::int64_t MinValue() const;
  std::int64_t MaxValue() const;
  // Rank for "the wider type decides": Boolean 0, Byte 1, SmallInt 2, AutoInc/Link/Integer 3, BigInt 4.
  int Width() const;

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;
  bool IsNull(const TQrnDataValue& This) const override;

  void SetInteger(TQrnDataValue& This, std::int64_t Value) const override;
  std::int64_t GetInteger(const TQrnDataValue& This) const override;
  // Rounds to the nearest integer, ties to even.
  void SetDouble(TQrnDataValue& This, double Value) const override;
  double GetDouble(const TQrnDataValue& This) const override;

  bool CanCompareTo(const TQrnDataType* OtherType) const override;
  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
  std::u16string ConvertToString(const TQrnDataValue& This) const override;
  // Decimal text (error 46); Boolean: "Ja"/"True" and "Nein"/"False" (error 81 otherwise).
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;

 private:
  [[noreturn]] void RaiseRange(const std::string& ValueText) const;
};

// Whether a code is an integer type code that converts implicitly into Target.
bool QrnIntegerConvertsImplicitly(std::int16_t From, std::int16_t Target);

}  // namespace qrn
