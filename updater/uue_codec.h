// UUE line codec and the one-byte-per-character text mapping of the update instruction file.
//
// An encoded line is a length character followed by four characters for every three bytes.
// Every character carries six bits: the value 0 is the backquote ("`", code 96), the values
// 1 to 63 are the characters with codes 33 to 95 ("!" to "_"). The length character uses the
// same table, so one encoded line carries at most 63 bytes. A final group of one or two bytes is
// filled up with backquotes.
//
// Decoding also reads a blank as 0 and trusts the length character: only the characters that
// carry bits of the counted bytes are read, so whatever fills the last group or follows it is
// ignored, whatever character it is; characters missing at the end of a line (blanks trimmed by
// an editor) count as 0. Any other character among those read makes the line invalid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace upd {

// Largest number of bytes one encoded line carries (the length character's largest value).
inline constexpr std::size_t kUueMaxLineBytes = 63;

// Encodes `bytes` into lines of up to kUueMaxLineBytes bytes each, without line ends.
// Empty input gives one line holding only the length character for 0.
std::vector<std::string> UueEncode(std::string_view bytes);

// Decodes one encoded line (without its line end). Returns nothing when the line is empty or
// a character that is read lies outside the alphabet.
std::optional<std::string> UueDecodeLine(std::string_view line);

// Maps UTF-8 text to one byte per character: code points up to 255 become that byte, any other
// character (and any malformed UTF-8 sequence) becomes "?".
std::string Latin1FromUtf8(std::string_view utf8);

// Maps bytes to UTF-8 text, each byte being the character with that code.
std::string Utf8FromLatin1(std::string_view bytes);

}  // namespace upd
