// What the fuzz targets share: a scratch directory per process and the split of one input into
// the several files a target needs.
//
// An input that stands for several files holds them one after the other, separated by
// QRN_FUZZ_FILE_SEPARATOR (text that no engine file contains). The targets are built twice:
// with libFuzzer (clang, scripts/fuzz) and with replay_main.cpp, which runs every file of a
// corpus folder through the target once (CTest).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"

namespace qrn::fuzz {

inline constexpr std::string_view QRN_FUZZ_FILE_SEPARATOR = "#QRN-FUZZ-FILE#";

// At most MaxParts pieces; the last one keeps any further separators.
std::vector<std::string_view> SplitInput(const std::uint8_t* Data, std::size_t Size, std::size_t MaxParts);

// A directory of this process, removed at exit. Clear() empties it before each input.
class TScratchDir {
 public:
  static TScratchDir& Get();
  // With a trailing '/'.
  const std::string& Path() const { return FPath; }
  void Clear();
  void Write(const std::string& Name, std::string_view Bytes);
  // A folder inside it (parents included).
  void MakeDir(const std::string& Name);
  // Everything inside it, by path relative to it: a file's bytes, a folder as "<dir>", a
  // symbolic link as "<link>". Read fully, so for small trees only.
  std::map<std::string, std::string> Snapshot() const;

 private:
  TScratchDir();
  std::string FPath;
};

// Runs Action; the engine's refusals (EQrnEngine) are expected answers to bad input and are
// dropped, anything else is a finding.
template <typename F>
void Try(F&& Action) {
  try {
    Action();
  } catch (const EQrnEngine&) {
  }
}

}  // namespace qrn::fuzz
