// The lock file protocol: file mutex, login and logout, sweep, table, exclusive and record locks.
#include "engine/storage/lock_file.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>
#include <type_traits>
#include <utility>

#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/record_move_file.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

std::mt19937& Random() {
  thread_local std::mt19937 Generator{std::random_device{}()};
  return Generator;
}

// Waits poll with random pauses so that several processes progress.
void ShortPause() {
  std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 6)(Random())));
}

constexpr int kLockTableTries = 4000;
// A lock file found empty inside the mutex is being created or was just deleted by the last
// session; after this many retries it is taken as left empty by a crashed creator.
constexpr int kEmptyFileTries = 500;
// Opening races with sessions creating and deleting the file; this bounds a pathological loop.
constexpr int kOpenTries = 1000;
// Attempts to enter the mutex again after a failure, to withdraw an advertised wait.
constexpr int kWithdrawTries = 3;
constexpr int kMutexStart = 0;
constexpr int kMutexLength = 4;

// The dot counts as an extension only when it follows the last slash or backslash. For example,
// "a/t.qrnt" with ".qrnl" gives "a/t.qrnl", while "dir.v2/table" gets the extension appended and
// becomes "dir.v2/table.qrnl".
std::string ReplaceExtension(const std::string& Name, const std::string& Ext) {
  std::size_t Slash = Name.find_last_of("/\\");
  std::size_t Dot = Name.find_last_of('.');
  if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)) return Name.substr(0, Dot) + Ext;
  return Name + Ext;
}

// Returns the extension with its dot, lowercased, or an empty string when the last dot belongs to
// a directory name or there is none. For example, "Data.QRNT" gives ".qrnt".
std::string LowerExtension(const std::string& Name) {
  std::size_t Slash = Name.find_last_of("/\\");
  std::size_t Dot = Name.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  std::string Ext = Name.substr(Dot);
  std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
  return Ext;
}

// Keeps the trailing separator, so "a/b/t.net" gives "a/b/". A bare file name gives an empty
// string, and then OpenNetFile creates no directory.
std::string DirectoryOf(const std::string& Name) {
  std::size_t Slash = Name.find_last_of("/\\");
  return Slash == std::string::npos ? std::string() : Name.substr(0, Slash + 1);
}

// Code 109 is used for inconsistent lock counts found by Sweep, and by Guarded for any non-engine
// exception.
EQrnEngine NetworkError(const std::string& Detail) {
  return EQrnEngine::WithMessage(109, QrnMessageText(109) + ": " + Detail);
}

}  // namespace

// The header layout is a u32 tag, an i16 version, an i64 change count, then eight i16 counters in
// this fixed order, all little-endian. That is 4 + 2 + 8 + 16 = 30 bytes. DecodeTableLockData must
// read the fields in the same order. The buffer starts zeroed, so any bytes past the fields stay
// zero.
TQrnLockHeaderBytes EncodeTableLockData(const TQrnTableLockData& Data) {
  TQrnLockHeaderBytes Bytes{};
  TQrnLeWriter W(Bytes.data(), Bytes.size());
  W.U32(Data.Tag);
  W.I16(Data.Version);
  W.I64(Data.ChangeCount);
  for (std::int16_t Field : {Data.IndexCount, Data.ReadLocks, Data.UpgradeLocks, Data.WriteLocks, Data.LockWaiters,
                             Data.WriteWaiters, Data.ItemCount, Data.SessionCount})
    W.I16(Field);
  return Bytes;
}

// The caller must supply at least QRN_LOCK_HEADER_SIZE bytes. ReadState passes a zeroed buffer, so
// a short or empty file decodes to an all-zero header.
TQrnTableLockData DecodeTableLockData(const std::uint8_t* Bytes) {
  TQrnLeReader R(Bytes, QRN_LOCK_HEADER_SIZE);
  TQrnTableLockData Data;
  Data.Tag = R.U32();
  Data.Version = R.I16();
  Data.ChangeCount = R.I64();
  for (std::int16_t* Field : {&Data.IndexCount, &Data.ReadLocks, &Data.UpgradeLocks, &Data.WriteLocks,
                              &Data.LockWaiters, &Data.WriteWaiters, &Data.ItemCount, &Data.SessionCount})
    *Field = R.I16();
  return Data;
}

// The name is stored as a length byte, then the name bytes, then zero padding up to
// QRN_LOCK_SESSION_NAME_MAX. The lock and record fields therefore sit at fixed offsets whatever
// the name length. The vital sign is the last field written.
TQrnLockSlotBytes EncodeSessionLockData(const TQrnSessionLockData& Data) {
  TQrnLockSlotBytes Bytes{};
  TQrnLeWriter W(Bytes.data(), Bytes.size());
  W.U32(Data.Id);
  W.U32(Data.Id2);
  // A name longer than the maximum is cut to the maximum, so the length byte never exceeds
  // QRN_LOCK_SESSION_NAME_MAX.
  const std::size_t Length = std::min(Data.Name.size(), QRN_LOCK_SESSION_NAME_MAX);
  W.U8(static_cast<std::uint8_t>(Length));
  W.Bytes(Data.Name.data(), Length);
  W.Zeros(QRN_LOCK_SESSION_NAME_MAX - Length);
  W.U8(Data.TableLock);
  W.U8(Data.DesiredLock);
  W.I32(Data.EditRecNo);
  W.U8(Data.VitalSign);
  return Bytes;
}

TQrnSessionLockData DecodeSessionLockData(const std::uint8_t* Bytes) {
  TQrnLeReader R(Bytes, QRN_LOCK_SLOT_SIZE);
  TQrnSessionLockData Data;
  Data.Id = R.U32();
  Data.Id2 = R.U32();
  // The length byte comes from the file and is clamped, so a damaged length cannot read past the
  // name field. Skip then realigns the reader to the fixed offset of TableLock.
  const std::size_t Length = std::min<std::size_t>(R.U8(), QRN_LOCK_SESSION_NAME_MAX);
  Data.Name.resize(Length);
  R.Bytes(Data.Name.data(), Length);
  R.Skip(QRN_LOCK_SESSION_NAME_MAX - Length);
  Data.TableLock = R.U8();
  Data.DesiredLock = R.U8();
  Data.EditRecNo = R.I32();
  Data.VitalSign = R.U8();
  return Data;
}

std::string QrnLockFileName(const std::string& DataFileName) {
  std::string Ext = LowerExtension(DataFileName);
  // The extension is compared in lowercase, so "T.QRNT" maps to "T.qrnl" and "x.REL" maps to
  // "x.rnt". Any other extension, or none, maps to ".net". LogIn builds the same three names from
  // its level and IsRelFile flags.
  return ReplaceExtension(DataFileName, Ext == ".qrnt" ? ".qrnl" : Ext == ".rel" ? ".rnt" : ".net");
}

std::string QrnRecordMoveFileName(const std::string& DataFileName) {
  std::string Ext = LowerExtension(DataFileName);
  return ReplaceExtension(DataFileName, Ext == ".qrnt" ? ".qrnv" : Ext == ".rel" ? ".rmv" : ".mov");
}

// Only stores its arguments; no file is touched until LogIn.
TQrnLockFile::TQrnLockFile(TzrFileSystem* FileSystem, std::uint32_t SessionId, std::string SessionName)
    : FFileSystem(FileSystem), FSessionId(SessionId), FSessionName(std::move(SessionName)) {}

TQrnLockFile::~TQrnLockFile() {
  try {
    LogOut();
  } catch (...) {
    // Nothing to report to; closing the handle below still frees the vital sign for a sweep.
  }
  CloseFiles();
}

// ---- file mutex and raw access -------------------------------------------------------------

void TQrnLockFile::Enter() {
  // The mutex is reentrant per object. Only the outermost Enter takes the byte-range lock and
  // rereads the shared state; nested calls just count.
  if (FEntered == 0) {
    for (;;) {
      // Locks the four bytes at offset 0 and polls with short random pauses for as long as another
      // process holds them. There is no retry limit here; any result other than "refused" is error
      // 110.
      int Result = FFileSystem->LockFile(FNetFile, true, kMutexStart + kMutexLength, kMutexStart);
      if (Result == ZR_LOCK_DONE) break;
      if (Result != ZR_LOCK_REFUSED) {
        throw EQrnEngine::WithMessage(110, QrnMessageText(110) + ": cannot lock \"" + FFileName +
                                               "\"; error code = " + std::to_string(Result));
      }
      ShortPause();
    }
    // The depth is set before ReadState so that the Leave in the handler below really releases the
    // range when ReadState or the withdrawal throws.
    FEntered = 1;
    try {
      // Other processes may have changed the header and this session's slot while the mutex was
      // free. A wait left advertised by a failed WaitForLock is withdrawn before the caller's work
      // runs.
      ReadState();
      if (FWithdrawPending) StopWaiting();
    } catch (...) {
      Leave();
      throw;
    }
    return;
  }
  ++FEntered;
}

template <typename F>
auto TQrnLockFile::Guarded(F&& Body) -> decltype(Body()) {
  try {
    return Body();
  } catch (const EQrnEngine&) {
    throw;
  } catch (const std::exception& Error) {
    throw NetworkError("lock file \"" + FFileName + "\": " + Error.what());
  }
}

template <typename F>
auto TQrnLockFile::Inside(F&& Body) -> decltype(Body()) {
  return Guarded([&]() -> decltype(Body()) {
    Enter();
    try {
      // The branch is needed because a void result cannot be stored in a variable and returned.
      if constexpr (std::is_void_v<decltype(Body())>) {
        Body();
        Leave();
      } else {
        auto Result = Body();
        Leave();
        return Result;
      }
    } catch (...) {
      Leave();
      throw;
    }
  });
}

// Calling Leave when not entered does nothing, which matters after CloseFiles has reset the depth
// to zero. Only the call that brings the depth to zero unlocks.
void TQrnLockFile::Leave() {
  if (FEntered == 0) return;
  if (--FEntered == 0) FFileSystem->UnlockFile(FNetFile, true, kMutexStart + kMutexLength, kMutexStart);
}

void TQrnLockFile::ReadState() {
  // A short header reads as zeros: an empty file (being created or just deleted) or an invalid
  // one, which the login tells apart.
  TQrnLockHeaderBytes Bytes{};
  FFileSystem->FileRead(FNetFile, Bytes.data(), Bytes.size(), 0);
  FTableLockData = DecodeTableLockData(Bytes.data());
  // This session's own slot is reread only once it is logged in, that is, when FSessionDataPos
  // holds a slot index.
  if (FSessionDataPos >= 0) FSessionLockData = ReadSlot(FSessionDataPos);
}

std::int64_t TQrnLockFile::SlotPos(int Index) const {
  // Slots follow the header back to back. For example, index 2 starts at QRN_LOCK_HEADER_SIZE + 2
  // * QRN_LOCK_SLOT_SIZE.
  return static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE + QRN_LOCK_SLOT_SIZE * static_cast<std::size_t>(Index));
}

void TQrnLockFile::WriteHeader() {
  auto Bytes = EncodeTableLockData(FTableLockData);
  // A short write raises engine error 3 with the file name, so a header is never silently left
  // partly written.
  if (FFileSystem->FileWrite(FNetFile, Bytes.data(), Bytes.size(), 0) != Bytes.size()) {
    throw EQrnEngine(3, {FFileName});
  }
}

void TQrnLockFile::WriteSlot(int Index, const TQrnSessionLockData& Slot, bool WithVitalSign) {
  auto Bytes = EncodeSessionLockData(Slot);
  // With the vital sign, the whole slot is written. Without it, only the first
  // QRN_LOCK_SLOT_UPDATE_SIZE bytes are written, leaving the rest of the slot as it is on disk.
  std::size_t Count = WithVitalSign ? QRN_LOCK_SLOT_SIZE : QRN_LOCK_SLOT_UPDATE_SIZE;
  if (FFileSystem->FileWrite(FNetFile, Bytes.data(), Count, SlotPos(Index)) != Count) {
    throw EQrnEngine(3, {FFileName});
  }
}

// Uses the shorter update write, which is used for lock, wait and record changes after login.
void TQrnLockFile::WriteOwnSlot() { WriteSlot(FSessionDataPos, FSessionLockData, false); }

TQrnSessionLockData TQrnLockFile::ReadSlot(int Index) {
  TQrnLockSlotBytes Bytes{};
  // A slot lying past the end of the file reads short and comes back as a default, free slot.
  if (FFileSystem->FileRead(FNetFile, Bytes.data(), Bytes.size(), SlotPos(Index)) != Bytes.size()) {
    return {};
  }
  return DecodeSessionLockData(Bytes.data());
}

std::vector<TQrnSessionLockData> TQrnLockFile::ReadAllSlots() {
  // ItemCount comes from the file: never read (or allocate for) more slots than the file holds.
  const std::int64_t Size = FileSize();
  const std::int64_t Whole = Size > static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE)
                                 ? (Size - static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE)) /
                                       static_cast<std::int64_t>(QRN_LOCK_SLOT_SIZE)
                                 : 0;
  // Example: with a file holding the header plus 2.5 slots and an ItemCount of 5, Whole is 2 and
  // two slots are read. A negative ItemCount reads none.
  const auto Count = static_cast<std::size_t>(std::clamp<std::int64_t>(FTableLockData.ItemCount, 0, Whole));
  std::vector<std::uint8_t> Bytes(Count * QRN_LOCK_SLOT_SIZE);
  const std::size_t Read = FFileSystem->FileRead(FNetFile, Bytes.data(), Bytes.size(), SlotPos(0));
  std::vector<TQrnSessionLockData> Slots;
  // Only whole slots actually read are decoded, so a shorter read than requested yields fewer
  // entries rather than garbage.
  for (std::size_t I = 0; I < Read / QRN_LOCK_SLOT_SIZE; ++I) {
    Slots.push_back(DecodeSessionLockData(Bytes.data() + I * QRN_LOCK_SLOT_SIZE));
  }
  return Slots;
}

// Probes a one-byte range by trying to lock it. Success means nobody holds it, so it is released
// at once and false is returned. Refusal means a live handle holds it. Sweep uses this on each
// slot's vital-sign byte.
bool TQrnLockFile::IsRangeLocked(std::int64_t Start) {
  int Result = FFileSystem->LockFile(FNetFile, true, Start + 1, Start);
  if (Result == ZR_LOCK_DONE) {
    FFileSystem->UnlockFile(FNetFile, true, Start + 1, Start);
    return false;
  }
  if (Result == ZR_LOCK_REFUSED) return true;
  throw EQrnEngine::WithMessage(110, "Cannot lock storage \"" + FFileName + "\"; error code = " + std::to_string(Result));
}

// ---- login and logout ----------------------------------------------------------------------

bool TQrnLockFile::LoggedIn() const {
  std::lock_guard Guard(FMutex);
  // FMutex serialises threads of this process. The file mutex serialises processes.
  return FSessionDataPos >= 0;
}

// Returns true only when an existing file was opened. After creating the file, or losing the
// creation race, it returns false with no handle kept, and LogInSteps loops to open the file the
// shared way like every other session.
bool TQrnLockFile::OpenNetFile() {
  FNetFile = FFileSystem->OpenFile(FFileName, fmOpenReadWrite | fmShareDenyNone);
  if (TzrFileSystem::IsValidHandle(FNetFile)) return true;
  if (FFileSystem->GetLastError() != ZR_ERROR_FILE_NOT_FOUND) throw EQrnEngine(106);
  std::string Dir = DirectoryOf(FFileName);
  if (!Dir.empty()) FFileSystem->ForcePath(Dir);
  TzrFileHandle Created = FFileSystem->CreateNewFile(FFileName);
  if (!TzrFileSystem::IsValidHandle(Created)) {
    if (FFileSystem->GetLastError() == ZR_ERROR_ALREADY_EXISTS) return false;  // someone else was quicker
    throw EQrnEngine(115, {FFileName});
  }
  // Tag, version and 24 zero bytes.
  auto Bytes = EncodeTableLockData(TQrnTableLockData{});
  // The new handle is closed before the write result is checked, so a failed header write does not
  // leak it.
  std::size_t Written = FFileSystem->FileWrite(Created, Bytes.data(), Bytes.size(), 0);
  FFileSystem->CloseFile(Created);
  if (Written != Bytes.size()) throw EQrnEngine(115, {FFileName});
  return false;
}

void TQrnLockFile::LogIn(const std::string& BaseName, int Level, bool IsRelFile) {
  std::lock_guard Guard(FMutex);
  // A second LogIn on a logged-in object does nothing. It keeps the file names of the first login.
  if (FSessionDataPos >= 0) return;
  FFileName = BaseName + (Level == 6 ? ".qrnl" : IsRelFile ? ".rnt" : ".net");
  FMoveFileName = BaseName + (Level == 6 ? ".qrnv" : IsRelFile ? ".rmv" : ".mov");
  // Wait state from an earlier session of this object must not trigger a withdrawal in the first
  // Enter.
  FWaiting = tltNone;
  FWithdrawPending = false;
  // A stream error at login is "Error in login" (106); a lock file that cannot be created (115),
  // a foreign one (185) and inconsistent locks found by the sweep (109) keep their codes.
  auto LoginError = [this](const std::string& Detail) {
    return EQrnEngine::WithMessage(106, QrnMessageText(106) + ": lock file \"" + FFileName + "\": " + Detail);
  };
  try {
    LogInSteps();
  } catch (const EQrnEngine& Error) {
    // An error 106 that carries only the bare message text, such as the one from the open retry
    // limit, gets a detail added. Codes that already say what failed are rethrown as they are.
    // Anything else is reported as a login error.
    if (Error.FCode == 106 && QrnMessageText(106) == Error.what()) throw LoginError("the file cannot be opened");
    if (Error.FCode == 106 || Error.FCode == 109 || Error.FCode == 115 || Error.FCode == 185) throw;
    throw LoginError(Error.what());
  } catch (const std::exception& Error) {
    throw LoginError(Error.what());
  }
}

void TQrnLockFile::LogInSteps() {
  // Each round opens the file and enters the mutex. Only during the first kEmptyFileTries rounds
  // is an empty file given up on and retried, because the last session's logout may be deleting it
  // or a creator may still be writing its header.
  for (int EmptyTries = 0;; ++EmptyTries) {
    int OpenTries = 0;
    while (!OpenNetFile()) {
      if (++OpenTries >= kOpenTries) throw EQrnEngine(106);
    }
    try {
      Enter();
    } catch (...) {
      CloseFiles();
      throw;
    }
    if (EmptyTries < kEmptyFileTries) {
      bool Empty = true;
      try {
        Empty = FileSize() == 0;
      } catch (...) {
        Leave();
        CloseFiles();
        throw;
      }
      // Both the mutex and the handle are released, so the next round reopens, or recreates,
      // whatever file then exists under the name.
      if (Empty) {
        Leave();
        CloseFiles();
        ShortPause();
        continue;
      }
    }
    break;
  }
  try {
    if (FileSize() == 0) {
      // Still empty after many retries: its creator died before writing the header.
      FTableLockData = TQrnTableLockData{};
      WriteHeader();
    }
    // ReadState decoded zeros from a short header, so a file too short for a header and a file
    // with a wrong tag or version are all refused as foreign with error 185.
    if (FileSize() < static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE) || FTableLockData.Tag != QRN_LOCK_FILE_TAG ||
        FTableLockData.Version != QRN_LOCK_FILE_VERSION) {
      throw EQrnEngine(185, {FFileName});
    }
    // Dead sessions' slots are freed and the counters rebuilt first. When no live session remains,
    // an interrupted flush is recovered before anyone reads the data.
    Sweep();
    if (FTableLockData.SessionCount == 0) RecoverFlush();
    std::vector<TQrnSessionLockData> Slots = ReadAllSlots();
    // Takes the first free slot, or the position after the last one. Example: with three slots all
    // in use and an ItemCount of 3, Index is 3, ItemCount becomes 4 and the slot is appended at
    // the end of the file.
    int Index = 0;
    while (Index < static_cast<int>(Slots.size()) && !Slots[Index].IsFree()) ++Index;
    if (Index == FTableLockData.ItemCount) ++FTableLockData.ItemCount;
    FSessionLockData = TQrnSessionLockData{};
    FSessionLockData.Id = FSessionId;
    // The slot holds the name as ANSI text in the system code page.
    FSessionLockData.Name = Utf16ToAnsi(Utf8ToUtf16(FSessionName), GetSystemAnsiCodePage())
                                .substr(0, QRN_LOCK_SESSION_NAME_MAX);
    // The byte written here is only a marker. Liveness is the lock on this byte taken below, which
    // lasts until logout or until the handle closes, including when the process dies.
    FSessionLockData.VitalSign = 255;
    WriteSlot(Index, FSessionLockData, true);
    ++FTableLockData.SessionCount;
    WriteHeader();
    if (FFileSystem->LockFile(FNetFile, true, SlotPos(Index) + QRN_LOCK_VITAL_SIGN_OFFSET + 1,
                              SlotPos(Index) + QRN_LOCK_VITAL_SIGN_OFFSET) != ZR_LOCK_DONE) {
      throw EQrnEngine::WithMessage(106, QrnMessageText(106) + ": lock file \"" + FFileName +
                                             "\": the vital sign of the slot cannot be locked");
    }
    // The slot index is recorded only after every step has succeeded, so a failure leaves the
    // object logged out.
    FSessionDataPos = Index;
    FTableLock = tltNone;
    // Starting from the current count means CheckUpdate reports only changes made after this
    // login.
    FChangeCount = FTableLockData.ChangeCount;
  } catch (...) {
    // A slot written without its vital sign locked is freed by the next sweep.
    Leave();
    CloseFiles();
    throw;
  }
  Leave();

  try {
    // The record-move file is opened outside the mutex. Reading starts at its current end, so
    // moves recorded before this login are never reported. On failure, LogOut undoes the whole
    // login.
    FMovFile = std::make_unique<TQrnRecordMoveFile>(FFileSystem, FMoveFileName);
    FMovFile->Open();
    FMovePos = FMovFile->Size();
  } catch (...) {
    LogOut();
    throw;
  }
}

void TQrnLockFile::LogOut() {
  std::lock_guard Guard(FMutex);
  // When not logged in, any half-opened files are still closed.
  if (FSessionDataPos < 0) {
    CloseFiles();
    return;
  }
  // Clearing these keeps LogOutSteps's Enter from trying to withdraw a wait from a slot that is
  // about to be zeroed.
  FWaiting = tltNone;  // the slot is zeroed and the sweep recounts the waiters
  FWithdrawPending = false;
  Guarded([&] { LogOutSteps(); });
}

void TQrnLockFile::LogOutSteps() {
  Enter();
  bool Last = false;
  try {
    std::int64_t Vital = SlotPos(FSessionDataPos) + QRN_LOCK_VITAL_SIGN_OFFSET;
    // Releases this session's vital-sign byte, then zeroes the whole slot, vital sign included, so
    // the slot reads as free.
    FFileSystem->UnlockFile(FNetFile, true, Vital + 1, Vital);
    WriteSlot(FSessionDataPos, TQrnSessionLockData{}, true);
    FSessionDataPos = -1;
    FSessionLockData = TQrnSessionLockData{};
    // The count never drops below zero, even if the header was already inconsistent.
    FTableLockData.SessionCount = static_cast<std::int16_t>(std::max(0, FTableLockData.SessionCount - 1));
    WriteHeader();
    try {
      Sweep();
    } catch (...) {
      // An inconsistent or failing file is the next session's problem; this one is leaving.
    }
    // Decided after Sweep, which recounts SessionCount from live slots, so sessions that crashed
    // do not keep the file alive.
    Last = FTableLockData.SessionCount <= 0;
    if (Last && FOnLastLogOut) {
      try {
        FOnLastLogOut();
      } catch (...) {
        // Leftover side files are harmless; this session is leaving.
      }
    }
  } catch (...) {
    // Closing the handle drops every range lock, so the depth is reset to match. Without this, a
    // later Leave would unlock a handle that no longer exists.
    FEntered = 0;
    FExclusive = false;
    CloseFiles();
    throw;
  }
  FEntered = 0;  // closing the handle releases the mutex and every other range
  FExclusive = false;
  FTableLock = tltNone;
  CloseFiles();
  // The file system refuses to delete a file that any handle has open, so a session that opened
  // the lock file in the meantime keeps it (and its record-move file) alive.
  if (Last && FFileSystem->DeleteFile(FFileName)) FFileSystem->DeleteFile(FMoveFileName);
}

// Closes the record-move file first and resets the mutex depth. It leaves the login state alone,
// which LogOutSteps clears itself.
void TQrnLockFile::CloseFiles() {
  if (FMovFile) {
    FMovFile->Close();
    FMovFile.reset();
  }
  if (TzrFileSystem::IsValidHandle(FNetFile)) FFileSystem->CloseFile(FNetFile);
  FNetFile = ZR_INVALID_HANDLE;
  FEntered = 0;
}

// ---- crashed sessions ----------------------------------------------------------------------

std::int64_t TQrnLockFile::FileSize() {
  try {
    // File system errors are reported as engine error 2 with the lock file name.
    return FFileSystem->GetFileSize(FNetFile);
  } catch (const EzrFileSystemError&) {
    throw EQrnEngine(2, {FFileName});
  }
}

// Must run inside the file mutex with the header freshly read. It frees every slot whose vital
// sign is unlocked, rebuilds all lock and waiter counters from the live slots, trims a partial
// trailing slot, and checks the counts for consistency. It returns whether any slot was freed,
// which callers use as a cue to retry.
bool TQrnLockFile::Sweep() {
  std::int64_t Size = FileSize();
  std::int64_t Whole = Size < static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE)
                           ? 0
                           : (Size - static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE)) /
                                 static_cast<std::int64_t>(QRN_LOCK_SLOT_SIZE);
  const TQrnTableLockData OnDisk = FTableLockData;
  TQrnTableLockData Count = FTableLockData;
  bool Cut = false;
  // Example: a file holding the header plus 2.5 slots with an ItemCount of 4 gives Whole 2.
  // ItemCount becomes 2, and the file is later cut to the header plus 2 slots.
  if (Whole < Count.ItemCount) {
    Count.ItemCount = static_cast<std::int16_t>(Whole);
    Cut = true;
  }
  if (Count.ItemCount < 0) Count.ItemCount = 0;
  FTableLockData.ItemCount = Count.ItemCount;  // the slots below are read up to here
  // Counters are rebuilt from zero. ChangeCount and IndexCount are carried over unchanged.
  Count.ReadLocks = Count.UpgradeLocks = Count.WriteLocks = 0;
  Count.LockWaiters = Count.WriteWaiters = Count.SessionCount = 0;

  bool Freed = false;
  bool Replayed = false;
  std::vector<TQrnSessionLockData> Slots = ReadAllSlots();
  for (int I = 0; I < static_cast<int>(Slots.size()); ++I) {
    const TQrnSessionLockData& Slot = Slots[I];
    if (Slot.IsFree()) continue;
    // This session's own slot is never probed; it is alive. Any other used slot whose vital-sign
    // byte can be locked belonged to a session that is gone.
    if (I != FSessionDataPos && !IsRangeLocked(SlotPos(I) + QRN_LOCK_VITAL_SIGN_OFFSET)) {
      if (Slot.TableLock == tltWrite) {
        // Recorded for TakeCrashedWriter, so the owner can learn that data may have been left half
        // written.
        FCrashedWriter = true;
        // Its last flush may have stopped half way. It is completed before the slot goes, so a
        // sweeper that dies meanwhile leaves the slot, and the work, to the next one.
        Replayed = (FOnRecoverFlush && FOnRecoverFlush()) || Replayed;
      }
      WriteSlot(I, TQrnSessionLockData{}, true);
      Freed = true;
      continue;
    }
    switch (Slot.TableLock) {
      case tltRead: ++Count.ReadLocks; break;
      case tltUpgrade: ++Count.UpgradeLocks; break;
      case tltWrite: ++Count.WriteLocks; break;
      default: break;
    }
    if (Slot.DesiredLock != tltNone) {
      ++Count.LockWaiters;
      if (Slot.DesiredLock == tltWrite) ++Count.WriteWaiters;
    }
    ++Count.SessionCount;
  }
  if (Cut) FFileSystem->SetFileSize(FNetFile, SlotPos(Count.ItemCount));
  // These checks run after dead slots were freed and the file trimmed, but before the header is
  // written, so a failure leaves the on-disk counters untouched.
  if (Count.WriteLocks > 0 && Count.ReadLocks > 0) throw NetworkError("net file contains read and write locks");
  if ((Count.WriteLocks > 0 && Count.UpgradeLocks > 0) || Count.WriteLocks > 1 || Count.UpgradeLocks > 1) {
    throw NetworkError("net file contains upgrade and write locks");
  }
  if (Replayed) ++Count.ChangeCount;  // every session reads the replayed files afresh
  // A shortened ItemCount must reach the file too, even when every counter was right.
  FTableLockData = Count;
  // The header is written only when some field differs from what was read, so a sweep that finds
  // nothing costs no write.
  if (!(Count == OnDisk)) WriteHeader();
  if (Freed && FOnHijack) FOnHijack();
  return Freed;
}

void TQrnLockFile::RecoverFlush() {
  // When the recovery callback reports that it replayed something, the change count is bumped so
  // every session rereads the data.
  if (!FOnRecoverFlush || !FOnRecoverFlush()) return;
  ++FTableLockData.ChangeCount;
  WriteHeader();
}

bool TQrnLockFile::TakeCrashedWriter() {
  // Reads and clears the flag, so each crashed writer found by Sweep is reported once.
  std::lock_guard<std::recursive_mutex> Guard(FMutex);
  const bool Crashed = FCrashedWriter;
  FCrashedWriter = false;
  return Crashed;
}

// ---- table locks ---------------------------------------------------------------------------

void TQrnLockFile::Take(TQrnTableLockType Lock) {
  // Read locks are counted. Upgrade and write locks have at most one holder each, so they are set
  // to 1. Only the cached state changes; the caller writes it out.
  switch (Lock) {
    case tltRead: ++FTableLockData.ReadLocks; break;
    case tltUpgrade: FTableLockData.UpgradeLocks = 1; break;
    case tltWrite: FTableLockData.WriteLocks = 1; break;
    default: break;
  }
  FSessionLockData.TableLock = Lock;
  FTableLock = Lock;
}

void TQrnLockFile::Drop(TQrnTableLockType Lock) {
  switch (Lock) {
    case tltRead:
      // Floored at zero so a release can never push the read count negative.
      FTableLockData.ReadLocks = static_cast<std::int16_t>(std::max(0, FTableLockData.ReadLocks - 1));
      break;
    case tltUpgrade: FTableLockData.UpgradeLocks = 0; break;
    case tltWrite: FTableLockData.WriteLocks = 0; break;
    default: break;
  }
  FSessionLockData.TableLock = tltNone;
  FTableLock = tltNone;
}

bool TQrnLockFile::TryLock(TQrnTableLockType From, TQrnTableLockType To) {
  // Read needs no writer and no waiting writer, so a waiting writer holds back new readers.
  // Upgrade needs no other upgrade and no writer, but readers may stay. Write needs no locks at
  // all, or, when the caller already holds a lock, only that one. Example: holding an upgrade with
  // two readers present gives a total of 3, so the write is refused. Moving to no lock is always
  // granted.
  const TQrnTableLockData& H = FTableLockData;
  int Total = H.ReadLocks + H.UpgradeLocks + H.WriteLocks;
  bool Granted = false;
  switch (To) {
    case tltRead: Granted = H.WriteLocks == 0 && H.WriteWaiters == 0; break;
    case tltUpgrade: Granted = H.UpgradeLocks == 0 && H.WriteLocks == 0; break;
    case tltWrite: Granted = From == tltNone ? Total == 0 : Total == 1; break;
    default: Granted = true; break;
  }
  if (!Granted) return false;
  Drop(From);
  Take(To);
  return true;
}

// Returns false when not logged in, and true at once when nothing changes. With Immediate set, a
// refused lock returns false without advertising a wait.
bool TQrnLockFile::LockTable(TQrnTableLockType From, TQrnTableLockType To, bool Immediate) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return false;
  if (From == To) return true;
  return Guarded([&] {
    Enter();
    bool Granted = false;
    try {
      if (TryLock(From, To)) {
        WriteOwnSlot();
        WriteHeader();
        Granted = true;
      } else if (!Immediate) {
        Granted = WaitForLock(From, To);
      }
    } catch (...) {
      Leave();
      throw;
    }
    Leave();
    return Granted;
  });
}

// Advertises the wait in this session's slot and the header, so new readers yield to a waiting
// writer. It then retries with the mutex released between attempts until the locking timeout or
// kLockTableTries ends. A final retry follows only if a sweep freed dead sessions' slots.
bool TQrnLockFile::WaitForLock(TQrnTableLockType From, TQrnTableLockType To) {
  const TQrnTableLockType Held = FTableLock;
  FSessionLockData.DesiredLock = To;
  ++FTableLockData.LockWaiters;
  if (To == tltWrite) ++FTableLockData.WriteWaiters;
  FWaiting = To;
  bool Granted = false;
  try {
    WriteOwnSlot();
    WriteHeader();
    const auto Start = std::chrono::steady_clock::now();
    const auto Limit = std::chrono::milliseconds(FLockingTimeout);
    // With a timeout of 0, no round runs and only the sweep can grant the lock. 4000 rounds of 2
    // to 6 ms bound the wait to roughly 8 to 24 seconds whatever the timeout.
    for (int Try = 0; Try < kLockTableTries && std::chrono::steady_clock::now() - Start < Limit; ++Try) {
      Leave();
      ShortPause();
      Enter();
      if (TryLock(From, To)) {
        Granted = true;
        break;
      }
    }
    if (!Granted && Sweep()) Granted = TryLock(From, To);
    StopWaiting();  // writes a granted lock as well
  } catch (...) {
    // Restores the lock that was held on entry, in case a grant was cached but never written.
    FTableLock = Held;  // the caller sees the lock refused
    StopWaitingAfterFailure();
    throw;
  }
  return Granted;
}

// Must run inside the file mutex. The write-waiter count is decremented only when the wait was for
// a write. Both counters are floored at zero.
void TQrnLockFile::StopWaiting() {
  FSessionLockData.DesiredLock = tltNone;
  FTableLockData.LockWaiters = static_cast<std::int16_t>(std::max(0, FTableLockData.LockWaiters - 1));
  if (FWaiting == tltWrite) {
    FTableLockData.WriteWaiters = static_cast<std::int16_t>(std::max(0, FTableLockData.WriteWaiters - 1));
  }
  WriteOwnSlot();
  WriteHeader();
  FWaiting = tltNone;
  FWithdrawPending = false;
}

void TQrnLockFile::StopWaitingAfterFailure() {
  // The slot still advertises the wait: every reader of every session would be refused while a
  // write is desired. Withdraw it now, inside the mutex; when the mutex cannot be had, the next
  // Enter does it before anything else.
  FWithdrawPending = true;
  // Still inside the mutex: the state is reread so the counters are decremented from the file's
  // values. If that fails, the pending flag makes the next Enter try again.
  if (FEntered > 0) {
    try {
      ReadState();  // the file's state, not a grant that never reached it
      StopWaiting();
    } catch (...) {
      // Still pending.
    }
    return;
  }
  // Outside the mutex, Enter itself performs the withdrawal because the flag is set. After three
  // failed tries the flag stays set for the next successful Enter.
  for (int Try = 0; Try < kWithdrawTries && FWithdrawPending; ++Try) {
    try {
      Enter();  // withdraws
      Leave();
    } catch (...) {
      ShortPause();
    }
  }
}

// Moves this session from From to To, for example from write to read or from upgrade to none.
// Releasing an upgrade or write lock bumps the shared change count. This session's own count is
// set to match, so CheckUpdate does not report its own change back to it.
void TQrnLockFile::UnlockTable(TQrnTableLockType From, TQrnTableLockType To) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return;
  Inside([&] {
    Drop(From);
    if (From == tltUpgrade || From == tltWrite) {
      // The count only has to differ from what other sessions saw: it wraps instead of overflowing.
      FTableLockData.ChangeCount =
          static_cast<std::int64_t>(static_cast<std::uint64_t>(FTableLockData.ChangeCount) + 1);
      FChangeCount = FTableLockData.ChangeCount;
    }
    Take(To);
    WriteOwnSlot();
    WriteHeader();
  });
}

// Releases only when some session is waiting. FMutex is a recursive mutex, and the file mutex
// counts nested entries, so the nested call to UnlockTable takes both again without blocking.
bool TQrnLockFile::UnlockTableIfRequired(TQrnTableLockType From, TQrnTableLockType To) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return false;
  return Inside([&] {
    const bool Waiting = FTableLockData.LockWaiters > 0;
    if (Waiting) UnlockTable(From, To);
    return Waiting;
  });
}

TQrnTableLockType TQrnLockFile::GetTableLock() const {
  std::lock_guard Guard(FMutex);
  return FTableLock;
}

// ---- exclusive lock ------------------------------------------------------------------------

bool TQrnLockFile::LockExclusive() {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return false;
  if (FExclusive) return true;
  return Guarded([&] {
    Enter();
    try {
      Sweep();
    } catch (...) {
      Leave();
      throw;
    }
    if (FTableLockData.SessionCount == 1) {
      FExclusive = true;  // the mutex stays entered until UnlockExclusive
      return true;
    }
    Leave();
    return false;
  });
}

// Drops the entry kept by LockExclusive. It does nothing when no exclusive lock is held.
void TQrnLockFile::UnlockExclusive() {
  std::lock_guard Guard(FMutex);
  if (!FExclusive) return;
  FExclusive = false;
  Leave();
}

// ---- record locks --------------------------------------------------------------------------

bool TQrnLockFile::LockRecord(std::int32_t RecNo) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return false;
  auto Attempt = [&] {
    if (FTableLockData.WriteLocks > 0 && FSessionLockData.TableLock != tltWrite) return false;
    std::vector<TQrnSessionLockData> Slots = ReadAllSlots();
    for (int I = 0; I < static_cast<int>(Slots.size()); ++I) {
      if (I != FSessionDataPos && !Slots[I].IsFree() && Slots[I].EditRecNo == RecNo) return false;
    }
    FSessionLockData.EditRecNo = RecNo;
    WriteOwnSlot();
    return true;
  };
  return Inside([&] {
    bool Granted = Attempt();
    if (!Granted) {
      // For the outermost entry, this frees the file mutex during the pause so the session holding
      // the record can proceed.
      Leave();
      ShortPause();
      Enter();
      Granted = Attempt();
      if (!Granted && Sweep()) Granted = Attempt();
    }
    return Granted;
  });
}

void TQrnLockFile::UnlockRecord() {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return;
  Inside([&] {
    // Zero marks "no record" in the slot.
    FSessionLockData.EditRecNo = 0;
    WriteOwnSlot();
  });
}

// Rewrites every live slot that edits From, other sessions' slots too, so their locks follow the
// record to To. The short write leaves each slot's vital sign alone.
void TQrnLockFile::SwitchRecordLock(std::int32_t From, std::int32_t To) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return;
  Inside([&] {
    std::vector<TQrnSessionLockData> Slots = ReadAllSlots();
    for (int I = 0; I < static_cast<int>(Slots.size()); ++I) {
      if (Slots[I].IsFree() || Slots[I].EditRecNo != From) continue;
      Slots[I].EditRecNo = To;
      WriteSlot(I, Slots[I], false);
      if (I == FSessionDataPos) FSessionLockData.EditRecNo = To;
    }
  });
}

std::int32_t TQrnLockFile::GetLockedRecord() const {
  std::lock_guard Guard(FMutex);
  return FSessionLockData.EditRecNo;
}

// ---- record moves --------------------------------------------------------------------------

void TQrnLockFile::AddRecordMove(std::int32_t From, std::int32_t To) {
  std::lock_guard Guard(FMutex);
  if (!FMovFile) return;
  Guarded([&] {
    // If this session had already read every entry up to the old end, its read position skips its
    // own new entry. Example: with the position and End both at 80, the position becomes 80 plus
    // one entry. With the position at 64, it stays there, and the earlier entries are still
    // reported.
    std::int64_t End = FMovFile->Size();
    FMovFile->Append(TQrnRecordMove{To, From});
    // This session knows its own moves; it must not report them to itself again.
    if (FMovePos == End) FMovePos = End + static_cast<std::int64_t>(QRN_RECORD_MOVE_ENTRY_SIZE);
  });
}

bool TQrnLockFile::ReadRecordMove(std::int32_t& From, std::int32_t& To) {
  std::lock_guard Guard(FMutex);
  if (!FMovFile) return false;
  return Guarded([&] {
    // Returns the next whole entry at the read position, or false when none is complete yet.
    // QrnCheckRecordMove may throw, and that happens after the position has advanced.
    const std::int64_t Size = FMovFile->Size();
    // A file cut below the read position lost what it held; reading goes on at its new end.
    if (FMovePos > Size) FMovePos = Size;
    TQrnRecordMove Move;
    if (!FMovFile->ReadAt(FMovePos, Size, Move)) return false;  // no whole entry yet
    FMovePos += static_cast<std::int64_t>(QRN_RECORD_MOVE_ENTRY_SIZE);  // a bad entry is not read twice
    QrnCheckRecordMove(Move, FMovFile->GetFileName());
    From = Move.OldRecNo;
    To = Move.NewRecNo;
    return true;
  });
}

// ---- header queries ------------------------------------------------------------------------

TQrnTableLockData TQrnLockFile::ReadHeader() {
  std::lock_guard Guard(FMutex);
  // Without an open lock file, the cached header is returned. Otherwise, entering the mutex
  // rereads it from the file.
  if (!TzrFileSystem::IsValidHandle(FNetFile)) return FTableLockData;
  return Inside([&] { return FTableLockData; });
}

std::vector<TQrnSessionLockData> TQrnLockFile::ReadSlots() {
  std::lock_guard Guard(FMutex);
  if (!TzrFileSystem::IsValidHandle(FNetFile)) return {};
  return Inside([&] { return ReadAllSlots(); });
}

bool TQrnLockFile::CheckUpdate() {
  std::lock_guard Guard(FMutex);
  // True when the shared change count differs from the last one this session recorded, whether
  // from its own login, its own unlock, or SetOwnChangeCount.
  return ReadHeader().ChangeCount != FChangeCount;
}

std::int64_t TQrnLockFile::GetTableChangeCount() { return ReadHeader().ChangeCount; }

std::int64_t TQrnLockFile::GetOwnChangeCount() const {
  std::lock_guard Guard(FMutex);
  return FChangeCount;
}

void TQrnLockFile::SetOwnChangeCount(std::int64_t Value) {
  std::lock_guard Guard(FMutex);
  FChangeCount = Value;
}

int TQrnLockFile::GetTableIndexCount() { return ReadHeader().IndexCount; }

void TQrnLockFile::WriteIndexCount(int Count) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return;
  Inside([&] {
    // The count is narrowed to the header's 16-bit field.
    FTableLockData.IndexCount = static_cast<std::int16_t>(Count);
    WriteHeader();
  });
}

int TQrnLockFile::GetSessionCount() { return ReadHeader().SessionCount; }

int TQrnLockFile::ReadLockWaiters() { return ReadHeader().LockWaiters; }

std::string TQrnLockFile::GetLockInfo() {
  std::lock_guard Guard(FMutex);
  // The header and the slots are read in two separate entries of the file mutex, so another
  // session may act between the two reads.
  TQrnTableLockData H = ReadHeader();
  std::ostringstream Out;
  Out << "Lock file \"" << FFileName << "\": sessions " << H.SessionCount << ", read " << H.ReadLocks
      << ", upgrade " << H.UpgradeLocks << ", write " << H.WriteLocks << ", waiting " << H.LockWaiters
      << " (for write " << H.WriteWaiters << "), changes " << H.ChangeCount << ", indexes " << H.IndexCount;
  for (const TQrnSessionLockData& Slot : ReadSlots()) {
    if (Slot.IsFree()) continue;
    Out << "\n  session " << Slot.Id << " \"" << Slot.Name << "\": lock " << int(Slot.TableLock) << ", waits for "
        << int(Slot.DesiredLock) << ", edits " << Slot.EditRecNo;
  }
  return Out.str();
}

void TQrnLockFile::SetLockingTimeout(std::uint32_t Milliseconds) {
  std::lock_guard Guard(FMutex);
  // WaitForLock reads this value once at the start of each wait.
  FLockingTimeout = Milliseconds;
}

std::uint32_t TQrnLockFile::GetLockingTimeout() const {
  std::lock_guard Guard(FMutex);
  return FLockingTimeout;
}

}  // namespace qrn
