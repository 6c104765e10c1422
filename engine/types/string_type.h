// TQrnStringType: the common base of ANSI strings (codes 1 and 7) and wide strings (18 and 19).
//
// A string type carries MaxLength (characters; QRN_UNBOUNDED_LENGTH for the memo codes 7 and 19
// and for unbounded value types), a collation (CollationName; "" or "Quarn" is the engine default)
// and CharSize (1 byte for ANSI, 2 for UTF-16LE units).
//
// Image of a bounded string, MaxLength n, length prefix p bytes (ANSI: 1 below 256, else 2;
// wide: 2), Assigned flag f (present exactly when nullable):
//   level 6:    [f] prefix chars[n]
//   levels 1-5: prefix chars[n] [f]
// The prefix counts the characters in use; the unused tail is not significant.
// An unbounded value always keeps its flag first: [f] 4-byte length, chars. In a record the memo
// codes hold only a 4-byte reference into the memo or blob file (DataSize 4, no flag).
//
// Prefix maximum: a value whose last used character is #0 compares greater than every string
// beginning with the characters before it (GetMaximumFill appends that #0; GetMaximum is the
// empty string with it). Stores truncate silently to MaxLength.
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnStringType : public TQrnDataType {
 public:
  TQrnStringType(std::int16_t Level, std::int16_t ColumnType, bool Nullable, std::int32_t MaxLength,
                 std::string CollationName);

  std::int32_t MaxLength() const { return FMaxLength; }
  bool IsUnbounded() const { return FMaxLength == QRN_UNBOUNDED_LENGTH; }
  bool IsMemo() const { return FColumnType == ctAnsiMemo || FColumnType == ctWideMemo; }
  const std::string& CollationName() const { return FCollationName; }
  const TQrnCollation& Collation() const { return *FCollation; }
  std::uint32_t LocaleId() const { return FCollation->LocaleId(); }
  TStrCmpOptions StrCmpOptions() const { return FCollation->Options(); }
  virtual std::uint32_t CharSize() const = 0;
  std::uint32_t PrefixSize() const;

  std::uint32_t DataSize() const override;
  bool HasNullByte() const override;

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override;
  void GetMaximum(TQrnDataValue& This) const override;
  void GetMinimum(TQrnDataValue& This) const override;
  std::uint32_t GetSize(const TQrnDataValue& This) const override;
  void CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const override;
  bool IsNull(const TQrnDataValue& This) const override;
  void SetNull(TQrnDataValue& This) const override;

  // Characters in use (a bounded type reads at most MaxLength, even from a damaged image).
  std::int32_t GetLength(const TQrnDataValue& This) const;
  std::int32_t GetLength(const std::uint8_t* Image) const;
  // Sets the characters in use (at most the capacity the value has); the characters stay.
  void SetLength(TQrnDataValue& This, std::int32_t Length) const;
  // Appends the prefix-maximum #0 when the value is not null and shorter than MaxLength.
  void GetMaximumFill(TQrnDataValue& This) const;

  // The characters of a value as UTF-16, held in Buffer, which the caller keeps and reuses: a
  // wide value is copied out unit by unit (its image need not be aligned), an ANSI value is
  // converted as GetWideString converts it. Empty for a null value.
  std::u16string_view WideChars(const TQrnDataValue& This, std::u16string& Buffer) const;

  // LIKE: MultiJoker matches any run of characters, SingleJoker one character, a character after
  // Escape (0: none) is ordinary; runs compare with the collation plus scoLigatureSensitive.
  // A null value or pattern never matches.
  bool Matches(const TQrnDataValue& Value, const TQrnDataValue& Pattern, const TQrnDataType* OtherType,
               char16_t MultiJoker, char16_t SingleJoker, char16_t Escape) const;

  void ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const override;
  std::u16string ConvertToString(const TQrnDataValue& This) const override;
  void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const override;

 protected:
  int StringFlagOffset() const;  // in the value image; -1 without a flag
  std::uint32_t PrefixOffset() const;
  std::uint32_t CharsOffset() const { return PrefixOffset() + PrefixSize(); }
  // Prepares This for Length characters (already truncated) and returns the character area; sets
  // the flag and the prefix. A bounded reference is written in place. KeepChars characters of
  // an owned value survive a growing buffer.
  std::uint8_t* BeginWriteChars(TQrnDataValue& This, std::int32_t Length, std::int32_t KeepChars = 0) const;
  const std::uint8_t* Chars(const TQrnDataValue& This) const { return This.Image() + CharsOffset(); }
  std::int32_t Truncated(std::size_t Length) const;

  std::int32_t FMaxLength;
  std::string FCollationName;
  const TQrnCollation* FCollation;
};

// The string type of a type object, or nullptr.
const TQrnStringType* QrnAsStringType(const TQrnDataType* Type);

}  // namespace qrn
