// The SQLite side of the side-by-side benchmarks, through SQLite's C API: the same table
//   CREATE TABLE irsz(irsz TEXT NOT NULL, telep TEXT COLLATE HU, telk TEXT)
// with the indexes telep(telep) and irsz(irsz), in a scratch database file.
//
// The collation HU is registered with sqlite3_create_collation for UTF-16 text and calls the
// same collation object the Quarn TELEP column uses ("Hungarian": the ICU collator for "hu",
// case-insensitive, accent-sensitive), so both engines spend the same on each comparison. The
// postal code is compared as bytes (BINARY); its digits sort the same under Quarn's default
// collation. Page size 4096, a page cache of CACHE_KB, synchronous=OFF and the journal in memory:
// neither side waits for the disk. The database encoding is UTF-16LE, as Quarn keeps TELEP.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "bench/versus_sqlite/postal_rows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qrn::bench {

class TSqlitePostalTable {
 public:
  // With Indexes the two indexes exist before the first insert.
  explicit TSqlitePostalTable(bool Indexes);
  ~TSqlitePostalTable();
  TSqlitePostalTable(const TSqlitePostalTable&) = delete;
  TSqlitePostalTable& operator=(const TSqlitePostalTable&) = delete;

  void Exec(const char* Sql);
  void Begin() { Exec("BEGIN"); }
  void Commit() { Exec("COMMIT"); }
  void Insert(const TPostalRow& Row);
  // CREATE INDEX for both indexes in one transaction.
  void BuildIndexes();

  // Rowid of the first row whose TELEP equals / is not less than Telep; 0 when none.
  std::int64_t FindTelep(const std::u16string& Telep);
  std::int64_t NearestTelep(const std::u16string& Telep);
  std::int64_t FindIrsz(const std::string& Irsz);
  std::int64_t NearestIrsz(const std::string& Irsz);

  // The finder's keystroke: the first Rows rows whose TELEP is not less than Prefix, in TELEP
  // order, every column read; the number of rows read.
  int TelepPage(const std::u16string& Prefix, int Rows);
  // SELECT count(*) FROM irsz WHERE <Where> (prepared on first use, one statement per text).
  std::int64_t Count(const std::string& Where);

  static const char* CollationDescription();

 private:
  sqlite3_stmt* Prepare(const char* Sql);
  // Prepare, after checking that SQLite's plan for Sql searches an index.
  sqlite3_stmt* PrepareSearch(const char* Sql);
  std::int64_t FirstRowid(sqlite3_stmt* Statement);

  std::string FDir;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  sqlite3_stmt* FFindTelep = nullptr;
  sqlite3_stmt* FNearestTelep = nullptr;
  sqlite3_stmt* FFindIrsz = nullptr;
  sqlite3_stmt* FNearestIrsz = nullptr;
  sqlite3_stmt* FTelepPage = nullptr;
  std::map<std::string, sqlite3_stmt*> FCounts;
};

}  // namespace qrn::bench
