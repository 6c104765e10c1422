// TQrnCharType: a single ANSI character (code 0).
//
// Image: one byte (0 to 254 as values; the maximum is 254), with an Assigned flag when nullable.
// Text is read and written with the system ANSI code page; storing more than one character raises
// EQrnTypeError "String too long", storing the empty text stores null (or the default).
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnCharType : public TQrnDataType {
 public:
  TQrnCharType(std::int16_t Level, bool Nullable) : TQrnDataType(Level, ctChar, Nullable) {}

  std::uint32_t ValueBytes() const override { return 1; }
  std::string SqlName() const override { return "CHAR(1)"; }
  std::string QscName() const override { return "String"; }

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  // A nullable character defaults to null, another one to #0.
  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;

  // The character code, 0 to 254 (error 81 otherwise).
  void SetInteger(TQrnDataValue& This, std::int64_t Value) const override;
  std::int64_t GetInteger(const TQrnDataValue& This) const override;
  void SetAnsiString(TQrnDataValue& This, std::string_view Value) const override;
  std::string GetAnsiString(const TQrnDataValue& This) const override;
  std::string_view GetPAnsiChar(const TQrnDataValue& This) const override;
  void SetWideString(TQrnDataValue& This, std::u16string_view Value) const override;
  std::u16string GetWideString(const TQrnDataValue& This) const override;

  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
  std::u16string ConvertToString(const TQrnDataValue& This) const override;
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;
};

}  // namespace qrn
