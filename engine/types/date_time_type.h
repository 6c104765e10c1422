// TQrnDateTimeType: Date (6), Time (13) and TimeStamp (17). Encodings: date_time_codec.h.
//
// Images:
//  - Date: 4-byte packed date, never an Assigned flag; 0 is null.
//  - Time: milliseconds of the day in 4 bytes, or minutes of the day in 2 bytes when Precision is
//    2 or less; an Assigned flag when HasNullByte (by default exactly when the type is nullable).
//  - TimeStamp: 4-byte packed date, then 4-byte milliseconds of the day; no flag; null when both
//    halves are 0.
// Precision counts the parts of a time that are kept: 2 or less = hours and minutes, 3 = seconds,
// 4 (the default) or more = milliseconds. A time stored into a value loses the finer parts.
// Conversions from numbers read them as days (Float: days with a fraction; Date from an integer:
// the day number counted from year 0; Time from an Integer: milliseconds, from a SmallInt: minutes).
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnDateTimeType : public TQrnDataType {
 public:
  TQrnDateTimeType(std::int16_t Level, std::int16_t ColumnType, bool Nullable, std::int16_t Precision,
                   bool HasNullByte);

  std::int16_t Precision() const { return FPrecision; }

  std::uint32_t ValueBytes() const override;
  bool HasNullByte() const override { return FHasNullByte; }
  std::string SqlName() const override;
  std::string QscName() const override;

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;
  bool IsNull(const TQrnDataValue& This) const override;

  // Date, and the date part of a time stamp (which then keeps midnight).
  void SetDate(TQrnDataValue& This, std::int32_t Date) const override;
  std::int32_t GetDate(const TQrnDataValue& This) const override;
  // Time, and the time part of a time stamp.
  void SetTime(TQrnDataValue& This, std::int64_t Ticks) const override;
  std::int64_t GetTime(const TQrnDataValue& This) const override;
  // Time stamp; a Date takes the date part.
  void SetTimeStamp(TQrnDataValue& This, const TQrnTimeStamp& Value) const override;
  TQrnTimeStamp GetTimeStamp(const TQrnDataValue& This) const override;

  bool CanCompareTo(const TQrnDataType* OtherType) const override;
  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertTo(const TQrnDataType* OtherType, bool Explicitly) const override;
  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
  std::u16string ConvertToString(const TQrnDataValue& This) const override;
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;

  // Days since 1.1.0 with the fraction of the day (Date: whole days).
  double GetDays(const TQrnDataValue& This) const;

 private:
  void WriteRaw(TQrnDataValue& This, std::int32_t Date, std::int64_t Ms) const;
  [[noreturn]] void RaiseInvalid(const std::string& Text) const;

  std::int16_t FPrecision;
  bool FHasNullByte;
};

}  // namespace qrn
