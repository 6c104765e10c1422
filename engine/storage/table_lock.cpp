// Table-level locking of one open table: counters, lazy release, edit locks, change detection.
#include "engine/storage/table_lock.h"

#include <random>
#include <thread>
#include <utility>

#include "engine/storage/unlock_thread.h"

namespace qrn {

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock ticks. FUnlockTime and FLastWaiterCheck hold values in these units, and the
// thresholds are converted to them.
std::int64_t NowTicks() { return Clock::now().time_since_epoch().count(); }

// True with probability 1/Odds, so Odds 1 is always true. SetImmediateReleaseOdds keeps Odds at 1
// or more, and each thread has its own generator.
bool OneIn(int Odds) {
  thread_local std::minstd_rand Random{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, Odds - 1)(Random) == 0;
}

}  // namespace

// Registers with the unlock thread, if the identity has one, even before any LogIn.
TQrnTableLock::TQrnTableLock(TQrnLockIdentity Identity, std::string TableName, TQrnTableLockEvents Events)
    : FIdentity(std::move(Identity)), FTableName(std::move(TableName)), FEvents(std::move(Events)) {
  Register();
}

// Unregistering first stops the unlock thread from calling TryLazyRelease on an object being
// destroyed.
TQrnTableLock::~TQrnTableLock() {
  Unregister();
  {
    // The owner is being destroyed: it must not be called back any more.
    std::lock_guard Guard(FLockingMutex);
    FEvents = {};
  }
  try {
    LogOut();
  } catch (...) {
    // A destructor cannot report; the next session's sweep repairs what a failed logout left.
  }
}

void TQrnTableLock::SetEvents(TQrnTableLockEvents Events) {
  std::lock_guard Guard(FLockingMutex);
  FEvents = std::move(Events);
}

void TQrnTableLock::SetTableName(std::string TableName) {
  std::lock_guard Guard(FLockingMutex);
  FTableName = std::move(TableName);
}

// Does nothing when already logged in. Station 0 raises error 107. Without a session name, a
// random "Conn1" to "Conn999" name is used.
void TQrnTableLock::LogIn(const std::string& BaseName, int Level, bool IsRelFile) {
  if (FLockFile) return;
  if (FIdentity.Station == 0) throw EQrnEngine(107);
  std::string Name = FIdentity.SessionName;
  if (Name.empty()) {
    thread_local std::minstd_rand Random{std::random_device{}()};
    Name = "Conn" + std::to_string(std::uniform_int_distribution<int>(1, 999)(Random));
  }
  auto LockFile = std::make_unique<TQrnLockFile>(FIdentity.LockFileSystem, FIdentity.Station, Name);
  LockFile->SetLockingTimeout(FIdentity.LockingTimeout);
  // OnHijack reads FEvents when it fires, so SetEvents and the clearing in the destructor take
  // effect. The other two callbacks are copied now and do not follow later SetEvents calls.
  LockFile->FOnHijack = [this] {
    if (FEvents.OnHijack) FEvents.OnHijack();
  };
  LockFile->FOnRecoverFlush = FEvents.OnRecoverFlush;
  LockFile->FOnLastLogOut = FEvents.OnLastLogOut;
  // The lock file logs in before it is stored, so a failure leaves FLockFile empty and a later
  // LogIn can retry.
  LockFile->LogIn(BaseName, Level, IsRelFile);
  {
    std::lock_guard Guard(FLockingMutex);
    FLockFile = std::move(LockFile);
  }
  // Registers again after a LogOut has unregistered.
  Register();
}

void TQrnTableLock::LogOut() {
  Unregister();
  // ReleaseAll takes FLockingMutex again while it is held here, so this mutex is re-entrant.
  std::lock_guard Guard(FLockingMutex);
  ReleaseAll();
  if (!FLockFile) return;
  // Moved out first, so FLockFile is empty even if the lock file's LogOut throws.
  std::unique_ptr<TQrnLockFile> LockFile = std::move(FLockFile);
  LockFile->LogOut();
}

bool TQrnTableLock::UsesLockFile() const { return FLockFile != nullptr; }

// The strongest kind whose counter is nonzero. The code orders kinds with < and <= as none, read,
// upgrade, write.
TQrnTableLockType TQrnTableLock::Needed() const {
  if (FWriteLocks > 0) return tltWrite;
  if (FUpgradeLocks > 0) return tltUpgrade;
  if (FReadLocks > 0) return tltRead;
  return tltNone;
}

// Drops the file lock from what is held to what the counters need. Example: held write with only a
// read still counted: flush, downgrade the file lock from write to read, FUnlockAction becomes
// read.
void TQrnTableLock::Release() {
  TQrnTableLockType Held = FUnlockAction.load();
  TQrnTableLockType Need = Needed();
  if (Held <= Need) return;
  // A failed flush does not keep the lock, or every other session would wait for it; the
  // failure is reported to this session at its next BeginWrite.
  FlushHeldWrite();
  if (FLockFile) FLockFile->UnlockTable(Held, Need);
  FUnlockAction = Need;
}

void TQrnTableLock::RaiseLocked() const { throw EQrnEngine(104); }

// Called only when a lock has just been acquired. It refreshes when another session changed the
// table or added indexes. FUpdating prevents recursion, because UpdateTable itself calls
// BeginRead.
void TQrnTableLock::AfterAcquire() {
  if (!FLockFile || FUpdating) return;
  TQrnTableLockData Header = FLockFile->ReadHeader();
  int Known = FEvents.GetIndexCount ? FEvents.GetIndexCount() : 0;
  if (Header.ChangeCount != FLockFile->GetOwnChangeCount() || Header.IndexCount > Known) UpdateTable();
}

void TQrnTableLock::BeginRead(bool Wait) {
  std::lock_guard Guard(FLockingMutex);
  bool Acquired = false;
  // Any kind already held covers a read, so only the first acquisition touches the lock file. If
  // AfterAcquire fails, the counter is restored and the lock held stays recorded in FUnlockAction
  // until a later release.
  if (FUnlockAction == tltNone) {
    if (FLockFile && !FLockFile->LockTable(tltNone, tltRead, !Wait)) RaiseLocked();
    FUnlockAction = tltRead;
    Acquired = true;
  }
  ++FReadLocks;
  if (!Acquired) return;
  try {
    AfterAcquire();
  } catch (...) {
    --FReadLocks;
    throw;
  }
}

void TQrnTableLock::BeginUpgrade(bool Wait) {
  std::lock_guard Guard(FLockingMutex);
  // Upgrading in the middle of a read would deadlock two sessions doing the same.
  if (FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0) RaiseLocked();
  bool Acquired = false;
  // A held upgrade or write lock already covers this request.
  if (FUnlockAction < tltUpgrade) {
    if (FLockFile) {
      bool Granted = false;
      // The check above rules out a counted read, so a held read is a lazily kept one. Release
      // then drops it to none and the retry starts from nothing.
      if (FUnlockAction == tltRead) {
        Granted = FLockFile->LockTable(tltRead, tltUpgrade, true);
        if (!Granted) Release();
      }
      if (!Granted) Granted = FLockFile->LockTable(FUnlockAction, tltUpgrade, !Wait);
      if (!Granted) RaiseLocked();
    }
    FUnlockAction = tltUpgrade;
    Acquired = true;
  }
  ++FUpgradeLocks;
  if (!Acquired) return;
  try {
    AfterAcquire();
  } catch (...) {
    --FUpgradeLocks;
    throw;
  }
}

void TQrnTableLock::BeginWrite(bool Wait) {
  std::lock_guard Guard(FLockingMutex);
  // A flush error stored by Release or YieldToWaiters is reported once, here, and cleared.
  if (FWriteError) {
    EQrnEngine Error = *FWriteError;
    FWriteError.reset();
    throw Error;
  }
  if (FReadLocks > 0 && FUpgradeLocks == 0 && FWriteLocks == 0) RaiseLocked();
  bool Acquired = false;
  if (FUnlockAction < tltWrite) {
    if (FLockFile) {
      bool Granted = false;
      // Held read or upgrade: first try to raise it in place.
      if (FUnlockAction != tltNone) {
        Granted = FLockFile->LockTable(FUnlockAction, tltWrite, true);
        // A read lock that is not needed any more would keep the write lock from ever coming.
        if (!Granted) Release();
      }
      if (!Granted) Granted = FLockFile->LockTable(FUnlockAction, tltWrite, !Wait);
      if (!Granted) RaiseLocked();
    }
    FUnlockAction = tltWrite;
    Acquired = true;
  }
  ++FWriteLocks;
  if (!Acquired) return;
  try {
    AfterAcquire();
  } catch (...) {
    --FWriteLocks;
    throw;
  }
}

// Marks the end of the latest use; TryLazyRelease waits a grace period from this time.
void TQrnTableLock::Stamp() { FUnlockTime = NowTicks(); }

// Only a held write lock has changes to flush. A failure is stored for the next BeginWrite instead
// of thrown.
void TQrnTableLock::FlushHeldWrite() {
  if (FUnlockAction.load() != tltWrite || !FEvents.OnFlush) return;
  try {
    FEvents.OnFlush();
  } catch (...) {
    FWriteError = QrnEngineErrorOf(std::current_exception());
  }
}

// A session that uses the table without a pause never reaches the lazy release. When another
// session waits for the table, what this one holds beyond its need goes at once.
void TQrnTableLock::YieldToWaiters() {
  // Skipped without a lock file and while lazy release is off, as it is during an exclusive lock.
  if (!FLockFile || !FUnlockActive) return;
  const TQrnTableLockType Held = FUnlockAction.load();
  const TQrnTableLockType Need = Needed();
  if (Held <= Need) return;
  // A burst of operations asks the lock file at most once a millisecond.
  const std::int64_t Now = NowTicks();
  if (Now - FLastWaiterCheck < std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1)).count()) return;
  FLastWaiterCheck = Now;
  if (FLockFile->ReadLockWaiters() == 0) return;
  FlushHeldWrite();
  // FUnlockAction follows only when the lock file reports that it unlocked.
  if (FLockFile->UnlockTableIfRequired(Held, Need)) FUnlockAction = Need;
}

// With probability 1/FImmediateReleaseOdds, the surplus goes at once and the mutex is left free
// for 5 ms so that others can take it. Without an unlock thread, the surplus goes at every end.
// Otherwise it waits for TryLazyRelease unless another session is waiting.
void TQrnTableLock::EndCommon(int StillCounted) {
  Stamp();
  if (OneIn(FImmediateReleaseOdds)) {
    if (StillCounted > 0) {
      // An outer lock of the same kind is still in use: nothing can go, the changes can.
      FlushHeldWrite();
    } else {
      Release();
      // Pairs with the caller's lock_guard, which unlocks once more on return.
      FLockingMutex.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      FLockingMutex.lock();
      return;
    }
  }
  if (FIdentity.UnlockThread == nullptr && FUnlockActive) {
    Release();
    return;
  }
  YieldToWaiters();
}

void TQrnTableLock::EndRead() {
  std::lock_guard Guard(FLockingMutex);
  // Extra End calls do not push counters below zero.
  if (FReadLocks > 0) --FReadLocks;
  EndCommon(0);
}

void TQrnTableLock::EndUpgrade() {
  std::lock_guard Guard(FLockingMutex);
  if (FUpgradeLocks > 0) --FUpgradeLocks;
  EndCommon(FUpgradeLocks);
}

void TQrnTableLock::EndWrite() {
  std::lock_guard Guard(FLockingMutex);
  if (FWriteLocks > 0) --FWriteLocks;
  EndCommon(FWriteLocks);
}

// Only the outermost call locks the lock file. It turns lazy release off and drops table locks
// beyond the current need. Error 103 names the table.
void TQrnTableLock::BeginExclusive() {
  std::lock_guard Guard(FLockingMutex);
  if (FExclusiveLocks == 0) {
    if (FLockFile && !FLockFile->LockExclusive()) throw EQrnEngine(103, {FTableName});
    FUnlockActive = false;
    Release();
  }
  ++FExclusiveLocks;
}

void TQrnTableLock::EndExclusive() {
  std::lock_guard Guard(FLockingMutex);
  if (FExclusiveLocks == 0) return;
  if (--FExclusiveLocks > 0) return;
  // The flush runs before the exclusive lock goes. Its error is thrown only after the unlock, so
  // the exclusive lock is given up either way.
  std::optional<EQrnEngine> FlushError;
  if (FEvents.OnFlush) {
    try {
      FEvents.OnFlush();
    } catch (...) {
      FlushError = QrnEngineErrorOf(std::current_exception());
    }
  }
  if (FLockFile) FLockFile->UnlockExclusive();
  FUnlockActive = true;
  Stamp();
  // Without an unlock thread nothing would release later, so it happens now.
  if (FIdentity.UnlockThread == nullptr) Release();
  if (FlushError) throw *FlushError;
}

// With edit locks off only the counter moves. Otherwise an edit of the record by another holder,
// or a nested edit of a different record than the one locked in the lock file, raises error 105.
void TQrnTableLock::CheckEdit(std::int32_t RecNo, const void* Skip) {
  std::lock_guard Guard(FLockingMutex);
  if (!FUseEditLocks) {
    ++FEditLocks;
    return;
  }
  if (FEvents.IsEditedByOther && FEvents.IsEditedByOther(RecNo, Skip)) throw EQrnEngine(105);
  if (FLockFile) {
    if (FEditLocks > 0) {
      if (FLockFile->GetLockedRecord() != RecNo) throw EQrnEngine(105);
    } else if (!FLockFile->LockRecord(RecNo)) {
      throw EQrnEngine(105);
    }
  }
  ++FEditLocks;
}

void TQrnTableLock::EndEdit(std::int32_t /*RecNo*/) {
  std::lock_guard Guard(FLockingMutex);
  if (FEditLocks == 0) return;
  // The lock-file record lock goes only when the outermost edit ends.
  if (FEditLocks == 1 && FUseEditLocks && FLockFile) FLockFile->UnlockRecord();
  --FEditLocks;
}

void TQrnTableLock::SwitchEdit(std::int32_t From, std::int32_t To) {
  std::lock_guard Guard(FLockingMutex);
  if (FLockFile) FLockFile->SwitchRecordLock(From, To);
}

void TQrnTableLock::SetUseEditLocks(bool Value) {
  std::lock_guard Guard(FLockingMutex);
  FUseEditLocks = Value;
}

bool TQrnTableLock::GetUseEditLocks() const { return FUseEditLocks; }

void TQrnTableLock::AddRecordMove(std::int32_t From, std::int32_t To) {
  std::lock_guard Guard(FLockingMutex);
  if (FLockFile) FLockFile->AddRecordMove(From, To);
}

bool TQrnTableLock::CheckUpdate() {
  std::lock_guard Guard(FLockingMutex);
  return FLockFile && FLockFile->CheckUpdate();
}

// FUpdating stops nested refreshes, and Reset clears it on every way out. The read lock is taken
// waiting; its AfterAcquire is skipped because FUpdating is already set.
void TQrnTableLock::UpdateTable() {
  std::lock_guard Guard(FLockingMutex);
  if (!FLockFile || FUpdating) return;
  FUpdating = true;
  struct Reset {
    bool& Flag;
    ~Reset() { Flag = false; }
  } ResetUpdating{FUpdating};
  try {
    BeginRead(true);
  } catch (const EQrnEngine&) {
    return;  // no read lock: the next lock acquired tries again
  }
  try {
    TQrnTableLockData Header = FLockFile->ReadHeader();
    if (FEvents.OnRefresh) FEvents.OnRefresh(Header.IndexCount);
    // Adopting the file's change count stops AfterAcquire from refreshing again until another
    // session makes changes.
    FLockFile->SetOwnChangeCount(Header.ChangeCount);
    std::int32_t From = 0;
    std::int32_t To = 0;
    while (FLockFile->ReadRecordMove(From, To)) {
      if (FEvents.OnRecordMove) FEvents.OnRecordMove(To, From);
    }
    if (FEvents.OnRefreshed) FEvents.OnRefreshed();
  } catch (...) {
    // The read lock is ended on failure as well, before the error is passed on.
    EndRead();
    throw;
  }
  EndRead();
}

void TQrnTableLock::WriteIndexCount(int Count) {
  std::lock_guard Guard(FLockingMutex);
  if (FLockFile) FLockFile->WriteIndexCount(Count);
}

int TQrnTableLock::GetTableIndexCount() {
  std::lock_guard Guard(FLockingMutex);
  return FLockFile ? FLockFile->GetTableIndexCount() : 0;
}

// Without a lock file only this session counts.
int TQrnTableLock::NetUsers() {
  std::lock_guard Guard(FLockingMutex);
  return FLockFile ? FLockFile->GetSessionCount() : 1;
}

void TQrnTableLock::SetUnlockActive(bool Value) { FUnlockActive = Value; }

void TQrnTableLock::ReleaseNow() {
  std::lock_guard Guard(FLockingMutex);
  Release();
}

// Zeroing every counter makes Needed return none, so Release drops all table locks, flushing a
// held write first. A held exclusive lock is dropped and lazy release is turned back on.
void TQrnTableLock::ReleaseAll() {
  std::lock_guard Guard(FLockingMutex);
  if (FEditLocks > 0 && FUseEditLocks && FLockFile) FLockFile->UnlockRecord();
  FEditLocks = 0;
  FReadLocks = 0;
  FUpgradeLocks = 0;
  FWriteLocks = 0;
  Release();
  if (FExclusiveLocks > 0) {
    FExclusiveLocks = 0;
    if (FLockFile) FLockFile->UnlockExclusive();
  }
  FUnlockActive = true;
}

// Called from outside, by the unlock thread. It releases when lazy release is on, something is
// held, and Grace has passed since the last Stamp. It tries the mutex up to three times with 5 ms
// pauses instead of blocking, and checks Due again under the mutex because the state may have
// changed.
void TQrnTableLock::TryLazyRelease(std::chrono::steady_clock::time_point Now, std::chrono::milliseconds Grace) {
  auto Due = [&] {
    return FUnlockActive.load() && FUnlockAction.load() != tltNone &&
           Now.time_since_epoch().count() - FUnlockTime.load() >=
               std::chrono::duration_cast<Clock::duration>(Grace).count();
  };
  if (!Due()) return;
  for (int Try = 0; Try < 3; ++Try) {
    if (FLockingMutex.try_lock()) {
      try {
        if (Due()) Release();
      } catch (...) {
        // The lock stays held; the next visit tries again.
      }
      FLockingMutex.unlock();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void TQrnTableLock::SetWriteError(const EQrnEngine& Error) {
  std::lock_guard Guard(FLockingMutex);
  FWriteError = Error;
}

std::optional<EQrnEngine> TQrnTableLock::GetWriteError() const {
  std::lock_guard Guard(FLockingMutex);
  return FWriteError;
}

std::optional<EQrnEngine> TQrnTableLock::TakeWriteError() {
  std::lock_guard Guard(FLockingMutex);
  std::optional<EQrnEngine> Error = std::move(FWriteError);
  FWriteError.reset();
  return Error;
}

void TQrnTableLock::SetImmediateReleaseOdds(int Odds) {
  std::lock_guard Guard(FLockingMutex);
  // Values below 1 become 1, which makes every end release at once.
  FImmediateReleaseOdds = Odds < 1 ? 1 : Odds;
}

void TQrnTableLock::SetLockingTimeout(std::uint32_t Milliseconds) {
  std::lock_guard Guard(FLockingMutex);
  // Also kept in the identity so that a later LogIn applies it to the new lock file.
  FIdentity.LockingTimeout = Milliseconds;
  if (FLockFile) FLockFile->SetLockingTimeout(Milliseconds);
}

void TQrnTableLock::Register() {
  // FRegistered keeps Register and Unregister from running twice in a row.
  if (!FIdentity.UnlockThread || FRegistered) return;
  FIdentity.UnlockThread->Register(this);
  FRegistered = true;
}

void TQrnTableLock::Unregister() {
  if (!FIdentity.UnlockThread || !FRegistered) return;
  FIdentity.UnlockThread->Unregister(this);
  FRegistered = false;
}

}  // namespace qrn
