// TQrnTableIndexes: the index set of one open table and its maintenance.
//
// Index numbers. The set's index file objects are numbered from 0; a new object takes the
// lowest free number, at most 49 at levels 4-6 and 14 at levels 1-3 (else error 67). Set-up
// (Open) gives the user and temporary indexes the header lists (TQrnBaseTable::IndexNames, file
// names by CalcIndexFileName) the numbers in list order, then ensures the system indexes:
// one per candidate key ("sys_Primary", "sys_Unique<n>" or the key's name; the primary key is
// GetPrimIndexNo) and, for a table with a record-id column, "sys_Inr" (record id -> record,
// GetInrIndexNo). GetIdIndexNo is the primary index, else "sys_Inr".
//
// Opening. Every object is opened at set-up under a read lock (CheckIndexOpen). An index that
// cannot be opened stays in its slot, lost: a missing or unreadable user index reports 37 / 28
// and then 95 at every use, a calculated index in the script syntax 187 (the engine cannot build its keys). An
// automatic (system) index whose file is missing or unreadable is rebuilt from the records under
// a write lock when the table is writable.
//
// Maintenance. The hooks run inside the table's record operations, under its locks, and raise
// EQrnEngine. Every usable index holds exactly one key per record: its key parts and its record
// number.
//   CheckUniqueKeys          the error of an unusable index (95, 187); 30 naming the first unique
//                            index that holds the record's key under another record number
//   AddRecordToIndexes       4 naming the index that refused the key; the keys already added
//                            to the other indexes are removed again first
//   RemoveRecordFromIndexes  5 naming the index whose key could not be removed
//   ReplaceRecordToIndexes   re-keys only the indexes whose key changed; on a failure every index
//                            change of this replace is undone and 4 names the index
//   MoveRecordInIndexes      re-keys the moved record from its old number to the new one (4)
// Lost indexes are skipped by the changing hooks: a table with one refuses appends and replaces
// at the uniqueness check already, so it cannot drift from the records.
// FlushIndexes, UndoIndexes and RefreshIndexes pass the table's flush, undo and refresh after
// another session's change on to every file; a refresh opens the indexes another session
// created meanwhile (it announces them through the lock file's index count).
//
// Creating and rebuilding (CreateIndex, RebuildIndex) take the table's write lock, build every
// record's key, sort the keys with the index's order and insert them in that order.
//
// Notifications. The set is the table's relation for its listeners (relation_listeners.h): the
// record hooks and the refresh after another session's change are passed on to them. A listener
// that throws does not fail the finished operation.
//
// Life: the catalog creates the set when it opens a table and hands it to the table
// (TQrnBaseTable::AdoptHooks), which frees it when it closes; Of finds it. A set made by hand
// must be destroyed before the table object is freed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/relation_listeners.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"

namespace qrn {

class TQrnClientStorage;
class TQrnIndexFile;
struct TQrnSortDef;

// Progress of a bulk fill: (done, total).
using TQrnProgress = std::function<void(std::int64_t Done, std::int64_t Total)>;

// Index numbers with a meaning of their own.
constexpr int QRN_INDEX_RECORD_ORDER = 100;
constexpr int QRN_INDEX_BOOKMARK_ORDER = 101;
constexpr int QRN_INDEX_NONE = 255;

class TQrnTableIndexes : public TQrnTableHooks {
 public:
  // Context: the one the table was opened with (page manager, file system, session handle).
  TQrnTableIndexes(TQrnBaseTable& Table, const TQrnCatalogContext& Context);
  ~TQrnTableIndexes() override;
  TQrnTableIndexes(const TQrnTableIndexes&) = delete;
  TQrnTableIndexes& operator=(const TQrnTableIndexes&) = delete;

  // The index set the table owns (AdoptHooks), or nullptr.
  static TQrnTableIndexes* Of(TQrnBaseTable& Table);

  // Sets the index set up (see above) and installs the hooks on the table. Raises EQrnEngine only
  // for what leaves the table unusable (67, a lock refused); the files opened before are then
  // closed again and no hooks stay installed.
  void Open();
  // Detaches the hooks and closes the files (flushing them when Update).
  void Close(bool Update = true);

  // ---- Index numbers
  int GetLastIndexNo() const { return static_cast<int>(FFiles.size()) - 1; }
  int GetIndexCount() const { return static_cast<int>(FFiles.size()); }
  // The object in slot IndexNo (open or lost), nullptr for an empty or unknown slot.
  TQrnIndexFile* GetIndexFile(int IndexNo) const;
  const std::u16string& IndexName(int IndexNo) const;
  // Number of the index with this name ("sys_Primary", "sys_Id", "sys_Inr" give the table's
  // primary, id and record-id indexes), or -36 recorded (error 36 "Index … was not found").
  int GetIndexNo(const std::u16string& Name);
  // 0 when index IndexNo is usable; else the negated error recorded for it (95 for a lost index,
  // 187 for a calculated one in the script syntax, 36 for an empty slot).
  std::int16_t CheckIndexOpen(int IndexNo);
  int GetPrimIndexNo() const { return FPrimIndexNo; }
  int GetInrIndexNo() const { return FInrIndexNo; }
  int GetIdIndexNo() const { return FPrimIndexNo != QRN_INDEX_NONE ? FPrimIndexNo : FInrIndexNo; }

  // ---- Keys
  // The key of record image Buffer with record number RecNo in index IndexNo (IndSize bytes).
  std::vector<std::uint8_t> RecordKey(int IndexNo, const void* Buffer, std::int32_t RecNo) const;
  // Record number of the record holding record id Id (through "sys_Inr"), 0 when none.
  std::int32_t FindRecordId(std::int64_t Id);

  // ---- Creating and rebuilding (raise EQrnEngine)
  // Creates user index Def.Name (a name starting with "tmp" makes a temporary one) from its
  // specification text, fills it from the records, lists it in the table header and announces
  // it to other sessions; returns its number. 22 when its file exists, 23 when the table has an
  // index of that name, 160 without write right, the definition's errors (98, 117, 11, 187).
  int CreateIndex(const TQrnIndexDefinition& Def, const TQrnProgress& Progress = {});
  // Empties index IndexNo and fills it again from the records. A lost automatic index gets a
  // new file; a lost user index cannot be rebuilt (95: its definition was in the file).
  void RebuildIndex(int IndexNo, const TQrnProgress& Progress = {});

  // ---- Listeners (the table's cursors)
  TQrnRelationListeners& Listeners() { return FListeners; }

  // ---- Table hooks
  void CheckUniqueKeys(const void* Buffer, std::int32_t RecNo) override;
  void AddRecordToIndexes(const void* Buffer, std::int32_t RecNo) override;
  void RemoveRecordFromIndexes(const void* Buffer, std::int32_t RecNo) override;
  void ReplaceRecordToIndexes(const void* Buffer, const void* OldBuffer, std::int32_t RecNo) override;
  void MoveRecordInIndexes(const void* Buffer, std::int32_t From, std::int32_t To) override;
  void RecordAppended(std::int32_t RecNo) override;
  void RecordReplaced(std::int32_t RecNo) override;
  void RecordDeleted(std::int32_t RecNo, std::int32_t MovedFrom) override;
  void ClearIndexes() override;
  void RecordsCleared() override;
  void TableRefreshed() override;
  void FlushIndexes(bool UpdateDir) override;
  void UndoIndexes() override;
  void RefreshIndexes(int NewIndexCount) override;

 private:
  struct TEntry {
    std::u16string Name;
    std::unique_ptr<TQrnClientStorage> Storage;
    std::unique_ptr<TQrnIndexFile> File;
    // Why the index is unusable (0 = usable) and the arguments of that error.
    std::int16_t FailCode = 0;
    std::vector<TQrnErrorArg> FailArgs;
    bool Usable() const { return File && FailCode == 0; }
  };

  // table_indexes.cpp
  int NewSlot(const std::u16string& Name);
  void NewFileObject(TEntry& E);
  void OpenSlot(int IndexNo, bool Primary, bool Unique);
  void EnsureSystemIndexes(std::vector<int>& Rebuild);
  int FindByName(const std::u16string& Name) const;
  std::vector<std::uint8_t> Key(TQrnIndexFile& File, const void* Buffer, std::int32_t RecNo) const;
  static bool AddKey(TQrnIndexFile& File, const std::vector<std::uint8_t>& Key);
  static bool RemoveKey(TQrnIndexFile& File, const std::vector<std::uint8_t>& Key);
  [[noreturn]] void Raise(std::int16_t Code, const TQrnIndexFile& File) const;
  [[noreturn]] void RaiseUnusable(const TEntry& E) const;
  void AnnounceIndexCount();
  template <class TCall>
  void Tell(TCall&& Call);
  std::int16_t Record(std::int16_t Code, const std::vector<TQrnErrorArg>& Args) const;

  // index_build.cpp
  // The definition of a system index (candidate key or record id) as the table defines it.
  TQrnSortDef SystemDefinition(const std::u16string& Name, const std::u16string& Spec, bool Unique) const;
  // Creates the file of slot IndexNo anew with Def and fills it (caller holds the write lock).
  void BuildFile(int IndexNo, const TQrnSortDef& Def, bool Primary, const TQrnProgress& Progress);
  // Inserts every record's key into the (empty) index, in key order.
  void Fill(TQrnIndexFile& File, const TQrnProgress& Progress);
  void RebuildAutomatic(const std::vector<int>& Slots);

  TQrnBaseTable& FTable;
  TQrnCatalogContext FContext;
  std::vector<TEntry> FFiles;
  std::vector<std::u16string> FSystemColumns;  // per slot: the columns a system index is keyed on ("" for others)
  int FPrimIndexNo = QRN_INDEX_NONE;
  int FInrIndexNo = QRN_INDEX_NONE;
  TQrnRelationListeners FListeners;
  // The last error an index file reported (code and arguments).
  std::int16_t FLastCode = 0;
  std::vector<TQrnErrorArg> FLastArgs;
};

// Creates the (empty) index files of a new table and appends their names to its IndexNames;
// the catalog's CreateIndexFiles. 0 or a negative engine error code (recorded by the table);
// after a failure no file made here is left.
std::int16_t QrnCreateIndexFiles(TQrnBaseTable& Table, const TQrnCatalogContext& Context,
                                 const std::vector<TQrnIndexDefinition>& Indexes);

// The most index objects a table of Level can have.
int QrnMaxIndexCount(int Level);

}  // namespace qrn
