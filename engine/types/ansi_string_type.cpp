/*
 * Implements the one-byte-per-character string type on top of TQrnStringType's value storage. All
 * writes of text, whether ANSI, Unicode or converted from another ANSI-typed value, end in
 * SetAnsiString, which writes a truncated length through BeginWriteChars. All reads go through
 * GetPAnsiChar, which gives an empty view for a null value.
 */
#include "engine/types/ansi_string_type.h"

#include <cstring>

#include "engine/types/text.h"

namespace qrn {

std::string TQrnAnsiStringType::SqlName() const {
  // Memo columns carry neither length nor collation in their SQL name, and the collation named
  // Quarn is left out: FMaxLength 20 with collation X gives VARCHAR(20) COLLATE X.
  if (FColumnType == ctAnsiMemo) return "LONGVARCHAR";
  std::string Name = "VARCHAR(" + std::to_string(FMaxLength) + ")";
  if (!FCollationName.empty() && FCollationName != "Quarn") Name += " COLLATE " + FCollationName;
  return Name;
}

void TQrnAnsiStringType::SetAnsiString(TQrnDataValue& This, std::string_view Value) const {
  std::string Copy;
  const std::uint8_t* Src = reinterpret_cast<const std::uint8_t*>(Value.data());
  // Value may point into this value's own image, which is XSize bytes when set and DataSize()
  // otherwise, so the text is copied before BeginWriteChars writes into that image.
  if (This.DataPtr && Src >= This.DataPtr && Src < This.DataPtr + (This.XSize ? This.XSize : DataSize())) {
    Copy.assign(Value);  // the text lives inside this value's own image
    Value = Copy;
  }
  // Only the length Truncated returns is copied, and memmove tolerates any overlap left.
  std::int32_t Length = Truncated(Value.size());
  std::uint8_t* P = BeginWriteChars(This, Length);
  std::memmove(P, Value.data(), static_cast<std::size_t>(Length));
}

std::string_view TQrnAnsiStringType::GetPAnsiChar(const TQrnDataValue& This) const {
  if (IsNull(This)) return {};
  // The length comes from GetLength, not from a terminator; the view does not own the bytes.
  return std::string_view(reinterpret_cast<const char*>(Chars(This)), static_cast<std::size_t>(GetLength(This)));
}

std::string TQrnAnsiStringType::GetAnsiString(const TQrnDataValue& This) const {
  return std::string(GetPAnsiChar(This));
}

void TQrnAnsiStringType::SetWideString(TQrnDataValue& This, std::u16string_view Value) const {
  SetAnsiString(This, Utf16ToAnsi(Value, GetSystemAnsiCodePage()));
}

void TQrnAnsiStringType::SetAsWideString(TQrnDataValue& This, std::u16string_view Value) const {
  SetAnsiString(This, Utf16ToAnsi(Value, FCollation->CodePage(), true));
}

std::u16string TQrnAnsiStringType::GetWideString(const TQrnDataValue& This) const {
  return AnsiToUtf16(GetPAnsiChar(This), GetSystemAnsiCodePage());
}

bool TQrnAnsiStringType::CanCompareTo(const TQrnDataType* OtherType) const {
  std::int16_t C = OtherType->ColumnType();
  return C == ctAnsiString || C == ctAnsiMemo;
}

int TQrnAnsiStringType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                                  TStrCmpOptions Options) const {
  // A null on either side ends the comparison before the collation is asked.
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  int R = FCollation->CompareAnsi(GetPAnsiChar(This), OtherType->GetPAnsiChar(Other), Options);
  return R < 0 ? QRN_CMP_LESS : (R > 0 ? QRN_CMP_GREATER : QRN_CMP_EQUAL);
}

bool TQrnAnsiStringType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  if (TQrnStringType::CanConvertFrom(OtherType, Explicitly)) return true;
  std::int16_t C = OtherType->ColumnType();
  if (C != ctAnsiString && C != ctAnsiMemo) return false;
  // Between ANSI types, an implicit conversion needs equal locale ids; an explicit one does not.
  return Explicitly || QrnAsStringType(OtherType)->LocaleId() == LocaleId();
}

void TQrnAnsiStringType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From,
                                     const TQrnDataType* FromType) const {
  std::int16_t C = FromType->ColumnType();
  // A non-null ANSI value of another type is copied as bytes; a null value or one of this same
  // type goes to the base conversion.
  if (FromType != this && !FromType->IsNull(From) && (C == ctAnsiString || C == ctAnsiMemo))
    return SetAnsiString(This, FromType->GetPAnsiChar(From));
  TQrnStringType::ConvertFrom(This, From, FromType);
}

}  // namespace qrn
