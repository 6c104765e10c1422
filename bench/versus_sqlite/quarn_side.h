// The Quarn side of the side-by-side benchmarks: the postal-code table (level 6; IRSZ
// VARCHAR(4), TELEP VARWCHAR(38) COLLATE Hungarian NULL, TELK VARCHAR(2) NULL) in a scratch
// directory with its own page manager, and its two indexes TELEP and IRSZ.
//
// As in a database session, an unlock thread releases the table's locks once they are idle,
// which is when the changes are written; so a run of appends writes its pages once, not per
// append.
//
// The page manager's cache is registered at CACHE_KB, the same size the SQLite side gets, so
// that neither engine goes to the disk for a page it has seen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/versus_sqlite/postal_rows.h"
#include "engine/storage/catalog.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/unlock_thread.h"

namespace qrn {
class TQrnBaseTable;
class TQrnIndexFile;
class TQrnTableIndexes;
}  // namespace qrn

namespace qrn::bench {

constexpr std::int64_t CACHE_KB = 512 * 1024;

class TQuarnPostalTable {
 public:
  // Creates the table; with Indexes its two index files exist (empty) and are kept in step by
  // every append. Exclusive opens it for exclusive use (no lock file), else shared.
  TQuarnPostalTable(bool Indexes, bool Exclusive);
  ~TQuarnPostalTable();
  TQuarnPostalTable(const TQuarnPostalTable&) = delete;
  TQuarnPostalTable& operator=(const TQuarnPostalTable&) = delete;

  void Append(const TPostalRow& Row);
  // Creates both indexes on the filled table (TQrnTableIndexes::CreateIndex: every key built,
  // sorted in key order and bulk inserted).
  void BuildIndexes();
  // Flushes table and indexes to the files.
  void Flush();

  std::int32_t RecordCount() const;
  // The index of that name (after the constructor with Indexes, or BuildIndexes).
  TQrnIndexFile& Index(const std::u16string& Name);
  // A search key of Index for a TELEP / IRSZ value (record number 0).
  std::vector<std::uint8_t> TelepKey(const std::u16string& Telep);
  std::vector<std::uint8_t> IrszKey(const std::string& Irsz);

  // The open table, for cursors on it.
  TQrnBaseTable& Table() { return *FTable; }
  // The record image of Row.
  std::vector<std::uint8_t> Image(const TPostalRow& Row) const;

 private:

  std::string FDir;
  TQrnPageManager FPageManager;
  std::shared_ptr<TzrFileSystem> FFileSystem;
  std::shared_ptr<TzrFileSystem> FLockFileSystem;
  TQrnUnlockThread FUnlockThread;  // outlives the catalog
  std::unique_ptr<TQrnCatalog> FCatalog;
  std::int16_t FSlot = 0;
  TQrnBaseTable* FTable = nullptr;
  TQrnTableIndexes* FIndexes = nullptr;  // owned by the table
  std::vector<std::uint8_t> FRecord;
};

}  // namespace qrn::bench
