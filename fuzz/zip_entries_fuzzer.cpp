// Fuzz target: the update archive's checks and its all-or-nothing extraction.
//
// Input: the ZIP file. The target checks it (IsValidUpdateArchive) and extracts a valid one into
// a target folder that already holds a file and a folder, so that replacing, adding and undoing
// all run. Afterwards nothing may exist beside the target folder but the archive, and no
// symbolic link in it. Extraction fails only with std::runtime_error. A broken promise traps; so does a crash or a sanitizer report.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "updater/zip_installer.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  qrn::fuzz::TScratchDir& Dir = qrn::fuzz::TScratchDir::Get();
  Dir.Clear();
  const std::string Archive = Dir.Path() + "update.zip";
  Dir.Write("update.zip", std::string_view(reinterpret_cast<const char*>(Data), Size));

  std::string Reason;
  if (!upd::IsValidUpdateArchive(Archive, &Reason)) {
    if (Reason.empty()) __builtin_trap();
    return 0;
  }
  const fs::path Target = Dir.Path() + "target";
  fs::create_directories(Target / "sub");
  Dir.Write("target/a.txt", "old");
  try {
    upd::ExtractUpdateArchive(Archive, Target.string());
  } catch (const std::runtime_error&) {
  }

  for (const auto& Entry : fs::directory_iterator(Dir.Path()))
    if (Entry.path().filename() != "update.zip" && Entry.path().filename() != "target") __builtin_trap();
  for (const auto& Entry : fs::recursive_directory_iterator(Target))
    if (Entry.is_symlink()) __builtin_trap();
  return 0;
}
