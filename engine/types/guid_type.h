// TQrnGuidType: a GUID (code 21).
//
// Image: Data1 (4 bytes), Data2, Data3 (2 bytes each, little-endian) and the 8 bytes of Data4,
// with an Assigned flag when nullable. Order: Data1, Data2, Data3, then bytes 8-9 as one
// little-endian 16-bit number, then bytes 15 down to 10, all unsigned. Text form: the registry
// format with braces, {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
#pragma once

#include <optional>

#include "engine/types/data_type.h"

namespace qrn {

class TQrnGuidType : public TQrnDataType {
 public:
  TQrnGuidType(std::int16_t Level, bool Nullable) : TQrnDataType(Level, ctGuid, Nullable) {}

  std::uint32_t ValueBytes() const override { return 16; }
  std::string SqlName() const override { return "Guid"; }
  std::string QscName() const override { return "Guid"; }

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;

  void SetGuid(TQrnDataValue& This, const TQrnGuid& Value) const override;
  TQrnGuid GetGuid(const TQrnDataValue& This) const override;

  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  // Also from a Guid of another level or nullability.
  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
  std::u16string ConvertToString(const TQrnDataValue& This) const override;
  // Error 46 when the text is not a GUID in the registry format.
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;
};

void QrnEncodeGuid(const TQrnGuid& Guid, std::uint8_t* Image16);
TQrnGuid QrnDecodeGuid(const std::uint8_t* Image16);
std::string QrnFormatGuid(const TQrnGuid& Guid);
std::optional<TQrnGuid> QrnParseGuid(std::u16string_view Text);
int QrnCompareGuids(const TQrnGuid& A, const TQrnGuid& B);

}  // namespace qrn
