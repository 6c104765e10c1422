// The record-move file of a table (`<dir><name>.qrnv`, `.rmv` for relation tables, `.mov`).
//
// Deleting a record moves the table's last record into the freed place. The deleting session
// appends one 8-byte entry per move so that other sessions can follow the records they show:
//
//   entry: int32 record number the record has now, int32 record number it had (little-endian)
//
// Entries are only ever appended (under the table's write lock, so one writer at a time); each
// reader keeps its own read position, starting at the end of the file when it logs in, and reads
// only whole entries between it and the end of the file. The file is created empty when missing
// and deleted by the last session to log out of the table.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace qrn {

class TzrFileSystem;

constexpr std::size_t QRN_RECORD_MOVE_ENTRY_SIZE = 8;

struct TQrnRecordMove {
  std::int32_t NewRecNo = 0;
  std::int32_t OldRecNo = 0;

  bool operator==(const TQrnRecordMove&) const = default;
};

std::array<std::uint8_t, QRN_RECORD_MOVE_ENTRY_SIZE> EncodeRecordMove(const TQrnRecordMove& Move);
TQrnRecordMove DecodeRecordMove(const std::uint8_t* Bytes);
// Raises 52 naming the file when the entry holds a record number <= 0.
void QrnCheckRecordMove(const TQrnRecordMove& Move, const std::string& FileName);

class TQrnRecordMoveFile {
 public:
  TQrnRecordMoveFile(TzrFileSystem* FileSystem, std::string FileName);
  ~TQrnRecordMoveFile();
  TQrnRecordMoveFile(const TQrnRecordMoveFile&) = delete;
  TQrnRecordMoveFile& operator=(const TQrnRecordMoveFile&) = delete;

  // Opens the file read-write, deny none, creating it when missing; retries (another session
  // may create or delete it at the same moment) and raises 106 when it cannot be opened.
  void Open();
  void Close();
  bool IsOpen() const;

  // Current size in bytes (raises 2 when it cannot be read).
  std::int64_t Size();
  // Appends one entry at the end (raises 3 on failure).
  void Append(const TQrnRecordMove& Move);
  // Reads the entry at Pos of a file of FileSize bytes (Size()); false when no whole entry lies
  // there (a negative position, one past the end, a short read). The entry is not checked
  // (QrnCheckRecordMove).
  bool ReadAt(std::int64_t Pos, std::int64_t FileSize, TQrnRecordMove& Move);

  const std::string& GetFileName() const { return FFileName; }

 private:
  TzrFileSystem* FFileSystem;
  std::string FFileName;
  int FHandle = -1;
};

}  // namespace qrn
