// TQrnBinaryType: blobs (code 11) and fixed binaries (code 22).
//
// Fixed binary, MaxSize n: a 4-byte length, then n bytes, with an Assigned flag when nullable
// (first at level 6, last at levels 1 to 5); length 0 is null (SetNull also clears the flag). A blob's record holds only a 4-byte reference into
// the blob file (DataSize 4); its value image is [flag when nullable] 4-byte length, bytes.
// Binaries compare bytewise (unsigned), a proper prefix being less; stores longer than MaxSize
// are cut. Text converts into the UTF-16LE bytes of the text; binaries have no text form.
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnBinaryType : public TQrnDataType {
 public:
  TQrnBinaryType(std::int16_t Level, std::int16_t ColumnType, bool Nullable, std::int32_t MaxSize);

  std::int32_t MaxSize() const { return FMaxSize; }
  bool IsBlob() const { return FColumnType == ctBlob; }

  std::uint32_t DataSize() const override;
  bool HasNullByte() const override { return FNullable && !IsBlob(); }
  std::string SqlName() const override { return "LONGVARBINARY"; }
  std::string QscName() const override { return "Blob"; }

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;
  std::uint32_t GetSize(const TQrnDataValue& This) const override;
  void CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const override;
  bool IsNull(const TQrnDataValue& This) const override;
  void SetNull(TQrnDataValue& This) const override;

  void SetBytes(TQrnDataValue& This, const std::vector<std::uint8_t>& Value) const override;
  std::vector<std::uint8_t> GetBytes(const TQrnDataValue& This) const override;

  bool CanCompareTo(const TQrnDataType* OtherType) const override;
  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;

 private:
  int BinFlagOffset() const;
  std::uint32_t LengthOffset() const { return BinFlagOffset() == 0 ? 1 : 0; }
  std::uint32_t Length(const TQrnDataValue& This) const;
  std::uint8_t* BeginWriteBytes(TQrnDataValue& This, std::uint32_t Length) const;

  std::int32_t FMaxSize;
};

}  // namespace qrn
