// Fuzz target: the updater's settings file (Update.conf).
//
// Input: the file's text, parsed and also loaded from a file. A parse fails only with
// std::runtime_error; parsed settings hold the required values and numbers in their ranges, and
// loading the same text from a file gives the same settings. A broken promise traps; so does a crash or a sanitizer report.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_support.h"
#include "updater/update_settings.h"

namespace {

bool Same(const upd::TUpdateSettings& A, const upd::TUpdateSettings& B) {
  return A.Host == B.Host && A.Port == B.Port && A.User == B.User && A.Password == B.Password &&
         A.RemoteDir == B.RemoteDir && A.PublicKey == B.PublicKey &&
         A.ConnectTimeoutSeconds == B.ConnectTimeoutSeconds && A.StallTimeoutSeconds == B.StallTimeoutSeconds &&
         A.RequireTls == B.RequireTls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  upd::TUpdateSettings Parsed;
  try {
    Parsed = upd::ParseUpdateSettings(Text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (Parsed.Host.empty() || Parsed.User.empty() || Parsed.Password.empty()) __builtin_trap();
  if (Parsed.Port < 1 || Parsed.Port > 65535) __builtin_trap();
  if (Parsed.ConnectTimeoutSeconds < 1 || Parsed.StallTimeoutSeconds < 1) __builtin_trap();
  (void)Parsed.PublicKeyPem();

  qrn::fuzz::TScratchDir& Dir = qrn::fuzz::TScratchDir::Get();
  Dir.Clear();
  Dir.Write(upd::kSettingsFileName, Text);
  try {
    if (!Same(upd::LoadUpdateSettings(Dir.Path() + upd::kSettingsFileName), Parsed)) __builtin_trap();
  } catch (const std::runtime_error&) {
    __builtin_trap();
  }
  return 0;
}
