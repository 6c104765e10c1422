// TQrnTableIndexes: the index set of one open table and its maintenance.
//
// The set opens the index files the table's header lists (TQrnBaseTable::IndexNames, file
// names by CalcIndexFileName), binds each stored definition to the table's columns and keeps
// every index in step with the records through the table's hooks (base_table.h). Every index
// holds exactly one key per record: the record's key parts and its record number.
//
// The hooks run inside the table's record operations, under its locks, and raise EQrnEngine:
//   CheckUniqueKeys          30 naming the first unique index that already holds the record's key
//                            under another record number (the record's own number is no clash)
//   AddRecordToIndexes       4 naming the index that refused the key; the keys already added
//                            to the other indexes are removed again first
//   RemoveRecordFromIndexes  5 naming the index whose key could not be removed
//   ReplaceRecordToIndexes   re-keys only the indexes whose key changed; on a failure every index
//                            change of this replace is undone and 4 names the index
//   MoveRecordInIndexes      re-keys the moved record from its old number to the new one (4)
// FlushIndexes, UndoIndexes and RefreshIndexes pass the table's flush, undo and refresh after
// another session's change on to every file; a refresh opens indexes added meanwhile.
//
// Life: construct on an open table, Open, use; the destructor detaches the hooks and closes the
// files (flushing them). It refers to the table: destroy it before the table object is freed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"

namespace qrn {

class TQrnClientStorage;
class TQrnIndexFile;

class TQrnTableIndexes : public TQrnTableHooks {
 public:
  // Context: the one the table was opened with (page manager, file system, session handle).
  TQrnTableIndexes(TQrnBaseTable& Table, const TQrnCatalogContext& Context);
  ~TQrnTableIndexes() override;
  TQrnTableIndexes(const TQrnTableIndexes&) = delete;
  TQrnTableIndexes& operator=(const TQrnTableIndexes&) = delete;

  // Opens every listed index and installs the hooks on the table. Raises EQrnEngine with the
  // index file's error (37 missing file, 28 a definition that does not fit, 187 a calculated
  // index); the files opened before are closed again and no hooks stay installed.
  void Open();
  // Detaches the hooks and closes the files (flushing them when Update).
  void Close(bool Update = true);

  int Count() const { return static_cast<int>(FFiles.size()); }
  TQrnIndexFile& Index(int I) { return *FFiles[static_cast<std::size_t>(I)].File; }

  void CheckUniqueKeys(const void* Buffer, std::int32_t RecNo) override;
  void AddRecordToIndexes(const void* Buffer, std::int32_t RecNo) override;
  void RemoveRecordFromIndexes(const void* Buffer, std::int32_t RecNo) override;
  void ReplaceRecordToIndexes(const void* Buffer, const void* OldBuffer, std::int32_t RecNo) override;
  void MoveRecordInIndexes(const void* Buffer, std::int32_t From, std::int32_t To) override;
  void FlushIndexes(bool UpdateDir) override;
  void UndoIndexes() override;
  void RefreshIndexes(int NewIndexCount) override;

 private:
  struct TEntry {
    std::unique_ptr<TQrnClientStorage> Storage;
    std::unique_ptr<TQrnIndexFile> File;
  };
  void OpenIndex(const std::u16string& Name);
  std::vector<std::uint8_t> Key(TQrnIndexFile& File, const void* Buffer, std::int32_t RecNo) const;
  // Add / remove one key; false on failure (the file reported it).
  static bool AddKey(TQrnIndexFile& File, const std::vector<std::uint8_t>& Key);
  static bool RemoveKey(TQrnIndexFile& File, const std::vector<std::uint8_t>& Key);
  [[noreturn]] void Raise(std::int16_t Code, const TQrnIndexFile& File) const;

  TQrnBaseTable& FTable;
  TQrnCatalogContext FContext;
  std::vector<TEntry> FFiles;
  // The last error an index file reported (code and arguments).
  std::int16_t FLastCode = 0;
  std::vector<TQrnErrorArg> FLastArgs;
};

}  // namespace qrn
