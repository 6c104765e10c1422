// Fuzz target: literal texts converted to every column type, and LIKE patterns.
//
// Input: a type byte, an option byte, then UTF-16LE text (an odd last byte is dropped).
//  - Type byte below 0x80: (byte % number of codes) picks the column code of the target type;
//    option bit 0 = local formats, bit 1 = nullable, bits 2-7 the maximum length of string and
//    binary types (0 = unbounded where the type allows it). The converted value is also turned
//    back into text.
//  - Type byte 0x80 and above: LIKE. The text is value, '\n', pattern; bit 0 of the option byte
//    chooses wide (set) or ANSI strings, bit 1 the "Hungarian" collation instead of the
//    default, bit 2 the escape character '\'.
// Engine errors and the plain type errors are the expected outcome for bad texts; anything
// else is a finding.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/enum_type.h"
#include "engine/types/literal.h"
#include "engine/types/string_type.h"

using namespace qrn;

namespace {

const std::int16_t kCodes[] = {ctChar,    ctAnsiString, ctAnsiMemo, ctWideString, ctWideMemo, ctSmallInt,
                               ctByte,    ctAutoInc,    ctLink,     ctInteger,    ctBigInt,   ctFloat,
                               ctBoolean, ctDate,       ctTime,     ctTimeStamp,  ctEnum,     ctBlob,
                               ctFixedBinary, ctGuid,   ctRelation};

const TQrnDataType* TargetType(std::int16_t Code, bool Nullable, std::int32_t Length) {
  switch (Code) {
    case ctAnsiString:
    case ctWideString: return TQrnDataType::GetStringType(Code, Nullable, Length, "", 6);
    case ctEnum:
      return TQrnDataType::GetEnumType(Nullable, false, {{u"Alma", 1}, {u"K\u00f6rte", 2}, {u"Szilva", 3}}, 6);
    case ctFixedBinary: return TQrnDataType::GetBinaryType(Code, Nullable, Length, 6);
    case ctTime: return TQrnDataType::GetDateTimeType(Code, Nullable, static_cast<std::int16_t>(Length % 6), 6);
    default: return TQrnDataType::GetDataType(Code, Nullable, 6);
  }
}

void Like(std::u16string_view Text, std::uint8_t Options) {
  const std::size_t Split = Text.find(u'\n');
  const std::u16string_view Value = Text.substr(0, Split);
  const std::u16string_view Pattern = Split == std::u16string_view::npos ? u"%" : Text.substr(Split + 1);
  const std::int16_t Code = (Options & 1) ? ctWideString : ctAnsiString;
  const TQrnDataType* Type = TQrnDataType::GetStringType(Code, true, 0, (Options & 2) ? "Hungarian" : "", 6);
  TQrnDataValue V, P;
  Type->SetWideString(V, Value);
  Type->SetWideString(P, Pattern);
  (void)QrnAsStringType(Type)->Matches(V, P, Type, u'%', u'_', (Options & 4) ? u'\\' : 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 2) return 0;
  std::u16string Text((Size - 2) / 2, u'\0');
  for (std::size_t i = 0; i < Text.size(); ++i)
    Text[i] = static_cast<char16_t>(Data[2 + 2 * i] | Data[3 + 2 * i] << 8);
  const std::uint8_t Options = Data[1];
  try {
    if (Data[0] >= 0x80) {
      Like(Text, Options);
      return 0;
    }
    const std::int16_t Code = kCodes[Data[0] % (sizeof kCodes / sizeof kCodes[0])];
    const TQrnDataType* Type = TargetType(Code, (Options & 2) != 0, Options >> 2);
    if (Type == nullptr) return 0;
    TQrnDataValue Value;
    ConvertLiteral(Text, Type, Value, (Options & 1) != 0);
    (void)Type->ConvertToString(Value);
    (void)QrnLiteralStringType(Text);
  } catch (const EQrnEngine&) {
  } catch (const EQrnTypeError&) {
  }
  return 0;
}
