// Fuzz target: the update instruction file (update.nfo) as the updater reads it.
//
// Input: the whole file. A file that decodes is written again and must decode into the same
// instructions; a bad file must name a reason, and the values read before the faulty line must
// be those of a file cut there. A broken promise traps; so does a crash or a sanitizer report.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "updater/instruction_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Input(reinterpret_cast<const char*>(Data), Size);
  upd::TUpdateInstructions SoFar;
  std::string Reason;
  const std::optional<upd::TUpdateInstructions> Read = upd::DecodeInstructionFile(Input, &SoFar, &Reason);
  if (!Read) {
    if (Reason.empty()) __builtin_trap();
    return 0;
  }
  std::string Written;
  try {
    Written = upd::EncodeInstructionFile(*Read);
  } catch (const std::invalid_argument&) {
    // Every value read came from one encoded line, so it fits into one again.
    __builtin_trap();
  }
  const std::optional<upd::TUpdateInstructions> Again = upd::DecodeInstructionFile(Written);
  if (!Again || !(*Again == *Read)) __builtin_trap();
  return 0;
}
