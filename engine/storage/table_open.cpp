// Opening and closing a table: header, first-record check, memo and blob files, lock-file login.
#include "engine/storage/base_table.h"

#include <optional>

#include "engine/storage/blob_file.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/flush_journal.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/table_files.h"
#include "engine/storage/table_lock.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

std::string U8(const std::u16string& Text) { return Utf16ToUtf8(Text); }

}  // namespace

void TQrnBaseTable::OpenDataFile() {
  const std::shared_ptr<TzrFileSystem>& FileSystem = FContext.DataFileSystem;
  // The exact length, before the storage (which knows whole tiles only) holds the file.
  std::uint64_t FileSize = UINT64_MAX;
  const TzrFileHandle Handle = FileSystem->OpenFile(FFileName, fmOpenRead | fmShareDenyNone);
  if (FileSystem->IsValidHandle(Handle)) {
    try {
      FileSize = static_cast<std::uint64_t>(FileSystem->GetFileSize(Handle));
    } catch (...) {
    }
    FileSystem->CloseFile(Handle);
  }
  FDataFile = std::make_unique<TQrnHeapDataFile>(NewStorage(FFileName));
  FDataFile->OnError = [this](std::int16_t Code, const std::string& Message) { Record(Code, Message); };
  TQrnTableHeader Header;
  try {
    FDataFile->Storage().Open(GetReadOnly(), GetExclusive());
  } catch (const EQrnPMStorageAccessDenied&) {
    throw EQrnEngine(115, {FFileName});
  } catch (const EQrnPMStorageNotFound&) {
    throw EQrnEngine(37, {FFileName});
  } catch (const EQrnPageManager&) {
    throw EQrnEngine(1, {FFileName});
  }
  FDataFile->Open(GetReadOnly(), GetExclusive(), FileSize, Header);
  TakeHeader(Header);
}

void TQrnBaseTable::TakeHeader(TQrnTableHeader& Header) {
  FLevel = Header.Level;
  FCapacity = Header.Capacity;
  FCollationName = Header.CollationName;
  FColumnDefs = Header.Columns;
  FKeyDefs = Header.CandidateKeys;
  FChecks = Header.Checks;
  FForeignKeyDefs = Header.ForeignKeys;
  FTypeDefs = Header.Types;
  FRangeBounds = Header.RangeBounds;
  FRecordIdFieldNo = FColumnDefs.RecordIdColumn() + 1;
  FHasMemo = FHasBlob = false;
  for (const auto& C : FColumnDefs) {
    FHasMemo = FHasMemo || C.ColumnType == qctAnsiMemo;
    FHasBlob = FHasBlob || C.ColumnType == qctBlob || C.ColumnType == qctWideMemo;
  }
  FRecBuffer.assign(static_cast<std::size_t>(FColumnDefs.RecordSize()), 0);
}

void TQrnBaseTable::CheckCollations() const {
  // Levels <= 4 keep a three-letter code there, not a collation name.
  if (FLevel >= 5 && !FCollationName.empty()) QrnFindCollation(U8(FCollationName));
  for (const auto& C : FColumnDefs)
    if (!C.CollationName.empty()) QrnFindCollation(U8(C.CollationName));
}

// Record 1 must look like a record of this table: string lengths within their maximum,
// enumeration ordinals within the values, ids and the date and time parts not negative.
void TQrnBaseTable::CheckFirstRecord() {
  if (FDataFile->GetRecordCount() < 1) return;
  if (FDataFile->ReadRecord(1, FRecBuffer.data()) < 0) throw EQrnEngine(38);
  const std::uint8_t* Record = FRecBuffer.data();
  for (const auto& C : FColumnDefs) {
    const std::uint8_t* Value = Record + C.Position;
    int ValueSize = C.Size;
    if (C.GetHasNullByte()) {
      const std::uint8_t Assigned = FLevel == 6 ? Value[0] : Value[C.Size - 1];
      if (FLevel == 6) ++Value;
      --ValueSize;
      if (Assigned == 0) continue;
    }
    bool Valid = true;
    switch (C.ColumnType) {
      case qctAnsiString: case qctWideString: {
        const int MaxLength = C.GetMaxLen();
        const int Prefix = QrnStringPrefixSize(C.ColumnType, MaxLength);
        if (ValueSize < Prefix) break;
        const int Length = Prefix == 1 ? Value[0] : static_cast<std::uint16_t>(QrnGetI16(Value));
        Valid = Length <= MaxLength;
        break;
      }
      case qctEnum: {
        // Level 6 allows up to 255 values: its ordinal byte is unsigned.
        const int Ordinal = FLevel == 6 ? Value[0] : static_cast<std::int8_t>(Value[0]);
        Valid = Ordinal >= 0 && Ordinal <= static_cast<int>(C.EnumNames.size());
        break;
      }
      case qctRecordId: case qctLink:
        Valid = QrnGetI32(Value) >= 0;
        break;
      case qctTime:
        Valid = ValueSize >= 4 ? QrnGetI32(Value) >= 0 : QrnGetI16(Value) >= 0;
        break;
      case qctTimeStamp:
        Valid = QrnGetI32(Value) >= 0 && QrnGetI32(Value + 4) >= 0;
        break;
      default:
        break;
    }
    if (!Valid) throw EQrnEngine(38);
  }
}

std::unique_ptr<TQrnClientStorage> TQrnBaseTable::NewStorage(const std::string& FileName) const {
  TQrnPageManager& PageManager = FContext.GetPageManager();
  return std::make_unique<TQrnClientStorage>(PageManager, FContext.DataFileSystem, FileName, FContext.ClientHdl);
}

void TQrnBaseTable::OpenSideFiles(bool Force) {
  if (FHasMemo) {
    FMemo = std::make_unique<TQrnMemoFile>(NewStorage(GetMemoFileName()), U8(GetName()), FLevel);
    if (FMemo->Open(GetReadOnly(), GetExclusive()) < 0) {
      FMemo.reset();
      if (!Force) throw EQrnEngine(31, {GetMemoFileName()});
    }
  }
  if (FHasBlob) {
    FBlob = std::make_unique<TQrnBlobFile>(NewStorage(GetBlobFileName()), U8(GetName()), FLevel, FContext.DefBlobBlockSize);
    if (FBlob->Open(GetReadOnly(), GetExclusive()) < 0) {
      FBlob.reset();
      if (!Force) {
        if (FMemo) FMemo->Close();
        FMemo.reset();
        throw EQrnEngine(111, {U8(GetName())});
      }
    }
  }
}

void TQrnBaseTable::OpenSteps(bool Force, bool& ReadLocked) {
  const std::shared_ptr<TzrFileSystem>& FileSystem = FContext.DataFileSystem;
  if (!FileSystem || !FileSystem->FileExists(FFileName)) throw EQrnEngine(37, {FFileName});
  const TQrnTablePath Path = QrnSplitTablePath(FFileName);
  FIsRelFile = QrnHasExtension(FFileName, ".rel") || Path.Name.find("!rel_") != std::string::npos;
  CreateLock();
  if (UsesLockFile()) {
    FLock->LogIn(Path.Dir + Path.Name, QrnHasExtension(FFileName, ".qrnt") ? 6 : 5, FIsRelFile);
    FLoggedIn = true;
  } else if (!GetReadOnly()) {
    ReplayFlushJournal();  // no other session can have the table: a journal left is a dead one's
  }
  FChecks.clear();
  FForeignKeyDefs.clear();
  FLock->BeginRead(true);
  ReadLocked = true;
  OpenDataFile();
  CheckCollations();
  CheckFirstRecord();
  OpenSideFiles(Force);
}

std::int16_t TQrnBaseTable::Open(bool Force) {
  bool ReadLocked = false;
  return Guard([&]() -> std::int16_t {
    try {
      OpenSteps(Force, ReadLocked);
      // Linked tables are known by their bare names, as the table itself is.
      for (int i = 0; i < FColumnDefs.Count(); ++i) {
        TQrnColumnDef& C = FColumnDefs[i];
        if (!C.LinkedTable.empty()) C.LinkedTable = Utf8ToUtf16(QrnSplitTablePath(U8(C.LinkedTable)).Name);
      }
      FLock->EndRead();
      FLock->SetUnlockActive(true);
      return 0;
    } catch (...) {
      if (ReadLocked) {
        try {
          FLock->EndRead();
        } catch (...) {
        }
      }
      CloseFiles();
      throw;
    }
  });
}

// The lock goes first: once it is unregistered the unlock thread cannot reach the files any
// more, so they are closed on this thread alone.
void TQrnBaseTable::CloseFiles() {
  // Without a lock file no other session has the table: its empty journal goes with it.
  const bool Alone = FLock && !FLock->UsesLockFile() && !GetReadOnly() && FContext.DataFileSystem;
  if (FLock) {
    if (FLoggedIn) {
      try {
        FLock->LogOut();
      } catch (...) {
      }
    }
    FLock.reset();
  }
  FLoggedIn = false;
  for (TQrnBlockedBinaryFile* File : {static_cast<TQrnBlockedBinaryFile*>(FMemo.get()),
                                      static_cast<TQrnBlockedBinaryFile*>(FBlob.get())}) {
    try {
      if (File) File->Close();
    } catch (...) {
    }
  }
  FMemo.reset();
  FBlob.reset();
  if (FDataFile) {
    try {
      FDataFile->Close();
    } catch (...) {
    }
    FDataFile.reset();
  }
  if (Alone) {
    try {
      QrnDeleteEmptyFlushJournal(*FContext.DataFileSystem, QrnFlushJournalFileName(FFileName));
    } catch (...) {
    }
  }
}

// Truncates the data file when no other session uses the table, flushes, releases every lock
// and closes the files. The first flush failure, also
// one the unlock thread met earlier, is the result.
std::int16_t TQrnBaseTable::Close() {
  std::int16_t Result = 0;
  if (GetActive() && FLock) {
    Result = Guard([&]() -> std::int16_t {
      bool Exclusive = false;
      if (!GetReadOnly() && FLock->UsesLockFile()) {
        try {
          FLock->BeginExclusive();
          Exclusive = true;
        } catch (...) {
          // Another session still uses the table: it keeps the file as it is.
        }
      }
      std::optional<EQrnEngine> Failure;
      try {
        if (Exclusive || !FLock->UsesLockFile()) FDataFile->Truncate();
        if (Exclusive) FLock->EndExclusive();
      } catch (...) {
        Failure = QrnEngineErrorOf(std::current_exception(), FFileName);
      }
      // Flushed while the locks are still held; giving them up then finds nothing left to write.
      try {
        FlushFiles();
      } catch (const EQrnEngine& Error) {
        if (!Failure) Failure = Error;
      }
      try {
        FLock->ReleaseAll();
      } catch (...) {
        if (!Failure) Failure = QrnEngineErrorOf(std::current_exception(), FFileName);
      }
      std::optional<EQrnEngine> Pending = FLock->TakeWriteError();
      if (!Failure) Failure = Pending;
      if (Failure) throw *Failure;
      return 0;
    });
  }
  FOwnedHooks.reset();
  CloseFiles();
  return Result;
}

}  // namespace qrn
