/*
 * Uuencodes and decodes bytes. Each line starts with one character for its byte count. Every three
 * bytes then become four characters, each holding six bits offset by 32, with zero written as a
 * backquote. UueEncode cuts the input into chunks of kUueMaxLineBytes and encodes each as one
 * line. UueDecodeLine reverses a single line and checks only the characters that carry data. Two
 * helpers convert between UTF-8 and one byte per character, turning anything that does not fit
 * into "?".
 */
#include "updater/uue_codec.h"

#include <algorithm>
#include <cstdint>

namespace upd {

namespace {

char EncodeSix(unsigned value) {
  // Only the low six bits are kept. For example, 0x41 >> 2 = 16 is written as '0' (48).
  value &= 0x3F;
  return value == 0 ? '`' : static_cast<char>(value + 32);
}

// Six-bit value of an encoded character, or -1 when it is not part of the alphabet.
int DecodeSix(char c) {
  // A space is read as zero as well as a backquote, so lines that use either one decode.
  if (c == '`' || c == ' ') return 0;
  if (c >= '!' && c <= '_') return c - 32;
  return -1;
}

std::string EncodeChunk(std::string_view chunk) {
  std::string line;
  // One length character plus four per started group. Five bytes reserve 1 + 2*4 = 9.
  line.reserve(1 + (chunk.size() + 2) / 3 * 4);
  line.push_back(EncodeSix(static_cast<unsigned>(chunk.size())));
  for (std::size_t i = 0; i < chunk.size(); i += 3) {
    unsigned b0 = static_cast<std::uint8_t>(chunk[i]);
    // Bytes past the end of the chunk count as zero, so the last group always gives four
    // characters. A 5-byte chunk gives 9 characters, of which only 8 carry bits.
    unsigned b1 = i + 1 < chunk.size() ? static_cast<std::uint8_t>(chunk[i + 1]) : 0;
    unsigned b2 = i + 2 < chunk.size() ? static_cast<std::uint8_t>(chunk[i + 2]) : 0;
    line.push_back(EncodeSix(b0 >> 2));
    line.push_back(EncodeSix((b0 << 4) | (b1 >> 4)));
    line.push_back(EncodeSix((b1 << 2) | (b2 >> 6)));
    line.push_back(EncodeSix(b2));
  }
  return line;
}

// Characters of a line that carry bits of its first `count` bytes, length character included:
// two for a last group of one byte, three for two, four for a full group. The rest fills.
std::size_t CarryingCharacters(std::size_t count) {
  // For count 5: 1 + 4 for the full group + 3 for the two-byte group = 8.
  return 1 + count / 3 * 4 + (count % 3 == 0 ? 0 : count % 3 + 1);
}

}  // namespace

std::vector<std::string> UueEncode(std::string_view bytes) {
  std::vector<std::string> lines;
  // Empty input still gives one line, holding only the length character for zero.
  if (bytes.empty()) {
    lines.push_back(EncodeChunk({}));
    return lines;
  }
  for (std::size_t pos = 0; pos < bytes.size(); pos += kUueMaxLineBytes)
    lines.push_back(EncodeChunk(bytes.substr(pos, kUueMaxLineBytes)));
  return lines;
}

std::optional<std::string> UueDecodeLine(std::string_view line) {
  if (line.empty() || DecodeSix(line[0]) < 0) return std::nullopt;
  const std::size_t count = static_cast<std::size_t>(DecodeSix(line[0]));
  // A line cut short before its fillers still decodes. Positions past its end read as zero.
  const std::size_t carrying = std::min(line.size(), CarryingCharacters(count));
  for (std::size_t i = 1; i < carrying; ++i)
    if (DecodeSix(line[i]) < 0) return std::nullopt;
  // Fillers are never looked at, so they may be any character.
  auto six = [&](std::size_t index) -> unsigned {
    return index < carrying ? static_cast<unsigned>(DecodeSix(line[index])) : 0u;
  };
  std::string bytes;
  bytes.reserve(count + 2);
  // Whole groups are decoded until count is reached, which can give up to two extra bytes. The
  // resize below removes them. With count 0 the loop does not run.
  for (std::size_t group = 0; bytes.size() < count; ++group) {
    const std::size_t at = 1 + group * 4;
    const unsigned c0 = six(at), c1 = six(at + 1), c2 = six(at + 2), c3 = six(at + 3);
    bytes.push_back(static_cast<char>(((c0 << 2) | (c1 >> 4)) & 0xFF));
    bytes.push_back(static_cast<char>(((c1 << 4) | (c2 >> 2)) & 0xFF));
    bytes.push_back(static_cast<char>(((c2 << 6) | c3) & 0xFF));
  }
  bytes.resize(count);
  return bytes;
}

std::string Latin1FromUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  // The code point of each UTF-8 sequence becomes one byte if it is at most 0xFF, and "?"
  // otherwise. A bad lead byte, a sequence cut off at the end of the text, or a bad continuation
  // byte gives "?" and moves on by one byte only, so the next byte is read again as a lead.
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      length = 1;
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    }
    bool valid = length != 0 && i + length <= utf8.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (next & 0x3F);
    }
    if (!valid) {
      out.push_back('?');
      ++i;
      continue;
    }
    // For example, C3 A9 gives the single byte 0xE9.
    out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
    i += length;
  }
  return out;
}

std::string Utf8FromLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  // Bytes below 0x80 are copied as they are. Any other byte becomes two bytes: 0xE9 gives C3 A9.
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace upd
