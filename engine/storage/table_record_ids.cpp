// Record ids of the table: the record-id column (type 9, an int32 at the column's position, no
// null byte) and the next id kept in the data file's header (an int32 at the header offset
// of the level, data_file.h).
//
// Every change of the next id happens under the table's write lock, so two sessions never hand
// out one id twice, and it reaches the file with the write lock's flush: other sessions and a
// later open find it there. Changing the next id needs a record-id column (else 64) and the
// insert right (else 160); a header that cannot be read or written is 2 or 3.
//
// Ids below 1 are no ids: 0 is what a new record holds before it gets one.
#include <algorithm>

#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/heap_data_file.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/table_lock.h"
#include "engine/storage/table_lock_hold.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

std::int32_t RecordIdPosition(const TQrnBaseTable& Table) {
  return Table.ColumnDefs()[Table.GetRecordIdFieldNo() - 1].Position;
}

std::int32_t RecordIdOf(const TQrnBaseTable& Table, const void* Buffer) {
  return QrnLoadLE<std::int32_t>(static_cast<const std::uint8_t*>(Buffer) + RecordIdPosition(Table));
}

// The table must be open, have a record-id column and grant the insert right.
void RequireRecordIdChange(const TQrnBaseTable& Table) {
  const std::string Name = Utf16ToUtf8(Table.GetName());
  if (!Table.GetActive()) throw EQrnEngine(88, {Name});
  if (Table.GetRecordIdFieldNo() == 0) throw EQrnEngine(64, {Name});
  if ((Table.GetRights() & QRN_RIGHTS_INSERT) == 0) throw EQrnEngine(160, {Table.GetFullName()});
}

// The next id as the header holds it now (2 when it cannot be read: a remembered value could
// be one another session has moved on from).
std::uint32_t LoadNextRecordId(const TQrnBaseTable& Table) {
  std::uint8_t Bytes[4];
  if (Table.DataFile()->ReadBytes(Table.DataFile()->GetNextRecordIdOffset(), Bytes, 4) < 0)
    throw EQrnEngine(2, {Table.GetFullName()});
  return QrnLoadLE<std::uint32_t>(Bytes);
}

void StoreNextRecordId(const TQrnBaseTable& Table, std::uint32_t Id) {
  const std::int16_t Result = Table.DataFile()->WriteNextRecordId(Id);
  if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {Table.GetFullName()});
}

}  // namespace

std::int16_t TQrnBaseTable::SetAutoNum(void* Buffer) {
  return Guard([&]() -> std::int16_t {
    RequireRecordIdChange(*this);
    TQrnWriteHold Write(*FLock);
    const std::uint32_t Id = FDataFile->ObtainNewRecordId();
    QrnStoreLE<std::uint32_t>(static_cast<std::uint8_t*>(Buffer) + RecordIdPosition(*this), Id);
    return 0;
  });
}

std::int16_t TQrnBaseTable::CancelAutoNum(std::uint32_t Id) {
  return Guard([&]() -> std::int16_t {
    RequireRecordIdChange(*this);
    TQrnWriteHold Write(*FLock);
    // Only the id handed out last can come back; an older one would be handed out twice.
    if (LoadNextRecordId(*this) == Id + 1) StoreNextRecordId(*this, Id);
    return 0;
  });
}

std::int16_t TQrnBaseTable::AdjustRecordId(const void* Buffer) {
  return Guard([&]() -> std::int16_t {
    RequireRecordIdChange(*this);
    const std::int32_t Id = RecordIdOf(*this, Buffer);
    if (Id < 1) return 0;
    TQrnWriteHold Write(*FLock);
    if (static_cast<std::uint32_t>(Id) >= LoadNextRecordId(*this)) StoreNextRecordId(*this, static_cast<std::uint32_t>(Id) + 1);
    return 0;
  });
}

// The highest id comes from a scan of the records: the table object has no way to the record-id
// index, and the scan gives the same value under the same lock.
std::int16_t TQrnBaseTable::RecalcAutoInc() {
  return Guard([&]() -> std::int16_t {
    RequireRecordIdChange(*this);
    TQrnWriteHold Write(*FLock);
    std::int32_t Highest = 0;
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(GetRecordSize()));
    for (std::int32_t RecNo = 1; RecNo <= FDataFile->GetRecordCount(); ++RecNo) {
      const std::int16_t Result = FDataFile->ReadRecord(RecNo, Record.data());
      if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FFileName});
      Highest = std::max(Highest, RecordIdOf(*this, Record.data()));
    }
    StoreNextRecordId(*this, static_cast<std::uint32_t>(Highest) + 1);
    return 0;
  });
}

std::int16_t TQrnBaseTable::SetNextRecordId(std::uint32_t Id) {
  return Guard([&]() -> std::int16_t {
    RequireRecordIdChange(*this);
    TQrnWriteHold Write(*FLock);
    StoreNextRecordId(*this, Id);
    return 0;
  });
}

std::uint32_t TQrnBaseTable::ReadNextRecordId() {
  if (!GetActive()) return 0;
  const std::int64_t Result = Guard([&]() -> std::int64_t {
    // The read lock brings in another session's change of the header.
    TQrnReadHold Read(*FLock);
    return FDataFile->ReadNextRecordId();
  });
  return Result < 0 ? 0 : static_cast<std::uint32_t>(Result);
}

}  // namespace qrn
