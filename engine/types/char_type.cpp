/*
 * Handles the single-character type. Every setter writes one byte through the base BeginWrite,
 * which also sets the Assigned flag, and readers return that byte either as a number or as a
 * one-character ANSI string. Wide text passes through the system ANSI code page into
 * SetAnsiString, so the one-byte limit is checked on the converted bytes.
 */
#include "engine/types/char_type.h"

#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

void TQrnCharType::GetDefault(TQrnDataValue& This) const {
  if (FNullable)
    SetNull(This);
  else
    BeginWrite(This)[0] = 0;
}

// 254 is the largest code the type accepts, matching the range that SetInteger allows.
void TQrnCharType::GetMaximum(TQrnDataValue& This) const { BeginWrite(This)[0] = 254; }

void TQrnCharType::GetMinimum(TQrnDataValue& This) const {
  // Nullable types above level 3 use null as the minimum; all others use #0.
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    BeginWrite(This)[0] = 0;
}

void TQrnCharType::SetInteger(TQrnDataValue& This, std::int64_t Value) const {
  // A value out of range, such as 255 or -1, raises error 81 with the value, the type name and the
  // bounds 0 and 254.
  if (Value < 0 || Value > 254)
    throw EQrnEngine(81, {std::to_string(Value), SqlName(), std::string("0"), std::string("254")});
  BeginWrite(This)[0] = static_cast<std::uint8_t>(Value);
}

std::int64_t TQrnCharType::GetInteger(const TQrnDataValue& This) const {
  // A null value reads as 0 because SetNull zeroes the value byte.
  return This.IsEmpty() ? 0 : ValuePtr(This)[0];
}

void TQrnCharType::SetAnsiString(TQrnDataValue& This, std::string_view Value) const {
  // The limit counts bytes, so a character that takes two bytes in a multi-byte code page is
  // refused as well.
  if (Value.size() > 1) throw EQrnTypeError("String too long");
  if (Value.empty()) return SetNullOrDefault(This);
  BeginWrite(This)[0] = static_cast<std::uint8_t>(Value[0]);
}

std::string TQrnCharType::GetAnsiString(const TQrnDataValue& This) const { return std::string(GetPAnsiChar(This)); }

std::string_view TQrnCharType::GetPAnsiChar(const TQrnDataValue& This) const {
  if (IsNull(This)) return {};
  // A stored #0 gives a one-character view that holds NUL, not an empty view.
  return std::string_view(reinterpret_cast<const char*>(ValuePtr(This)), 1);
}

void TQrnCharType::SetWideString(TQrnDataValue& This, std::u16string_view Value) const {
  SetAnsiString(This, Utf16ToAnsi(Value, GetSystemAnsiCodePage()));
}

std::u16string TQrnCharType::GetWideString(const TQrnDataValue& This) const {
  return AnsiToUtf16(GetPAnsiChar(This), GetSystemAnsiCodePage());
}

int TQrnCharType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                            TStrCmpOptions) const {
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  // Compares character codes rather than collated text and ignores the options; the other type
  // must support GetInteger.
  return QrnCompareOrdered(GetInteger(This), OtherType->GetInteger(Other));
}

bool TQrnCharType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  std::int16_t C = OtherType->ColumnType();
  return TQrnDataType::CanConvertFrom(OtherType, Explicitly) || C == ctChar || C == ctAnsiString ||
         C == ctAnsiMemo;
}

void TQrnCharType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  std::int16_t C = FromType->ColumnType();
  // Strings from another ANSI type go through their bytes, so a string longer than one character
  // raises "String too long".
  if (FromType != this && !FromType->IsNull(From) && (C == ctChar || C == ctAnsiString || C == ctAnsiMemo))
    return SetAnsiString(This, FromType->GetPAnsiChar(From));
  TQrnDataType::ConvertFrom(This, From, FromType);
}

std::u16string TQrnCharType::ConvertToString(const TQrnDataValue& This) const { return GetWideString(This); }

void TQrnCharType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const { SetWideString(This, Text); }

}  // namespace qrn
