// The lock file protocol: file mutex, login and logout, sweep, table, exclusive and record locks.
#include "engine/storage/lock_file.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/record_move_file.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

void PutU16(std::uint8_t* Out, std::uint16_t Value) {
  Out[0] = static_cast<std::uint8_t>(Value);
  Out[1] = static_cast<std::uint8_t>(Value >> 8);
}

void PutU32(std::uint8_t* Out, std::uint32_t Value) {
  for (int I = 0; I < 4; ++I) Out[I] = static_cast<std::uint8_t>(Value >> (8 * I));
}

std::uint16_t GetU16(const std::uint8_t* In) {
  return static_cast<std::uint16_t>(In[0] | (In[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* In) {
  std::uint32_t Value = 0;
  for (int I = 0; I < 4; ++I) Value |= static_cast<std::uint32_t>(In[I]) << (8 * I);
  return Value;
}

void PutI16(std::uint8_t* Out, std::int16_t Value) { PutU16(Out, static_cast<std::uint16_t>(Value)); }
std::int16_t GetI16(const std::uint8_t* In) { return static_cast<std::int16_t>(GetU16(In)); }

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
constexpr int kMutexStart = 0;
constexpr int kMutexLength = 4;

std::string ReplaceExtension(const std::string& Name, const std::string& Ext) {
  std::size_t Slash = Name.find_last_of("/\\");
  std::size_t Dot = Name.find_last_of('.');
  if (Dot != std::string::npos && (Slash == std::string::npos || Dot > Slash)) return Name.substr(0, Dot) + Ext;
  return Name + Ext;
}

std::string LowerExtension(const std::string& Name) {
  std::size_t Slash = Name.find_last_of("/\\");
  std::size_t Dot = Name.find_last_of('.');
  if (Dot == std::string::npos || (Slash != std::string::npos && Dot < Slash)) return {};
  std::string Ext = Name.substr(Dot);
  std::transform(Ext.begin(), Ext.end(), Ext.begin(), [](unsigned char C) { return std::tolower(C); });
  return Ext;
}

std::string DirectoryOf(const std::string& Name) {
  std::size_t Slash = Name.find_last_of("/\\");
  return Slash == std::string::npos ? std::string() : Name.substr(0, Slash + 1);
}

EQrnEngine NetworkError(const std::string& Detail) {
  return EQrnEngine::WithMessage(109, QrnMessageText(109) + ": " + Detail);
}

}  // namespace

TQrnLockHeaderBytes EncodeTableLockData(const TQrnTableLockData& Data) {
  TQrnLockHeaderBytes Bytes{};
  PutU32(&Bytes[0], Data.Tag);
  PutI16(&Bytes[4], Data.Version);
  auto Count = static_cast<std::uint64_t>(Data.ChangeCount);
  PutU32(&Bytes[6], static_cast<std::uint32_t>(Count));
  PutU32(&Bytes[10], static_cast<std::uint32_t>(Count >> 32));
  PutI16(&Bytes[14], Data.IndexCount);
  PutI16(&Bytes[16], Data.ReadLocks);
  PutI16(&Bytes[18], Data.UpgradeLocks);
  PutI16(&Bytes[20], Data.WriteLocks);
  PutI16(&Bytes[22], Data.LockWaiters);
  PutI16(&Bytes[24], Data.WriteWaiters);
  PutI16(&Bytes[26], Data.ItemCount);
  PutI16(&Bytes[28], Data.SessionCount);
  return Bytes;
}

TQrnTableLockData DecodeTableLockData(const std::uint8_t* Bytes) {
  TQrnTableLockData Data;
  Data.Tag = GetU32(Bytes);
  Data.Version = GetI16(Bytes + 4);
  Data.ChangeCount = static_cast<std::int64_t>(static_cast<std::uint64_t>(GetU32(Bytes + 6)) |
                                               (static_cast<std::uint64_t>(GetU32(Bytes + 10)) << 32));
  Data.IndexCount = GetI16(Bytes + 14);
  Data.ReadLocks = GetI16(Bytes + 16);
  Data.UpgradeLocks = GetI16(Bytes + 18);
  Data.WriteLocks = GetI16(Bytes + 20);
  Data.LockWaiters = GetI16(Bytes + 22);
  Data.WriteWaiters = GetI16(Bytes + 24);
  Data.ItemCount = GetI16(Bytes + 26);
  Data.SessionCount = GetI16(Bytes + 28);
  return Data;
}

TQrnLockSlotBytes EncodeSessionLockData(const TQrnSessionLockData& Data) {
  TQrnLockSlotBytes Bytes{};
  PutU32(&Bytes[0], Data.Id);
  PutU32(&Bytes[4], Data.Id2);
  std::size_t Length = std::min(Data.Name.size(), QRN_LOCK_SESSION_NAME_MAX);
  Bytes[8] = static_cast<std::uint8_t>(Length);
  std::copy_n(Data.Name.begin(), Length, Bytes.begin() + 9);
  Bytes[49] = Data.TableLock;
  Bytes[50] = Data.DesiredLock;
  PutU32(&Bytes[51], static_cast<std::uint32_t>(Data.EditRecNo));
  Bytes[55] = Data.VitalSign;
  return Bytes;
}

TQrnSessionLockData DecodeSessionLockData(const std::uint8_t* Bytes) {
  TQrnSessionLockData Data;
  Data.Id = GetU32(Bytes);
  Data.Id2 = GetU32(Bytes + 4);
  std::size_t Length = std::min<std::size_t>(Bytes[8], QRN_LOCK_SESSION_NAME_MAX);
  Data.Name.assign(reinterpret_cast<const char*>(Bytes + 9), Length);
  Data.TableLock = Bytes[49];
  Data.DesiredLock = Bytes[50];
  Data.EditRecNo = static_cast<std::int32_t>(GetU32(Bytes + 51));
  Data.VitalSign = Bytes[55];
  return Data;
}

std::string QrnLockFileName(const std::string& DataFileName) {
  std::string Ext = LowerExtension(DataFileName);
  return ReplaceExtension(DataFileName, Ext == ".qrnt" ? ".qrnl" : Ext == ".rel" ? ".rnt" : ".net");
}

std::string QrnRecordMoveFileName(const std::string& DataFileName) {
  std::string Ext = LowerExtension(DataFileName);
  return ReplaceExtension(DataFileName, Ext == ".qrnt" ? ".qrnv" : Ext == ".rel" ? ".rmv" : ".mov");
}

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
  if (FEntered == 0) {
    for (;;) {
      int Result = FFileSystem->LockFile(FNetFile, true, kMutexStart + kMutexLength, kMutexStart);
      if (Result == ZR_LOCK_DONE) break;
      if (Result != ZR_LOCK_REFUSED) {
        throw EQrnEngine::WithMessage(110, "Cannot lock storage \"" + FFileName + "\"; error code = " +
                                               std::to_string(Result));
      }
      ShortPause();
    }
    FEntered = 1;
    try {
      ReadState();
    } catch (...) {
      Leave();
      throw;
    }
    return;
  }
  ++FEntered;
}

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
  if (FSessionDataPos >= 0) FSessionLockData = ReadSlot(FSessionDataPos);
}

std::int64_t TQrnLockFile::SlotPos(int Index) const {
  return static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE + QRN_LOCK_SLOT_SIZE * static_cast<std::size_t>(Index));
}

void TQrnLockFile::WriteHeader() {
  auto Bytes = EncodeTableLockData(FTableLockData);
  if (FFileSystem->FileWrite(FNetFile, Bytes.data(), Bytes.size(), 0) != Bytes.size()) {
    throw EQrnEngine(3, {FFileName});
  }
}

void TQrnLockFile::WriteSlot(int Index, const TQrnSessionLockData& Slot, bool WithVitalSign) {
  auto Bytes = EncodeSessionLockData(Slot);
  std::size_t Count = WithVitalSign ? QRN_LOCK_SLOT_SIZE : QRN_LOCK_SLOT_UPDATE_SIZE;
  if (FFileSystem->FileWrite(FNetFile, Bytes.data(), Count, SlotPos(Index)) != Count) {
    throw EQrnEngine(3, {FFileName});
  }
}

void TQrnLockFile::WriteOwnSlot() { WriteSlot(FSessionDataPos, FSessionLockData, false); }

TQrnSessionLockData TQrnLockFile::ReadSlot(int Index) {
  TQrnLockSlotBytes Bytes{};
  if (FFileSystem->FileRead(FNetFile, Bytes.data(), Bytes.size(), SlotPos(Index)) != Bytes.size()) {
    return {};
  }
  return DecodeSessionLockData(Bytes.data());
}

std::vector<TQrnSessionLockData> TQrnLockFile::ReadAllSlots() {
  std::size_t Count = static_cast<std::size_t>(std::max<std::int16_t>(FTableLockData.ItemCount, 0));
  std::vector<std::uint8_t> Bytes(Count * QRN_LOCK_SLOT_SIZE);
  std::size_t Read = FFileSystem->FileRead(FNetFile, Bytes.data(), Bytes.size(), SlotPos(0));
  std::vector<TQrnSessionLockData> Slots;
  for (std::size_t I = 0; I + 1 <= Read / QRN_LOCK_SLOT_SIZE; ++I) {
    Slots.push_back(DecodeSessionLockData(Bytes.data() + I * QRN_LOCK_SLOT_SIZE));
  }
  return Slots;
}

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
  return FSessionDataPos >= 0;
}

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
  std::size_t Written = FFileSystem->FileWrite(Created, Bytes.data(), Bytes.size(), 0);
  FFileSystem->CloseFile(Created);
  if (Written != Bytes.size()) throw EQrnEngine(115, {FFileName});
  return false;
}

void TQrnLockFile::LogIn(const std::string& BaseName, int Level, bool IsRelFile) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos >= 0) return;
  FFileName = BaseName + (Level == 6 ? ".qrnl" : IsRelFile ? ".rnt" : ".net");
  FMoveFileName = BaseName + (Level == 6 ? ".qrnv" : IsRelFile ? ".rmv" : ".mov");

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
    if (FileSize() < static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE) || FTableLockData.Tag != QRN_LOCK_FILE_TAG ||
        FTableLockData.Version != QRN_LOCK_FILE_VERSION) {
      throw EQrnEngine(185, {FFileName});
    }
    Sweep();
    std::vector<TQrnSessionLockData> Slots = ReadAllSlots();
    int Index = 0;
    while (Index < static_cast<int>(Slots.size()) && !Slots[Index].IsFree()) ++Index;
    if (Index == FTableLockData.ItemCount) ++FTableLockData.ItemCount;
    FSessionLockData = TQrnSessionLockData{};
    FSessionLockData.Id = FSessionId;
    // The slot holds the name as ANSI text in the system code page.
    FSessionLockData.Name = Utf16ToAnsi(Utf8ToUtf16(FSessionName), GetSystemAnsiCodePage())
                                .substr(0, QRN_LOCK_SESSION_NAME_MAX);
    FSessionLockData.VitalSign = 255;
    WriteSlot(Index, FSessionLockData, true);
    ++FTableLockData.SessionCount;
    WriteHeader();
    if (FFileSystem->LockFile(FNetFile, true, SlotPos(Index) + QRN_LOCK_VITAL_SIGN_OFFSET + 1,
                              SlotPos(Index) + QRN_LOCK_VITAL_SIGN_OFFSET) != ZR_LOCK_DONE) {
      throw EQrnEngine(106);
    }
    FSessionDataPos = Index;
    FTableLock = tltNone;
    FChangeCount = FTableLockData.ChangeCount;
  } catch (...) {
    // A slot written without its vital sign locked is freed by the next sweep.
    Leave();
    CloseFiles();
    throw;
  }
  Leave();

  try {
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
  if (FSessionDataPos < 0) {
    CloseFiles();
    return;
  }
  Enter();
  bool Last = false;
  try {
    std::int64_t Vital = SlotPos(FSessionDataPos) + QRN_LOCK_VITAL_SIGN_OFFSET;
    FFileSystem->UnlockFile(FNetFile, true, Vital + 1, Vital);
    WriteSlot(FSessionDataPos, TQrnSessionLockData{}, true);
    FSessionDataPos = -1;
    FSessionLockData = TQrnSessionLockData{};
    FTableLockData.SessionCount = static_cast<std::int16_t>(std::max(0, FTableLockData.SessionCount - 1));
    WriteHeader();
    try {
      Sweep();
    } catch (const EQrnEngine&) {
      // An inconsistent file is the next session's problem; this one is leaving.
    }
    Last = FTableLockData.SessionCount <= 0;
  } catch (...) {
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
    return FFileSystem->GetFileSize(FNetFile);
  } catch (const EzrFileSystemError&) {
    throw EQrnEngine(2, {FFileName});
  }
}

bool TQrnLockFile::Sweep() {
  std::int64_t Size = FileSize();
  std::int64_t Whole = Size < static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE)
                           ? 0
                           : (Size - static_cast<std::int64_t>(QRN_LOCK_HEADER_SIZE)) /
                                 static_cast<std::int64_t>(QRN_LOCK_SLOT_SIZE);
  const TQrnTableLockData OnDisk = FTableLockData;
  TQrnTableLockData Count = FTableLockData;
  bool Cut = false;
  if (Whole < Count.ItemCount) {
    Count.ItemCount = static_cast<std::int16_t>(Whole);
    Cut = true;
  }
  if (Count.ItemCount < 0) Count.ItemCount = 0;
  FTableLockData.ItemCount = Count.ItemCount;  // the slots below are read up to here
  Count.ReadLocks = Count.UpgradeLocks = Count.WriteLocks = 0;
  Count.LockWaiters = Count.WriteWaiters = Count.SessionCount = 0;

  bool Freed = false;
  std::vector<TQrnSessionLockData> Slots = ReadAllSlots();
  for (int I = 0; I < static_cast<int>(Slots.size()); ++I) {
    const TQrnSessionLockData& Slot = Slots[I];
    if (Slot.IsFree()) continue;
    if (I != FSessionDataPos && !IsRangeLocked(SlotPos(I) + QRN_LOCK_VITAL_SIGN_OFFSET)) {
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
  if (Count.WriteLocks > 0 && Count.ReadLocks > 0) throw NetworkError("net file contains read and write locks");
  if ((Count.WriteLocks > 0 && Count.UpgradeLocks > 0) || Count.WriteLocks > 1 || Count.UpgradeLocks > 1) {
    throw NetworkError("net file contains upgrade and write locks");
  }
  // A shortened ItemCount must reach the file too, even when every counter was right.
  FTableLockData = Count;
  if (!(Count == OnDisk)) WriteHeader();
  if (Freed && FOnHijack) FOnHijack();
  return Freed;
}

// ---- table locks ---------------------------------------------------------------------------

void TQrnLockFile::Take(TQrnTableLockType Lock) {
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

bool TQrnLockFile::LockTable(TQrnTableLockType From, TQrnTableLockType To, bool Immediate) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return false;
  if (From == To) return true;
  Enter();
  try {
    if (TryLock(From, To)) {
      WriteOwnSlot();
      WriteHeader();
      Leave();
      return true;
    }
    if (Immediate) {
      Leave();
      return false;
    }
    FSessionLockData.DesiredLock = To;
    ++FTableLockData.LockWaiters;
    if (To == tltWrite) ++FTableLockData.WriteWaiters;
    WriteOwnSlot();
    WriteHeader();

    auto StopWaiting = [&] {
      FSessionLockData.DesiredLock = tltNone;
      FTableLockData.LockWaiters = static_cast<std::int16_t>(std::max(0, FTableLockData.LockWaiters - 1));
      if (To == tltWrite) {
        FTableLockData.WriteWaiters = static_cast<std::int16_t>(std::max(0, FTableLockData.WriteWaiters - 1));
      }
      WriteOwnSlot();
      WriteHeader();
    };
    bool Granted = false;
    try {
      auto Start = std::chrono::steady_clock::now();
      auto Limit = std::chrono::milliseconds(FLockingTimeout);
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
    } catch (...) {
      if (FEntered > 0) {
        try {
          StopWaiting();
        } catch (...) {
          // The sweep of another session recounts the waiters from the slots.
        }
      }
      throw;
    }
    StopWaiting();
    Leave();
    return Granted;
  } catch (...) {
    Leave();
    throw;
  }
}

void TQrnLockFile::UnlockTable(TQrnTableLockType From, TQrnTableLockType To) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return;
  Enter();
  try {
    Drop(From);
    if (From == tltUpgrade || From == tltWrite) {
      ++FTableLockData.ChangeCount;
      FChangeCount = FTableLockData.ChangeCount;
    }
    Take(To);
    WriteOwnSlot();
    WriteHeader();
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
}

bool TQrnLockFile::UnlockTableIfRequired(TQrnTableLockType From, TQrnTableLockType To) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return false;
  Enter();
  bool Waiting = FTableLockData.LockWaiters > 0;
  try {
    if (Waiting) UnlockTable(From, To);
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
  return Waiting;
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
}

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
  bool Granted = false;
  Enter();
  try {
    Granted = Attempt();
    if (!Granted) {
      Leave();
      ShortPause();
      Enter();
      Granted = Attempt();
      if (!Granted && Sweep()) Granted = Attempt();
    }
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
  return Granted;
}

void TQrnLockFile::UnlockRecord() {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return;
  Enter();
  try {
    FSessionLockData.EditRecNo = 0;
    WriteOwnSlot();
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
}

void TQrnLockFile::SwitchRecordLock(std::int32_t From, std::int32_t To) {
  std::lock_guard Guard(FMutex);
  if (FSessionDataPos < 0) return;
  Enter();
  try {
    std::vector<TQrnSessionLockData> Slots = ReadAllSlots();
    for (int I = 0; I < static_cast<int>(Slots.size()); ++I) {
      if (Slots[I].IsFree() || Slots[I].EditRecNo != From) continue;
      Slots[I].EditRecNo = To;
      WriteSlot(I, Slots[I], false);
      if (I == FSessionDataPos) FSessionLockData.EditRecNo = To;
    }
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
}

std::int32_t TQrnLockFile::GetLockedRecord() const {
  std::lock_guard Guard(FMutex);
  return FSessionLockData.EditRecNo;
}

// ---- record moves --------------------------------------------------------------------------

void TQrnLockFile::AddRecordMove(std::int32_t From, std::int32_t To) {
  std::lock_guard Guard(FMutex);
  if (!FMovFile) return;
  std::int64_t End = FMovFile->Size();
  FMovFile->Append(TQrnRecordMove{To, From});
  // This session knows its own moves; it must not report them to itself again.
  if (FMovePos == End) FMovePos = End + static_cast<std::int64_t>(QRN_RECORD_MOVE_ENTRY_SIZE);
}

bool TQrnLockFile::ReadRecordMove(std::int32_t& From, std::int32_t& To) {
  std::lock_guard Guard(FMutex);
  if (!FMovFile) return false;
  TQrnRecordMove Move;
  std::int64_t Pos = FMovePos;
  if (Pos + static_cast<std::int64_t>(QRN_RECORD_MOVE_ENTRY_SIZE) > FMovFile->Size()) return false;
  FMovePos = Pos + static_cast<std::int64_t>(QRN_RECORD_MOVE_ENTRY_SIZE);  // a bad entry is not read twice
  if (!FMovFile->ReadAt(Pos, Move)) return false;
  From = Move.OldRecNo;
  To = Move.NewRecNo;
  return true;
}

// ---- header queries ------------------------------------------------------------------------

TQrnTableLockData TQrnLockFile::ReadHeader() {
  std::lock_guard Guard(FMutex);
  if (!TzrFileSystem::IsValidHandle(FNetFile)) return FTableLockData;
  Enter();
  TQrnTableLockData Header = FTableLockData;
  Leave();
  return Header;
}

std::vector<TQrnSessionLockData> TQrnLockFile::ReadSlots() {
  std::lock_guard Guard(FMutex);
  if (!TzrFileSystem::IsValidHandle(FNetFile)) return {};
  Enter();
  std::vector<TQrnSessionLockData> Slots;
  try {
    Slots = ReadAllSlots();
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
  return Slots;
}

bool TQrnLockFile::CheckUpdate() {
  std::lock_guard Guard(FMutex);
  return ReadHeader().ChangeCount > FChangeCount;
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
  Enter();
  try {
    FTableLockData.IndexCount = static_cast<std::int16_t>(Count);
    WriteHeader();
  } catch (...) {
    Leave();
    throw;
  }
  Leave();
}

int TQrnLockFile::GetSessionCount() { return ReadHeader().SessionCount; }

int TQrnLockFile::ReadLockWaiters() { return ReadHeader().LockWaiters; }

std::string TQrnLockFile::GetLockInfo() {
  std::lock_guard Guard(FMutex);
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
  FLockingTimeout = Milliseconds;
}

std::uint32_t TQrnLockFile::GetLockingTimeout() const {
  std::lock_guard Guard(FMutex);
  return FLockingTimeout;
}

}  // namespace qrn
