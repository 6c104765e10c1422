// The catalog of a session: the tables it has open and how they are found, opened and created.
//
// A directory database is a directory of table files (see table_files.h). The catalog owns up
// to 255 open tables, each in a numbered slot; the slot number (1..255) is the table's relation
// index inside the session. Opening resolves a table name against the database directory,
// computes the table's rights from the caller's request and the database flags, runs the
// table's open step (base_table.h) and gives the table its index set (table_indexes.h).
// Creation validates a complete definition, writes a new heap data file and the empty files of
// its declared indexes.
//
// Every operation that returns a code lets no exception escape (engine_error.h,
// QrnEngineBoundary).
//
// Invariants: a table name (without directory and extension) is open at most once per catalog;
// after a failed open or creation no file stays open and the slot is free; after a failed
// creation the new data file is deleted.
//
// Threads: the session's thread calls every operation; the unlock thread of the database walks
// the open tables under RelationListLock().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/table_definition.h"

namespace qrn {

class TzrFileSystem;
class TQrnBaseTable;
class TQrnPageManager;
class TQrnUnlockThread;

// Everything a catalog needs from its session and database.
struct TQrnCatalogContext {
  std::string Location;                            // database directory ("" = current directory)
  std::shared_ptr<TzrFileSystem> DataFileSystem;   // data, memo, blob and index files
  std::shared_ptr<TzrFileSystem> LockFileSystem;   // lock and record-move files
  TQrnPageManager* PageManager = nullptr;          // nullptr = the process's page manager
  TQrnUnlockThread* UnlockThread = nullptr;        // lazy lock release; nullptr = release at once
  std::uint32_t LockingTimeout = 20000;            // ms
  std::int32_t ClientHdl = 1;                      // the session handle, as the page manager knows it
  std::uint32_t Station = 0;                // station number for lock-file slots (0 = none)
  std::string IDName;                       // session name for lock-file slots
  std::u16string Password;                  // database password (unsupported when not empty)
  bool ReadOnly = false;                    // database flags
  bool Exclusive = false;
  bool DeepFlush = false;
  bool SharedReadOnly = false;
  std::int32_t DefBlobBlockSize = 512;      // block size of new blob files

  // PageManager, or the process's page manager.
  TQrnPageManager& GetPageManager() const;
};

// Table rights word bits (TQrnBaseTable::FRights).
constexpr std::uint16_t QRN_RIGHTS_INSERT = 0x01;
constexpr std::uint16_t QRN_RIGHTS_CHANGE = 0x02;
constexpr std::uint16_t QRN_RIGHTS_WRITE_MASK = 0x0F;
constexpr std::uint16_t QRN_RIGHTS_EXCLUSIVE = 0x100;
constexpr std::uint16_t QRN_RIGHTS_SECURE_FLUSH = 0x200;
constexpr std::uint16_t QRN_RIGHTS_SHARED_READ_ONLY = 0x400;
constexpr std::uint16_t QRN_RIGHTS_DEFAULT = 0xF8F0 | QRN_RIGHTS_WRITE_MASK;

constexpr int QRN_MAX_TABLES_PER_SESSION = 255;

// What CreateTable is given. Columns are added in order with the table's AddColumn rules.
struct TQrnCreateTableArgs {
  std::string StoragePath;                 // table name or file name, with or without directory/extension
  std::u16string CollationName;            // table collation ("" = default)
  bool RelationTable = false;              // creates a ".rel" table at levels <= 5
  std::vector<TQrnIndexDefinition> Indexes;      // user indexes: their files are created empty
  std::vector<TQrnForeignKeyDef> ForeignKeys;
  std::vector<TQrnCheckDef> Checks;
  std::vector<TQrnCandidateKeyDef> CandidateKeys;
  std::vector<TQrnNewColumn> Columns;
  std::int32_t Capacity = 10000;
  int Level = 6;
  std::u16string Password;                 // must be empty: protected tables are unsupported
  int EncryptionMethod = 0;                // must be 0: encrypted tables are unsupported
};

class TQrnCatalog {
 public:
  explicit TQrnCatalog(TQrnCatalogContext Context);
  ~TQrnCatalog();  // closes every table
  TQrnCatalog(const TQrnCatalog&) = delete;
  TQrnCatalog& operator=(const TQrnCatalog&) = delete;

  TQrnCatalogContext& Context() { return FContext; }

  // Opens a table; result: relation index (1..255) or a negative engine error code.
  std::int16_t OpenTable(const std::string& StoragePath, const std::u16string& Password, bool KeepRights,
                         bool Force, bool OpenRelationTables, std::uint16_t Rights);
  // OpenTable with the database flags applied to the rights and relation tables opened.
  std::int16_t AddTable(const std::string& StoragePath, const std::u16string& Password, bool Force,
                        std::uint16_t Rights);
  // True when the table file exists; a name without extension is tried with ".qrnt", then ".dat".
  bool ExistsTable(const std::string& FileName) const;
  // Creates (and closes again) a table: 0 or a negative engine error code. The result includes
  // the final flush; after a failure no file of the table is left, so a retry can succeed.
  std::int16_t CreateTable(const TQrnCreateTableArgs& Args);

  // Closes the table in slot RelationIndex (no effect for an empty slot): 0, or the negative
  // code of a failed final flush (recorded).
  std::int16_t CloseTable(int RelationIndex);
  // Closes the tables that no cursor uses; returns how many were closed.
  int CloseUnneededTables();
  // Closes every table: 0 or the first failure.
  std::int16_t CloseAllTables();

  // The table in a slot (1..255) or nullptr.
  TQrnBaseTable* GetTable(int RelationIndex) const;
  // Slot of the open table with this name (no directory, no extension; case-insensitive), or 0.
  int FindTable(const std::u16string& Name) const;
  int TableCount() const;

  // Full path of a file name taken in the database directory.
  std::string ResolvePath(const std::string& FileName) const;
  // File name of a table as OpenTable resolves it (".dat" first, then ".qrnt").
  std::string ResolveTableFile(const std::string& StoragePath) const;

  // Held by the unlock thread while it visits the open tables.
  std::recursive_mutex& RelationListLock() { return FRelationListLock; }

  // Last error recorded by a failed operation.
  std::int16_t LastErrorCode() const { return FLastErrorCode; }
  const std::string& LastErrorMessage() const { return FLastErrorMsg; }
  void SetLastError(std::int16_t Code, const std::string& Message);
  // Also told about every recorded error (the session keeps its last error there).
  std::function<void(std::int16_t, const std::string&)> OnError;

 private:
  int FreeSlot() const;
  std::unique_ptr<TQrnBaseTable> NewTable();
  // Runs Body at the catalog's boundary: every exception becomes a recorded engine error.
  template <class TBody>
  std::int16_t Guard(const std::string& Subject, TBody&& Body);

  TQrnCatalogContext FContext;
  std::array<std::unique_ptr<TQrnBaseTable>, QRN_MAX_TABLES_PER_SESSION + 1> FTables;  // [0] unused
  mutable std::recursive_mutex FRelationListLock;
  std::int16_t FLastErrorCode = 0;
  std::string FLastErrorMsg;
};

}  // namespace qrn
