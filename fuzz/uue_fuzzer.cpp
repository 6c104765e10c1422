// Fuzz target: the UUE line codec and the one-byte-per-character mapping of the update
// instruction file.
//
// Input: any bytes, taken three ways: as one encoded line to decode (a decoded line holds
// exactly the count its length character gives, and encodes into a line that decodes back to
// it), as bytes to encode (every line decodes, and the lines together give the bytes back), and
// as text for the character mapping (bytes mapped to UTF-8 map back unchanged). A broken
// promise traps; so does a crash or a sanitizer report.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "updater/uue_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);

  if (const std::optional<std::string> Line = upd::UueDecodeLine(Input)) {
    const std::size_t Count = Input[0] == ' ' || Input[0] == '`' ? 0 : static_cast<std::size_t>(Input[0] - 32);
    if (Line->size() != Count) __builtin_trap();
    const auto Again = upd::UueEncode(*Line);
    if (Again.size() != 1 || upd::UueDecodeLine(Again.front()) != *Line) __builtin_trap();
  }

  std::string Back;
  for (const std::string& Line : upd::UueEncode(Input)) {
    if (Line.size() > 1 + upd::kUueMaxLineBytes / 3 * 4) __builtin_trap();
    const std::optional<std::string> Decoded = upd::UueDecodeLine(Line);
    if (!Decoded) __builtin_trap();
    Back += *Decoded;
  }
  if (Back != Input) __builtin_trap();

  if (upd::Latin1FromUtf8(upd::Utf8FromLatin1(Input)) != Input) __builtin_trap();
  const std::string Mapped = upd::Latin1FromUtf8(Input);
  if (Mapped.size() > Input.size()) __builtin_trap();
  return 0;
}
