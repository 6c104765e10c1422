/*
 * Implements TQuarnPostalTable. The constructor makes a scratch directory and wires two OS file
 * systems, a page-manager client and a started unlock thread into a catalog context. It then
 * creates and opens the Irsz table and keeps the table, its index set and a zeroed record buffer.
 * Append and Image fill a record image by writing each column at its position, and TelepKey and
 * IrszKey turn such an image of a probe value into an index key with CalcIndexInfo. The destructor
 * drops the catalog before deleting the directory.
 */
#include "bench/versus_sqlite/quarn_side.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_names.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"

namespace qrn::bench {

namespace {

// Col forwards its arguments unchanged to QrnNewColumn; as a generic lambda it accepts the
// differing argument lists of the three columns.
constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// A user index named like the column it orders by.
TQrnIndexDefinition IndexDef(const std::u16string& Column) {
  // The index is named after its column and ordered by that column alone.
  TQrnIndexDefinition D;
  D.Name = Column;
  D.Specification = Column;
  return D;
}

void Require(bool Ok, const std::string& What) {
  if (!Ok) throw std::runtime_error("Quarn side: " + What);
}

// Writes a string value (flag first at level 6) into a record image.
void PutAnsi(std::vector<std::uint8_t>& Record, const TQrnColumnDef& C, const std::string& Text, bool Null) {
  // Layout at C.Position: an optional null-flag byte, then a length prefix of Width bytes, then
  // the text bytes without a terminator.
  std::uint8_t* P = Record.data() + C.Position;
  // The flag is 0 for null and 1 for a value. A null writes nothing more, so the rest keeps the
  // zeros the caller put there.
  if (C.GetHasNullByte()) *P++ = Null ? 0 : 1;
  if (Null) return;
  // The prefix width follows from the type and maximum length. A width of 1 stores the length as
  // one byte; otherwise it is two bytes, little-endian.
  const int Width = QrnStringPrefixSize(C.ColumnType, C.GetMaxLen());
  if (Width == 1) P[0] = static_cast<std::uint8_t>(Text.size());
  else QrnStoreLE<std::uint16_t>(P, static_cast<std::uint16_t>(Text.size()));
  std::memcpy(P + Width, Text.data(), Text.size());
}

void PutWide(std::vector<std::uint8_t>& Record, const TQrnColumnDef& C, const std::u16string& Text) {
  std::uint8_t* P = Record.data() + C.Position;
  // TELEP is always written as present: the flag, the length in UTF-16 units, then each unit
  // little-endian, so the image is the same on any host byte order.
  if (C.GetHasNullByte()) *P++ = 1;
  QrnStoreLE<std::uint16_t>(P, static_cast<std::uint16_t>(Text.size()));
  for (std::size_t I = 0; I < Text.size(); ++I) QrnStoreLE<std::uint16_t>(P + 2 + 2 * I, Text[I]);
}

}  // namespace

TQuarnPostalTable::TQuarnPostalTable(bool Indexes, bool Exclusive) {
  // mkdtemp replaces the XXXXXX in place, so afterwards Template holds the created path.
  char Template[] = "/tmp/qrn_vs_sqlite_XXXXXX";
  Require(::mkdtemp(Template) != nullptr, "no scratch directory");
  FDir = std::string(Template) + "/";
  FFileSystem = std::make_shared<TzrOSFileSystem>(FDir);
  // Two separate file-system objects over the same directory: one for data files, one for lock
  // files.
  FLockFileSystem = std::make_shared<TzrOSFileSystem>(FDir);
  // Client 1 is registered before the context names ClientHdl 1.
  FPageManager.RegisterClient(1, CACHE_KB);
  TQrnCatalogContext Context;
  Context.Location = FDir;
  Context.DataFileSystem = FFileSystem;
  Context.LockFileSystem = FLockFileSystem;
  Context.PageManager = &FPageManager;
  Context.ClientHdl = 1;
  Context.Station = 1;
  Context.IDName = "bench";
  Context.UnlockThread = &FUnlockThread;
  FUnlockThread.Start();
  FCatalog = std::make_unique<TQrnCatalog>(Context);

  TQrnCreateTableArgs A;
  A.StoragePath = "Irsz";
  A.Level = 6;
  A.Columns = {Col(u"IRSZ", qctAnsiString, 4, 0), Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian"),
               Col(u"TELK", qctAnsiString, 2, qcoNullable)};
  // With Indexes the index files exist from the start and each append updates them; otherwise
  // BuildIndexes creates them later.
  if (Indexes) A.Indexes = {IndexDef(u"TELEP"), IndexDef(u"IRSZ")};
  Require(FCatalog->CreateTable(A) == 0, "CreateTable: " + FCatalog->LastErrorMessage());
  const std::uint16_t Rights = QRN_RIGHTS_DEFAULT | (Exclusive ? QRN_RIGHTS_EXCLUSIVE : 0);
  // The table is opened by its storage path, and a slot above 0 means success.
  FSlot = FCatalog->OpenTable("Irsz", u"", true, false, false, Rights);
  Require(FSlot > 0, "OpenTable: " + FCatalog->LastErrorMessage());
  FTable = FCatalog->GetTable(FSlot);
  FIndexes = TQrnTableIndexes::Of(*FTable);
  Require(FIndexes != nullptr, "no index set");
  // FRecord is sized from the table's record size; Append reuses it for every row.
  FRecord.assign(static_cast<std::size_t>(FTable->GetRecordSize()), 0);
}

TQuarnPostalTable::~TQuarnPostalTable() {
  // The catalog is reset first so that it is gone before remove_all deletes the directory under
  // it.
  FCatalog.reset();
  std::filesystem::remove_all(FDir);
}

std::vector<std::uint8_t> TQuarnPostalTable::Image(const TPostalRow& Row) const {
  // Image fills a fresh buffer and leaves FRecord untouched, which is why it can be const.
  std::vector<std::uint8_t> R(FRecord.size(), 0);
  const TQrnColumnDefs& C = FTable->ColumnDefs();
  PutAnsi(R, C[0], Row.Irsz, false);
  PutWide(R, C[1], Row.Telep);
  PutAnsi(R, C[2], Row.Telk, Row.TelkNull);
  return R;
}

void TQuarnPostalTable::Append(const TPostalRow& Row) {
  const TQrnColumnDefs& C = FTable->ColumnDefs();
  // Zero-filling is required because a shorter value or a null would otherwise leave bytes of the
  // previous row in the record.
  std::fill(FRecord.begin(), FRecord.end(), 0);
  PutAnsi(FRecord, C[0], Row.Irsz, false);
  PutWide(FRecord, C[1], Row.Telep);
  PutAnsi(FRecord, C[2], Row.Telk, Row.TelkNull);
  // AppendRecord returns a positive value on success.
  Require(FTable->AppendRecord(FRecord.data()) > 0, "AppendRecord");
}

void TQuarnPostalTable::BuildIndexes() {
  // Uses the same definitions as the constructor, so Index finds both under the names TELEP and
  // IRSZ.
  FIndexes->CreateIndex(IndexDef(u"TELEP"));
  FIndexes->CreateIndex(IndexDef(u"IRSZ"));
}

void TQuarnPostalTable::Flush() {
  Require(FTable->Flush() == 0, "table flush");
}

std::int32_t TQuarnPostalTable::RecordCount() const { return FTable->GetRecordCount(); }

TQrnIndexFile& TQuarnPostalTable::Index(const std::u16string& Name) {
  TQrnIndexFile* File = FIndexes->GetIndexFile(FIndexes->GetIndexNo(Name));
  Require(File != nullptr, "no such index");
  return *File;
}

// Irsz "0000" fills the not-null column. Only the TELEP part goes into the key, and the last
// argument 0 is the record number.
std::vector<std::uint8_t> TQuarnPostalTable::TelepKey(const std::u16string& Telep) {
  TPostalRow Row;
  Row.Irsz = "0000";
  Row.Telep = Telep;
  TQrnIndexFile& File = Index(u"TELEP");
  std::vector<std::uint8_t> Key(File.IndSize());
  CalcIndexInfo(Image(Row).data(), File.IndexDef(), Key.data(), 0);
  return Key;
}

std::vector<std::uint8_t> TQuarnPostalTable::IrszKey(const std::string& Irsz) {
  TPostalRow Row;
  // Telep stays empty and is written with length 0; only IRSZ enters this key.
  Row.Irsz = Irsz;
  TQrnIndexFile& File = Index(u"IRSZ");
  std::vector<std::uint8_t> Key(File.IndSize());
  CalcIndexInfo(Image(Row).data(), File.IndexDef(), Key.data(), 0);
  return Key;
}

}  // namespace qrn::bench
