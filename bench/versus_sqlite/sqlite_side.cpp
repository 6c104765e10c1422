#include "bench/versus_sqlite/sqlite_side.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "bench/versus_sqlite/quarn_side.h"
#include "engine/types/collation.h"

namespace qrn::bench {

namespace {

// SQLite hands UTF-16 text without any alignment promise: copied out as the Quarn key
// comparison copies its key bytes.
int CompareHungarian(void* Collation, int ALength, const void* A, int BLength, const void* B) {
  // Lengths arrive in bytes and become units by halving. Texts longer than 128 units are compared
  // on their first 128 only; TELEP values hold at most 38.
  constexpr int STACK_UNITS = 128;
  char16_t AUnits[STACK_UNITS], BUnits[STACK_UNITS];
  const int AN = std::min(ALength / 2, STACK_UNITS), BN = std::min(BLength / 2, STACK_UNITS);
  // Copying into char16_t arrays gives the string views properly aligned units.
  std::memcpy(AUnits, A, 2 * static_cast<std::size_t>(AN));
  std::memcpy(BUnits, B, 2 * static_cast<std::size_t>(BN));
  // Collation is the user pointer given at registration, the Hungarian collation object.
  return static_cast<const TQrnCollation*>(Collation)->CompareWide(
      std::u16string_view(AUnits, static_cast<std::size_t>(AN)), std::u16string_view(BUnits, static_cast<std::size_t>(BN)));
}

}  // namespace

const char* TSqlitePostalTable::CollationDescription() {
  return "TELEP in SQLite: custom collation HU (sqlite3_create_collation, UTF-16) calling the same ICU "
         "\"Hungarian\" collator as Quarn; IRSZ: BINARY";
}

TSqlitePostalTable::TSqlitePostalTable(bool Indexes) {
  char Template[] = "/tmp/qrn_sqlite_XXXXXX";
  if (::mkdtemp(Template) == nullptr) throw std::runtime_error("SQLite side: no scratch directory");
  FDir = Template;
  if (sqlite3_open((FDir + "/irsz.db").c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("SQLite side: open");
  // const_cast is there because SQLite takes a non-const void pointer. The destroy callback is
  // nullptr, so SQLite frees nothing when the collation is dropped.
  sqlite3_create_collation_v2(FDb, "HU", SQLITE_UTF16, const_cast<TQrnCollation*>(&QrnFindCollation("Hungarian")),
                              CompareHungarian, nullptr);
  // Text is stored as UTF-16, as Quarn stores TELEP: the collation gets it without conversion.
  Exec("PRAGMA encoding='UTF-16le'");
  // These settings come before CREATE TABLE; the encoding in particular only takes effect on a
  // database that is still empty.
  Exec("PRAGMA page_size=4096");
  // A negative cache_size counts KiB: CACHE_KB = 524288 gives "-524288", that is 512 MiB.
  Exec(("PRAGMA cache_size=-" + std::to_string(CACHE_KB)).c_str());
  Exec("PRAGMA synchronous=OFF");
  Exec("PRAGMA journal_mode=MEMORY");
  // Only telep carries COLLATE HU, so its index and comparisons call CompareHungarian; irsz uses
  // the default BINARY.
  Exec("CREATE TABLE irsz(irsz TEXT NOT NULL, telep TEXT COLLATE HU, telk TEXT)");
  if (Indexes) {
    Exec("CREATE INDEX telep ON irsz(telep)");
    Exec("CREATE INDEX irsz_irsz ON irsz(irsz)");
  }
  FInsert = Prepare("INSERT INTO irsz VALUES(?, ?, ?)");
}

TSqlitePostalTable::~TSqlitePostalTable() {
  // sqlite3_finalize on a null pointer does nothing, so statements never prepared need no check.
  for (sqlite3_stmt* S : {FInsert, FFindTelep, FNearestTelep, FFindIrsz, FNearestIrsz, FTelepPage}) sqlite3_finalize(S);
  for (auto& [Where, S] : FCounts) sqlite3_finalize(S);
  sqlite3_close(FDb);
  std::filesystem::remove_all(FDir);
}

void TSqlitePostalTable::Exec(const char* Sql) {
  char* Error = nullptr;
  // SQLite allocates the error text; it is copied, then freed with sqlite3_free before the throw.
  if (sqlite3_exec(FDb, Sql, nullptr, nullptr, &Error) != SQLITE_OK) {
    const std::string Message = Error ? Error : "?";
    sqlite3_free(Error);
    throw std::runtime_error("SQLite side: " + Message);
  }
}

sqlite3_stmt* TSqlitePostalTable::Prepare(const char* Sql) {
  sqlite3_stmt* S = nullptr;
  if (sqlite3_prepare_v2(FDb, Sql, -1, &S, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("SQLite side: ") + sqlite3_errmsg(FDb));
  }
  return S;
}

// A search must be an index search, or the comparison says nothing.
sqlite3_stmt* TSqlitePostalTable::PrepareSearch(const char* Sql) {
  sqlite3_stmt* Plan = Prepare((std::string("EXPLAIN QUERY PLAN ") + Sql).c_str());
  std::string Details;
  while (sqlite3_step(Plan) == SQLITE_ROW) Details += reinterpret_cast<const char*>(sqlite3_column_text(Plan, 3));
  sqlite3_finalize(Plan);
  // Both phrases are needed: "USING COVERING INDEX" does not contain "USING INDEX".
  if (Details.find("USING COVERING INDEX") == std::string::npos && Details.find("USING INDEX") == std::string::npos) {
    throw std::runtime_error("SQLite side: no index search for " + std::string(Sql) + ": " + Details);
  }
  // The checked SQL is prepared again, this time without EXPLAIN.
  return Prepare(Sql);
}

void TSqlitePostalTable::Insert(const TPostalRow& Row) {
  // SQLITE_STATIC tells SQLite not to copy the bound text. That holds here because the step runs
  // before Row can go away.
  sqlite3_bind_text(FInsert, 1, Row.Irsz.data(), static_cast<int>(Row.Irsz.size()), SQLITE_STATIC);
  // sqlite3_bind_text16 takes the length in bytes, twice the unit count.
  sqlite3_bind_text16(FInsert, 2, Row.Telep.data(), static_cast<int>(2 * Row.Telep.size()), SQLITE_STATIC);
  if (Row.TelkNull) sqlite3_bind_null(FInsert, 3);
  else sqlite3_bind_text(FInsert, 3, Row.Telk.data(), static_cast<int>(Row.Telk.size()), SQLITE_STATIC);
  if (sqlite3_step(FInsert) != SQLITE_DONE) throw std::runtime_error(std::string("SQLite side: ") + sqlite3_errmsg(FDb));
  // Reset lets the next Insert rebind the same statement; each call overwrites all three
  // parameters.
  sqlite3_reset(FInsert);
}

void TSqlitePostalTable::BuildIndexes() {
  Begin();
  Exec("CREATE INDEX telep ON irsz(telep)");
  Exec("CREATE INDEX irsz_irsz ON irsz(irsz)");
  Commit();
}

std::int64_t TSqlitePostalTable::FirstRowid(sqlite3_stmt* Statement) {
  std::int64_t Rowid = 0;
  // Only the first row is read. Without a row the result is 0, and Count reuses this to read its
  // count(*) value.
  if (sqlite3_step(Statement) == SQLITE_ROW) Rowid = sqlite3_column_int64(Statement, 0);
  sqlite3_reset(Statement);
  return Rowid;
}

std::int64_t TSqlitePostalTable::FindTelep(const std::u16string& Telep) {
  if (!FFindTelep) FFindTelep = PrepareSearch("SELECT rowid FROM irsz WHERE telep = ?");
  // The probe is bound without a copy and is only read during the step inside FirstRowid.
  sqlite3_bind_text16(FFindTelep, 1, Telep.data(), static_cast<int>(2 * Telep.size()), SQLITE_STATIC);
  return FirstRowid(FFindTelep);
}

std::int64_t TSqlitePostalTable::NearestTelep(const std::u16string& Telep) {
  if (!FNearestTelep) FNearestTelep = PrepareSearch("SELECT rowid FROM irsz WHERE telep >= ? ORDER BY telep LIMIT 1");
  sqlite3_bind_text16(FNearestTelep, 1, Telep.data(), static_cast<int>(2 * Telep.size()), SQLITE_STATIC);
  return FirstRowid(FNearestTelep);
}

std::int64_t TSqlitePostalTable::FindIrsz(const std::string& Irsz) {
  if (!FFindIrsz) FFindIrsz = PrepareSearch("SELECT rowid FROM irsz WHERE irsz = ?");
  sqlite3_bind_text(FFindIrsz, 1, Irsz.data(), static_cast<int>(Irsz.size()), SQLITE_STATIC);
  return FirstRowid(FFindIrsz);
}

std::int64_t TSqlitePostalTable::NearestIrsz(const std::string& Irsz) {
  if (!FNearestIrsz) FNearestIrsz = PrepareSearch("SELECT rowid FROM irsz WHERE irsz >= ? ORDER BY irsz LIMIT 1");
  sqlite3_bind_text(FNearestIrsz, 1, Irsz.data(), static_cast<int>(Irsz.size()), SQLITE_STATIC);
  return FirstRowid(FNearestIrsz);
}

int TSqlitePostalTable::TelepPage(const std::u16string& Prefix, int Rows) {
  if (!FTelepPage) {
    FTelepPage = PrepareSearch("SELECT irsz, telep, telk FROM irsz WHERE telep >= ? ORDER BY telep LIMIT ?");
  }
  sqlite3_bind_text16(FTelepPage, 1, Prefix.data(), static_cast<int>(2 * Prefix.size()), SQLITE_STATIC);
  // The row limit is bound as parameter 2, so one prepared statement serves any page size.
  sqlite3_bind_int(FTelepPage, 2, Rows);
  int Read = 0;
  std::size_t Bytes = 0;
  while (sqlite3_step(FTelepPage) == SQLITE_ROW) {
    // The values as the grid takes them: the codes as text, the name as UTF-16 (the text first,
    // then its length, as SQLite asks).
    if (sqlite3_column_text(FTelepPage, 0)) Bytes += static_cast<std::size_t>(sqlite3_column_bytes(FTelepPage, 0));
    if (sqlite3_column_text16(FTelepPage, 1)) Bytes += static_cast<std::size_t>(sqlite3_column_bytes16(FTelepPage, 1));
    if (sqlite3_column_text(FTelepPage, 2)) Bytes += static_cast<std::size_t>(sqlite3_column_bytes(FTelepPage, 2));
    ++Read;
  }
  sqlite3_reset(FTelepPage);
  // Summing the byte counts makes every column actually read. Since each row has a non-empty IRSZ,
  // the result is the row count whenever any row was read.
  return Bytes > 0 ? Read : 0;
}

std::int64_t TSqlitePostalTable::Count(const std::string& Where) {
  // operator[] inserts a null entry on first use, and the reference then stores the prepared
  // statement in the map. Each distinct Where text keeps its own statement.
  sqlite3_stmt*& Statement = FCounts[Where];
  // Plain Prepare, not PrepareSearch, so conditions that scan the whole table are accepted here.
  if (!Statement) Statement = Prepare(("SELECT count(*) FROM irsz WHERE " + Where).c_str());
  return FirstRowid(Statement);
}

}  // namespace qrn::bench
