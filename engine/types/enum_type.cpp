/*
 * Implements an enumeration type whose value is one byte holding an item's number, with the items
 * kept as name and value pairs. SetInteger checks the byte range set by the level before writing,
 * and GetInteger reads the byte back as signed or unsigned by the same rule. Comparison,
 * conversion and text handling all go through these two methods. Names convert to values through
 * the default collation, and QrnSplitEnumNames breaks a written name list into its names.
 */
#include "engine/types/enum_type.h"

#include <algorithm>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type_text.h"
#include "engine/types/text.h"

namespace qrn {

TQrnEnumType::TQrnEnumType(std::int16_t Level, bool Nullable, bool Flags, std::vector<TQrnEnumItem> Items,
                           std::u16string Name)
    : TQrnDataType(Level, ctEnum, Nullable), FFlags(Flags), FItems(std::move(Items)), FName(std::move(Name)) {}

std::int64_t TQrnEnumType::MaxValue() const {
  std::int64_t M = 0;
  // Starting from 0 means an empty list, or a non-Flags list whose values are all negative, gives
  // 0; with Flags, the values 1, 2 and 4 give 7.
  for (const auto& I : FItems) M = FFlags ? (M | I.Value) : std::max(M, I.Value);
  return M;
}

std::int64_t TQrnEnumType::MinValue() const {
  if (FItems.empty()) return 0;
  std::int64_t M = FItems.front().Value;
  for (const auto& I : FItems) M = std::min(M, I.Value);
  return M;
}

// The default is the smallest item value, or 0 when there are no items, and 0 reads back as null.
void TQrnEnumType::GetDefault(TQrnDataValue& This) const { SetInteger(This, MinValue()); }
void TQrnEnumType::GetMaximum(TQrnDataValue& This) const { SetInteger(This, MaxValue()); }
void TQrnEnumType::GetMinimum(TQrnDataValue& This) const {
  // Nullable types above level 3 take null as their minimum; all others use the smallest item
  // value.
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    SetInteger(This, MinValue());
}

// Because byte 0 doubles as null, an item whose value is 0 cannot be told apart from null.
bool TQrnEnumType::IsNull(const TQrnDataValue& This) const { return This.IsEmpty() || ValuePtr(This)[0] == 0; }

void TQrnEnumType::SetNull(TQrnDataValue& This) const {
  // Error 47 names the type by its own name when it has one, else by its SQL name.
  if (!FNullable) throw EQrnEngine(47, {FName.empty() ? SqlName() : Utf16ToUtf8(FName)});
  BeginWrite(This)[0] = 0;
}

std::int64_t TQrnEnumType::LowestOrdinal() const { return FLevel == 6 ? 0 : -128; }
std::int64_t TQrnEnumType::HighestOrdinal() const { return FLevel == 6 ? 255 : 127; }

void TQrnEnumType::SetInteger(TQrnDataValue& This, std::int64_t Value) const {
  // For example, 200 fits at level 6, but at level 3 it raises error 81 with the range -128 to
  // 127.
  if (Value < LowestOrdinal() || Value > HighestOrdinal())
    throw EQrnEngine(81, {std::to_string(Value), SqlName(), std::to_string(LowestOrdinal()),
                          std::to_string(HighestOrdinal())});
  BeginWrite(This)[0] = static_cast<std::uint8_t>(Value);
}

std::int64_t TQrnEnumType::GetInteger(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return 0;
  const std::uint8_t Byte = ValuePtr(This)[0];
  // The same byte 0xC8 reads as 200 at level 6 and as -56 below it, matching the range that
  // SetInteger allowed.
  return FLevel == 6 ? std::int64_t{Byte} : std::int64_t{static_cast<std::int8_t>(Byte)};
}

bool TQrnEnumType::CanCompareTo(const TQrnDataType* OtherType) const {
  return OtherType->IsInteger() || OtherType->ColumnType() == ctEnum;
}

int TQrnEnumType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                            TStrCmpOptions) const {
  // Either side null gives QRN_CMP_NULL; otherwise both sides are compared as integers, so an
  // enumeration compares with an integer column by value.
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  return QrnCompareOrdered(GetInteger(This), OtherType->GetInteger(Other));
}

bool TQrnEnumType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  // Beyond what the base allows, another enumeration or an integer converts in only when asked
  // explicitly.
  if (TQrnDataType::CanConvertFrom(OtherType, Explicitly)) return true;
  if (OtherType->ColumnType() == ctEnum) return Explicitly;
  return Explicitly && OtherType->IsInteger();
}

void TQrnEnumType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  // A null source, or this same type, falls through to the base conversion; other enumerations and
  // integers go through SetInteger, so their value must fit this type's byte range.
  if ((FromType->IsInteger() || FromType->ColumnType() == ctEnum) && FromType != this && !FromType->IsNull(From)) {
    SetInteger(This, FromType->GetInteger(From));
    return;
  }
  TQrnDataType::ConvertFrom(This, From, FromType);
}

std::u16string TQrnEnumType::ConvertToString(const TQrnDataValue& This) const {
  std::int64_t V = GetInteger(This);
  // The first item with a matching value wins; with Flags, a combined value such as 3 from items 1
  // and 2 has no item of its own and is written as "3".
  for (const auto& I : FItems)
    if (I.Value == V) return I.Name;
  return QrnAsciiToUtf16(std::to_string(V));
}

void TQrnEnumType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const {
  // Integer text is tried first, so an item whose name parses as an integer can only be reached by
  // its value.
  if (auto V = QrnParseIntegerText(Text)) return SetInteger(This, *V);
  const TQrnCollation& C = QrnDefaultCollation();
  for (const auto& I : FItems)
    if (C.CompareWide(I.Name, Text, scoAccentSensitive | scoLigatureSensitive) == 0) return SetInteger(This, I.Value);
  throw EQrnEngine(50, {Utf16ToUtf8(Text)});
}

std::vector<std::u16string> QrnSplitEnumNames(std::u16string_view Names, char16_t Separator, char16_t Quote) {
  std::vector<std::u16string> Out;
  std::size_t I = 0;
  while (I <= Names.size()) {
    std::u16string Name;
    while (I < Names.size() && Names[I] == u' ') ++I;
    if (Quote != 0 && I < Names.size() && Names[I] == Quote) {
      ++I;
      while (I < Names.size()) {
        if (Names[I] == Quote) {
          // Inside quotes a doubled quote stands for one quote, so 'it''s' yields it's; a single
          // quote closes the name.
          if (I + 1 < Names.size() && Names[I + 1] == Quote) {
            Name.push_back(Quote);
            I += 2;
            continue;
          }
          ++I;
          break;
        }
        Name.push_back(Names[I++]);
      }
      while (I < Names.size() && Names[I] != Separator) ++I;
    } else {
      while (I < Names.size() && Names[I] != Separator) Name.push_back(Names[I++]);
      while (!Name.empty() && Name.back() == u' ') Name.pop_back();
    }
    // Empty names are kept between separators but not at the end: "a,,b" gives "a", "", "b", while
    // "a," gives only "a" and empty text gives no names.
    if (!Name.empty() || I < Names.size()) Out.push_back(Name);
    ++I;  // skip the separator (or step past the end)
  }
  return Out;
}

}  // namespace qrn
