// Fuzz target: memo and blob files, read and written as a table of a fixed name uses them.
//
// Input: one control byte, then the file. Bit 0 of the control byte chooses a blob file (set)
// or a memo file, (byte >> 1) % 5 + 2 the table level (2 to 6, which decides how the end of a
// chain is found). The target opens the file, reads the chain at every block it holds (up to
// a bound), checks the block structure, then writes, replaces and frees values and checks
// again. Engine errors are the expected outcome for damaged files; anything else is a finding.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "fuzz/fuzz_support.h"

using namespace qrn;

namespace {

// Chains started per input: enough to reach every block of a small file.
constexpr std::int32_t kMaxChains = 64;

template <typename F>
bool Try(F&& Action) {
  try {
    Action();
    return true;
  } catch (const EQrnEngine&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  const bool IsBlob = (Data[0] & 1) != 0;
  const int Level = (Data[0] >> 1) % 5 + 2;
  fuzz::TScratchDir& Dir = fuzz::TScratchDir::Get();
  Dir.Clear();
  const std::string Name = IsBlob ? "T.qrnb" : "T.qrnm";
  Dir.Write(Name, std::string_view(reinterpret_cast<const char*>(Data) + 1, Size - 1));

  TQrnPageManager PageManager;
  auto FileSystem = std::make_shared<TzrOSFileSystem>(Dir.Path());
  auto Storage = std::make_unique<TQrnClientStorage>(PageManager, FileSystem, Name, 1);
  std::unique_ptr<TQrnBlockedBinaryFile> File;
  TQrnMemoFile* Memo = nullptr;
  TQrnBlobFile* Blob = nullptr;
  if (IsBlob) {
    File = std::make_unique<TQrnBlobFile>(std::move(Storage), "T", Level);
    Blob = static_cast<TQrnBlobFile*>(File.get());
  } else {
    File = std::make_unique<TQrnMemoFile>(std::move(Storage), "T", Level);
    Memo = static_cast<TQrnMemoFile*>(File.get());
  }
  if (File->Open(false, false) != 0) return 0;

  std::vector<std::int32_t> Values;
  const std::int32_t Last = std::clamp<std::int32_t>(File->GetLastBlock(), 0, kMaxChains);
  for (std::int32_t Block = 1; Block <= Last; ++Block) {
    std::string Value;
    if (Try([&] { File->ReadString(Block, Value); })) Values.push_back(Block);
    Try([&] { (void)File->CreateBlockList(Block); });
    if (Memo) {
      Try([&] { Memo->ReadMemo(Block, Value, true, 100); });
      Try([&] { (void)Memo->CalcMemoLength(Block); });
    } else {
      Try([&] { (void)Blob->CalcBlobLength(Block); });
      Try([&] { (void)Blob->ReadBlobType(Block); });
    }
  }
  Try([&] { (void)File->Check(Values); });

  // Writes take blocks from the free list and free chains into it.
  const std::string Long(700, 'x');
  std::int32_t Ref = 0;
  Try([&] { Ref = File->WriteString(0, Long); });
  Try([&] { Ref = File->WriteString(Ref, "short\r\nline"); });
  if (!Values.empty()) Try([&] { (void)File->WriteString(Values.front(), Long); });
  std::string Back;
  Try([&] { File->ReadString(Ref, Back); });
  Try([&] { (void)File->Check({Ref}); });
  Try([&] { File->Flush(); });
  Try([&] { File->Update(); });
  Try([&] { File->ReadString(Ref, Back); });
  File->Close();
  return 0;
}
