// TzrFileSystemStream: a byte stream over one file of a TzrFileSystem that raises exceptions.
//
// The stream owns its handle and closes it when destroyed. Read and Write transfer at FPosition
// and advance it by the count transferred; a read beyond the end transfers 0 bytes. The lock file
// of a table is such a stream: its range locks are the file system's exclusive byte-range locks,
// held by this stream's handle.
//
// Construction with fmCreate creates a new file; when the file already exists the construction
// raises EzrFileAlreadyExistsError and the existing file is left untouched, so two processes
// creating the same file never cut each other's contents (the loser opens the file instead).
// Any other mode opens an existing file; a missing file raises EzrFileNotFoundError.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/file_system.h"

namespace qrn {

// An open failed ("Cannot open file "%s". %s").
class EzrFileOpenError : public EzrFileSystemError {
 public:
  using EzrFileSystemError::EzrFileSystemError;
};
class EzrFileNotFoundError : public EzrFileOpenError {
 public:
  using EzrFileOpenError::EzrFileOpenError;
};

// A create failed ("Cannot create file "%s". %s").
class EzrFileCreateError : public EzrFileSystemError {
 public:
  using EzrFileSystemError::EzrFileSystemError;
};
class EzrFileAlreadyExistsError : public EzrFileCreateError {
 public:
  using EzrFileCreateError::EzrFileCreateError;
};

// Locking was not possible ("Cannot lock storage "%s"; error code = %d").
class EzrStreamError : public EzrFileSystemError {
 public:
  using EzrFileSystemError::EzrFileSystemError;
};

enum class TzrSeekOrigin { soBeginning, soCurrent, soEnd };

class TzrFileSystemStream {
 public:
  // FileSystem must outlive the stream.
  TzrFileSystemStream(const std::string& FileName, TzrFileSystem& FileSystem, std::uint32_t Mode);
  ~TzrFileSystemStream();
  TzrFileSystemStream(const TzrFileSystemStream&) = delete;
  TzrFileSystemStream& operator=(const TzrFileSystemStream&) = delete;

  std::size_t Read(void* Buffer, std::size_t Count);
  std::size_t Write(const void* Buffer, std::size_t Count);
  // New position; a position before the start is refused (position unchanged, returns it).
  std::int64_t Seek(std::int64_t Offset, TzrSeekOrigin Origin);
  std::int64_t GetPosition() const { return FPosition; }
  void SetPosition(std::int64_t Position) { Seek(Position, TzrSeekOrigin::soBeginning); }
  std::int64_t GetSize();
  // Shortens the file (never lengthens it); the position is kept.
  void SetSize(std::int64_t Size);

  // Locks [Start, Start + Length): true when locked, false when another holder (any handle)
  // has it; raises EzrStreamError when locking is not possible.
  bool LockRange(bool ForWrite, std::int64_t Length, std::int64_t Start);
  // Releases a range this stream locked with the same bounds; false when it held no such range.
  bool UnlockRange(bool ForWrite, std::int64_t Length, std::int64_t Start);
  // True when some handle (this one included) holds a lock on the range. A free range is locked
  // and released at once, so no lock is left behind.
  bool IsRangeLocked(std::int64_t Length, std::int64_t Start);

  TzrFileHandle GetHandle() const { return FHandle; }
  const std::string& GetFileName() const { return FFileName; }

 private:
  [[noreturn]] void RaiseLockError(int Result);

  TzrFileSystem* FFileSystem;
  std::string FFileName;  // full name
  TzrFileHandle FHandle = ZR_INVALID_HANDLE;
  std::int64_t FPosition = 0;
};

}  // namespace qrn
