/*
 * Stores strings as 16-bit units in a value's image and reads them back unit by unit. ANSI input
 * and output go through UTF-16 with the system ANSI code page in force at each call. Comparison
 * hands both sides to this type's collation and reuses per-thread buffers. Conversion from another
 * string type goes through UTF-16, and everything else is left to the string base class.
 */
#include "engine/types/wide_string_type.h"

#include "engine/types/text.h"

namespace qrn {

std::string TQrnWideStringType::SqlName() const {
  if (FColumnType == ctWideMemo) return "LONGVARWCHAR";
  return "VARWCHAR(" + std::to_string(FMaxLength) + ")";
}

void TQrnWideStringType::SetWideString(TQrnDataValue& This, std::u16string_view Value) const {
  std::u16string Copy;
  const auto* Src = reinterpret_cast<const std::uint8_t*>(Value.data());
  // The source may lie inside this value's own bytes, within XSize if set, else DataSize(). It is
  // copied first, because BeginWriteChars rewrites those bytes before the units are read.
  if (This.DataPtr && Src >= This.DataPtr && Src < This.DataPtr + (This.XSize ? This.XSize : DataSize())) {
    Copy.assign(Value);  // the text lives inside this value's own image
    Value = Copy;
  }
  // Only the count given by Truncated is stored. Any units beyond it are dropped.
  std::int32_t Length = Truncated(Value.size());
  std::uint8_t* P = BeginWriteChars(This, Length);
  for (std::int32_t I = 0; I < Length; ++I) image::Store16(P + 2 * I, Value[static_cast<std::size_t>(I)]);
}

std::u16string TQrnWideStringType::GetWideString(const TQrnDataValue& This) const {
  // A null value reads as an empty string, so callers of this method cannot tell null from empty.
  if (IsNull(This)) return {};
  std::int32_t Length = GetLength(This);
  std::u16string Out(static_cast<std::size_t>(Length), u'\0');
  const std::uint8_t* P = Chars(This);
  for (std::int32_t I = 0; I < Length; ++I) Out[static_cast<std::size_t>(I)] = image::Load16(P + 2 * I);
  return Out;
}

void TQrnWideStringType::SetAnsiString(TQrnDataValue& This, std::string_view Value) const {
  // The code page is read on each call. Changing it between a write and a read changes the text
  // that comes back.
  SetWideString(This, AnsiToUtf16(Value, GetSystemAnsiCodePage()));
}

std::string TQrnWideStringType::GetAnsiString(const TQrnDataValue& This) const {
  return Utf16ToAnsi(GetWideString(This), GetSystemAnsiCodePage());
}

bool TQrnWideStringType::CanCompareTo(const TQrnDataType* OtherType) const { return OtherType->IsString(); }

int TQrnWideStringType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                                  TStrCmpOptions Options) const {
  // A null on either side returns before the collation is used.
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  // Filters compare every record: the characters go to buffers of the thread, not new strings.
  thread_local std::u16string ThisBuffer;
  // There are two buffers because both views must stay alive during one CompareWide call. Each
  // view stays valid only until the next comparison on the same thread.
  thread_local std::u16string OtherBuffer;
  const TQrnStringType* OtherString = QrnAsStringType(OtherType);
  // A non-string right side is rendered to UTF-16 in the buffer. A string side gives its
  // characters through WideChars.
  if (!OtherString) OtherBuffer = OtherType->GetWideString(Other);
  const std::u16string_view OtherChars = OtherString ? OtherString->WideChars(Other, OtherBuffer) : OtherBuffer;
  int R = FCollation->CompareWide(WideChars(This, ThisBuffer), OtherChars, Options);
  // The collation's sign is folded into the three comparison constants.
  return R < 0 ? QRN_CMP_LESS : (R > 0 ? QRN_CMP_GREATER : QRN_CMP_EQUAL);
}

bool TQrnWideStringType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  if (TQrnStringType::CanConvertFrom(OtherType, Explicitly)) return true;
  if (!OtherType->IsString()) return false;
  // After the base check fails, a string type converts explicitly always, and implicitly only when
  // both locale ids are equal.
  return Explicitly || QrnAsStringType(OtherType)->LocaleId() == LocaleId();
}

void TQrnWideStringType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From,
                                     const TQrnDataType* FromType) const {
  // Only a non-null value of another string type takes the UTF-16 route. The same type, nulls and
  // non-strings go to the base conversion.
  if (FromType != this && !FromType->IsNull(From) && FromType->IsString())
    return SetWideString(This, FromType->GetWideString(From));
  TQrnStringType::ConvertFrom(This, From, FromType);
}

}  // namespace qrn
