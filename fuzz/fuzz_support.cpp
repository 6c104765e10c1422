/*
 * Splits one fuzz input into the file images a target needs, and keeps one scratch directory per
 * process for those files. SplitInput returns views into the caller's buffer, so they are valid
 * only while that buffer is. TScratchDir is made on the first Get() and removes itself at exit. A
 * target calls Clear() before writing the files of each input, and Snapshot() reads back what the
 * engine left.
 */
#include "fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qrn::fuzz {

std::vector<std::string_view> SplitInput(const std::uint8_t* Data, std::size_t Size, std::size_t MaxParts) {
  std::string_view Rest(reinterpret_cast<const char*>(Data), Size);
  std::vector<std::string_view> Parts;
  // There is always at least one part, so Parts[0] exists even for empty input. With MaxParts 2,
  // "a#S#b#S#c" (#S# the separator) gives "a" and "b#S#c". With MaxParts 0 or 1 the whole input is
  // the only part.
  while (Parts.size() + 1 < MaxParts) {
    const std::size_t At = Rest.find(QRN_FUZZ_FILE_SEPARATOR);
    if (At == std::string_view::npos) break;
    Parts.push_back(Rest.substr(0, At));
    Rest.remove_prefix(At + QRN_FUZZ_FILE_SEPARATOR.size());
  }
  Parts.push_back(Rest);
  return Parts;
}

TScratchDir& TScratchDir::Get() {
  static TScratchDir Dir;
  return Dir;
}

TScratchDir::TScratchDir() {
  // Memory-backed when the system has it: every input writes and reads its files.
  std::string Base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
  if (const char* Tmp = std::getenv("QRN_FUZZ_TMPDIR")) Base = Tmp;
  std::string Template = Base + "/qrn_fuzz_XXXXXX";
  if (::mkdtemp(Template.data()) == nullptr) throw std::runtime_error("cannot create " + Template);
  FPath = Template + "/";
  // atexit takes only a captureless function, so the path is kept in a function-local static that
  // the lambda reads.
  static const std::string Remove = FPath;
  std::atexit([] {
    std::error_code Ignored;
    std::filesystem::remove_all(Remove, Ignored);
  });
}

void TScratchDir::Clear() {
  std::error_code Ignored;
  for (const auto& Entry : std::filesystem::directory_iterator(FPath, Ignored))
    std::filesystem::remove_all(Entry.path(), Ignored);
}

void TScratchDir::Write(const std::string& Name, std::string_view Bytes) {
  std::ofstream Out(FPath + Name, std::ios::binary | std::ios::trunc);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  if (!Out) throw std::runtime_error("cannot write " + FPath + Name);
}

void TScratchDir::MakeDir(const std::string& Name) {
  std::error_code Error;
  std::filesystem::create_directories(FPath + Name, Error);
  if (Error) throw std::runtime_error("cannot create " + FPath + Name);
}

std::map<std::string, std::string> TScratchDir::Snapshot() const {
  std::map<std::string, std::string> Tree;
  // Links are tested before folders because is_directory follows links, and the iterator does not
  // descend into linked folders. Unlike Clear(), this throws on errors.
  for (const auto& Entry : std::filesystem::recursive_directory_iterator(FPath)) {
    const std::string Name = std::filesystem::relative(Entry.path(), FPath).string();
    if (Entry.is_symlink()) {
      Tree[Name] = "<link>";
    } else if (Entry.is_directory()) {
      Tree[Name] = "<dir>";
    } else {
      std::ifstream In(Entry.path(), std::ios::binary);
      Tree[Name] = std::string(std::istreambuf_iterator<char>(In), {});
    }
  }
  return Tree;
}

}  // namespace qrn::fuzz
