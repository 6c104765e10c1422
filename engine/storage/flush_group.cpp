#include "engine/storage/flush_group.h"

#include <algorithm>
#include <optional>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/flush_journal.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_files.h"

namespace qrn {

namespace {

thread_local TQrnFlushGroup* CurrentGroup = nullptr;

std::function<void(const std::string&)>& AfterFileWritten() {
  static std::function<void(const std::string&)> Hook;
  return Hook;
}

struct TPendingFile {
  TQrnClientStorage* Client;
  TQrnStorageFlush Flush;
  std::string JournalName;  // the file's name in the journal; empty: outside the journal's folder
};

}  // namespace

TQrnFlushGroup::TQrnFlushGroup() : FOuter(CurrentGroup) { CurrentGroup = this; }

TQrnFlushGroup::~TQrnFlushGroup() { Close(); }

void TQrnFlushGroup::Close() {
  if (!FOpen) return;
  FOpen = false;
  CurrentGroup = FOuter;
}

TQrnFlushGroup* TQrnFlushGroup::Current() { return CurrentGroup; }

void TQrnFlushGroup::SetAfterFileWritten(std::function<void(const std::string& FileName)> Hook) {
  AfterFileWritten() = std::move(Hook);
}

void TQrnFlushGroup::Add(TQrnClientStorage& Storage) {
  // Two clients of one session on one file share its changed tiles: one flush covers both.
  const auto Same = [&](const TQrnClientStorage* Other) {
    return &Other->GetPageManager() == &Storage.GetPageManager() && Other->GetStorageHdl() == Storage.GetStorageHdl() &&
           Other->GetClientHdl() == Storage.GetClientHdl();
  };
  if (std::none_of(FStorages.begin(), FStorages.end(), Same)) FStorages.push_back(&Storage);
}

void TQrnFlushGroup::Commit(TzrFileSystem& JournalFileSystem, const std::string& JournalName, bool Sync) {
  Close();
  const std::string Folder = QrnSplitTablePath(JournalName).Dir;
  std::vector<TPendingFile> Files;
  Files.reserve(FStorages.size());
  // Whatever happens, every prepared flush is finished (its tiles unpinned, the rest kept).
  struct TFinisher {
    std::vector<TPendingFile>& Files;
    ~TFinisher() {
      for (TPendingFile& F : Files) F.Client->GetPageManager().FinishFlush(F.Flush);
    }
  } Finisher{Files};

  for (TQrnClientStorage* Client : FStorages) {
    if (!Client->IsOpen()) continue;
    TQrnStorageFlush Flush = Client->GetPageManager().PrepareFlush(Client->GetStorageHdl(), Client->GetClientHdl());
    if (Flush.Empty()) {
      Client->GetPageManager().FinishFlush(Flush);
      continue;
    }
    const TQrnTablePath Path = QrnSplitTablePath(Client->GetName());
    Files.push_back({Client, std::move(Flush), Path.Dir == Folder ? Path.Name + Path.Ext : std::string()});
  }
  if (Files.empty()) return;
  // Journalled files first, in the order collected; the others after them.
  std::stable_partition(Files.begin(), Files.end(), [](const TPendingFile& F) { return !F.JournalName.empty(); });

  TQrnFlushJournalWriter Journal(JournalFileSystem, JournalName);
  const bool Journalling = !Files.front().JournalName.empty();
  if (Journalling) {
    try {
      Journal.Begin();
      for (TPendingFile& F : Files) {
        if (F.JournalName.empty()) break;
        Journal.AddFile(F.JournalName, F.Flush.SetSize, F.Flush.Size);
        F.Client->GetPageManager().ForEachFlushWrite(F.Flush, [&](std::int64_t Position, const std::uint8_t* Data,
                                                                  std::size_t Count) {
          Journal.AddWrite(Position, Data, Count);
        });
      }
      Journal.Commit(Sync);
    } catch (...) {
      // The files were not touched: a torn journal is thrown away by whoever finds it.
      try {
        Journal.Clear();
      } catch (...) {
      }
      throw;
    }
  }
  std::optional<EQrnEngine> Failure;
  for (TPendingFile& F : Files) {
    try {
      F.Client->GetPageManager().WriteFlush(F.Flush, Sync);
    } catch (...) {
      if (!Failure) Failure = EQrnEngine(3, {F.Client->GetName()});
      continue;
    }
    if (const auto& Hook = AfterFileWritten()) Hook(F.Client->GetName());
  }
  // A file left half written keeps the journal: replaying it is the way back to a whole flush.
  if (Failure) throw *Failure;
  if (Journalling) Journal.Clear();
}

}  // namespace qrn
