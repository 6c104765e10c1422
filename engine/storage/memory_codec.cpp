// TzrMemory: offsets, Real48, GUID and string forms over the engine's little-endian codec.
#include "engine/storage/memory_codec.h"

#include "engine/storage/little_endian.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qrn {

namespace {

// Byte pointer at Offset into the caller's buffer; every accessor below goes through it, so
// offsets count bytes whatever the width of the value.
const std::uint8_t* At(const void* Buffer, std::size_t Offset) { return static_cast<const std::uint8_t*>(Buffer) + Offset; }
std::uint8_t* At(void* Buffer, std::size_t Offset) { return static_cast<std::uint8_t*>(Buffer) + Offset; }

// Fraction width of Real48: the 32 bits of bytes 1..4 plus the low 7 bits of byte 5, whose top bit
// is the sign.
constexpr int kReal48FractionBits = 39;

}  // namespace

// Fixed-width readers: each loads its width in bytes from Offset, least significant byte first,
// through QrnLoadLE.
std::int8_t TzrMemory::ReadInt8(const void* B, std::size_t O) { return QrnLoadLE<std::int8_t>(At(B, O)); }
std::uint8_t TzrMemory::ReadUInt8(const void* B, std::size_t O) { return QrnLoadLE<std::uint8_t>(At(B, O)); }
std::int16_t TzrMemory::ReadInt16(const void* B, std::size_t O) { return QrnLoadLE<std::int16_t>(At(B, O)); }
std::uint16_t TzrMemory::ReadUInt16(const void* B, std::size_t O) { return QrnLoadLE<std::uint16_t>(At(B, O)); }
std::int32_t TzrMemory::ReadInt32(const void* B, std::size_t O) { return QrnLoadLE<std::int32_t>(At(B, O)); }
std::uint32_t TzrMemory::ReadUInt32(const void* B, std::size_t O) { return QrnLoadLE<std::uint32_t>(At(B, O)); }
std::int64_t TzrMemory::ReadInt64(const void* B, std::size_t O) { return QrnLoadLE<std::int64_t>(At(B, O)); }
double TzrMemory::ReadDouble(const void* B, std::size_t O) { return QrnLoadLE<double>(At(B, O)); }

// Writers store the same widths least significant byte first through QrnStoreLE, matching the
// readers above.
void TzrMemory::WriteInt8(void* B, std::size_t O, std::int8_t V) { QrnStoreLE(At(B, O), V); }
void TzrMemory::WriteUInt8(void* B, std::size_t O, std::uint8_t V) { QrnStoreLE(At(B, O), V); }
void TzrMemory::WriteInt16(void* B, std::size_t O, std::int16_t V) { QrnStoreLE(At(B, O), V); }
void TzrMemory::WriteUInt16(void* B, std::size_t O, std::uint16_t V) { QrnStoreLE(At(B, O), V); }
void TzrMemory::WriteInt32(void* B, std::size_t O, std::int32_t V) { QrnStoreLE(At(B, O), V); }
void TzrMemory::WriteUInt32(void* B, std::size_t O, std::uint32_t V) { QrnStoreLE(At(B, O), V); }
void TzrMemory::WriteInt64(void* B, std::size_t O, std::int64_t V) { QrnStoreLE(At(B, O), V); }
void TzrMemory::WriteDouble(void* B, std::size_t O, double V) { QrnStoreLE(At(B, O), V); }

// For example, 81 00 00 00 00 40 gives exponent 129 and fraction 2^38, so (1 + 0.5) * 2^0 = 1.5;
// 82 followed by five zero bytes gives 2.0.
double TzrMemory::ReadReal48(const void* Buffer, std::size_t Offset) {
  const std::uint8_t* P = At(Buffer, Offset);
  // Exponent byte 0 means zero whatever the fraction and sign bits hold.
  if (P[0] == 0) return 0.0;
  const std::uint64_t Low = QrnLoadLE<std::uint32_t>(P + 1);
  // Byte 5 supplies fraction bits 32..38; the mask drops its top bit, which is the sign and not
  // part of the magnitude.
  const std::uint64_t Fraction = (Low | (std::uint64_t{P[5]} << 32)) & ((std::uint64_t{1} << kReal48FractionBits) - 1);
  const double Magnitude =
      std::ldexp(1.0 + std::ldexp(static_cast<double>(Fraction), -kReal48FractionBits), P[0] - 129);
  return (P[5] & 0x80) != 0 ? -Magnitude : Magnitude;
}

// Splits |Value| with frexp; 1.5 gives M = 0.75 and Exp = 1, so the exponent byte is 129 and the
// fraction is (2 * 0.75 - 1) * 2^39 = 2^38, stored as 81 00 00 00 00 40.
void TzrMemory::WriteReal48(void* Buffer, std::size_t Offset, double Value) {
  std::uint8_t* P = At(Buffer, Offset);
  // Clearing all six bytes first means every early return below leaves an encoded zero.
  std::memset(P, 0, 6);
  // Negative zero compares equal to 0.0, so it is also written as plain zero, without a sign bit.
  if (Value == 0.0 || std::isnan(Value)) return;
  const bool Negative = std::signbit(Value);
  int Exp = 0;
  std::uint64_t Fraction = 0;
  int Biased = 255;
  // Infinities skip frexp and keep Biased at 255 with every fraction bit set, the largest
  // magnitude; the sign is applied below.
  if (std::isinf(Value)) {
    Fraction = (std::uint64_t{1} << kReal48FractionBits) - 1;
  } else {
    const double M = std::frexp(std::fabs(Value), &Exp);  // |Value| = M * 2^Exp, 0.5 <= M < 1
    Biased = Exp + 128;                                    // 1.f * 2^(Exp - 1)
    Fraction = static_cast<std::uint64_t>(std::llround(std::ldexp(2.0 * M - 1.0, kReal48FractionBits)));
    // A mantissa just under 2 can round to 2^39, which does not fit in 39 bits; it becomes
    // fraction 0 one exponent higher, so 1.9999999999999998 is stored as 2.0.
    if (Fraction >> kReal48FractionBits) {  // rounded up to the next power of two
      Fraction = 0;
      ++Biased;
    }
    // A biased exponent of 0 or below cannot be stored, since 0 marks zero, so the cleared bytes
    // stand.
    if (Biased <= 0) return;
    // Overflow saturates at exponent 255 with every fraction bit set instead of wrapping the
    // exponent byte.
    if (Biased > 255) {
      Biased = 255;
      Fraction = (std::uint64_t{1} << kReal48FractionBits) - 1;
    }
  }
  P[0] = static_cast<std::uint8_t>(Biased);
  // Fraction bits 0..31 go to bytes 1..4; bits 32..38 fill byte 5 below the sign bit.
  QrnStoreLE(P + 1, static_cast<std::uint32_t>(Fraction));
  P[5] = static_cast<std::uint8_t>(Fraction >> 32);
  if (Negative) P[5] |= 0x80;
}

// The three integer fields are read little-endian; Data4 is copied as 8 raw bytes in stored order.
TzrGuid TzrMemory::ReadGuid(const void* Buffer, std::size_t Offset) {
  TzrGuid G;
  G.Data1 = ReadUInt32(Buffer, Offset);
  G.Data2 = ReadUInt16(Buffer, Offset + 4);
  G.Data3 = ReadUInt16(Buffer, Offset + 6);
  std::memcpy(G.Data4.data(), At(Buffer, Offset + 8), 8);
  return G;
}

void TzrMemory::WriteGuid(void* Buffer, std::size_t Offset, const TzrGuid& Value) {
  WriteUInt32(Buffer, Offset, Value.Data1);
  WriteUInt16(Buffer, Offset + 4, Value.Data2);
  WriteUInt16(Buffer, Offset + 6, Value.Data3);
  std::memcpy(At(Buffer, Offset + 8), Value.Data4.data(), 8);
}

// The zero-count guard keeps memmove from being called when a caller passes a null pointer with a
// count of zero.
void TzrMemory::Copy(const void* Source, void* Dest, std::size_t Count) {
  if (Count > 0) std::memmove(Dest, Source, Count);
}

void TzrMemory::Fill(void* Dest, std::size_t Count, std::uint8_t Value) {
  if (Count > 0) std::memset(Dest, Value, Count);
}

// Length byte first, then that many bytes, cut to Available - 1; a length byte of 200 with
// Available 50 yields 49 bytes.
std::string TzrMemory::ReadBPString(const void* Buffer, std::size_t Offset, std::size_t Available) {
  // Without even the length byte there is nothing to read.
  if (Available < 1) return {};
  const std::size_t Len = std::min<std::size_t>(ReadUInt8(Buffer, Offset), Available - 1);
  return std::string(reinterpret_cast<const char*>(At(Buffer, Offset + 1)), Len);
}

// Same as the BP form but with a 2-byte little-endian length, so at most Available - 2 bytes are
// taken.
std::string TzrMemory::ReadWPAnsiString(const void* Buffer, std::size_t Offset, std::size_t Available) {
  if (Available < 2) return {};
  const std::size_t Len = std::min<std::size_t>(ReadUInt16(Buffer, Offset), Available - 2);
  return std::string(reinterpret_cast<const char*>(At(Buffer, Offset + 2)), Len);
}

std::u16string TzrMemory::ReadWPWideString(const void* Buffer, std::size_t Offset, std::size_t Available) {
  if (Available < 2) return {};
  // Each code unit takes 2 bytes, so the count is cut to whole units; Available 7 with a stored
  // length of 10 gives (7 - 2) / 2 = 2 units, and the odd byte is not read.
  const std::size_t Len = std::min<std::size_t>(ReadUInt16(Buffer, Offset), (Available - 2) / 2);
  std::u16string Out(Len, u'\0');
  for (std::size_t I = 0; I < Len; ++I) Out[I] = static_cast<char16_t>(ReadUInt16(Buffer, Offset + 2 + 2 * I));
  return Out;
}

// Takes bytes up to the first zero within Available; with no zero in range all Available bytes are
// returned, and Available 0 yields an empty string.
std::string TzrMemory::ReadZTAnsiString(const void* Buffer, std::size_t Offset, std::size_t Available) {
  const char* P = reinterpret_cast<const char*>(At(Buffer, Offset));
  const void* Zero = std::memchr(P, 0, Available);
  return std::string(P, Zero != nullptr ? static_cast<const char*>(Zero) - P : Available);
}

std::u16string TzrMemory::ReadZTWideString(const void* Buffer, std::size_t Offset, std::size_t Available) {
  std::u16string Out;
  // I + 1 < Available reads only complete code units, so an odd last byte is not touched; with no
  // zero unit, every whole unit in range is returned.
  for (std::size_t I = 0; I + 1 < Available; I += 2) {
    const char16_t C = static_cast<char16_t>(ReadUInt16(Buffer, Offset + I));
    if (C == 0) break;
    Out += C;
  }
  return Out;
}

std::size_t TzrMemory::WriteBPString(void* Buffer, std::size_t Offset, std::string_view Text, std::size_t MaxLen) {
  // The 255 cap keeps the length within its single byte; a 300-byte text with the default MaxLen
  // stores 255 bytes and returns 256.
  const std::size_t Len = std::min({Text.size(), MaxLen, std::size_t{255}});
  WriteUInt8(Buffer, Offset, static_cast<std::uint8_t>(Len));
  Copy(Text.data(), At(Buffer, Offset + 1), Len);
  return Len + 1;
}

std::size_t TzrMemory::WriteWPAnsiString(void* Buffer, std::size_t Offset, std::string_view Text, std::size_t MaxLen) {
  // Capped at 65535 so the length fits the 2-byte field.
  const std::size_t Len = std::min({Text.size(), MaxLen, std::size_t{65535}});
  WriteUInt16(Buffer, Offset, static_cast<std::uint16_t>(Len));
  Copy(Text.data(), At(Buffer, Offset + 2), Len);
  return Len + 2;
}

std::size_t TzrMemory::WriteWPWideString(void* Buffer, std::size_t Offset, std::u16string_view Text,
                                         std::size_t MaxLen) {
  // Len counts code units; the returned byte total is the 2-byte length plus 2 per unit.
  const std::size_t Len = std::min({Text.size(), MaxLen, std::size_t{65535}});
  WriteUInt16(Buffer, Offset, static_cast<std::uint16_t>(Len));
  for (std::size_t I = 0; I < Len; ++I) WriteUInt16(Buffer, Offset + 2 + 2 * I, Text[I]);
  return 2 + 2 * Len;
}

std::size_t TzrMemory::WriteZTAnsiString(void* Buffer, std::size_t Offset, std::string_view Text, std::size_t MaxLen) {
  std::size_t Len = std::min(Text.size(), MaxLen);
  // A zero inside the kept part would end the text early for the ZT readers, so the length is cut
  // there; "ab\0cd" with MaxLen 10 writes "ab" plus the terminator and returns 3.
  if (const std::size_t Zero = Text.substr(0, Len).find('\0'); Zero != std::string_view::npos) Len = Zero;
  Copy(Text.data(), At(Buffer, Offset), Len);
  WriteUInt8(Buffer, Offset + Len, 0);
  return Len + 1;
}

std::size_t TzrMemory::WriteZTWideString(void* Buffer, std::size_t Offset, std::u16string_view Text,
                                         std::size_t MaxLen) {
  std::size_t Len = std::min(Text.size(), MaxLen);
  // Same cut at the first zero code unit, followed by 2 bytes per unit and a 2-byte terminator.
  if (const std::size_t Zero = Text.substr(0, Len).find(u'\0'); Zero != std::u16string_view::npos) Len = Zero;
  for (std::size_t I = 0; I < Len; ++I) WriteUInt16(Buffer, Offset + 2 * I, Text[I]);
  WriteUInt16(Buffer, Offset + 2 * Len, 0);
  return 2 * Len + 2;
}

}  // namespace qrn
