/*
 * Keeps fixed-size records one after another behind the table header, numbered from 1, with the
 * record count held in memory and written to the header on every change. Open and NewFile set up
 * the page site and copy the header's fields through TakeHeader. Every record access then goes
 * through ReadBytes and WriteBytes at FirstRecordOffset + (RecNo - 1) * RecordSize.
 * StoreRecordCount is the one place that changes the count: header bytes first, then the storage's
 * page count.
 */
#include "engine/storage/heap_data_file.h"

#include <algorithm>

#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

// Returned by navigation and DeleteRecord when there is no such record.
constexpr std::int16_t NotFound = -19;

// Header bytes through the data file's page cache, bounded by the real file length.
class TDataFileSource : public TQrnHeaderSource {
 public:
  TDataFileSource(TQrnDataFile& File, std::uint64_t Size) : FFile(File), FSize(Size) {}
  std::uint64_t Size() override { return FSize; }
  void ReadAt(std::uint64_t Offset, void* Buffer, std::size_t Count) override {
    if (FFile.ReadBytes(Offset, Buffer, Count) < 0) throw EQrnEngine(2, {FFile.FileName()});
  }

 private:
  TQrnDataFile& FFile;
  std::uint64_t FSize;
};

}  // namespace

TQrnHeapDataFile::~TQrnHeapDataFile() = default;

std::int64_t TQrnHeapDataFile::GetStorageSize() const {
  // For example, a first record offset of 512 with 10 records of 100 bytes gives 1512.
  return static_cast<std::int64_t>(FFirstRecordOffset + static_cast<std::uint64_t>(FRecordCount) * FRecordSize);
}

std::uint64_t TQrnHeapDataFile::GetNextRecordIdOffset() const {
  // From level 5 on, the next record id sits at byte 15; before that, it sits in the 4 bytes just
  // ahead of the first record.
  return FLevel >= 5 ? 15 : FFirstRecordOffset - 4;
}

void TQrnHeapDataFile::TakeHeader(const TQrnTableHeader& Header) {
  FLevel = Header.Level;
  FRecordSize = Header.RecordSize;
  FRecordCount = Header.RecordCount;
  FFirstRecordOffset = Header.FirstRecordOffset;
  FIndexNames = Header.IndexNames;
  FNextRecordId = Header.NextRecordId;
  FRangeBounds = Header.RangeBounds;
  const int RecordIdColumn = Header.Columns.RecordIdColumn();
  // -1 when the table has no record-id column.
  FRecordIdPosition = RecordIdColumn >= 0 ? Header.Columns[RecordIdColumn].Position : -1;
}

void TQrnHeapDataFile::Open(bool ReadOnly, bool Exclusive, std::uint64_t FileSize, TQrnTableHeader& Header) {
  if (!FStorage->IsOpen()) FStorage->Open(ReadOnly, Exclusive);
  FPage = FStorage->CreatePageSite();
  FLevel = 6;  // until the header is read: the byte reads need no level
  // UINT64_MAX means the caller did not know the length, so the storage is asked.
  const std::uint64_t Size = FileSize != UINT64_MAX ? FileSize : static_cast<std::uint64_t>(FStorage->GetSize());
  TDataFileSource Source(*this, Size);
  Header = QrnReadTableHeader(Source, FileName());
  TakeHeader(Header);
  // A repaired count is written back only when the file is writable; read-only opens keep it in
  // memory alone.
  if (Header.RecordCountRepaired && !ReadOnly) {
    const std::int16_t Result = StoreRecordCount(FRecordCount);
    // The negative result is turned into an engine code, so -3 raises code 3.
    if (Result < 0) throw EQrnEngine(static_cast<std::int16_t>(-Result), {FileName()});
  }
}

void TQrnHeapDataFile::NewFile(TQrnTableHeader& Header) {
  const std::shared_ptr<TzrFileSystem> FileSystem = FStorage->GetFileSystem();
  // Created exclusively: a file that another process creates at the same moment is never cut.
  const TzrFileHandle Handle = FileSystem->CreateNewFile(FileName());
  if (!TzrFileSystem::IsValidHandle(Handle)) {
    // An existing file raises 72; any other create failure raises 3.
    if (FileSystem->GetLastError() == ZR_ERROR_ALREADY_EXISTS) throw EQrnEngine(72, {FileName()});
    throw EQrnEngine(3, {FileName()});
  }
  FileSystem->CloseFile(Handle);
  try {
    // The page size is set before NewStorage, so the new storage is built with 4096-byte pages.
    FStorage->SetPageSize(4096);
    FStorage->NewStorage();  // the empty file made above
  } catch (const std::exception&) {
    FileSystem->DeleteFile(FileName());
    throw EQrnEngine(3, {FileName()});
  }
  FPage = FStorage->CreatePageSite();
  try {
    // The count is forced to 0 before encoding, so the header on file and the fields taken from it
    // agree.
    Header.RecordCount = 0;
    const std::vector<std::uint8_t> Bytes = QrnEncodeTableHeader(Header, FileName());
    TakeHeader(Header);
    if (WriteBytes(0, Bytes.data(), Bytes.size()) < 0 || StoreRecordCount(0) < 0) throw EQrnEngine(3, {FileName()});
  } catch (...) {
    // Also a header the encoder refuses or cannot build: the new file goes again.
    FPage.reset();
    try {
      FStorage->Undo();
      FStorage->Close();
    } catch (...) {
    }
    FileSystem->DeleteFile(FileName());
    // Marks the file as not open before the original error is rethrown.
    FLevel = -1;
    throw;
  }
}

void TQrnHeapDataFile::Close() {
  FRangeBounds.clear();
  FIndexNames.clear();
  FPage.reset();
  if (FStorage->IsOpen()) FStorage->Close();
}

std::int16_t TQrnHeapDataFile::StoreRecordCount(std::int32_t Count) {
  std::uint8_t B[4];
  QrnPutI32(B, Count);
  // The header write comes first; the count in memory changes only when that write succeeded.
  const std::int16_t Result = WriteBytes(GetRecordCountOffset(), B, 4);
  if (Result < 0) return Result;
  FRecordCount = Count;
  try {
    const auto PageSize = static_cast<std::uint64_t>(FStorage->GetPageSize());
    const std::uint64_t Bytes = FFirstRecordOffset + static_cast<std::uint64_t>(Count) * FRecordSize;
    // For example, 512 + 10 * 100 = 1512 bytes with 4096-byte pages gives 1 page. With no records
    // the count is still 1, so the header's tile stays.
    FStorage->SetPageCount(static_cast<std::int64_t>(std::max<std::uint64_t>(1, (Bytes + PageSize - 1) / PageSize)));
  } catch (const std::exception&) {
    return -3;
  }
  return 0;
}

std::int16_t TQrnHeapDataFile::Clear() { return StoreRecordCount(0); }

void TQrnHeapDataFile::Invalidate() {
  FStorage->Invalidate();
  std::uint8_t B[4];
  // The count is reread from the header after the cache is dropped; if the read fails, the old
  // value stays.
  if (ReadBytes(GetRecordCountOffset(), B, 4) == 0) FRecordCount = QrnGetI32(B);
}

std::int32_t TQrnHeapDataFile::GetFirstRecordNo() const { return FRecordCount > 0 ? 1 : NotFound; }
std::int32_t TQrnHeapDataFile::GetNextRecordNo(std::int32_t RecNo) const {
  // Records run from 1 to the count, so moving next from the last record gives NotFound.
  return RecNo < FRecordCount ? RecNo + 1 : NotFound;
}
std::int32_t TQrnHeapDataFile::GetPrevRecordNo(std::int32_t RecNo) const { return RecNo >= 2 ? RecNo - 1 : NotFound; }
std::int32_t TQrnHeapDataFile::GetLastRecordNo() const { return FRecordCount > 0 ? FRecordCount : NotFound; }

std::int16_t TQrnHeapDataFile::ReadRecord(std::int32_t RecNo, void* Buffer) {
  // A number below 1 is recorded as error 2 before -2 is returned.
  if (RecNo < 1) {
    const EQrnEngine Error(2, {FileName()});
    Record(Error.FCode, Error.what());
    return -2;
  }
  return ReadBytes(RecordOffset(RecNo), Buffer, FRecordSize);
}

std::int16_t TQrnHeapDataFile::WriteRecord(std::int32_t RecNo, const void* Buffer) {
  if (RecNo < 1) return -3;
  return WriteBytes(RecordOffset(RecNo), Buffer, FRecordSize);
}

std::int32_t TQrnHeapDataFile::InsertRecord(const void* Buffer) {
  // Appends at count + 1; the count is stored only after the record itself was written.
  const std::int32_t RecNo = FRecordCount + 1;
  std::int16_t Result = WriteRecord(RecNo, Buffer);
  if (Result == 0) Result = StoreRecordCount(RecNo);
  return Result < 0 ? Result : RecNo;
}

std::int16_t TQrnHeapDataFile::DeleteRecord(std::int32_t /*RecNo*/) {
  // RecNo is not used: the count drops by one, so the last record is the one that leaves.
  if (FRecordCount <= 0) return NotFound;
  return StoreRecordCount(FRecordCount - 1);
}

}  // namespace qrn
