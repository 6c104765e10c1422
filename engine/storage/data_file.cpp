/*
 * Shared layer of every table data file: it turns exceptions from the page site and the client
 * storage into the engine's negative results, and it keeps the index-name area and the
 * next-record-id field at offsets that depend on FLevel. ReadBytes and WriteBytes dereference
 * FPage, so FPage must be set before any header or record access. ReadIndexNames, WriteIndexNames
 * and the record-id methods all go through these two byte methods. FNextRecordId caches the last
 * id read or stored.
 */
#include "engine/storage/data_file.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

TQrnDataFile::TQrnDataFile(std::unique_ptr<TQrnClientStorage> Storage) : FStorage(std::move(Storage)) {}

// FPage is released before the storage is closed. Any exception from Close is swallowed so that
// the destructor never throws.
TQrnDataFile::~TQrnDataFile() {
  FPage.reset();
  if (FStorage && FStorage->IsOpen()) {
    try {
      FStorage->Close();
    } catch (...) {
    }
  }
}

bool TQrnDataFile::GetIsOpen() const { return FStorage && FStorage->IsOpen(); }
std::uint64_t TQrnDataFile::GetIndexNamesOffset() const { return QrnIndexNamesOffset(FLevel); }
std::uint32_t TQrnDataFile::GetIndexNamesSize() const { return QrnIndexNamesSize(FLevel); }
std::uint64_t TQrnDataFile::GetRecordCountOffset() const { return QrnRecordCountOffset(FLevel); }
const std::string& TQrnDataFile::FileName() const { return FStorage->GetName(); }
std::shared_ptr<TzrFileSystem> TQrnDataFile::GetFileSystem() const { return FStorage->GetFileSystem(); }

void TQrnDataFile::Record(std::int16_t Code, const std::string& Message) {
  if (OnError) OnError(Code, Message);
}

std::int16_t TQrnDataFile::Flush() {
  try {
    FStorage->Flush();
    return 0;
  } catch (const std::exception&) {
    return -3;
  }
}

void TQrnDataFile::Undo() { FStorage->Undo(); }
void TQrnDataFile::UpdateDir() { FStorage->UpdateDir(); }

// Only std::exception failures are caught here; anything else propagates to the caller.
std::int16_t TQrnDataFile::ReadBytes(std::uint64_t Offset, void* Buffer, std::size_t Count) {
  try {
    FPage->ReadRange(static_cast<std::int64_t>(Offset), Buffer, Count);
    return 0;
  } catch (const std::exception&) {
    const EQrnEngine Error(2, {FileName()});
    Record(Error.FCode, Error.what());
    return -2;
  }
}

std::int16_t TQrnDataFile::WriteBytes(std::uint64_t Offset, const void* Buffer, std::size_t Count) {
  try {
    FPage->WriteRange(static_cast<std::int64_t>(Offset), Buffer, Count);
    return 0;
  } catch (const std::exception&) {
    return -3;
  }
}

// The whole area, sized for FLevel, is read at once. A failed read returns -2, which ReadBytes has
// already recorded. A decode error is recorded and returned negated, so code 5 becomes -5; on
// either failure FIndexNames stays unchanged.
std::int16_t TQrnDataFile::ReadIndexNames() {
  std::vector<std::uint8_t> Area(GetIndexNamesSize());
  const std::int16_t Result = ReadBytes(GetIndexNamesOffset(), Area.data(), Area.size());
  if (Result < 0) return Result;
  try {
    FIndexNames = QrnDecodeIndexNames(FLevel, Area);
  } catch (const EQrnEngine& Error) {
    Record(Error.FCode, Error.what());
    return static_cast<std::int16_t>(-Error.FCode);
  }
  return 0;
}

std::int16_t TQrnDataFile::WriteIndexNames() {
  const std::vector<std::uint8_t> Area = QrnEncodeIndexNames(FLevel, FIndexNames);
  return WriteBytes(GetIndexNamesOffset(), Area.data(), Area.size());
}

// Indices outside 1..size are ignored. For example, Index 2 on three names erases element 1 and
// leaves two names.
void TQrnDataFile::DeleteIndexName(int Index) {
  if (Index >= 1 && Index <= static_cast<int>(FIndexNames.size())) FIndexNames.erase(FIndexNames.begin() + (Index - 1));
}

// After a failed read (already recorded as error 2) the cached FNextRecordId is returned, which
// may be stale.
std::uint32_t TQrnDataFile::ReadNextRecordId() {
  if (!HasRecordId() && FLevel <= 4) return 0;
  std::uint8_t B[4];
  if (ReadBytes(GetNextRecordIdOffset(), B, 4) < 0) return FNextRecordId;
  FNextRecordId = static_cast<std::uint32_t>(QrnGetI32(B));
  return FNextRecordId;
}

std::int16_t TQrnDataFile::WriteNextRecordId(std::uint32_t Id) {
  // Levels <= 4 keep the next id only when the table has a record-id column.
  if (!HasRecordId() && FLevel <= 4) return 0;
  std::uint8_t B[4];
  QrnPutI32(B, static_cast<std::int32_t>(Id));
  const std::int16_t Result = WriteBytes(GetNextRecordIdOffset(), B, 4);
  // The cache follows the header only after a successful write.
  if (Result == 0) FNextRecordId = Id;
  return Result;
}

std::uint32_t TQrnDataFile::ObtainNewRecordId() {
  if (!HasRecordId() && FLevel <= 4) return 0;
  // A value read from the cache of an earlier read, or one not stored back, would be handed
  // out twice.
  std::uint8_t B[4];
  if (ReadBytes(GetNextRecordIdOffset(), B, 4) < 0) throw EQrnEngine(2, {FileName()});
  const auto Id = static_cast<std::uint32_t>(QrnGetI32(B));
  FNextRecordId = Id;
  // If storing Id + 1 fails, error 3 is raised even though FNextRecordId already holds Id.
  // Example: a stored 41 returns 41 and leaves 42 in the header.
  if (WriteNextRecordId(Id + 1) < 0) throw EQrnEngine(3, {FileName()});
  return Id;
}

// Example: after 41 was handed out the header holds 42, which equals 41 + 1, so 41 is written
// back. If 42 has been obtained since, the header holds 43 and nothing changes. The write result
// is ignored.
void TQrnDataFile::RevokeRecordId(std::uint32_t Id) {
  if (ReadNextRecordId() == Id + 1) WriteNextRecordId(Id);
}

}  // namespace qrn
