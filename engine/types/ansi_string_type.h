// TQrnAnsiStringType: ANSI strings (code 1) and ANSI memos (code 7); one byte per character.
//
// Unicode text written with SetWideString and read with GetWideString is converted with the
// system ANSI code page; SetAsWideString (used for literals) converts with the collation's code
// page instead, composing a letter and its combining mark first and writing '?' for characters
// the code page lacks. Comparison uses the left type's collation on the bytes in use.
#pragma once

#include "engine/types/string_type.h"

namespace qrn {

class TQrnAnsiStringType : public TQrnStringType {
 public:
  using TQrnStringType::TQrnStringType;

  std::uint32_t CharSize() const override { return 1; }
  std::string SqlName() const override;
  std::string QscName() const override { return "String"; }

  void SetAnsiString(TQrnDataValue& This, std::string_view Value) const override;
  std::string GetAnsiString(const TQrnDataValue& This) const override;
  std::string_view GetPAnsiChar(const TQrnDataValue& This) const override;
  void SetWideString(TQrnDataValue& This, std::u16string_view Value) const override;
  std::u16string GetWideString(const TQrnDataValue& This) const override;
  void SetAsWideString(TQrnDataValue& This, std::u16string_view Value) const;

  bool CanCompareTo(const TQrnDataType* OtherType) const override;
  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
};

}  // namespace qrn
