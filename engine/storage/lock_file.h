// The lock file of a table and the protocol on it.
//
// Every session that opens a table without exclusive or shared-read-only rights logs in to the
// table's lock file (`<dir><name>.qrnl` for `.qrnt` tables, `.rnt` for relation tables, `.net`
// otherwise). The file holds the table's lock counters and one slot per connected session:
//
//   header, 30 bytes (TQrnTableLockData), little-endian:
//     0 Tag uint32 0x834BCF55 | 4 Version int16 7 | 6 ChangeCount 64 bit (low uint32, high int32)
//     14 IndexCount | 16 ReadLocks | 18 UpgradeLocks | 20 WriteLocks | 22 LockWaiters
//     24 WriteWaiters | 26 ItemCount (slots in the file) | 28 SessionCount      (all int16)
//   slot i at 30 + 56 * i, 56 bytes (TQrnSessionLockData):
//     0 Id uint32 (station number, 0 = free) | 4 second id uint32 (written 0)
//     8 session name ShortString[40] (ANSI) | 49 TableLock | 50 DesiredLock
//     51 EditRecNo int32 | 55 VitalSign (255 at login)
//
// Byte ranges locked (exclusive open-file-description locks, so two handles of one process
// exclude each other like two processes):
//   - bytes 0..3 are the file's mutex: the header and the slots are read and written only while
//     it is held; waiting for it polls with random 2..6 ms sleeps and has no limit;
//   - byte 55 of a slot (its vital sign) stays locked by its owner from login to logout. A slot
//     in use whose vital sign is free belongs to a session that died; any session's sweep frees
//     it and recounts the header from the live slots.
// Lock order: file mutex first, then a vital-sign byte.
//
// A slot update writes only its first 55 bytes, never the vital-sign byte.
//
// A sweep that frees the slot of a session that died holding the write lock, and a login that
// finds no other session, let the table replay its flush journal (FOnRecoverFlush) before anyone
// reads on.
//
// The last session to log out deletes the lock file and then the record-move file after closing
// them; the file system refuses to delete a file that another handle has open, so a session that
// is logging in at that moment keeps both. A lock file found empty inside the mutex is being
// created by another session: the login starts over (and, when it stays empty, takes it as left
// by a crashed creator and writes the header itself).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qrn {

class TzrFileSystem;
class TQrnRecordMoveFile;

enum TQrnTableLockType : std::uint8_t { tltNone = 0, tltRead = 1, tltUpgrade = 2, tltWrite = 3 };

constexpr std::uint32_t QRN_LOCK_FILE_TAG = 0x834BCF55u;
constexpr std::int16_t QRN_LOCK_FILE_VERSION = 7;
constexpr std::size_t QRN_LOCK_HEADER_SIZE = 30;
constexpr std::size_t QRN_LOCK_SLOT_SIZE = 56;
constexpr std::size_t QRN_LOCK_SLOT_UPDATE_SIZE = 55;  // a slot update leaves the vital sign alone
constexpr std::size_t QRN_LOCK_VITAL_SIGN_OFFSET = 55;
constexpr std::size_t QRN_LOCK_SESSION_NAME_MAX = 40;

// Header of the lock file.
struct TQrnTableLockData {
  std::uint32_t Tag = QRN_LOCK_FILE_TAG;
  std::int16_t Version = QRN_LOCK_FILE_VERSION;
  std::int64_t ChangeCount = 0;
  std::int16_t IndexCount = 0;
  std::int16_t ReadLocks = 0;
  std::int16_t UpgradeLocks = 0;
  std::int16_t WriteLocks = 0;
  std::int16_t LockWaiters = 0;
  std::int16_t WriteWaiters = 0;
  std::int16_t ItemCount = 0;
  std::int16_t SessionCount = 0;

  bool operator==(const TQrnTableLockData&) const = default;
};

// One session slot of the lock file.
struct TQrnSessionLockData {
  std::uint32_t Id = 0;
  std::uint32_t Id2 = 0;
  std::string Name;  // ANSI bytes, at most 40
  std::uint8_t TableLock = tltNone;
  std::uint8_t DesiredLock = tltNone;
  std::int32_t EditRecNo = 0;
  std::uint8_t VitalSign = 0;

  bool IsFree() const { return Id == 0 && Id2 == 0; }
  bool operator==(const TQrnSessionLockData&) const = default;
};

using TQrnLockHeaderBytes = std::array<std::uint8_t, QRN_LOCK_HEADER_SIZE>;
using TQrnLockSlotBytes = std::array<std::uint8_t, QRN_LOCK_SLOT_SIZE>;

TQrnLockHeaderBytes EncodeTableLockData(const TQrnTableLockData& Data);
TQrnTableLockData DecodeTableLockData(const std::uint8_t* Bytes);
// A name longer than 40 bytes is cut; the bytes behind the name are zero.
TQrnLockSlotBytes EncodeSessionLockData(const TQrnSessionLockData& Data);
TQrnSessionLockData DecodeSessionLockData(const std::uint8_t* Bytes);

// Lock file name for a data file name: extension replaced by .qrnl (.qrnt), .rnt (.rel) or .net.
std::string QrnLockFileName(const std::string& DataFileName);
// Record-move file name: .qrnv (.qrnt), .rmv (.rel) or .mov.
std::string QrnRecordMoveFileName(const std::string& DataFileName);

// The lock file of one table as seen by one session. Thread-safe: every public operation holds
// an internal mutex (the owning table's thread and its unlock thread both use the object).
class TQrnLockFile {
 public:
  // SessionName is UTF-8; the slot gets it in the system's ANSI code page, cut to 40 bytes.
  TQrnLockFile(TzrFileSystem* FileSystem, std::uint32_t SessionId, std::string SessionName);
  ~TQrnLockFile();  // logs out when still logged in (errors ignored)
  TQrnLockFile(const TQrnLockFile&) = delete;
  TQrnLockFile& operator=(const TQrnLockFile&) = delete;

  // BaseName is the data file name without extension; the lock file gets .qrnl when Level is 6,
  // .rnt when IsRelFile, else .net (the record-move file likewise). Errors: 115 (cannot create
  // the lock file), 106 (any other stream or file-system error, the lock file named), 185 (wrong
  // tag or version; the file is left as it is), 109 (a sweep found inconsistent locks).
  void LogIn(const std::string& BaseName, int Level, bool IsRelFile);
  void LogOut();
  bool LoggedIn() const;

  // Errors of the operations below are engine errors: 109 naming the lock file for a failure of
  // the file system, 110 when the file mutex cannot be locked, 3 when a write fails.
  //
  // Table locks. LockTable tries once; when refused and not Immediate it registers as a waiter
  // (DesiredLock in the slot, the waiter counts in the header) and retries with 2..6 ms pauses,
  // at most 4000 times and no longer than the locking time-out, then sweeps crashed sessions
  // and, when that freed any, tries a last time. The wait is withdrawn on every way out: after a
  // failure inside the wait at once when the mutex can be entered again, else by the next entry.
  bool LockTable(TQrnTableLockType From, TQrnTableLockType To, bool Immediate);
  // Releases From and takes To without checks; releasing an upgrade or write lock raises the
  // change count (this session takes the new value as caught up).
  void UnlockTable(TQrnTableLockType From, TQrnTableLockType To);
  // UnlockTable only when some session waits for a table lock; returns whether it released.
  bool UnlockTableIfRequired(TQrnTableLockType From, TQrnTableLockType To);
  TQrnTableLockType GetTableLock() const;

  // Granted when this session is the only one logged in; keeps the file mutex until
  // UnlockExclusive, blocking every other session at its next access.
  bool LockExclusive();
  void UnlockExclusive();

  // Record (edit) locks: at most one record per session. Granted when the table has no write
  // lock of another session and no other slot edits the record.
  bool LockRecord(std::int32_t RecNo);
  void UnlockRecord();
  // Every slot editing From now edits To (a delete moved the record).
  void SwitchRecordLock(std::int32_t From, std::int32_t To);
  std::int32_t GetLockedRecord() const;

  // Record-move file: From is the number the record had, To the one it has now.
  void AddRecordMove(std::int32_t From, std::int32_t To);
  // Next unread move; false when no whole entry follows the read position (a file cut below it
  // is read on from its new end). An entry with a number <= 0 raises error 52 (and is passed).
  bool ReadRecordMove(std::int32_t& From, std::int32_t& To);

  // True when the header's change count differs from the one this session caught up with (the
  // count wraps, so "differs" rather than "is above").
  bool CheckUpdate();
  std::int64_t GetTableChangeCount();
  // The change count this session has caught up with.
  std::int64_t GetOwnChangeCount() const;
  void SetOwnChangeCount(std::int64_t Value);
  int GetTableIndexCount();
  void WriteIndexCount(int Count);
  int GetSessionCount();
  // Whether a sweep of this session freed the slot of a session that died holding the write
  // lock (its last flush may be half done); answering clears it.
  bool TakeCrashedWriter();
  int ReadLockWaiters();
  TQrnTableLockData ReadHeader();
  std::vector<TQrnSessionLockData> ReadSlots();
  std::string GetLockInfo();

  // Longest wait of LockTable in milliseconds (default 20000).
  void SetLockingTimeout(std::uint32_t Milliseconds);
  std::uint32_t GetLockingTimeout() const;

  // Called (inside the file mutex) after a sweep freed the slots of crashed sessions.
  std::function<void()> FOnHijack;
  // Called inside the file mutex when the table's flush journal may hold a flush that never
  // finished: after a sweep freed the slot of a session that died holding the write lock, and at
  // a login that finds no other session. Returns whether it wrote the table's files; then the
  // change count is raised, so that every session reads them afresh.
  std::function<bool()> FOnRecoverFlush;
  // Called inside the file mutex when the last session logs out (errors are ignored).
  std::function<void()> FOnLastLogOut;

  const std::string& GetFileName() const { return FFileName; }
  const std::string& GetMoveFileName() const { return FMoveFileName; }
  std::int32_t GetSessionDataPos() const { return FSessionDataPos; }

 private:
  void Enter();
  void Leave();
  // Runs Body; a failure that is not an engine error becomes 109 naming the lock file.
  template <typename F>
  auto Guarded(F&& Body) -> decltype(Body());
  // Guarded, inside the file mutex.
  template <typename F>
  auto Inside(F&& Body) -> decltype(Body());
  void LogInSteps();
  void LogOutSteps();
  // Inside the mutex, after a refused try: advertises the wait and polls.
  bool WaitForLock(TQrnTableLockType From, TQrnTableLockType To);
  // Withdraws the advertised wait (inside the mutex).
  void StopWaiting();
  void StopWaitingAfterFailure();
  void ReadState();
  void WriteHeader();
  void WriteOwnSlot();
  void WriteSlot(int Index, const TQrnSessionLockData& Slot, bool WithVitalSign);
  TQrnSessionLockData ReadSlot(int Index);
  std::int64_t SlotPos(int Index) const;
  bool Sweep();
  void RecoverFlush();
  std::int64_t FileSize();
  bool TryLock(TQrnTableLockType From, TQrnTableLockType To);
  void Take(TQrnTableLockType Lock);
  void Drop(TQrnTableLockType Lock);
  bool OpenNetFile();
  bool IsRangeLocked(std::int64_t Start);
  std::vector<TQrnSessionLockData> ReadAllSlots();
  void CloseFiles();

  mutable std::recursive_mutex FMutex;
  TzrFileSystem* FFileSystem;
  std::uint32_t FSessionId;
  std::string FSessionName;
  std::string FFileName;
  std::string FMoveFileName;
  int FNetFile = -1;  // handle of the lock file in FFileSystem
  std::unique_ptr<TQrnRecordMoveFile> FMovFile;
  std::int64_t FChangeCount = 0;
  TQrnTableLockData FTableLockData;
  TQrnTableLockType FTableLock = tltNone;
  std::int32_t FSessionDataPos = -1;
  TQrnSessionLockData FSessionLockData;
  std::int64_t FMovePos = 0;
  int FEntered = 0;
  bool FExclusive = false;
  TQrnTableLockType FWaiting = tltNone;  // the wait the file advertises for this session
  bool FWithdrawPending = false;         // withdraw FWaiting at the next entry of the mutex
  std::uint32_t FLockingTimeout = 20000;
  bool FCrashedWriter = false;
};

}  // namespace qrn
