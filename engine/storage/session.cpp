// Local sessions and the session list.
#include "engine/storage/session.h"

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/table_lock.h"

namespace qrn {

// The database is built on the same page manager that the session keeps for its catalog context.
TQrnLocalSession::TQrnLocalSession(TQrnPageManager* PageManager) : FDatabase(PageManager), FPageManager(PageManager) {}

TQrnLocalSession::~TQrnLocalSession() { CloseDb(); }

// Each call draws a new station number and replaces the catalog. The catalog's OnError is routed
// into the services record, so catalog errors become the session's last error.
std::int16_t TQrnLocalSession::Initialize(std::int16_t SessionHdl) {
  FServices.FSessionHdl = SessionHdl;
  FServices.FStation = QrnNewStationNumber();
  FServices.FIDName = std::to_string(FServices.FStation);
  TQrnCatalogContext Context;
  Context.ClientHdl = SessionHdl;
  Context.PageManager = FPageManager;
  FCatalog = std::make_unique<TQrnCatalog>(Context);
  FCatalog->OnError = [this](std::int16_t Code, const std::string& Message) { FServices.SetLastError(Code, Message); };
  return 0;
}

// This is called by OpenDb after FDatabase.Open has succeeded, so the location, the file systems
// and the unlock thread copied here belong to the open database.
void TQrnLocalSession::FillCatalogContext() {
  TQrnCatalogContext& Context = FCatalog->Context();
  Context.Location = FDatabase.GetDirectory();
  Context.DataFileSystem = FServices.FDataFileSystem;
  Context.LockFileSystem = FServices.FLockFileSystem;
  Context.PageManager = FPageManager;
  Context.UnlockThread = &FDatabase.UnlockThread();
  Context.LockingTimeout = FServices.FLockingTimeout;
  Context.ClientHdl = FServices.FSessionHdl;
  Context.Station = FServices.FStation;
  Context.IDName = FServices.FIDName;
  Context.Password = FDatabase.FPassword;
  Context.ReadOnly = FDatabase.FReadOnly;
  Context.Exclusive = FDatabase.FExclusive;
  Context.DeepFlush = FDatabase.FDeepFlush;
  Context.SharedReadOnly = FDatabase.FSharedReadOnly;
  Context.DefBlobBlockSize = FServices.DefBlobBlockSize;
}

std::int16_t TQrnLocalSession::OpenDb() {
  // A session that was never added to the list gets its catalog here. Opening again while already
  // open is a no-op that returns 0.
  if (!FCatalog) Initialize(FServices.FSessionHdl);
  if (FDatabase.IsOpen()) return 0;
  // The open runs inside QrnEngineBoundary, which is given the location and a callback that stores
  // the code and message as the last error.
  return QrnEngineBoundary(
      FDatabase.FLocation, [this](std::int16_t Code, const std::string& Message) { FServices.SetLastError(Code, Message); },
      [&]() -> std::int16_t {
        FDatabase.Open(FServices);
        FillCatalogContext();
        return 0;
      });
}

// The unlock thread is stopped before the tables close. The context then drops its file-system
// references and the unlock-thread pointer before the database is released, so the catalog keeps
// nothing from the closed database. The database is closed whatever CloseAllTables returns.
std::int16_t TQrnLocalSession::CloseDb() {
  if (!FDatabase.IsOpen()) return 0;
  FDatabase.StopUnlockThread();
  std::int16_t Result = 0;
  if (FCatalog) {
    Result = FCatalog->CloseAllTables();
    TQrnCatalogContext& Context = FCatalog->Context();
    Context.DataFileSystem.reset();
    Context.LockFileSystem.reset();
    Context.UnlockThread = nullptr;
  }
  FDatabase.Close(FServices);
  return Result;
}

void TQrnLocalSession::SetLockingTimeout(std::uint32_t Milliseconds) {
  // The value is stored before the catalog check, so a session with no catalog yet still passes it
  // on when the context is filled.
  FServices.FLockingTimeout = Milliseconds;
  if (!FCatalog) return;
  FCatalog->Context().LockingTimeout = Milliseconds;
  // Table slots are numbered from 1 to QRN_MAX_TABLES_PER_SESSION. Only slots that hold a table
  // with a table lock are updated.
  for (int I = 1; I <= QRN_MAX_TABLES_PER_SESSION; ++I) {
    TQrnBaseTable* Table = FCatalog->GetTable(I);
    if (Table && Table->TableLock()) Table->TableLock()->SetLockingTimeout(Milliseconds);
  }
}

void TQrnLocalSession::SetIsolationLevel(TQrnIsolationLevel Level) {
  if (Level != tilNone) throw EQrnEngine(187, {"transactions"});
  FServices.FIsolationLevel = Level;
}

std::int16_t TQrnLocalSession::RecordError(const EQrnEngine& Error) {
  // Internal errors leave the last error unchanged but are still returned. For example, FCode 37
  // gives -37.
  if (!QrnIsInternalError(Error)) FServices.SetLastError(Error.FCode, Error.what());
  return static_cast<std::int16_t>(-Error.FCode);
}

TQrnSessionList& TQrnSessionList::Instance() {
  static TQrnSessionList List;
  return List;
}

// The first empty slot is taken, and its index + 1 becomes the handle. The session is initialised
// under the mutex, so no other Add can claim the same slot. When every slot is full, 0 is returned
// and the session is destroyed along with the argument.
std::int16_t TQrnSessionList::Add(std::unique_ptr<TQrnLocalSession> Session) {
  std::int16_t Handle = 0;
  {
    std::lock_guard Guard(FMutex);
    for (int I = 0; I < MaxSessions; ++I) {
      if (!FSessions[I]) {
        Handle = static_cast<std::int16_t>(I + 1);
        Session->Initialize(Handle);
        FSessions[I] = std::move(Session);
        break;
      }
    }
  }
  return Handle;
}

// The pointer is not owned by the caller. It dangles once Remove frees that slot.
TQrnLocalSession* TQrnSessionList::Get(std::int16_t Handle) {
  std::lock_guard Guard(FMutex);
  if (Handle < 1 || Handle > MaxSessions) return nullptr;
  return FSessions[Handle - 1].get();
}

void TQrnSessionList::Remove(std::int16_t Handle) {
  std::unique_ptr<TQrnLocalSession> Session;
  {
    std::lock_guard Guard(FMutex);
    if (Handle < 1 || Handle > MaxSessions) return;
    // Ownership leaves the list here. The session is destroyed, and its database closed, only when
    // Session goes out of scope after the guard is released.
    Session = std::move(FSessions[Handle - 1]);
  }
  // Closing tables can take a while; the list is not held meanwhile.
}

int TQrnSessionList::Count() const {
  std::lock_guard Guard(FMutex);
  int Count = 0;
  for (const auto& Session : FSessions) Count += Session != nullptr;
  return Count;
}

}  // namespace qrn
