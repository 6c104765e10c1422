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
// Every operation returns 0 (or a count or record number) or a negative engine error code, and
// records the error through OnError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/catalog.h"
#include "engine/storage/table_definition.h"
#include "engine/storage/table_header.h"

namespace qrn {

class TQrnBlobFile;
class TQrnDataFile;
class TQrnHeapDataFile;
class TQrnMemoFile;
class TQrnTableLock;
class EQrnEngine;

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
  // Adds a column of a new table: 0 or a negative engine error code.
  std::int16_t AddColumn(const TQrnNewColumn& Column);
  // Validates the constraints, writes the new data file and leaves the table open with rights
  // 0x10F. Constraint names are completed (sys_Primary, sys_Unique<n>, Check<n>, FK<n>).
  // ParentIsOpen answers whether a foreign key's parent table is open in the session.
  std::int16_t NewFile(std::vector<TQrnCheckDef> Checks, std::vector<TQrnForeignKeyDef> ForeignKeys,
                       std::vector<TQrnCandidateKeyDef> CandidateKeys,
                       const std::function<bool(const std::u16string&)>& ParentIsOpen = {});

  // The open step (Force: open even when the memo or blob file is missing).
  std::int16_t Open(bool Force);
  // The close step; the definitions stay until the object is freed.
  void Close();

  // Reads record RecNo (1..count) into Buffer (GetRecordSize() bytes) under a read lock.
  std::int16_t ReadRecord(std::int32_t RecNo, void* Buffer);
  // Writes changed pages of the table's files to disk.
  std::int16_t Flush();
  // Drops the changes since the last flush.
  void Undo();
  // Writes IndexNames() into the header's index-name area.
  std::int16_t WriteIndNames();
  std::uint32_t ReadNextRecordId();

  // Table locks (see table_lock.h): 0 or a negative engine error code.
  std::int16_t BeginRead(bool Wait = true);
  void EndRead();
  std::int16_t BeginWrite(bool Wait = true);
  void EndWrite();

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
  TQrnDataFile* DataFile() const;
  // The memo and blob files; nullptr when the table has no such columns or a forced open went
  // on without them.
  TQrnMemoFile* Memo() const { return FMemo.get(); }
  TQrnBlobFile* Blob() const { return FBlob.get(); }
  TQrnTableLock* TableLock() const { return FLock.get(); }

  // Receives every error the table records.
  std::function<void(std::int16_t, const std::string&)> OnError;

 private:
  std::int16_t Fail(const EQrnEngine& Error);
  void Record(std::int16_t Code, const std::string& Message);
  void OpenSteps(bool Force, bool& ReadLocked);
  void CreateLock();
  void OpenDataFile();
  void TakeHeader(TQrnTableHeader& Header);
  void CheckCollations() const;
  void CheckFirstRecord();
  void OpenSideFiles(bool Force);
  void CreateSideFiles();
  std::unique_ptr<class TQrnClientStorage> NewStorage(const std::string& FileName) const;
  void CloseFiles();
  void CheckConstraints(std::vector<TQrnCheckDef>& Checks, std::vector<TQrnForeignKeyDef>& ForeignKeys,
                        std::vector<TQrnCandidateKeyDef>& CandidateKeys,
                        const std::function<bool(const std::u16string&)>& ParentIsOpen);
  void CheckRecordIdSpec() const;
  std::int16_t ColumnSize(const TQrnNewColumn& Column, TQrnColumnDef& Def) const;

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
  std::vector<std::uint8_t> FRecBuffer;
  std::unique_ptr<TQrnHeapDataFile> FDataFile;
  std::unique_ptr<TQrnMemoFile> FMemo;
  std::unique_ptr<TQrnBlobFile> FBlob;
  std::unique_ptr<TQrnTableLock> FLock;
  bool FLoggedIn = false;
  int FUseCount = 0;
};

}  // namespace qrn
