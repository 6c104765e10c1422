/*
 * TzrMemory offers static helpers that read and write values in a byte buffer at a given offset.
 * They cover little-endian integers, IEEE doubles, GUIDs whose first three fields are stored low
 * byte first, six-byte Real48 numbers, strings with a one- or two-byte length prefix or a zero
 * terminator, and overlapping copy and fill. String readers take a byte limit and stop at it,
 * which the tests check with short limits and damaged lengths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/storage/memory_codec.h"

namespace qrn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Offsets 1, 3 and 7 are unaligned, and the 0xEE bytes left around each value show that no write
// spills over. The int16 -2 is stored as FE FF. The int64 is the two's complement of
// 0102030405060708, that is FEFDFCFBFAF9F8F8, stored low byte first.
TEST(ZrMemory, IntegersAreLittleEndianAtAnyOffset) {
  Bytes B(20, 0xEE);
  TzrMemory::WriteInt16(B.data(), 1, -2);
  TzrMemory::WriteInt32(B.data(), 3, 0x12345678);
  TzrMemory::WriteInt64(B.data(), 7, -0x0102030405060708LL);
  TzrMemory::WriteUInt8(B.data(), 15, 0xFE);
  EXPECT_EQ(B, (Bytes{0xEE, 0xFE, 0xFF, 0x78, 0x56, 0x34, 0x12, 0xF8, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE,
                      0xFE, 0xEE, 0xEE, 0xEE, 0xEE}));
  EXPECT_EQ(TzrMemory::ReadInt16(B.data(), 1), -2);
  EXPECT_EQ(TzrMemory::ReadUInt16(B.data(), 1), 0xFFFE);
  EXPECT_EQ(TzrMemory::ReadInt32(B.data(), 3), 0x12345678);
  EXPECT_EQ(TzrMemory::ReadInt64(B.data(), 7), -0x0102030405060708LL);
  EXPECT_EQ(TzrMemory::ReadInt8(B.data(), 15), -2);
  EXPECT_EQ(TzrMemory::ReadUInt8(B.data(), 15), 0xFE);
}

// 1.0 as an IEEE double is 0x3FF0000000000000, stored low byte first as 00 ... F0 3F.
TEST(ZrMemory, DoubleAndGuid) {
  Bytes B(24, 0);
  TzrMemory::WriteDouble(B.data(), 0, 1.0);
  EXPECT_EQ(Bytes(B.begin(), B.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  EXPECT_EQ(TzrMemory::ReadDouble(B.data(), 0), 1.0);
  const TzrGuid G{0x00112233, 0x4455, 0x6677, {0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}};
  TzrMemory::WriteGuid(B.data(), 8, G);
  EXPECT_EQ(Bytes(B.begin() + 8, B.end()), (Bytes{0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA,
                                                  0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
  EXPECT_EQ(TzrMemory::ReadGuid(B.data(), 8), G);
}

// Byte 0 is the exponent, so 0.5 gives 0x80, and exponent 0 means 0.0. Byte 5 holds the sign in
// its top bit: for -2.5, fraction bit 37 lands there as 0x20 and the sign adds 0x80, giving 0xA0.
TEST(ZrMemory, Real48) {
  struct Case {
    double Value;
    Bytes Image;
  };
  // 1.0 = 2^0: exponent 129, fraction 0; -2.5 = -1.25 * 2^1: exponent 130, fraction .25 (bit 37).
  for (const Case& C : {Case{0.0, Bytes{0, 0, 0, 0, 0, 0}}, Case{1.0, Bytes{0x81, 0, 0, 0, 0, 0}},
                        Case{-2.5, Bytes{0x82, 0, 0, 0, 0, 0xA0}}, Case{0.5, Bytes{0x80, 0, 0, 0, 0, 0}}}) {
    Bytes B(6, 0xEE);
    TzrMemory::WriteReal48(B.data(), 0, C.Value);
    EXPECT_EQ(B, C.Image) << C.Value;
    EXPECT_EQ(TzrMemory::ReadReal48(C.Image.data(), 0), C.Value);
  }
  Bytes B(6);
  // Real48 keeps about twelve significant digits, so these values only round-trip within a
  // relative 1e-11.
  for (double V : {123456.789, -0.001, 1e30, 3.14159265358979}) {
    TzrMemory::WriteReal48(B.data(), 0, V);
    EXPECT_NEAR(TzrMemory::ReadReal48(B.data(), 0), V, std::fabs(V) * 1e-11) << V;
  }
  // A value too small for Real48 reads back as 0.0. Negative infinity does not fail; it reads back
  // as a negative value below -1e38.
  TzrMemory::WriteReal48(B.data(), 0, 1e-60);  // below the smallest Real48
  EXPECT_EQ(TzrMemory::ReadReal48(B.data(), 0), 0.0);
  TzrMemory::WriteReal48(B.data(), 0, -std::numeric_limits<double>::infinity());
  EXPECT_LT(TzrMemory::ReadReal48(B.data(), 0), -1e38);
}

// A byte-prefixed string is a length byte followed by the bytes. "Pécs" is 5 UTF-8 bytes, so 6 are
// written. 300 characters are cut to 255, giving 256, and a maximum of 3 gives 4.
TEST(ZrMemory, LengthPrefixedStrings) {
  Bytes B(600, 0xEE);
  EXPECT_EQ(TzrMemory::WriteBPString(B.data(), 0, "Pécs"), 6u);  // UTF-8 bytes as they are
  EXPECT_EQ(TzrMemory::ReadBPString(B.data(), 0, B.size()), "Pécs");
  EXPECT_EQ(TzrMemory::WriteBPString(B.data(), 0, std::string(300, 'x')), 256u);
  EXPECT_EQ(TzrMemory::ReadBPString(B.data(), 0, B.size()), std::string(255, 'x'));
  EXPECT_EQ(TzrMemory::WriteBPString(B.data(), 0, "abcdef", 3), 4u);
  EXPECT_EQ(TzrMemory::ReadBPString(B.data(), 0, B.size()), "abc");

  // The two-byte length is little-endian, so 300 is 2C 01. A limit of 12 covers the 2-byte prefix
  // plus 10 characters, so the longer stored length is cut to 10.
  EXPECT_EQ(TzrMemory::WriteWPAnsiString(B.data(), 1, std::string(300, 'y')), 302u);
  EXPECT_EQ(B[1], 0x2C);
  EXPECT_EQ(B[2], 0x01);
  EXPECT_EQ(TzrMemory::ReadWPAnsiString(B.data(), 1, B.size() - 1), std::string(300, 'y'));
  EXPECT_EQ(TzrMemory::ReadWPAnsiString(B.data(), 1, 12), std::string(10, 'y'));  // damaged length stays inside

  // The wide length counts characters, so 4 characters take 2 + 8 bytes, with ő as 51 01. A limit
  // of 7 leaves room for only 2 whole characters after the prefix.
  EXPECT_EQ(TzrMemory::WriteWPWideString(B.data(), 0, u"Győr"), 10u);
  EXPECT_EQ(Bytes(B.begin(), B.begin() + 10), (Bytes{4, 0, 'G', 0, 'y', 0, 0x51, 0x01, 'r', 0}));
  EXPECT_EQ(TzrMemory::ReadWPWideString(B.data(), 0, B.size()), u"Győr");
  EXPECT_EQ(TzrMemory::ReadWPWideString(B.data(), 0, 7), u"Gy");
}

// A maximum of 4 writes "abcd" plus the terminator, 5 bytes. A reader limited to 2 bytes returns
// what it has without finding a terminator. The wide write of "Őr" takes 2 * 2 bytes plus a 2-byte
// terminator, 6 in all, and a 3-byte limit holds one whole character.
TEST(ZrMemory, ZeroTerminatedStrings) {
  Bytes B(32, 0xEE);
  EXPECT_EQ(TzrMemory::WriteZTAnsiString(B.data(), 0, "abcdef", 4), 5u);
  EXPECT_EQ(TzrMemory::ReadZTAnsiString(B.data(), 0, B.size()), "abcd");
  EXPECT_EQ(TzrMemory::ReadZTAnsiString(B.data(), 0, 2), "ab");  // no terminator inside
  EXPECT_EQ(TzrMemory::WriteZTWideString(B.data(), 0, u"Őr", 10), 6u);
  EXPECT_EQ(TzrMemory::ReadZTWideString(B.data(), 0, B.size()), u"Őr");
  EXPECT_EQ(TzrMemory::ReadZTWideString(B.data(), 0, 3), u"Ő");
}

// Copy takes the source first and the destination second, and it handles overlap forward like
// memmove: copying 4 bytes from index 0 to index 2 gives 1 2 1 2 3 4. Fill takes a start, a count
// and a value.
TEST(ZrMemory, CopyOverlappingAndFill) {
  Bytes B{1, 2, 3, 4, 5, 6};
  TzrMemory::Copy(B.data(), B.data() + 2, 4);
  EXPECT_EQ(B, (Bytes{1, 2, 1, 2, 3, 4}));
  TzrMemory::Fill(B.data() + 1, 3, 9);
  EXPECT_EQ(B, (Bytes{1, 9, 9, 9, 3, 4}));
}

}  // namespace
}  // namespace qrn
