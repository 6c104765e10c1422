// TQrnStream and TzrFileSystemQrnStream: the record-style stream that reports errors as codes.
//
// Used for the record-move file and the redo log. No operation raises for I/O: each returns 0 (or
// a count or size) on success, or the negated error value, and leaves the value in FError:
//   1 open failed, 2 read failed, 3 create/write/cut/delete failed, 6 lock failed,
//   9 lock violation or lock time-out.
// The stream remembers the name and mode it was opened with; after an I/O error it may have
// closed its handle and reopens the file at the next operation.
//
// Lock/Unlock are counted: only the outermost Lock locks byte 0 (one byte) of the file, only the
// Unlock that brings the count back to 0 releases it. A refused lock is retried after 100 + a
// random 0..99 milliseconds, FLockRetryCount times (1000 by default, about 150 s), then FError is 9.
// While the stream holds its lock the handle is never closed after an error, because closing
// would silently drop the lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/file_system.h"
#include "engine/storage/storage_cipher.h"

namespace qrn {

constexpr std::int16_t QRN_STREAM_OPEN_FAILED = 1;
constexpr std::int16_t QRN_STREAM_READ_FAILED = 2;
constexpr std::int16_t QRN_STREAM_WRITE_FAILED = 3;  // also create, cut and delete
constexpr std::int16_t QRN_STREAM_LOCK_FAILED = 6;
constexpr std::int16_t QRN_STREAM_LOCK_VIOLATION = 9;  // also lock time-out

class TQrnStream {
 public:
  virtual ~TQrnStream() = default;

  virtual std::int16_t Reset(const std::string& Name, std::uint32_t Mode) = 0;
  virtual std::int16_t Rewrite(const std::string& Name, std::uint32_t Mode, std::uint32_t Rights) = 0;
  virtual std::int16_t Close() = 0;
  virtual std::int16_t ReadNBytes(std::uint32_t N, void* Buffer, bool Decrypt, std::int64_t Pos) = 0;
  virtual std::int16_t WriteNBytes(std::uint32_t N, const void* Buffer, bool Encrypt, std::int64_t Pos) = 0;
  virtual std::int16_t TestNBytes(std::uint32_t N, const void* Buffer, std::int64_t Pos) = 0;
  virtual std::int64_t Size() = 0;
  virtual std::int16_t Cut(std::int64_t Pos) = 0;
  virtual std::int16_t Erase() = 0;
  virtual std::int16_t Lock() = 0;
  virtual std::int16_t Unlock() = 0;
  virtual std::int16_t LockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) = 0;
  virtual std::int16_t UnlockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) = 0;
  // 1 when some handle holds a lock on the range, 0 when free (no lock is left behind), or the
  // negated error.
  virtual std::int16_t IsRangeLocked(std::int64_t Length, std::int64_t Start) = 0;

  std::int16_t FError = 0;
  TQrnBlockCipher* FEncryption = nullptr;  // not owned; nullptr = no cipher
  std::vector<std::uint8_t> FEncryptBuffer;
};

class TzrFileSystemQrnStream : public TQrnStream {
 public:
  // FileSystem must outlive the stream.
  explicit TzrFileSystemQrnStream(TzrFileSystem& FileSystem);
  ~TzrFileSystemQrnStream() override;
  TzrFileSystemQrnStream(const TzrFileSystemQrnStream&) = delete;
  TzrFileSystemQrnStream& operator=(const TzrFileSystemQrnStream&) = delete;

  std::int16_t Reset(const std::string& Name, std::uint32_t Mode) override;
  // Creates (or empties) the file, closes it and opens it again with Mode. Rights is accepted for
  // compatibility; new files get the process's default permissions.
  std::int16_t Rewrite(const std::string& Name, std::uint32_t Mode, std::uint32_t Rights) override;
  std::int16_t Close() override;
  std::int16_t ReadNBytes(std::uint32_t N, void* Buffer, bool Decrypt, std::int64_t Pos) override;
  std::int16_t WriteNBytes(std::uint32_t N, const void* Buffer, bool Encrypt, std::int64_t Pos) override;
  std::int16_t TestNBytes(std::uint32_t N, const void* Buffer, std::int64_t Pos) override;
  std::int64_t Size() override;
  std::int16_t Cut(std::int64_t Pos) override;
  std::int16_t Erase() override;
  std::int16_t Lock() override;
  std::int16_t Unlock() override;
  std::int16_t LockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) override;
  std::int16_t UnlockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) override;
  std::int16_t IsRangeLocked(std::int64_t Length, std::int64_t Start) override;

  bool IsOpen() const { return TzrFileSystem::IsValidHandle(FHandle); }
  int GetLockCount() const { return FLockCount; }

  TzrFileSystem* FFileSystem;
  std::string FFileName;
  std::uint32_t FFileMode = fmOpenReadWrite | fmShareDenyNone;
  TzrFileHandle FHandle = ZR_INVALID_HANDLE;
  int FLockCount = 0;
  int FLockRetryCount = 1000;

 private:
  std::int16_t SetError(std::int16_t Error);
  bool EnsureOpen();
  void CloseAfterError();
  std::int16_t WriteRaw(std::uint32_t N, const void* Buffer, std::int64_t Pos);
};

}  // namespace qrn
