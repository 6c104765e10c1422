// TQrnWideStringType: wide strings (code 18) and wide memos (code 19); UTF-16LE units.
//
// ANSI text written with SetAnsiString and read with GetAnsiString is converted with the system
// ANSI code page. Comparison uses the left type's collation; an ANSI right side is first turned
// into Unicode.
#pragma once

#include "engine/types/string_type.h"

namespace qrn {

class TQrnWideStringType : public TQrnStringType {
 public:
  using TQrnStringType::TQrnStringType;

  std::uint32_t CharSize() const override { return 2; }
  std::string SqlName() const override;
  std::string QscName() const override { return "String"; }

  void SetAnsiString(TQrnDataValue& This, std::string_view Value) const override;
  std::string GetAnsiString(const TQrnDataValue& This) const override;
  void SetWideString(TQrnDataValue& This, std::u16string_view Value) const override;
  std::u16string GetWideString(const TQrnDataValue& This) const override;

  bool CanCompareTo(const TQrnDataType* OtherType) const override;
  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
};

}  // namespace qrn
