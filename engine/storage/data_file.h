// The data file object of a table: header and fixed-size records behind it.
//
// Record r (1 <= r <= count) occupies [first + (r - 1) * size, first + r * size) of the file,
// where first is the end of the header (table_header.h). Record numbers are dense; deleting
// drops the last record (the table moves it into the freed place first). All bytes pass through
// the table's client storage, so reads and writes hit the page cache and reach the disk only at
// a flush. Tables with a cipher are refused when their header is read, so bytes pass unchanged.
//
// Results follow the engine's convention: 0 (or a record number) on success, a negative engine
// error code on failure; -19 ("Record not found") ends record-number walks. A failed byte read
// records error 2 with the file name through OnError; a failed write or flush gives -3 silently
// (a flush may run on the unlock thread, which must not record a session's error).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/table_header.h"

namespace qrn {

class TQrnClientStorage;
class TQrnStoragePageSite;
class TzrFileSystem;

class TQrnDataFile {
 public:
  // The data file works on Storage (closed; Open or NewFile opens it).
  explicit TQrnDataFile(std::unique_ptr<TQrnClientStorage> Storage);
  virtual ~TQrnDataFile();
  TQrnDataFile(const TQrnDataFile&) = delete;
  TQrnDataFile& operator=(const TQrnDataFile&) = delete;

  virtual bool GetCanDelete() const = 0;
  virtual bool GetIsOpen() const;
  virtual std::int64_t GetStorageSize() const = 0;
  virtual std::int32_t GetRecordCount() const = 0;
  virtual std::uint64_t GetIndexNamesOffset() const;
  virtual std::uint32_t GetIndexNamesSize() const;
  virtual std::uint64_t GetRecordCountOffset() const;
  virtual std::uint64_t GetNextRecordIdOffset() const = 0;
  // Opens the storage (unless open) and reads the header into Header (raises EQrnEngine).
  // FileSize is the exact length of the file, measured before the storage was opened (the
  // storage knows it only in whole tiles); it decides how many whole records a cut file holds.
  virtual void Open(bool ReadOnly, bool Exclusive, std::uint64_t FileSize, TQrnTableHeader& Header) = 0;
  // Creates the file and writes Header (raises EQrnEngine; the file is gone again on failure).
  virtual void NewFile(TQrnTableHeader& Header) = 0;
  virtual void Close() = 0;
  virtual std::int16_t Clear() = 0;
  virtual std::int16_t Truncate() = 0;
  virtual std::int16_t Flush();
  virtual void Undo();
  virtual void Invalidate() = 0;
  virtual void UpdateDir();
  virtual bool CanAppend() const = 0;
  virtual std::int32_t GetFirstRecordNo() const = 0;
  virtual std::int32_t GetNextRecordNo(std::int32_t RecNo) const = 0;
  virtual std::int32_t GetPrevRecordNo(std::int32_t RecNo) const = 0;
  virtual std::int32_t GetLastRecordNo() const = 0;
  virtual std::int16_t ReadRecord(std::int32_t RecNo, void* Buffer) = 0;
  virtual std::int16_t WriteRecord(std::int32_t RecNo, const void* Buffer) = 0;
  virtual std::int32_t InsertRecord(const void* Buffer) = 0;
  virtual std::int16_t DeleteRecord(std::int32_t RecNo) = 0;
  virtual std::int16_t ReadIndexNames();
  virtual std::int16_t WriteIndexNames();
  virtual void DeleteIndexName(int Index);  // Index from 1

  // Next record id as stored in the header (0 when the table has none).
  std::uint32_t ReadNextRecordId();
  std::int16_t WriteNextRecordId(std::uint32_t Id);
  // Reads the next id, stores it + 1, returns the value read. Raises EQrnEngine 2 or 3 when the
  // id cannot be read or stored back, so no id is ever handed out twice.
  std::uint32_t ObtainNewRecordId();
  // Gives Id back when it is the last one handed out (the stored next id is Id + 1).
  void RevokeRecordId(std::uint32_t Id);
  void SetNextRecordId(std::uint32_t Id) { WriteNextRecordId(Id); }

  // Byte ranges of the file through the page cache: 0, -2 (read) or -3 (write).
  std::int16_t ReadBytes(std::uint64_t Offset, void* Buffer, std::size_t Count);
  std::int16_t WriteBytes(std::uint64_t Offset, const void* Buffer, std::size_t Count);

  int GetLevel() const { return FLevel; }
  std::uint16_t GetRecordSize() const { return FRecordSize; }
  bool HasRecordId() const { return FRecordIdPosition >= 0; }
  std::int32_t GetRecordIdPosition() const { return FRecordIdPosition; }
  std::vector<std::u16string>& IndexNames() { return FIndexNames; }
  TQrnClientStorage& Storage() { return *FStorage; }
  const std::string& FileName() const;
  std::shared_ptr<TzrFileSystem> GetFileSystem() const;

  // Receives the errors the data file records (code and message).
  std::function<void(std::int16_t, const std::string&)> OnError;

 protected:
  void Record(std::int16_t Code, const std::string& Message);

  std::unique_ptr<TQrnClientStorage> FStorage;
  std::unique_ptr<TQrnStoragePageSite> FPage;
  int FLevel = -1;
  std::vector<std::u16string> FIndexNames;
  std::uint32_t FNextRecordId = 0;
  std::uint16_t FRecordSize = 0;
  std::int32_t FRecordIdPosition = -1;
};

}  // namespace qrn
