// TQrnEnumType: an enumeration (code 8).
//
// Image: one byte, the item's value; 0 is null (there is never an Assigned flag). At level 6 the
// byte is unsigned (0..255), so that all of a level-6 enumeration's up to 255 values can be
// stored; at levels 1-5 (at most 15 values) it is signed (-128..127). The two readings agree on
// 0..127. Items built from a name list are numbered 1, 2, 3 ... in list order. When Flags is set
// the values are bit flags (a value may combine several) and the maximum is the OR of all values.
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnEnumType : public TQrnDataType {
 public:
  TQrnEnumType(std::int16_t Level, bool Nullable, bool Flags, std::vector<TQrnEnumItem> Items, std::u16string Name);

  const std::u16string& Name() const { return FName; }
  bool Flags() const { return FFlags; }
  const std::vector<TQrnEnumItem>& EnumItems() const { return FItems; }
  // Flags: the OR of all values; otherwise the largest value.
  std::int64_t MaxValue() const;
  std::int64_t MinValue() const;

  std::uint32_t ValueBytes() const override { return 1; }
  bool HasNullByte() const override { return false; }
  std::string SqlName() const override { return "<enumeration>"; }
  std::string QscName() const override { return "<enumeration>"; }

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;
  bool IsNull(const TQrnDataValue& This) const override;
  void SetNull(TQrnDataValue& This) const override;

  // The range of the stored byte: 0..255 at level 6, -128..127 below.
  std::int64_t LowestOrdinal() const;
  std::int64_t HighestOrdinal() const;

  // Error 81 when the value does not fit the stored byte.
  void SetInteger(TQrnDataValue& This, std::int64_t Value) const override;
  std::int64_t GetInteger(const TQrnDataValue& This) const override;

  bool CanCompareTo(const TQrnDataType* OtherType) const override;
  int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                TStrCmpOptions Options) const override;

  bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const override;
  void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const override;
  // The item's name; a value that names no item as its number.
  std::u16string ConvertToString(const TQrnDataValue& This) const override;
  // An integer or an item name (case-insensitive); error 50 otherwise.
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;

 private:
  bool FFlags;
  std::vector<TQrnEnumItem> FItems;
  std::u16string FName;
};

// Splits a list of names separated by Separator, each optionally quoted with Quote.
std::vector<std::u16string> QrnSplitEnumNames(std::u16string_view Names, char16_t Separator, char16_t Quote);

}  // namespace qrn
