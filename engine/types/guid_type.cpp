/*
 * Stores GUIDs as 16-byte images, turns them into and out of the braced registry text, and orders
 * them. QrnEncodeGuid and QrnDecodeGuid move between the struct and the image. SetGuid and GetGuid
 * send every store and load through them, using BeginWrite and ValuePtr. CompareTo checks for null
 * first, then hands off to QrnCompareGuids. ConvertFromString parses with QrnParseGuid and raises
 * error 46 when that fails, while ConvertToString formats with QrnFormatGuid.
 */
#include "engine/types/guid_type.h"

#include <cstdio>

#include "engine/storage/engine_error.h"
#include "engine/types/data_type_text.h"
#include "engine/types/text.h"

namespace qrn {

// Data4 is copied byte for byte, so image bytes 8 to 15 are Data4[0] to Data4[7]; only the first
// three fields go through the multi-byte store helpers.
void QrnEncodeGuid(const TQrnGuid& Guid, std::uint8_t* P) {
  image::Store32(P, Guid.Data1);
  image::Store16(P + 4, Guid.Data2);
  image::Store16(P + 6, Guid.Data3);
  for (int I = 0; I < 8; ++I) P[8 + I] = Guid.Data4[I];
}

TQrnGuid QrnDecodeGuid(const std::uint8_t* P) {
  TQrnGuid G;
  G.Data1 = image::Load32(P);
  G.Data2 = image::Load16(P + 4);
  G.Data3 = image::Load16(P + 6);
  for (int I = 0; I < 8; ++I) G.Data4[I] = P[8 + I];
  return G;
}

// The text is 38 characters: 32 uppercase hex digits, 4 dashes and 2 braces. The 40-byte buffer
// holds them plus the terminator. Data4[0..1] form the fourth group.
std::string QrnFormatGuid(const TQrnGuid& G) {
  char Buf[40];
  std::snprintf(Buf, sizeof Buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", G.Data1, G.Data2, G.Data3,
                G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  return Buf;
}

// Returns -1 for any character that is not a hex digit, and the caller treats any negative result
// as a parse failure; lowercase digits are accepted.
static int HexDigit(char16_t C) {
  if (C >= u'0' && C <= u'9') return C - u'0';
  if (C >= u'a' && C <= u'f') return C - u'a' + 10;
  if (C >= u'A' && C <= u'F') return C - u'A' + 10;
  return -1;
}

// Layout by index: '{' at 0, digits at 1-8, '-' at 9, digits at 10-13, '-' at 14, 15-18, '-' at
// 19, 20-23, '-' at 24, twelve digits at 25-36, and '}' at 37. That gives exactly 16 hex pairs for
// Bytes.
std::optional<TQrnGuid> QrnParseGuid(std::u16string_view T) {
  // {8-4-4-4-12}
  if (T.size() != 38 || T.front() != u'{' || T.back() != u'}') return std::nullopt;
  std::uint8_t Bytes[16];
  int N = 0;
  for (std::size_t I = 1; I < 37;) {
    if (I == 9 || I == 14 || I == 19 || I == 24) {
      if (T[I] != u'-') return std::nullopt;
      ++I;
      continue;
    }
    int Hi = HexDigit(T[I]), Lo = HexDigit(T[I + 1]);
    if (Hi < 0 || Lo < 0) return std::nullopt;
    Bytes[N++] = static_cast<std::uint8_t>(Hi * 16 + Lo);
    I += 2;
  }
  // The text shows Data1..Data3 most significant byte first.
  TQrnGuid G;
  // Assembling the first bytes most significant first makes "{01020304-..." give Data1 0x01020304,
  // which matches what %08X prints, so parse and format round-trip.
  G.Data1 = (std::uint32_t(Bytes[0]) << 24) | (std::uint32_t(Bytes[1]) << 16) | (std::uint32_t(Bytes[2]) << 8) | Bytes[3];
  G.Data2 = static_cast<std::uint16_t>((Bytes[4] << 8) | Bytes[5]);
  G.Data3 = static_cast<std::uint16_t>((Bytes[6] << 8) | Bytes[7]);
  for (int I = 0; I < 8; ++I) G.Data4[I] = Bytes[8 + I];
  return G;
}

// Example of the Data4[0..1] rule: A has [0]=1,[1]=0, which reads as 1, and B has [0]=0,[1]=1,
// which reads as 256. So A sorts before B even though its first byte is larger.
int QrnCompareGuids(const TQrnGuid& A, const TQrnGuid& B) {
  if (A.Data1 != B.Data1) return QrnCompareOrdered(A.Data1, B.Data1);
  if (A.Data2 != B.Data2) return QrnCompareOrdered(A.Data2, B.Data2);
  if (A.Data3 != B.Data3) return QrnCompareOrdered(A.Data3, B.Data3);
  // Bytes 8-9 of the image are Data4[0..1], read as one little-endian number.
  std::uint16_t A89 = static_cast<std::uint16_t>(A.Data4[0] | (A.Data4[1] << 8));
  std::uint16_t B89 = static_cast<std::uint16_t>(B.Data4[0] | (B.Data4[1] << 8));
  if (A89 != B89) return QrnCompareOrdered(A89, B89);
  for (int I = 7; I >= 2; --I)
    if (A.Data4[I] != B.Data4[I]) return QrnCompareOrdered(A.Data4[I], B.Data4[I]);
  return QRN_CMP_EQUAL;
}

void TQrnGuidType::GetDefault(TQrnDataValue& This) const { SetGuid(This, TQrnGuid{}); }

void TQrnGuidType::GetMaximum(TQrnDataValue& This) const {
  TQrnGuid G;
  G.Data1 = 0xFFFFFFFF;
  G.Data2 = G.Data3 = 0xFFFF;
  G.Data4.fill(0xFF);
  SetGuid(This, G);
}

// A nullable type above level 3 uses null as its minimum. Otherwise it uses the all-zero GUID,
// which is the smallest under QrnCompareGuids, just as all 0xFF is the largest.
void TQrnGuidType::GetMinimum(TQrnDataValue& This) const {
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    SetGuid(This, TQrnGuid{});
}

void TQrnGuidType::SetGuid(TQrnDataValue& This, const TQrnGuid& Value) const { QrnEncodeGuid(Value, BeginWrite(This)); }

// An empty value reads as the all-zero GUID instead of raising.
TQrnGuid TQrnGuidType::GetGuid(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return {};
  return QrnDecodeGuid(ValuePtr(This));
}

int TQrnGuidType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                            TStrCmpOptions) const {
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  return QrnCompareGuids(GetGuid(This), OtherType->GetGuid(Other));
}

bool TQrnGuidType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  return TQrnDataType::CanConvertFrom(OtherType, Explicitly) || OtherType->ColumnType() == ctGuid;
}

void TQrnGuidType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  // A source of this same type, or a null Guid source, falls through to the base conversion.
  if (FromType != this && FromType->ColumnType() == ctGuid && !FromType->IsNull(From))
    return SetGuid(This, FromType->GetGuid(From));
  TQrnDataType::ConvertFrom(This, From, FromType);
}

std::u16string TQrnGuidType::ConvertToString(const TQrnDataValue& This) const {
  return QrnAsciiToUtf16(QrnFormatGuid(GetGuid(This)));
}

void TQrnGuidType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const {
  auto G = QrnParseGuid(Text);
  if (!G) throw EQrnEngine(46, {Utf16ToUtf8(Text)});
  SetGuid(This, *G);
}

}  // namespace qrn
