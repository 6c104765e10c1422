// Record operations of the table: read, prepare, append, replace, delete and empty records, and
// memo and blob values. Record ids are in table_record_ids.cpp.
//
// Emptying (ClearDat) under the write lock: record count 0, next record id 1 (tables with a
// record-id column), memo and blob files emptied, then the index set empties its indexes and
// the cursors are told. Other sessions find the empty table at their next lock.
//
// Locks: reads take a read lock; changes take an upgrade lock for their checks and then a write
// lock for the change itself. Every lock taken is given up again on every path (lazily, see
// table_lock.h), also when the operation fails.
//
// Memo and blob references (int32 first block, little-endian, at the column's position; 0 =
// empty) are owned by the table: an append starts every memo-type column empty, a replace keeps
// the stored reference, and only a blob-list entry writes a new value (freeing the old chain).
// A chain is freed only once no stored record refers to it any more: a failed append frees the
// chains it wrote, a delete frees the record's chains after the record is gone.
//
// Tables whose changes need work this engine does not do refuse every change with 187 (they
// stay readable): foreign keys (the referential checks and the cascades of their rules) and
// full-text indexes (their upkeep).
#include "engine/storage/base_table.h"

#include <cstring>

#include "engine/storage/blob_file.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/table_lock.h"
#include "engine/storage/table_lock_hold.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

std::int32_t ReferenceAt(const void* Record, const TQrnColumnDef& Column) {
  return QrnLoadLE<std::int32_t>(static_cast<const std::uint8_t*>(Record) + Column.Position);
}

void PutReference(void* Record, const TQrnColumnDef& Column, std::int32_t Reference) {
  QrnStoreLE<std::int32_t>(static_cast<std::uint8_t*>(Record) + Column.Position, Reference);
}

std::string WideBytes(const std::u16string& Text) {
  std::string Bytes(Text.size() * 2, '\0');
  for (std::size_t i = 0; i < Text.size(); ++i) QrnStoreLE<std::uint16_t>(&Bytes[2 * i], Text[i]);
  return Bytes;
}

std::u16string WideText(const std::string& Bytes) {
  std::u16string Text(Bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < Text.size(); ++i) Text[i] = QrnLoadLE<std::uint16_t>(&Bytes[2 * i]);
  return Text;
}

// A full-text index is listed in the header's index-name area with the extension ".qrnf"
// (level 6) or ".ift" (levels 1-5); user indexes never carry either.
bool IsFullTextIndexName(const std::u16string& Name) {
  const std::size_t Dot = Name.rfind(u'.');
  if (Dot == std::u16string::npos) return false;
  std::u16string Extension = Name.substr(Dot);
  for (char16_t& C : Extension) {
    if (C >= u'A' && C <= u'Z') C = static_cast<char16_t>(C - u'A' + u'a');
  }
  return Extension == u".qrnf" || Extension == u".ift";
}

// 187 for a table whose changes would need the integrity rules of a foreign key or the upkeep
// of a full-text index: written without them, the other table or the full-text index would no
// longer match the records.
void RefuseUnmaintainedChanges(TQrnBaseTable& Table) {
  const std::string Name = Utf16ToUtf8(Table.GetName());
  if (!Table.ForeignKeyDefs().empty())
    throw EQrnEngine(187, {"changing table \"" + Name + "\" with foreign key \"" +
                               Utf16ToUtf8(Table.ForeignKeyDefs().front().Name) + "\""});
  for (const std::u16string& Index : Table.IndexNames()) {
    if (IsFullTextIndexName(Index))
      throw EQrnEngine(187, {"changing table \"" + Name + "\" with full-text index \"" + Utf16ToUtf8(Index) + "\""});
  }
}

// Undoes what a failed append did before its record was stored: its index keys (when they were
// added) and the memo and blob chains it wrote (Buffer holds 0 or such a chain in every
// memo-type column). Best effort: the append's own error is the one reported.
void DropFailedAppend(TQrnBaseTable& Table, void* Buffer, std::int32_t RecNo, bool Indexed) {
  if (Indexed && Table.Hooks()) {
    try {
      Table.Hooks()->RemoveRecordFromIndexes(Buffer, RecNo);
    } catch (...) {
      // The index names itself in its own error; the append's error is the one to report.
    }
  }
  for (const TQrnColumnDef& C : Table.ColumnDefs()) {
    if (!QrnIsMemoType(C.ColumnType) || ReferenceAt(Buffer, C) == 0) continue;
    TQrnBlockedBinaryFile* File = C.ColumnType == qctAnsiMemo ? static_cast<TQrnBlockedBinaryFile*>(Table.Memo())
                                                              : static_cast<TQrnBlockedBinaryFile*>(Table.Blob());
    try {
      if (File) File->WriteString(ReferenceAt(Buffer, C), {});
    } catch (...) {
      // A chain that cannot be freed stays allocated: lost space, no shared block.
    }
    PutReference(Buffer, C, 0);
  }
}

}  // namespace

void TQrnBaseTable::RequireRecord(std::int32_t RecNo) const {
  if (RecNo < 1 || RecNo > FDataFile->GetRecordCount()) throw EQrnEngine(19, {Utf16ToUtf8(GetName())});
}

// The memo-type column FieldNo: a memo column (type 7, else 169) unless Blob, then a blob or
// wide-memo column (types 11 and 19, else 168), whose file is open.
const TQrnColumnDef& TQrnBaseTable::MemoColumn(int FieldNo, bool Blob) const {
  if (FieldNo < 1 || FieldNo > FColumnDefs.Count()) throw EQrnEngine(83, {std::to_string(FieldNo)});
  const TQrnColumnDef& C = FColumnDefs[FieldNo - 1];
  const bool IsBlob = C.ColumnType == qctBlob || C.ColumnType == qctWideMemo;
  if (Blob && !IsBlob) throw EQrnEngine(168);
  if (!Blob && C.ColumnType != qctAnsiMemo) throw EQrnEngine(169);
  ValueFile(C);
  return C;
}

// The file holding a memo-type column's values: 31 / 111 when it is not open.
TQrnBlockedBinaryFile& TQrnBaseTable::ValueFile(const TQrnColumnDef& Column) const {
  if (Column.ColumnType == qctAnsiMemo) {
    if (!FMemo) throw EQrnEngine(31, {GetMemoFileName()});
    return *FMemo;
  }
  if (!FBlob) throw EQrnEngine(111, {Utf16ToUtf8(GetName())});
  return *FBlob;
}

// Writes the blob list into the memo and blob files and puts the references into Buffer.
// Stored is the record as stored (its references are the old values), nullptr for a new one.
// The whole list is checked before anything is written, the files included: a damaged file
// refuses writes, and finding that after another column's old chain was freed would leave the
// stored record pointing at free blocks.
void TQrnBaseTable::WriteBlobList(void* Buffer, const std::uint8_t* Stored, const TQrnBlobList& Blobs) {
  std::vector<const TQrnBlobEntry*> Entries(static_cast<std::size_t>(FColumnDefs.Count()), nullptr);
  for (const TQrnBlobEntry& E : Blobs) {
    if (E.FieldNo < 1 || E.FieldNo > FColumnDefs.Count()) throw EQrnEngine(83, {std::to_string(E.FieldNo)});
    const TQrnColumnDef& C = FColumnDefs[E.FieldNo - 1];
    if (!QrnIsMemoType(C.ColumnType)) throw EQrnEngine(162, {Utf16ToUtf8(C.Name)});
    if (ValueFile(C).IsDamaged()) throw EQrnEngine(C.ColumnType == qctAnsiMemo ? 112 : 113, {Utf16ToUtf8(GetName())});
    Entries[static_cast<std::size_t>(E.FieldNo - 1)] = &E;
  }
  for (int i = 0; i < FColumnDefs.Count(); ++i) {
    const TQrnColumnDef& C = FColumnDefs[i];
    if (!QrnIsMemoType(C.ColumnType)) continue;
    const std::int32_t Old = Stored ? ReferenceAt(Stored, C) : 0;
    std::int32_t New = Old;
    if (const TQrnBlobEntry* E = Entries[static_cast<std::size_t>(i)]) {
      New = ValueFile(C).WriteString(Old, C.ColumnType == qctWideMemo ? WideBytes(E->WideData) : E->AnsiData);
    }
    PutReference(Buffer, C, New);
  }
}

// Frees the memo and blob values of a stored record (writing an empty value releases a chain).
void TQrnBaseTable::FreeBlobValues(const std::uint8_t* Stored) {
  for (const TQrnColumnDef& C : FColumnDefs) {
    if (!QrnIsMemoType(C.ColumnType)) continue;
    const std::int32_t Old = ReferenceAt(Stored, C);
    if (Old != 0) ValueFile(C).WriteString(Old, {});
  }
}

std::int16_t TQrnBaseTable::ReadRecord(std::int32_t RecNo, void* Buffer) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    TQrnReadHold Read(*FLock);
    RequireRecord(RecNo);
    const std::int16_t Result = FDataFile->ReadRecord(RecNo, Buffer);
    if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    return 0;
  });
}

std::int16_t TQrnBaseTable::InitRecord(void* Buffer, bool Preset) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    std::memset(Buffer, 0, static_cast<std::size_t>(GetRecordSize()));
    auto* Record = static_cast<std::uint8_t*>(Buffer);
    for (const TQrnColumnDef& C : FColumnDefs) {
      if ((C.ColumnType != qctDate && C.ColumnType != qctTimeStamp) || C.GetNullable()) continue;
      std::uint8_t* Value = Record + C.Position;
      if (C.GetHasNullByte()) {
        // The Assigned flag: first byte at level 6, last byte below.
        if (FLevel == 6) *Value++ = 1;
        else Value[C.Size - 1] = 1;
      }
      QrnStoreLE<std::int32_t>(Value, QRN_MIN_PACKED_DATE);  // a time stamp's time stays 0
    }
    if (Preset && FRecordIdFieldNo > 0) {
      const std::int16_t Result = SetAutoNum(Buffer);
      if (Result < 0) throw QrnInternalError();
    }
    if (Preset && FRules) FRules->CalculateFormulas(Buffer, QRN_CALC_NEW_RECORD);
    return 0;
  });
}

std::int16_t TQrnBaseTable::BerechneFormeln(void* Buffer, int Purposes) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    if (FRules) FRules->CalculateFormulas(Buffer, Purposes);
    return 0;
  });
}

std::int32_t TQrnBaseTable::AppendRecord(void* Buffer, const TQrnBlobList& Blobs) {
  return Guard([&]() -> std::int32_t {
    RequireActive();
    if ((FRights & QRN_RIGHTS_INSERT) == 0) throw EQrnEngine(160, {FFileName});
    RefuseUnmaintainedChanges(*this);
    TQrnUpgradeHold Upgrade(*FLock);
    if (!FDataFile->CanAppend()) throw EQrnEngine(171, {FFileName});
    const std::int32_t RecNo = FDataFile->GetRecordCount() + 1;
    if (FRules && !FRollingBack) FRules->CalculateFormulas(Buffer, QRN_CALC_STORE);
    if (FHooks && !FRollingBack) FHooks->CheckUniqueKeys(Buffer, RecNo);
    if (FRules && !FRollingBack) FRules->CheckRecord(Buffer);

    TQrnWriteHold Write(*FLock);
    // From here every memo-type reference in Buffer is 0 or a chain this append wrote, so a
    // failure can free exactly those.
    for (const TQrnColumnDef& C : FColumnDefs) {
      if (QrnIsMemoType(C.ColumnType)) PutReference(Buffer, C, 0);
    }
    bool Indexed = false;
    try {
      WriteBlobList(Buffer, nullptr, Blobs);
      if (FHooks) FHooks->AddRecordToIndexes(Buffer, RecNo);
      Indexed = true;
      const std::int32_t Inserted = FDataFile->InsertRecord(Buffer);
      if (Inserted < 0) throw EQrnEngine(static_cast<std::int16_t>(-Inserted), {FFileName});
    } catch (...) {
      DropFailedAppend(*this, Buffer, RecNo, Indexed);
      throw;
    }
    if (FHooks) FHooks->RecordAppended(RecNo);
    return RecNo;
  });
}

std::int16_t TQrnBaseTable::ReplaceRecord(void* Buffer, const void* OldBuffer, std::int32_t RecNo,
                                          const TQrnBlobList& Blobs) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    if ((FRights & QRN_RIGHTS_CHANGE) == 0) throw EQrnEngine(160, {FFileName});
    RefuseUnmaintainedChanges(*this);
    TQrnUpgradeHold Upgrade(*FLock);
    RequireRecord(RecNo);
    if (FRules && !FRollingBack) FRules->CalculateFormulas(Buffer, QRN_CALC_STORE);
    if (FHooks && !FRollingBack) FHooks->CheckUniqueKeys(Buffer, RecNo);
    if (FRules && !FRollingBack) FRules->CheckRecord(Buffer);

    TQrnWriteHold Write(*FLock);
    std::vector<std::uint8_t> Stored(static_cast<std::size_t>(GetRecordSize()));
    std::int16_t Result = FDataFile->ReadRecord(RecNo, Stored.data());
    if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    // The indexes first (memo-type columns are never indexed): a failed index update undoes
    // its own changes and fails the replace before anything is written.
    const void* Old = OldBuffer ? OldBuffer : Stored.data();
    if (FHooks) FHooks->ReplaceRecordToIndexes(Buffer, Old, RecNo);
    try {
      WriteBlobList(Buffer, Stored.data(), Blobs);
      Result = FDataFile->WriteRecord(RecNo, Buffer);
      if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    } catch (...) {
      if (FHooks) FHooks->ReplaceRecordToIndexes(Old, Buffer, RecNo);
      throw;
    }
    if (FHooks) FHooks->RecordReplaced(RecNo);
    return 0;
  });
}

std::int16_t TQrnBaseTable::DeleteRecord(const void* /*Buffer*/, std::int32_t RecNo) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    if (GetReadOnly()) throw EQrnEngine(160, {FFileName});
    RefuseUnmaintainedChanges(*this);
    TQrnUpgradeHold Upgrade(*FLock);
    RequireRecord(RecNo);
    FLock->CheckEdit(RecNo);
    FLock->EndEdit(RecNo);

    TQrnWriteHold Write(*FLock);
    // The stored record, not the caller's copy, names the chains to free and the keys to drop.
    const std::int32_t Last = FDataFile->GetRecordCount();
    std::vector<std::uint8_t> Stored(static_cast<std::size_t>(GetRecordSize()));
    std::int16_t Result = FDataFile->ReadRecord(RecNo, Stored.data());
    if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    // Its chains are freed last, once no record refers to them: a delete that fails on the way
    // leaves the record with its values. The files they need must be open.
    for (const TQrnColumnDef& C : FColumnDefs) {
      if (QrnIsMemoType(C.ColumnType) && ReferenceAt(Stored.data(), C) != 0) ValueFile(C);
    }
    if (FHooks) FHooks->RemoveRecordFromIndexes(Stored.data(), RecNo);
    const bool Moved = RecNo < Last;
    if (Moved) {
      std::vector<std::uint8_t> LastRecord(Stored.size());
      Result = FDataFile->ReadRecord(Last, LastRecord.data());
      if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
      if (FHooks) FHooks->MoveRecordInIndexes(LastRecord.data(), Last, RecNo);
      Result = FDataFile->WriteRecord(RecNo, LastRecord.data());
      if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    }
    Result = FDataFile->DeleteRecord(Last);
    if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {Utf16ToUtf8(GetName())});
    if (FHooks) FHooks->RecordDeleted(RecNo, Moved ? Last : 0);
    if (FLock->UsesLockFile()) {
      if (Moved) FLock->SwitchEdit(Last, RecNo);
      FLock->AddRecordMove(Last, RecNo);
    }
    FreeBlobValues(Stored.data());
    return 0;
  });
}

// ---- Memo and blob values ---------------------------------------------------------------------

std::int16_t TQrnBaseTable::ReadMemoString(int FieldNo, const void* Buffer, std::string& Value) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    const TQrnColumnDef& C = MemoColumn(FieldNo, false);
    TQrnReadHold Read(*FLock);
    FMemo->ReadString(ReferenceAt(Buffer, C), Value);
    return 0;
  });
}

std::int16_t TQrnBaseTable::ReadBlobData(int FieldNo, const void* Buffer, std::string& Value) {
  return Guard([&]() -> std::int16_t {
    RequireActive();
    const TQrnColumnDef& C = MemoColumn(FieldNo, true);
    TQrnReadHold Read(*FLock);
    FBlob->ReadString(ReferenceAt(Buffer, C), Value);
    return 0;
  });
}

std::int16_t TQrnBaseTable::ReadBlobDataWide(int FieldNo, const void* Buffer, std::u16string& Value) {
  std::string Bytes;
  const std::int16_t Result = ReadBlobData(FieldNo, Buffer, Bytes);
  if (Result == 0) Value = WideText(Bytes);
  return Result;
}

std::int32_t TQrnBaseTable::GetMemoLength(int FieldNo, const void* Buffer) {
  return Guard([&]() -> std::int32_t {
    RequireActive();
    const TQrnColumnDef& C = MemoColumn(FieldNo, false);
    TQrnReadHold Read(*FLock);
    return FMemo->CalcMemoLength(ReferenceAt(Buffer, C));
  });
}

std::int32_t TQrnBaseTable::GetBlobLength(int FieldNo, const void* Buffer) {
  return Guard([&]() -> std::int32_t {
    RequireActive();
    const TQrnColumnDef& C = MemoColumn(FieldNo, true);
    TQrnReadHold Read(*FLock);
    return FBlob->CalcBlobLength(ReferenceAt(Buffer, C));
  });
}

// ---- Emptying ---------------------------------------------------------------------------------

std::int32_t TQrnBaseTable::ClearDat() {
  return Guard([&]() -> std::int32_t {
    RequireActive();
    if (GetReadOnly()) throw EQrnEngine(160, {FFileName});
    RefuseUnmaintainedChanges(*this);
    TQrnWriteHold Write(*FLock);
    const std::int32_t Removed = FDataFile->GetRecordCount();
    std::int16_t Result = FDataFile->Clear();
    if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    if (FRecordIdFieldNo > 0) {
      Result = FDataFile->WriteNextRecordId(1);
      if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
    }
    if (FMemo) FMemo->Empty();
    if (FBlob) FBlob->Empty();
    if (FHooks) {
      FHooks->ClearIndexes();
      FHooks->RecordsCleared();
    }
    return Removed;
  });
}

}  // namespace qrn
