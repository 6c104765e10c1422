// Fuzz target: a table's flush journal, parsed and replayed.
//
// Input: a control byte, then the journal. Bit 0 seals the journal first: its body hash and
// header hash are set to what the bytes hold, so that mutations reach the records instead of
// stopping at the checksums; bit 1 also sets the body length to the rest of the input. Inputs
// shorter than a header stay as they are.
//
// The journal is parsed: every state must come with what it promises (a Committed journal's
// writes lie inside the input, a Damaged one names its reason). Then it is written as t.qrnj
// into a table folder beside small files named like a table's (t.qrnt, t.qrnm, t!ID.qrni) and
// replayed through the OS file system, as a session of that table does. Decoys wait where a
// name with a folder would lead (the folder above, a subfolder). Afterwards the whole scratch
// tree must be what the parse says: a Committed journal's writes applied to the files it names
// and the journal emptied; a Torn one emptied with nothing else touched; a refusal (Damaged, or a
// file that does not exist) leaves every byte as it was. Committed journals that reach beyond
// kMaxExtent are only parsed: each run stays small and fast.
#include <xxhash.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/flush_journal.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"
#include "fuzz/fuzz_support.h"

using namespace qrn;

namespace {

constexpr std::uint8_t kSeal = 1;
constexpr std::uint8_t kWholeBody = 2;
// Largest size or write end replayed.
constexpr std::int64_t kMaxExtent = 1 << 20;

const std::string kFolder = "tbl/";
const std::string kJournal = "t.qrnj";
// The table's files, then the decoys a name leading elsewhere would reach.
const std::map<std::string, std::string> kStartFiles = {
    {kFolder + "t.qrnt", std::string(96, 'D')},
    {kFolder + "t.qrnm", std::string(40, 'M')},
    {kFolder + "t!ID.qrni", std::string(64, 'I')},
    {kFolder + "sub/t.qrnt", "decoy below"},
    {"t.qrnt", "decoy above"},
};

void Seal(std::vector<std::uint8_t>& Journal, std::uint8_t Control) {
  if (Journal.size() < QRN_JOURNAL_HEADER_SIZE) return;
  const std::size_t Rest = Journal.size() - QRN_JOURNAL_HEADER_SIZE;
  if (Control & kWholeBody) QrnStoreLE<std::uint64_t>(Journal.data() + 16, Rest);
  const std::uint64_t Body = std::min<std::uint64_t>(QrnLoadLE<std::uint64_t>(Journal.data() + 16), Rest);
  constexpr std::size_t HeaderHashAt = QRN_JOURNAL_HEADER_SIZE - 8;
  QrnStoreLE<std::uint64_t>(Journal.data() + 24, XXH3_64bits(Journal.data() + QRN_JOURNAL_HEADER_SIZE, Body));
  QrnStoreLE<std::uint64_t>(Journal.data() + HeaderHashAt, XXH3_64bits(Journal.data(), HeaderHashAt));
}

// What the parse promises about its own result.
void CheckParse(TQrnJournalState State, const std::vector<std::uint8_t>& Journal,
                const std::vector<TQrnJournalFile>& Files, const std::string& Error) {
  if (State != TQrnJournalState::Committed) {
    if (!Files.empty()) __builtin_trap();
    if (State == TQrnJournalState::Damaged && Error.empty()) __builtin_trap();
    if (State == TQrnJournalState::Empty && !Journal.empty()) __builtin_trap();
    return;
  }
  const std::uint8_t* Body = Journal.data() + QRN_JOURNAL_HEADER_SIZE;
  const std::uint8_t* End = Journal.data() + Journal.size();
  if (Files.size() != QrnLoadLE<std::uint32_t>(Journal.data() + 12)) __builtin_trap();
  for (const TQrnJournalFile& File : Files) {
    if (File.Name.empty() || File.Name.find('/') != std::string::npos || File.Name == "." || File.Name == "..")
      __builtin_trap();
    if (File.Size < 0) __builtin_trap();
    for (const TQrnJournalWrite& Write : File.Writes) {
      if (Write.Position < 0 || Write.Count == 0) __builtin_trap();
      if (Write.Data < Body || Write.Data > End || Write.Count > static_cast<std::size_t>(End - Write.Data))
        __builtin_trap();
    }
  }
}

bool Small(const std::vector<TQrnJournalFile>& Files) {
  for (const TQrnJournalFile& File : Files) {
    if (File.CutToSize && File.Size > kMaxExtent) return false;
    for (const TQrnJournalWrite& Write : File.Writes)
      if (Write.Position + static_cast<std::int64_t>(Write.Count) > kMaxExtent) return false;
  }
  return true;
}

// The tree after a replay of Files, written the way the OS file system does: a cut only ever
// shortens a file, a write past the end fills the gap with zeros.
std::map<std::string, std::string> Replayed(std::map<std::string, std::string> Tree,
                                            const std::vector<TQrnJournalFile>& Files) {
  for (const TQrnJournalFile& File : Files) {
    std::string& Bytes = Tree[kFolder + File.Name];
    if (File.CutToSize && File.Size < static_cast<std::int64_t>(Bytes.size()))
      Bytes.resize(static_cast<std::size_t>(File.Size));
    for (const TQrnJournalWrite& Write : File.Writes) {
      const auto At = static_cast<std::size_t>(Write.Position);
      if (Bytes.size() < At + Write.Count) Bytes.resize(At + Write.Count, '\0');
      std::memcpy(Bytes.data() + At, Write.Data, Write.Count);
    }
  }
  Tree[kFolder + kJournal].clear();
  return Tree;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  if (Size < 1) return 0;
  std::vector<std::uint8_t> Journal(Data + 1, Data + Size);
  if (Data[0] & kSeal) Seal(Journal, Data[0]);

  std::vector<TQrnJournalFile> Files;
  std::string Error;
  const TQrnJournalState State = QrnParseFlushJournal(Journal.data(), Journal.size(), Files, Error);
  CheckParse(State, Journal, Files, Error);
  if (State == TQrnJournalState::Committed && !Small(Files)) return 0;

  fuzz::TScratchDir& Dir = fuzz::TScratchDir::Get();
  Dir.Clear();
  Dir.MakeDir(kFolder + "sub");
  for (const auto& [Name, Bytes] : kStartFiles) Dir.Write(Name, Bytes);
  Dir.Write(kFolder + kJournal, std::string_view(reinterpret_cast<const char*>(Journal.data()), Journal.size()));
  const std::map<std::string, std::string> Before = Dir.Snapshot();

  // Replay refuses a journal naming a file that is not there (a folder is not a file).
  bool NamesMissing = false;
  for (const TQrnJournalFile& File : Files)
    NamesMissing = NamesMissing || !std::filesystem::is_regular_file(Dir.Path() + kFolder + File.Name);
  const bool Refused = State == TQrnJournalState::Damaged || NamesMissing;

  TzrOSFileSystem FileSystem(Dir.Path() + kFolder);
  std::vector<std::string> Written;
  try {
    Written = QrnReplayFlushJournal(FileSystem, Dir.Path() + kFolder + kJournal);
  } catch (const EQrnEngine& E) {
    // A refusal names the journal with code 2 and writes nothing.
    if (!Refused || E.FCode != 2) __builtin_trap();
    if (Dir.Snapshot() != Before) __builtin_trap();
    return 0;
  }
  if (Refused) __builtin_trap();

  std::map<std::string, std::string> Expected = Before;
  if (State == TQrnJournalState::Torn) Expected[kFolder + kJournal].clear();
  if (State == TQrnJournalState::Committed) Expected = Replayed(Before, Files);
  if (Dir.Snapshot() != Expected) __builtin_trap();

  if (Written.size() != Files.size()) __builtin_trap();
  for (std::size_t I = 0; I < Files.size(); ++I)
    if (Written[I] != Dir.Path() + kFolder + Files[I].Name) __builtin_trap();
  return 0;
}
