/*
 * Picks a provisional type for string literals and turns a literal's text into a value of a given
 * column type, switching on the column code. Integer, float, Boolean and date/time codes are
 * parsed here and stored through the type's setters. Enum, blob, fixed binary and GUID defer to
 * the type's own ConvertFromString, while relation, null and unknown codes store null.
 */
#include "engine/types/literal.h"

#include "engine/storage/engine_error.h"
#include "engine/types/ansi_string_type.h"
#include "engine/types/data_type_text.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"

namespace qrn {

const TQrnDataType* QrnLiteralStringType(std::u16string_view Text) {
  // Any code unit of 256 or more makes the literal wide. Empty text stays ANSI with length 0.
  bool Ansi = true;
  for (char16_t C : Text)
    if (C >= 256) Ansi = false;
  return TQrnDataType::GetApproxStringType(Ansi ? ctAnsiString : ctWideString, true,
                                           static_cast<std::int32_t>(Text.size()), "", 6);
}

void ConvertLiteral(std::u16string_view Text, const TQrnDataType* Type, TQrnDataValue& Value, bool LocalFormats) {
  std::string Utf8 = Utf16ToUtf8(Text);
  switch (Type->ColumnType()) {
    case ctChar:
      // Char text is converted through the default collation's code page; ANSI string and memo
      // targets convert through the type's SetAsWideString instead.
      return Type->SetAnsiString(Value, Utf16ToAnsi(Text, QrnDefaultCollation().CodePage(), true));
    case ctAnsiString:
    case ctAnsiMemo: return static_cast<const TQrnAnsiStringType*>(Type)->SetAsWideString(Value, Text);
    case ctWideString:
    case ctWideMemo: return Type->SetWideString(Value, Text);
    case ctSmallInt:
    case ctByte:
    case ctAutoInc:
    case ctLink:
    case ctInteger:
    case ctBigInt: {
      auto V = QrnParseIntegerText(Text);
      if (!V) throw EQrnEngine(46, {Utf8});
      return Type->SetInteger(Value, *V);
    }
    case ctFloat: {
      // The fixed '.' form is tried first. Only when it fails, and LocalFormats is set, is the
      // local decimal separator tried, so "1.5" parses either way.
      auto V = QrnParseFloatText(Text);
      if (!V && LocalFormats) V = QrnParseFloatText(Text, QrnGetLocalFormats().DecimalSeparator);
      if (!V) throw EQrnEngine(46, {Utf8});
      return Type->SetDouble(Value, *V);
    }
    case ctBoolean:
      if (QrnSameTextAscii(Text, u"Ja") || QrnSameTextAscii(Text, u"True")) return Type->SetInteger(Value, 1);
      if (QrnSameTextAscii(Text, u"Nein") || QrnSameTextAscii(Text, u"False")) return Type->SetInteger(Value, 0);
      // Here an unknown Boolean word raises error 44, whereas TQrnIntegerType::ConvertFromString
      // raises 81 for the same text.
      throw EQrnEngine(44, {"\"" + Utf8 + "\"->Boolean"});
    case ctDate: {
      auto D = QrnParseDate(Text, LocalFormats);
      if (!D) throw EQrnEngine(137, {Utf8});
      return Type->SetDate(Value, *D);
    }
    case ctTime: {
      auto T = QrnParseTime(Text, LocalFormats);
      if (!T) throw EQrnEngine(140, {Utf8});
      return Type->SetTime(Value, *T);
    }
    case ctTimeStamp: {
      auto T = QrnParseTimeStamp(Text, LocalFormats);
      if (!T) throw EQrnEngine(158, {Utf8});
      // Ticks are divided by QRN_TICKS_PER_MS with integer division, so any part below one
      // millisecond is dropped.
      return Type->SetTimeStamp(Value, {T->Date, static_cast<std::int32_t>(T->Ticks / QRN_TICKS_PER_MS)});
    }
    case ctEnum:
    case ctBlob:
    case ctFixedBinary:
    case ctGuid: return Type->ConvertFromString(Value, Text);
    case ctRelation:
    case ctNull:
    default: return Type->SetNull(Value);
  }
}

}  // namespace qrn
