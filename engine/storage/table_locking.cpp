// The table's lock wiring: its table lock, the one flush every flush point uses, undo and refresh.
#include "engine/storage/base_table.h"

#include <optional>
#include <random>

#include "engine/storage/blob_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/flush_group.h"
#include "engine/storage/flush_journal.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Without the secure-flush right the file handles are reopened with every 1001st flush.
constexpr int kFlushesPerDirectoryUpdate = 1000;

}  // namespace

void TQrnBaseTable::CreateLock() {
  TQrnLockIdentity Identity;
  Identity.LockFileSystem = FContext.LockFileSystem ? FContext.LockFileSystem.get() : FContext.DataFileSystem.get();
  Identity.Station = FContext.Station;
  Identity.SessionName = FContext.IDName;
  if (Identity.SessionName.empty()) {
    thread_local std::mt19937 Random{std::random_device{}()};
    Identity.SessionName = "Conn" + std::to_string(std::uniform_int_distribution<int>(1, 999)(Random));
  }
  Identity.LockingTimeout = FContext.LockingTimeout;
  Identity.UnlockThread = FContext.UnlockThread;
  TQrnTableLockEvents Events;
  Events.OnRefresh = [this](int NewIndexCount) { Refresh(NewIndexCount); };
  // Giving up the write lock: the same flush as every other flush point. Its error goes to the
  // table lock's pending write error only (this may run on the unlock thread).
  Events.OnFlush = [this]() { FlushFiles(); };
  Events.GetIndexCount = [this]() { return FDataFile ? static_cast<int>(FDataFile->IndexNames().size()) : 0; };
  Events.OnRecordMove = [this](std::int32_t NewRecNo, std::int32_t OldRecNo) {
    if (FHooks) FHooks->RecordDeleted(NewRecNo, OldRecNo);
  };
  Events.OnRefreshed = [this]() {
    if (FHooks) FHooks->TableRefreshed();
  };
  Events.OnRecoverFlush = [this]() { return ReplayFlushJournal(); };
  Events.OnLastLogOut = [this]() {
    if (FContext.DataFileSystem) QrnDeleteEmptyFlushJournal(*FContext.DataFileSystem, QrnFlushJournalFileName(FFileName));
  };
  FLock = std::make_unique<TQrnTableLock>(Identity, Utf16ToUtf8(GetName()), Events);
}

// Data file, then blob and memo file, then the index files, as one flush through the table's
// flush journal (flush_group.h): the files' flush steps only collect their storages, the group
// writes them all or, when a step failed, none (the changes stay for the next flush). The first
// failure is raised as error 3 naming its file. Records nothing: the caller decides (the unlock
// thread keeps it for the next BeginWrite).
void TQrnBaseTable::FlushFiles() {
  if (!GetActive() || GetReadOnly() || !FLock) return;
  std::lock_guard<std::recursive_mutex> Guard(FLock->LockingMutex());
  const bool Secure = (FRights & QRN_RIGHTS_SECURE_FLUSH) != 0;
  const bool UpdateDir = Secure || FFlushCounter >= kFlushesPerDirectoryUpdate;
  std::optional<EQrnEngine> Failure;
  auto Step = [&Failure](const std::string& File, auto&& Body) {
    try {
      Body();
    } catch (...) {
      if (!Failure) Failure = EQrnEngine(3, {File});
    }
  };
  TQrnFlushGroup Group;
  Step(FFileName, [&] {
    if (FDataFile->Flush() < 0) throw EQrnEngine(3, {FFileName});
    if (UpdateDir) FDataFile->UpdateDir();
  });
  if (FBlob) Step(GetBlobFileName(), [&] {
      FBlob->Flush();
      if (UpdateDir) FBlob->UpdateDir();
    });
  if (FMemo) Step(GetMemoFileName(), [&] {
      FMemo->Flush();
      if (UpdateDir) FMemo->UpdateDir();
    });
  if (FHooks) Step(FFileName, [&] { FHooks->FlushIndexes(UpdateDir); });
  if (Failure) throw *Failure;
  Group.Commit(*FContext.DataFileSystem, QrnFlushJournalFileName(FFileName), Secure || FContext.DeepFlush);
  FFlushCounter = UpdateDir ? 0 : FFlushCounter + 1;
}

// A flush that stopped half way (its writer died) is completed from the journal; the files it
// wrote are read afresh by this process's sessions. True when it wrote any.
bool TQrnBaseTable::ReplayFlushJournal() {
  if (!FContext.DataFileSystem) return false;
  const std::vector<std::string> Written =
      QrnReplayFlushJournal(*FContext.DataFileSystem, QrnFlushJournalFileName(FFileName));
  TQrnPageManager& PageManager = FContext.GetPageManager();
  for (const std::string& File : Written) PageManager.ForgetFile(*FContext.DataFileSystem, File);
  return !Written.empty();
}

// Another session changed the table: cached contents and the record count are stale.
void TQrnBaseTable::Refresh(int NewIndexCount) {
  if (!FDataFile) return;
  FDataFile->Invalidate();
  if (FMemo) FMemo->Update();
  if (FBlob) FBlob->Update();
  if (NewIndexCount > static_cast<int>(FDataFile->IndexNames().size())) FDataFile->ReadIndexNames();
  if (FHooks) FHooks->RefreshIndexes(NewIndexCount);
}

std::int16_t TQrnBaseTable::Flush() {
  return Guard([&]() -> std::int16_t {
    if (!GetActive()) return 0;
    try {
      FlushFiles();
    } catch (const EQrnEngine& Error) {
      FLock->SetWriteError(Error);
      throw;
    }
    return 0;
  });
}

void TQrnBaseTable::Undo() {
  Guard([&]() -> std::int16_t {
    if (!GetActive()) return 0;
    std::lock_guard<std::recursive_mutex> Guard(FLock->LockingMutex());
    FDataFile->Undo();
    if (FBlob) FBlob->Undo();
    if (FMemo) FMemo->Undo();
    if (FHooks) FHooks->UndoIndexes();
    return 0;
  });
}

std::int16_t TQrnBaseTable::WriteIndNames() {
  return Guard([&]() -> std::int16_t {
    if (!GetActive()) return 0;
    const std::int16_t Result = FDataFile->WriteIndexNames();
    if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    return 0;
  });
}

// ---- Table locks at the table's boundary ------------------------------------------------------

std::int16_t TQrnBaseTable::BeginRead(bool Wait) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    FLock->BeginRead(Wait);
    return 0;
  });
}

std::int16_t TQrnBaseTable::EndRead() {
  return Guard([&]() -> std::int16_t {
    if (FLock) FLock->EndRead();
    return 0;
  });
}

std::int16_t TQrnBaseTable::BeginUpgrade(bool Wait) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    FLock->BeginUpgrade(Wait);
    return 0;
  });
}

std::int16_t TQrnBaseTable::EndUpgrade() {
  return Guard([&]() -> std::int16_t {
    if (FLock) FLock->EndUpgrade();
    return 0;
  });
}

std::int16_t TQrnBaseTable::BeginWrite(bool Wait) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    FLock->BeginWrite(Wait);
    return 0;
  });
}

std::int16_t TQrnBaseTable::EndWrite() {
  return Guard([&]() -> std::int16_t {
    if (FLock) FLock->EndWrite();
    return 0;
  });
}

std::int16_t TQrnBaseTable::BeginExclusive() {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    FLock->BeginExclusive();
    return 0;
  });
}

std::int16_t TQrnBaseTable::EndExclusive() {
  return Guard([&]() -> std::int16_t {
    if (FLock) FLock->EndExclusive();
    return 0;
  });
}

}  // namespace qrn
