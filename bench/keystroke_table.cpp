/*
 * Builds the generated postal-code table on disk once per row count and returns its folder.
 * QrnCachedKeystrokeTable looks for the table file under <cache>/rows_<count>. When it is missing,
 * it calls BuildTable, which opens a session on a side folder and creates the three-column table.
 * BuildTable then encodes each row with PutText, appends it, creates the TELEP and IRSZ indexes,
 * flushes, deletes the session and renames the folder into place. Any step the engine refuses
 * raises an error through Require.
 */
#include "bench/keystroke_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "dataset/qrn_api.h"
#include "engine/index/index_definition.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"

namespace qrn::bench {
namespace {

namespace fs = std::filesystem;

void Require(bool Ok, const std::string& What) {
  if (!Ok) throw std::runtime_error("keystroke table: " + What);
}

// Column indexes 0, 1 and 2 must match the IRSZ, TELEP, TELK order used in CreateTable. Only TELK
// is ever written as null. A null writes just the null byte 0 and leaves the rest as the caller's
// zeros.
void PutText(std::vector<std::uint8_t>& Record, const TQrnColumnDef& C, const TPostalRow& Row, int Column) {
  std::uint8_t* P = Record.data() + C.Position;
  const bool Null = Column == 2 && Row.TelkNull;
  if (C.GetHasNullByte()) *P++ = Null ? 0 : 1;
  if (Null) return;
  if (Column == 1) {
    QrnStoreLE<std::uint16_t>(P, static_cast<std::uint16_t>(Row.Telep.size()));
    for (std::size_t I = 0; I < Row.Telep.size(); ++I) QrnStoreLE<std::uint16_t>(P + 2 + 2 * I, Row.Telep[I]);
    return;
  }
  const std::string& Text = Column == 0 ? Row.Irsz : Row.Telk;
  // ANSI values take a one-byte length when QrnStringPrefixSize returns 1, and a two-byte
  // little-endian length otherwise. The characters are then copied one byte each.
  const int Prefix = QrnStringPrefixSize(C.ColumnType, C.GetMaxLen());
  if (Prefix == 1) P[0] = static_cast<std::uint8_t>(Text.size());
  else QrnStoreLE<std::uint16_t>(P, static_cast<std::uint16_t>(Text.size()));
  for (std::size_t I = 0; I < Text.size(); ++I) P[Prefix + I] = static_cast<std::uint8_t>(Text[I]);
}

TQrnIndexDefinition IndexOn(const std::u16string& Column) {
  TQrnIndexDefinition D;
  D.Name = Column;
  D.Specification = Column;
  return D;
}

// Rows appended without indexes, then both indexes built in bulk; into a side directory that is
// renamed into place only when complete.
void BuildTable(const std::string& Dir, const std::vector<TPostalRow>& Rows) {
  const std::string Building = Dir + ".building";
  // Clears whatever an interrupted earlier build left behind.
  fs::remove_all(Building);
  fs::create_directories(Building);
  const std::int16_t S = QrnCreateSession(Utf8ToUtf16(Building));
  Require(S > 0, "session");
  Require(QrnSessOpenDb(S, Utf8ToUtf16(Building), u"", u"", 0, 2) == 0, "open the database");
  TQrnCatalog& Catalog = TQrnSessionList::Instance().Get(S)->Catalog();
  TQrnCreateTableArgs A;
  A.StoragePath = "Irsz";
  A.Columns = {QrnNewColumn(u"IRSZ", qctAnsiString, 4), QrnNewColumn(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian"),
               QrnNewColumn(u"TELK", qctAnsiString, 2, qcoNullable)};
  Require(Catalog.CreateTable(A) == 0, "create: " + Catalog.LastErrorMessage());
  const std::int16_t Slot = Catalog.OpenTable("Irsz", u"", true, false, false, QRN_RIGHTS_DEFAULT | QRN_RIGHTS_EXCLUSIVE);
  Require(Slot > 0, "open: " + Catalog.LastErrorMessage());
  TQrnBaseTable& Table = *Catalog.GetTable(Slot);
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table.GetRecordSize()));
  for (const TPostalRow& Row : Rows) {
    // Zeroing each record first keeps the bytes past a shorter value, and the body of a null TELK,
    // at zero.
    std::fill(Record.begin(), Record.end(), 0);
    for (int Column = 0; Column < 3; ++Column) PutText(Record, Table.ColumnDefs()[Column], Row, Column);
    Require(Table.AppendRecord(Record.data()) > 0, "append");
  }
  TQrnTableIndexes* Indexes = TQrnTableIndexes::Of(Table);
  Require(Indexes != nullptr, "no index set");
  Indexes->CreateIndex(IndexOn(u"TELEP"));
  Indexes->CreateIndex(IndexOn(u"IRSZ"));
  Require(Table.Flush() == 0, "flush");
  QrnSessDelete(S);
  // Renaming last means Dir exists only once the flushed table is complete, so the existence check
  // in QrnCachedKeystrokeTable never accepts a half-built table.
  fs::rename(Building, Dir);
}

}  // namespace

std::string QrnCachedKeystrokeTable(const std::string& CacheDir, const std::vector<TPostalRow>& Rows) {
  // The folder name depends only on the row count, so two different row sets of the same size
  // share one cached table.
  const std::string Dir = CacheDir + "/rows_" + std::to_string(Rows.size());
  if (!fs::exists(Dir + "/Irsz.qrnt")) {
    std::fprintf(stderr, "building the %zu-row table in %s (once)\n", Rows.size(), Dir.c_str());
    BuildTable(Dir, Rows);
  }
  return Dir;
}

}  // namespace qrn::bench
