// Table-level locking of one open table (the lock side of TQrnBaseTable).
//
// The table object owns one TQrnTableLock and forwards its Begin…/End… calls to it. The object
// keeps two things apart:
//   - the counters (FReadLocks, FUpgradeLocks, FWriteLocks, FExclusiveLocks, FEditLocks) count
//     the nested Begin…/End… calls of this session: what the session still needs;
//   - FUnlockAction is the lock type actually held in the lock file, which may be higher.
// End… only lowers a counter and stamps FUnlockTime; the lock stays in the file until the
// database's unlock thread (TQrnUnlockThread) finds it unused for 10 ms and releases it down to
// what the counters still need ("lazy release"), so bursts of operations take the file lock once.
// Once in about 3000 End… calls the release happens at once, followed by a 5 ms pause, so that
// sessions waiting for a table used without pause get in. Besides, an End… that leaves the
// session holding more than it needs while the lock file counts waiting sessions releases at
// once (UnlockTableIfRequired): a busy reader yields to a waiting writer.
// Giving up a held write lock first flushes the table (OnFlush, the table's one flush of data,
// memo, blob and index files): that is when a writer's changes reach the operating system. A
// failed flush never records a session error here (it may run on the unlock thread); it is kept
// as the pending write error and raised by the next BeginWrite.
//
// Invariant: FUnlockAction >= the level the counters need; all counter changes and releases run
// under FLockingMutex (recursive), so the unlock thread never releases in the middle of an
// operation.
//
// Whenever a Begin… call acquired a lock in the file, the object checks whether another session
// changed the table (the file's change count grew, or it announces more indexes than the table
// knows) and then runs UpdateTable: the table drops its cached file contents (OnRefresh), the
// record moves written by other sessions are reported (OnRecordMove) and the listeners are told
// (OnRefreshed).
//
// A table opened exclusively (rights 0x100) or shared read-only (0x400) has no lock file: the
// counters are kept, nothing is locked between sessions, edit locks rest on the listeners alone.
//
// Without an unlock thread (a table used outside a database session) End… releases at once.
//
// Errors: 103 exclusive lock refused, 104 table lock refused or not upgradable, 105 record
// edited by another user; login errors as TQrnLockFile::LogIn.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/storage/engine_error.h"
#include "engine/storage/lock_file.h"

namespace qrn {

class TzrFileSystem;
class TQrnUnlockThread;

// What the table supplies. Every member may be empty.
struct TQrnTableLockEvents {
  // Another session changed the table: drop cached data, memo and blob contents and the record
  // count; when NewIndexCount is above the count the table knows, read the index names again
  // and open the new indexes; update open indexes from disk.
  std::function<void(int NewIndexCount)> OnRefresh;
  // A record moved from OldRecNo to NewRecNo; tell the cursors.
  std::function<void(std::int32_t NewRecNo, std::int32_t OldRecNo)> OnRecordMove;
  // After a refresh: notify the table's listeners.
  std::function<void()> OnRefreshed;
  // Write the table's changes (data, memo, blob, index files). Raises EQrnEngine on failure; the
  // error is reported by the next BeginWrite.
  std::function<void()> OnFlush;
  // The number of indexes the table knows (compared with the lock file's count).
  std::function<int()> GetIndexCount;
  // Step 2 of CheckEdit: true when a listener other than Skip edits RecNo.
  std::function<bool(std::int32_t RecNo, const void* Skip)> IsEditedByOther;
  // Crashed sessions were swept from the lock file.
  std::function<void()> OnHijack;
  // Replays the table's flush journal, if one was left (TQrnLockFile::FOnRecoverFlush).
  std::function<bool()> OnRecoverFlush;
  // The last session of the table logged out (TQrnLockFile::FOnLastLogOut).
  std::function<void()> OnLastLogOut;
};

// Who the session is, as far as locking needs to know.
struct TQrnLockIdentity {
  TzrFileSystem* LockFileSystem = nullptr;  // serves the lock and record-move files
  std::uint32_t Station = 0;                // station number; 0 = none (LogIn raises 107)
  std::string SessionName;                  // written into the slot (cut to 40 characters)
  std::uint32_t LockingTimeout = 20000;     // longest table-lock wait, ms
  TQrnUnlockThread* UnlockThread = nullptr; // lazy release; none = release at once
};

class TQrnTableLock {
 public:
  // TableName names the table in messages (103). Registers with the identity's unlock thread:
  // a table without lock file gives up (and flushes) its write lock lazily as well.
  TQrnTableLock(TQrnLockIdentity Identity, std::string TableName, TQrnTableLockEvents Events = {});
  // Unregisters from the unlock thread, drops the events (no flush: the owner should LogOut or
  // ReleaseAll first), releases and logs out (errors ignored).
  ~TQrnTableLock();
  TQrnTableLock(const TQrnTableLock&) = delete;
  TQrnTableLock& operator=(const TQrnTableLock&) = delete;

  void SetEvents(TQrnTableLockEvents Events);
  void SetTableName(std::string TableName);

  // Logs in to the table's lock file (BaseName: data file name without extension; Level and
  // IsRelFile choose the extensions). Raises 107 without station number, else as
  // TQrnLockFile::LogIn. Registers the table with the unlock thread again after a LogOut.
  void LogIn(const std::string& BaseName, int Level, bool IsRelFile);
  // Releases every lock still held (flushing a held write lock), then logs out. The last
  // session deletes the lock and record-move files.
  void LogOut();
  bool UsesLockFile() const;
  TQrnLockFile* GetLockFile() { return FLockFile.get(); }

  void BeginRead(bool Wait = true);
  void EndRead();
  void BeginUpgrade(bool Wait = true);
  void EndUpgrade();
  void BeginWrite(bool Wait = true);
  void EndWrite();
  void BeginExclusive();
  void EndExclusive();

  // Edit (record) locks. Skip is the accessor that asks (not asked by IsEditedByOther).
  void CheckEdit(std::int32_t RecNo, const void* Skip = nullptr);
  void EndEdit(std::int32_t RecNo);
  void SwitchEdit(std::int32_t From, std::int32_t To);
  void SetUseEditLocks(bool Value);
  bool GetUseEditLocks() const;

  // Record moves (a delete under the write lock appends them).
  void AddRecordMove(std::int32_t From, std::int32_t To);

  // True when another session changed the table since this one caught up.
  bool CheckUpdate();
  // Catches up with other sessions' changes (see the opening paragraph); quietly does nothing
  // when no read lock can be had.
  void UpdateTable();

  // Lock-file index count: announced by a session that added indexes.
  void WriteIndexCount(int Count);
  int GetTableIndexCount();

  int CountReadLocks() const { return FReadLocks; }
  int CountUpgradeLocks() const { return FUpgradeLocks; }
  int CountWriteLocks() const { return FWriteLocks; }
  int CountExclusiveLocks() const { return FExclusiveLocks; }
  int CountEditLocks() const { return FEditLocks; }
  // Sessions logged in to the lock file (1 without lock file).
  int NetUsers();
  // The lock type held in the lock file.
  TQrnTableLockType GetUnlockAction() const { return FUnlockAction.load(); }

  // Lazy release on or off (on after construction; off during an exclusive section).
  void SetUnlockActive(bool Value);
  bool GetUnlockActive() const { return FUnlockActive.load(); }
  // Releases what the counters no longer need at once (flushing a held write lock).
  void ReleaseNow();
  // Releases every lock and edit lock this session still holds (the table's close step).
  void ReleaseAll();
  // Called by the unlock thread: when lazy release is on, a lock is held and the last End…
  // lies at least Grace in the past, enter the locking mutex (three tries, 5 ms apart) and
  // release. Never raises.
  void TryLazyRelease(std::chrono::steady_clock::time_point Now, std::chrono::milliseconds Grace);

  // The error of a failed flush, reported (and forgotten) by the next BeginWrite, or taken by
  // the table's close.
  void SetWriteError(const EQrnEngine& Error);
  std::optional<EQrnEngine> GetWriteError() const;
  std::optional<EQrnEngine> TakeWriteError();

  // One End… in Odds releases at once (default 3000, so that sessions waiting for a table used
  // without pause get in); tests set 1 to reach that path.
  void SetImmediateReleaseOdds(int Odds);

  void SetLockingTimeout(std::uint32_t Milliseconds);

  // The table's locking mutex; the table holds it around its own lock-sensitive steps (flush).
  std::recursive_mutex& LockingMutex() { return FLockingMutex; }

 private:
  TQrnTableLockType Needed() const;
  void Release();  // under FLockingMutex
  void AfterAcquire();
  void Stamp();
  // End… of any kind: stamps the time; with a chance of 1 in 3000 releases at once (or, when
  // StillCounted locks of the ending kind remain, only flushes a held write lock).
  void EndCommon(int StillCounted);
  void FlushHeldWrite();  // errors kept for the next BeginWrite
  void YieldToWaiters();
  void Register();
  void Unregister();
  [[noreturn]] void RaiseLocked() const;

  TQrnLockIdentity FIdentity;
  std::string FTableName;
  TQrnTableLockEvents FEvents;
  std::unique_ptr<TQrnLockFile> FLockFile;
  mutable std::recursive_mutex FLockingMutex;
  int FReadLocks = 0;
  int FUpgradeLocks = 0;
  int FWriteLocks = 0;
  int FExclusiveLocks = 0;
  int FEditLocks = 0;
  bool FUseEditLocks = true;
  bool FUpdating = false;
  std::atomic<TQrnTableLockType> FUnlockAction{tltNone};
  std::atomic<bool> FUnlockActive{true};
  std::atomic<std::int64_t> FUnlockTime{0};  // steady_clock ticks of the last End…
  std::optional<EQrnEngine> FWriteError;
  bool FRegistered = false;
  int FImmediateReleaseOdds = 3000;
  std::int64_t FLastWaiterCheck = 0;  // steady_clock ticks of the last look at the waiters
};

}  // namespace qrn
