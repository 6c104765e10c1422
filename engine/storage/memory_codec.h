// TzrMemory: the byte codec with which pages and file headers are read and written.
//
// Every value is stored little-endian at a byte offset of a buffer, whatever the host order, through
// the engine's one codec (little_endian.h); no bytes are ever cast to structs. The caller guarantees that the buffer holds the bytes touched
// (Offset + width of the value); string readers take the number of bytes available so that a
// damaged length field cannot lead them outside the buffer.
//
// Formats:
//   Real48  6-byte real: byte 0 biased exponent (129; 0 = zero), bytes 1..5 the 39-bit fraction
//           (byte 5 bit 7 = sign), value = (1 + fraction / 2^39) * 2^(exponent - 129).
//   GUID    uint32 Data1, uint16 Data2, uint16 Data3, 8 bytes Data4 (16 bytes).
//   BP      uint8 length + bytes (writing cuts to a maximum, default 255).
//   WP      uint16 length + bytes (ANSI, default maximum 65535) or + UTF-16LE code units (wide).
//   ZT      bytes up to a zero byte (ANSI) or up to a zero code unit (wide).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qrn {

struct TzrGuid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};
  bool operator==(const TzrGuid&) const = default;
};

class TzrMemory {
 public:
  static std::int8_t ReadInt8(const void* Buffer, std::size_t Offset);
  static std::uint8_t ReadUInt8(const void* Buffer, std::size_t Offset);
  static std::int16_t ReadInt16(const void* Buffer, std::size_t Offset);
  static std::uint16_t ReadUInt16(const void* Buffer, std::size_t Offset);
  static std::int32_t ReadInt32(const void* Buffer, std::size_t Offset);
  static std::uint32_t ReadUInt32(const void* Buffer, std::size_t Offset);
  static std::int64_t ReadInt64(const void* Buffer, std::size_t Offset);
  static double ReadDouble(const void* Buffer, std::size_t Offset);
  static double ReadReal48(const void* Buffer, std::size_t Offset);
  static TzrGuid ReadGuid(const void* Buffer, std::size_t Offset);

  static void WriteInt8(void* Buffer, std::size_t Offset, std::int8_t Value);
  static void WriteUInt8(void* Buffer, std::size_t Offset, std::uint8_t Value);
  static void WriteInt16(void* Buffer, std::size_t Offset, std::int16_t Value);
  static void WriteUInt16(void* Buffer, std::size_t Offset, std::uint16_t Value);
  static void WriteInt32(void* Buffer, std::size_t Offset, std::int32_t Value);
  static void WriteUInt32(void* Buffer, std::size_t Offset, std::uint32_t Value);
  static void WriteInt64(void* Buffer, std::size_t Offset, std::int64_t Value);
  static void WriteDouble(void* Buffer, std::size_t Offset, double Value);
  // Zero, NaN and magnitudes below the smallest Real48 are written as zero; magnitudes above the
  // largest (and infinities) as the largest value of their sign.
  static void WriteReal48(void* Buffer, std::size_t Offset, double Value);
  static void WriteGuid(void* Buffer, std::size_t Offset, const TzrGuid& Value);

  // Copy handles overlapping ranges.
  static void Copy(const void* Source, void* Dest, std::size_t Count);
  static void Fill(void* Dest, std::size_t Count, std::uint8_t Value);

  // String readers: Available = bytes of the buffer from Offset on; the text is cut to them.
  static std::string ReadBPString(const void* Buffer, std::size_t Offset, std::size_t Available);
  static std::string ReadWPAnsiString(const void* Buffer, std::size_t Offset, std::size_t Available);
  static std::u16string ReadWPWideString(const void* Buffer, std::size_t Offset, std::size_t Available);
  static std::string ReadZTAnsiString(const void* Buffer, std::size_t Offset, std::size_t Available);
  static std::u16string ReadZTWideString(const void* Buffer, std::size_t Offset, std::size_t Available);

  // String writers return the number of bytes written (length field or terminator included).
  static std::size_t WriteBPString(void* Buffer, std::size_t Offset, std::string_view Text, std::size_t MaxLen = 255);
  static std::size_t WriteWPAnsiString(void* Buffer, std::size_t Offset, std::string_view Text,
                                       std::size_t MaxLen = 65535);
  // MaxLen counts code units.
  static std::size_t WriteWPWideString(void* Buffer, std::size_t Offset, std::u16string_view Text,
                                       std::size_t MaxLen = 65535);
  // At most MaxLen characters, then the terminator (MaxLen + 1 bytes or code units at most).
  static std::size_t WriteZTAnsiString(void* Buffer, std::size_t Offset, std::string_view Text, std::size_t MaxLen);
  static std::size_t WriteZTWideString(void* Buffer, std::size_t Offset, std::u16string_view Text, std::size_t MaxLen);
};

}  // namespace qrn
