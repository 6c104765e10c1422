// The heap data file: records stored one after another behind the header, at every level.
//
// The record count in memory is the authority while the file is open; every change of it is
// written to the header at once, and the storage's page count follows it:
// pages = max(1, ceil((first + count * size) / page size)), so that a flush leaves the file as
// long as the whole tiles covering header and records. A new file uses 4096-byte pages; an
// existing one the page size of its storage.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/data_file.h"

namespace qrn {

class TQrnHeapDataFile : public TQrnDataFile {
 public:
  using TQrnDataFile::TQrnDataFile;
  ~TQrnHeapDataFile() override;

  bool GetCanDelete() const override { return false; }
  std::int64_t GetStorageSize() const override;
  std::int32_t GetRecordCount() const override { return FRecordCount; }
  std::uint64_t GetNextRecordIdOffset() const override;
  void Open(bool ReadOnly, bool Exclusive, std::uint64_t FileSize, TQrnTableHeader& Header) override;
  void NewFile(TQrnTableHeader& Header) override;
  void Close() override;
  std::int16_t Clear() override;
  std::int16_t Truncate() override { return 0; }
  void Invalidate() override;
  bool CanAppend() const override { return FRecordCount < 2147483647; }
  std::int32_t GetFirstRecordNo() const override;
  std::int32_t GetNextRecordNo(std::int32_t RecNo) const override;
  std::int32_t GetPrevRecordNo(std::int32_t RecNo) const override;
  std::int32_t GetLastRecordNo() const override;
  std::int16_t ReadRecord(std::int32_t RecNo, void* Buffer) override;
  std::int16_t WriteRecord(std::int32_t RecNo, const void* Buffer) override;
  std::int32_t InsertRecord(const void* Buffer) override;
  std::int16_t DeleteRecord(std::int32_t RecNo) override;

  std::uint64_t GetFirstRecordOffset() const { return FFirstRecordOffset; }
  const std::vector<TRangeBounds>& RangeBounds() const { return FRangeBounds; }

 private:
  void TakeHeader(const TQrnTableHeader& Header);
  std::int16_t StoreRecordCount(std::int32_t Count);
  std::uint64_t RecordOffset(std::int32_t RecNo) const {
    return FFirstRecordOffset + static_cast<std::uint64_t>(RecNo - 1) * FRecordSize;
  }

  std::int32_t FRecordCount = 0;
  std::uint64_t FFirstRecordOffset = 0;
  std::vector<TRangeBounds> FRangeBounds;
};

}  // namespace qrn
