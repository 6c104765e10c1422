// The storage-side table object: one open table of a session.
//
// A table is a data file (header and records, data_file.h) with memo, blob and index files
// beside it (names in table_files.h) and, while shared, a lock file. The table object owns its
// data file and its table lock (table_lock.h). Its life:
//
//   created closed -> Open (the open step) -> used -> Close (the close step) -> freed
//   created closed -> SetLevel/SetCapacity/.../AddColumn... -> NewFile -> Close   (creation)
//
// Rights (FRights): low 4 bits write rights (0x01 insert, 0x02 change; all zero = read-only),
// 0x100 exclusive, 0x200 secure flush, 0x400 shared read-only without lock file. A table
// opened with 0x100 or 0x400 uses no lock file.
//
// The open step reads and checks the header under a read lock, checks record 1 (error 38 for a
// record that cannot be valid: a wrong key or a corrupt file) and opens the memo file (memo
// columns) and the blob file (blob and wide-memo columns). Index files are not opened here;
// their names (IndexNames) are kept.
//
// Flushing: the table has one flush, FlushFiles (data file, then blob and memo file, then the
// index files through the hooks), and every flush point uses it: giving up the write lock
// (lazily in the unlock thread, or in the rare immediate release), the end of an exclusive
// section, Close and Flush. A flush that runs on the unlock thread records nothing; its error
// waits in the table lock for the next BeginWrite (error 3). The flush is all or nothing: it
// goes through the table's flush journal (flush_journal.h), which a session replays when it
// finds that the writer died (lock_file.h) or opens the table alone.
//
// Records: ReadRecord, InitRecord, AppendRecord, ReplaceRecord and DeleteRecord bracket their
// work with the table locks (upgrade, then write), write the blob list into the memo and blob
// files and keep records dense (a delete moves the last record into the freed place). Memo and
// blob references in a record belong to the table: they change only through a blob list, never
// through the bytes a caller passes in. The index and cursor layers take part through
// TQrnTableHooks.
//
// Every public operation returns 0 (or a count or record number) or a negative engine error
// code, records the error through OnError, and lets no exception escape.
//
// Source files: table_create.cpp (column and size validation, creation), table_open.cpp
// (opening and closing), table_locking.cpp (lock wiring, flush, undo, refresh),
// table_records.cpp (record operations, memo and blob values, emptying), table_record_ids.cpp
// (record ids).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/table_definition.h"
#include "engine/storage/table_header.h"

namespace qrn {

class TQrnBlobFile;
class TQrnBlockedBinaryFile;
class TQrnDataFile;
class TQrnHeapDataFile;
class TQrnMemoFile;
class TQrnTableLock;
class EQrnEngine;

// New contents of one memo, blob or wide-memo column for AppendRecord and ReplaceRecord.
// FieldNo counts from 1. Memo columns take AnsiData (bytes in the system's ANSI code page),
// blob columns AnsiData as raw bytes, wide-memo columns WideData. An empty value frees the
// column's blocks.
struct TQrnBlobEntry {
  int FieldNo = 0;
  std::string AnsiData;
  std::u16string WideData;
};
using TQrnBlobList = std::vector<TQrnBlobEntry>;

// What the index and cursor layers add to a table. Every member has an empty default. The
// record members run on the caller's thread inside the operation's locks (write lock for
// everything but CheckUniqueKeys, which runs under the upgrade lock); they refuse or fail by
// raising EQrnEngine. The file members run under the table's locking mutex, FlushIndexes also
// on the unlock thread.
class TQrnTableHooks {
 public:
  virtual ~TQrnTableHooks() = default;
  // Uniqueness (and later constraint) checks before an append (RecNo = count + 1) or a replace.
  virtual void CheckUniqueKeys(const void* /*Buffer*/, std::int32_t /*RecNo*/) {}
  // Index maintenance.
  virtual void AddRecordToIndexes(const void* /*Buffer*/, std::int32_t /*RecNo*/) {}
  virtual void RemoveRecordFromIndexes(const void* /*Buffer*/, std::int32_t /*RecNo*/) {}
  virtual void ReplaceRecordToIndexes(const void* /*Buffer*/, const void* /*OldBuffer*/, std::int32_t /*RecNo*/) {}
  // The record Buffer moves from number From to number To (a delete filled its gap).
  virtual void MoveRecordInIndexes(const void* /*Buffer*/, std::int32_t /*From*/, std::int32_t /*To*/) {}
  // Cursor notification after the data file changed. MovedFrom is the old number of the
  // record now at RecNo after a delete, 0 when none moved.
  virtual void RecordAppended(std::int32_t /*RecNo*/) {}
  virtual void RecordReplaced(std::int32_t /*RecNo*/) {}
  virtual void RecordDeleted(std::int32_t /*RecNo*/, std::int32_t /*MovedFrom*/) {}
  // Every record was removed (ClearDat): the indexes are emptied, then the cursors told.
  virtual void ClearIndexes() {}
  virtual void RecordsCleared() {}
  // The table was brought up to date after another session's changes.
  virtual void TableRefreshed() {}
  // The index files' part of the table's flush (UpdateDir: reopen the file handles too), undo
  // and refresh after another session's change.
  virtual void FlushIndexes(bool /*UpdateDir*/) {}
  virtual void UndoIndexes() {}
  virtual void RefreshIndexes(int /*NewIndexCount*/) {}
};

// Calculation purposes of formula columns (TQrnColumnDef::GetCalculationPurposes) and the sets
// the record operations pass: a new record is prepared with 7, appended or stored with 6; a
// cursor passes 4 after a field changed.
constexpr int QRN_CALC_DEFAULT_VALUE = 1;
constexpr int QRN_CALC_ON_STORE = 2;
constexpr int QRN_CALC_ON_CHANGE = 4;
constexpr int QRN_CALC_NEW_RECORD = 7;
constexpr int QRN_CALC_STORE = 6;

// Formula columns and check constraints: the expression language's part of the record
// operations. Both run on the caller's thread and raise EQrnEngine.
class TQrnRecordRules {
 public:
  virtual ~TQrnRecordRules() = default;
  // Computes into Buffer the formula columns whose calculation purposes meet Purposes.
  virtual void CalculateFormulas(void* Buffer, int Purposes) = 0;
  // Raises 167 (or the condition's own error) when Buffer violates a check constraint.
  virtual void CheckRecord(const void* Buffer) = 0;
};

class TQrnBaseTable {
 public:
  explicit TQrnBaseTable(const TQrnCatalogContext& Context);
  virtual ~TQrnBaseTable();
  TQrnBaseTable(const TQrnBaseTable&) = delete;
  TQrnBaseTable& operator=(const TQrnBaseTable&) = delete;

  // Setting up before Open or NewFile.
  void SetFileName(const std::string& FileName);  // full path of the data file
  void SetRights(std::uint16_t Rights) { FRights = Rights; }
  void SetPassword(const std::u16string& Password) { FPassword = Password; }
  void SetLevel(int Level);                        // outside 1..6 -> 6
  void SetCapacity(std::int32_t Capacity) { FCapacity = Capacity; }
  void SetCollationName(const std::u16string& Name) { FCollationName = Name; }
  // Adds a column of a new table: 0 or a negative engine error code. Sizes are checked before
  // they are narrowed to 16 bits: a string longer than 32764 (wide: 16382) characters is 117
  // "String length", a column or record larger than 32767 bytes is 59.
  std::int16_t AddColumn(const TQrnNewColumn& Column);
  // Validates the constraints, writes the new data file and leaves the table open with rights
  // 0x10F. Constraint names are completed (sys_Primary, sys_Unique<n>, Check<n>, FK<n>).
  // ParentIsOpen answers whether a foreign key's parent table is open in the session. A failure
  // leaves no file behind.
  std::int16_t NewFile(std::vector<TQrnCheckDef> Checks, std::vector<TQrnForeignKeyDef> ForeignKeys,
                       std::vector<TQrnCandidateKeyDef> CandidateKeys,
                       const std::function<bool(const std::u16string&)>& ParentIsOpen = {});

  // After a failed creation: closes the table without flushing and deletes the data, memo and
  // blob files it made, so that the creation can be tried again.
  void DeleteCreatedFiles();

  // The open step (Force: open even when the memo or blob file is missing).
  std::int16_t Open(bool Force);
  // The close step: flushes, releases every lock and closes the files; the definitions stay
  // until the object is freed. Returns the flush result (0 or -3; a flush that failed earlier
  // on the unlock thread is reported here too).
  std::int16_t Close();

  // ---- Records (1..count). Buffers hold GetRecordSize() bytes.
  // Reads record RecNo under a read lock: 0, or 19 "Record not found" outside 1..count.
  std::int16_t ReadRecord(std::int32_t RecNo, void* Buffer);
  // A new record: zero bytes, non-nullable date and time-stamp columns on 1 January of year 1.
  // Preset prepares a record to be appended: it also draws a record id (SetAutoNum) when the
  // table has a record-id column and computes the formula columns with purposes 7. Without
  // Preset the buffer is only a blank image (a cursor's image where it has no record).
  std::int16_t InitRecord(void* Buffer, bool Preset = false);
  // Appends Buffer, writing Blobs into the memo and blob files first (their references go into
  // Buffer; a memo column without an entry stays empty): the new record number, or 160 without
  // insert right, 171 when the data file is full, a hook's error.
  std::int32_t AppendRecord(void* Buffer, const TQrnBlobList& Blobs = {});
  // Replaces record RecNo with Buffer; OldBuffer is the record as the caller read it (the
  // indexes re-key from it). Memo columns without an entry keep their stored value. 160 without
  // change right, 19 outside 1..count; a hook's error (an index that refuses the new key: 4)
  // leaves the stored record, its memo values and the indexes as they were.
  std::int16_t ReplaceRecord(void* Buffer, const void* OldBuffer, std::int32_t RecNo, const TQrnBlobList& Blobs = {});
  // Deletes record RecNo (Buffer: the record as the caller read it): frees its memo and blob
  // values, moves the last record into its place, writes the move to the record-move file and
  // moves any edit lock with it. 19 outside 1..count, 105 when another user edits it.
  std::int16_t DeleteRecord(const void* Buffer, std::int32_t RecNo);
  // Removes every record under the write lock: the number of records removed. The next record
  // id becomes 1, the memo and blob files are emptied, the hooks empty the indexes and tell the
  // cursors (ClearIndexes, RecordsCleared). 160 without write rights.
  std::int32_t ClearDat();
  // Formula columns (BerechneFormeln): computes into Buffer the formula columns whose calculation
  // purposes meet Purposes (QRN_CALC_...). InitRecord with Preset runs it with 7, AppendRecord and
  // ReplaceRecord with 6 after their upgrade lock (not while rolling back), before the
  // uniqueness check; the check constraints follow the uniqueness check. Without record rules
  // (AdoptRecordRules) both do nothing. Errors: 44, 47, the formula's own, 167 for a check.
  std::int16_t BerechneFormeln(void* Buffer, int Purposes);
  void AdoptRecordRules(std::unique_ptr<TQrnRecordRules> Rules) { FRules = std::move(Rules); }
  TQrnRecordRules* RecordRules() const { return FRules.get(); }
  // Append, replace, delete and ClearDat refuse with 187 to change a table with foreign keys
  // (their integrity rules are not run) or full-text indexes (not kept up); it stays readable.

  // ---- Memo and blob values of a record image (FieldNo from 1), read under a read lock.
  // 169 / 168 when the column is of another type, 31 / 111 when the file is not open.
  std::int16_t ReadMemoString(int FieldNo, const void* Buffer, std::string& Value);     // memo: ANSI bytes
  std::int16_t ReadBlobData(int FieldNo, const void* Buffer, std::string& Value);       // blob, wide memo: bytes
  std::int16_t ReadBlobDataWide(int FieldNo, const void* Buffer, std::u16string& Value); // wide memo
  std::int32_t GetMemoLength(int FieldNo, const void* Buffer);                          // as ReadMemoString gives it
  std::int32_t GetBlobLength(int FieldNo, const void* Buffer);                          // bytes

  // ---- Record ids.
  // The next id lives in the data file's header and changes under the write lock only. Every
  // change needs a record-id column (else 64) and the insert right (else 160); 2 / 3 when the
  // header cannot be read or written.
  // Stores a new record id into Buffer's record-id column.
  std::int16_t SetAutoNum(void* Buffer);
  // Gives Id back when it is the last id handed out (the next id is Id + 1); else nothing.
  std::int16_t CancelAutoNum(std::uint32_t Id);
  // Raises the next id to Buffer's record id + 1 when that id is not below it (a record that
  // arrives with its id).
  std::int16_t AdjustRecordId(const void* Buffer);
  // Next id := the highest id a record holds + 1 (1 when no record holds one).
  std::int16_t RecalcAutoInc();
  std::int16_t SetNextRecordId(std::uint32_t Id);
  // The next id as the header holds it (0 when the table is closed or has no next id).
  std::uint32_t ReadNextRecordId();

  // The table's flush (see the opening paragraph): 0, or -3 recorded (and kept for the next
  // BeginWrite) when a file could not be written.
  std::int16_t Flush();
  // Drops the changes since the last flush.
  void Undo();
  // Writes IndexNames() into the header's index-name area.
  std::int16_t WriteIndNames();

  // Table locks (see table_lock.h): 0 or a negative engine error code.
  std::int16_t BeginRead(bool Wait = true);
  std::int16_t EndRead();
  std::int16_t BeginUpgrade(bool Wait = true);
  std::int16_t EndUpgrade();
  std::int16_t BeginWrite(bool Wait = true);
  std::int16_t EndWrite();
  std::int16_t BeginExclusive();
  std::int16_t EndExclusive();

  // The index and cursor layers' part (not owned; nullptr = none).
  void SetHooks(TQrnTableHooks* Hooks) { FHooks = Hooks; }
  TQrnTableHooks* Hooks() const { return FHooks; }
  // Hands the table an index set it owns from now on; Close flushes it with the table's files
  // and then frees it (its destructor detaches it).
  void AdoptHooks(std::unique_ptr<TQrnTableHooks> Hooks);
  TQrnTableHooks* OwnedHooks() const { return FOwnedHooks.get(); }

  // Cursors that use the table; CloseUnneededTables closes tables without users.
  void AddUse() { ++FUseCount; }
  void ReleaseUse() { if (FUseCount > 0) --FUseCount; }
  int GetUseCount() const { return FUseCount; }

  std::u16string GetName() const;            // table name: no directory, no extension
  const std::string& GetFullName() const { return FFileName; }
  int GetLevel() const { return FLevel; }
  std::int32_t GetRecordSize() const { return FColumnDefs.RecordSize(); }
  std::int32_t GetRecordCount() const;
  std::uint16_t GetRights() const { return FRights; }
  bool GetReadOnly() const { return (FRights & QRN_RIGHTS_WRITE_MASK) == 0; }
  bool GetExclusive() const { return (FRights & QRN_RIGHTS_EXCLUSIVE) != 0; }
  bool GetActive() const;
  bool UsesLockFile() const { return (FRights & (QRN_RIGHTS_EXCLUSIVE | QRN_RIGHTS_SHARED_READ_ONLY)) == 0; }
  bool IsRelFile() const { return FIsRelFile; }
  std::int32_t GetCapacity() const { return FCapacity; }
  const std::u16string& GetCollationName() const { return FCollationName; }
  const TQrnColumnDefs& ColumnDefs() const { return FColumnDefs; }
  int GetRecordIdFieldNo() const { return FRecordIdFieldNo; }  // from 1, 0 = none
  bool HasMemo() const { return FHasMemo; }
  bool HasBlob() const { return FHasBlob; }
  const std::vector<TQrnCandidateKeyDef>& KeyDefs() const { return FKeyDefs; }
  const std::vector<TQrnCheckDef>& Checks() const { return FChecks; }
  const std::vector<TQrnForeignKeyDef>& ForeignKeyDefs() const { return FForeignKeyDefs; }
  const std::vector<TQrnTypeDef>& TypeDefs() const { return FTypeDefs; }
  const std::vector<TRangeBounds>& RangeBounds() const { return FRangeBounds; }
  // User, temporary and full-text index names as the header lists them.
  std::vector<std::u16string>& IndexNames();
  std::string GetMemoFileName() const;
  std::string GetBlobFileName() const;
  // Whether the memo / blob file is open (false for a forced open that went on without it).
  bool HasMemoFile() const { return FMemo != nullptr; }
  bool HasBlobFile() const { return FBlob != nullptr; }
  // The files themselves, for checks and repairs of the storage layer; record access goes
  // through the operations above.
  TQrnDataFile* DataFile() const;
  TQrnMemoFile* Memo() const { return FMemo.get(); }
  TQrnBlobFile* Blob() const { return FBlob.get(); }
  TQrnTableLock* TableLock() const { return FLock.get(); }

  // Receives every error the table records (only ever on the caller's thread).
  std::function<void(std::int16_t, const std::string&)> OnError;

 private:
  // Runs Body at the table's boundary: exceptions become recorded engine errors.
  template <class TBody>
  auto Guard(TBody&& Body) -> decltype(Body());
  std::int16_t Fail(const EQrnEngine& Error);
  void Record(std::int16_t Code, const std::string& Message);
  void RequireActive() const;

  // table_create.cpp
  std::int64_t ColumnSize(const TQrnNewColumn& Column, TQrnColumnDef& Def) const;
  void CheckConstraints(std::vector<TQrnCheckDef>& Checks, std::vector<TQrnForeignKeyDef>& ForeignKeys,
                        std::vector<TQrnCandidateKeyDef>& CandidateKeys,
                        const std::function<bool(const std::u16string&)>& ParentIsOpen);
  void CheckRecordIdSpec() const;
  void CreateSideFiles();

  // table_open.cpp
  void OpenSteps(bool Force, bool& ReadLocked);
  void OpenDataFile();
  void TakeHeader(TQrnTableHeader& Header);
  void CheckCollations() const;
  void CheckFirstRecord();
  void OpenSideFiles(bool Force);
  std::unique_ptr<class TQrnClientStorage> NewStorage(const std::string& FileName) const;
  void CloseFiles();

  // table_locking.cpp
  void CreateLock();
  void FlushFiles();
  bool ReplayFlushJournal();
  void Refresh(int NewIndexCount);

  // table_records.cpp
  const TQrnColumnDef& MemoColumn(int FieldNo, bool Blob) const;
  TQrnBlockedBinaryFile& ValueFile(const TQrnColumnDef& Column) const;
  void WriteBlobList(void* Buffer, const std::uint8_t* Stored, const TQrnBlobList& Blobs);
  void FreeBlobValues(const std::uint8_t* Stored);
  void RequireRecord(std::int32_t RecNo) const;

  TQrnCatalogContext FContext;
  std::string FFileName;
  std::u16string FPassword;
  int FLevel = 6;
  std::int32_t FCapacity = 10000;
  std::u16string FCollationName;
  std::uint16_t FRights = QRN_RIGHTS_DEFAULT;
  TQrnColumnDefs FColumnDefs;
  std::vector<TQrnCandidateKeyDef> FKeyDefs;
  std::vector<TQrnCheckDef> FChecks;
  std::vector<TQrnForeignKeyDef> FForeignKeyDefs;
  std::vector<TQrnTypeDef> FTypeDefs;
  std::vector<TRangeBounds> FRangeBounds;
  std::vector<std::u16string> FPendingIndexNames;  // before a data file exists
  int FRecordIdFieldNo = 0;
  bool FHasMemo = false;
  bool FHasBlob = false;
  bool FIsRelFile = false;
  bool FRollingBack = false;
  int FFlushCounter = 0;  // flushes since the file handles were last reopened
  std::vector<std::uint8_t> FRecBuffer;
  std::unique_ptr<TQrnHeapDataFile> FDataFile;
  std::unique_ptr<TQrnMemoFile> FMemo;
  std::unique_ptr<TQrnBlobFile> FBlob;
  std::unique_ptr<TQrnTableLock> FLock;
  TQrnTableHooks* FHooks = nullptr;
  std::unique_ptr<TQrnTableHooks> FOwnedHooks;
  std::unique_ptr<TQrnRecordRules> FRules;
  bool FLoggedIn = false;
  int FUseCount = 0;
};

template <class TBody>
auto TQrnBaseTable::Guard(TBody&& Body) -> decltype(Body()) {
  return QrnEngineBoundary(FFileName, [this](std::int16_t Code, const std::string& Message) { Record(Code, Message); },
                           std::forward<TBody>(Body));
}

}  // namespace qrn
