// TzrFileSystemQrnStream: error-code stream on a file system.
#include "engine/storage/file_system_qrn_stream.h"

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace qrn {

// Only the file system is kept here; no file is opened until Reset, Rewrite or EnsureOpen supplies
// a handle.
TzrFileSystemQrnStream::TzrFileSystemQrnStream(TzrFileSystem& FileSystem) : FFileSystem(&FileSystem) {}

// CloseFile also releases any byte-range locks still held by the handle, and it ignores an invalid
// handle, so a stream that was never opened is destroyed quietly.
TzrFileSystemQrnStream::~TzrFileSystemQrnStream() { FFileSystem->CloseFile(FHandle); }

// Keeps the positive code in FError and returns it negated, so callers can write "return
// SetError(...)". For example, SetError(QRN_STREAM_READ_FAILED) leaves FError at 2 and returns -2.
std::int16_t TzrFileSystemQrnStream::SetError(std::int16_t Error) {
  FError = Error;
  return static_cast<std::int16_t>(-Error);
}

// Reopens lazily with the remembered name and mode after CloseAfterError dropped the handle. A
// failed open leaves FError at 1.
bool TzrFileSystemQrnStream::EnsureOpen() {
  if (IsOpen()) return true;
  FHandle = FFileSystem->OpenFile(FFileName, FFileMode);
  if (IsOpen()) return true;
  SetError(QRN_STREAM_OPEN_FAILED);
  return false;
}

// While the counted lock is held the handle is kept, because closing it would release byte 0
// behind the lock count's back. Otherwise the next operation reopens through EnsureOpen.
void TzrFileSystemQrnStream::CloseAfterError() {
  if (FLockCount > 0) return;
  FFileSystem->CloseFile(FHandle);
  FHandle = ZR_INVALID_HANDLE;
}

std::int16_t TzrFileSystemQrnStream::Reset(const std::string& Name, std::uint32_t Mode) {
  // Drops the previous handle, its locks and the lock count before the new name is taken.
  Close();
  FFileName = Name;
  FFileMode = Mode;
  FError = 0;
  // EnsureOpen has already set FError to 1; this line only returns it negated.
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  return 0;
}

std::int16_t TzrFileSystemQrnStream::Rewrite(const std::string& Name, std::uint32_t Mode, std::uint32_t /*Rights*/) {
  Close();
  FFileName = Name;
  FFileMode = Mode;
  FError = 0;
  // CreateFile empties an existing file. Its handle is closed at once so that the file is reopened
  // with the caller's Mode and sharing bits rather than CreateFile's read-write, deny-none mode.
  const TzrFileHandle Created = FFileSystem->CreateFile(Name);
  if (!TzrFileSystem::IsValidHandle(Created)) return SetError(QRN_STREAM_WRITE_FAILED);
  FFileSystem->CloseFile(Created);
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  return 0;
}

std::int16_t TzrFileSystemQrnStream::Close() {
  FFileSystem->CloseFile(FHandle);
  FHandle = ZR_INVALID_HANDLE;
  FLockCount = 0;  // closing the handle released its locks
  FError = 0;
  return 0;
}

std::int16_t TzrFileSystemQrnStream::ReadNBytes(std::uint32_t N, void* Buffer, bool Decrypt, std::int64_t Pos) {
  FError = 0;
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  // Any short transfer counts as a failure, and that includes a read that runs past the end of the
  // file.
  if (FFileSystem->FileRead(FHandle, Buffer, N, Pos) != N) {
    // On a lock violation the handle stays open and FError is 9. Any other failure drops the
    // handle (unless the lock is held) and sets FError to 2.
    if (FFileSystem->GetLastError() == ZR_ERROR_LOCK_VIOLATION) return SetError(QRN_STREAM_LOCK_VIOLATION);
    CloseAfterError();
    return SetError(QRN_STREAM_READ_FAILED);
  }
  // Deciphering runs in place on the caller's buffer, and only after all N bytes arrived.
  if (Decrypt && FEncryption != nullptr) FEncryption->DecryptBlock(static_cast<std::uint8_t*>(Buffer), N);
  return 0;
}

std::int16_t TzrFileSystemQrnStream::WriteRaw(std::uint32_t N, const void* Buffer, std::int64_t Pos) {
  FError = 0;
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  if (FFileSystem->FileWrite(FHandle, Buffer, N, Pos) != N) {
    // Unlike a read, a write refused by a lock also drops the handle (unless the stream holds its
    // lock).
    if (FFileSystem->GetLastError() == ZR_ERROR_LOCK_VIOLATION) {
      CloseAfterError();
      return SetError(QRN_STREAM_LOCK_VIOLATION);
    }
    CloseAfterError();
    return SetError(QRN_STREAM_WRITE_FAILED);
  }
  return 0;
}

std::int16_t TzrFileSystemQrnStream::WriteNBytes(std::uint32_t N, const void* Buffer, bool Encrypt, std::int64_t Pos) {
  if (!Encrypt || FEncryption == nullptr) return WriteRaw(N, Buffer, Pos);
  // Enciphers a copy: the caller's buffer stays plain.
  FEncryptBuffer.assign(static_cast<const std::uint8_t*>(Buffer), static_cast<const std::uint8_t*>(Buffer) + N);
  FEncryption->EncryptBlock(FEncryptBuffer.data(), N);
  return WriteRaw(N, FEncryptBuffer.data(), Pos);
}

// The bytes are written as given, never enciphered, whatever FEncryption holds.
std::int16_t TzrFileSystemQrnStream::TestNBytes(std::uint32_t N, const void* Buffer, std::int64_t Pos) {
  return WriteRaw(N, Buffer, Pos);
}

std::int64_t TzrFileSystemQrnStream::Size() {
  FError = 0;
  // Errors come back as -1 or -2, values that can never be taken for a size.
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  try {
    return FFileSystem->GetFileSize(FHandle);
  } catch (const EzrFileSystemError&) {
    CloseAfterError();
    return SetError(QRN_STREAM_READ_FAILED);
  }
}

std::int16_t TzrFileSystemQrnStream::Cut(std::int64_t Pos) {
  FError = 0;
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  try {
    // A Pos at or above the current size leaves the file unchanged: the file system only shortens
    // files.
    FFileSystem->SetFileSize(FHandle, Pos);
  } catch (const EzrFileSystemError&) {
    CloseAfterError();
    return SetError(QRN_STREAM_WRITE_FAILED);
  }
  return 0;
}

std::int16_t TzrFileSystemQrnStream::Erase() {
  // FFileName is kept after the delete, so a later operation tries to reopen the deleted name and
  // fails with 1.
  Close();
  if (!FFileSystem->DeleteFile(FFileName)) return SetError(QRN_STREAM_WRITE_FAILED);
  return 0;
}

std::int16_t TzrFileSystemQrnStream::Lock() {
  FError = 0;
  // A nested Lock only counts up and never calls the file system, so it cannot fail.
  if (FLockCount > 0) {
    ++FLockCount;
    return 0;
  }
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  // The sharing bits are masked away: fmOpenReadWrite | fmShareDenyNone is 0x42, and 0x42 & 3 = 2,
  // which gives true. Only fmOpenRead gives false.
  const bool ForWrite = (FFileMode & fmAccessMask) != fmOpenRead;
  // Each thread has its own generator, seeded from the clock, so competing lockers spread their
  // retries apart.
  thread_local std::minstd_rand Random(static_cast<unsigned>(
      std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int Attempt = 0;; ++Attempt) {
    // The stream-wide lock is byte 0 alone: End 1, Start 0.
    const int Result = FFileSystem->LockFile(FHandle, ForWrite, 1, 0);
    if (Result == ZR_LOCK_DONE) {
      FLockCount = 1;
      return 0;
    }
    // Only a refusal is retried. "Not supported" (1000) and "failed" (1001) end at once with
    // FError 6.
    if (Result != ZR_LOCK_REFUSED) return SetError(QRN_STREAM_LOCK_FAILED);
    // With the default of 1000, attempts 0 to 999 are made with 999 sleeps of 100 to 199 ms
    // between them. A count of 1 or less makes a single attempt with no sleep.
    if (Attempt + 1 >= FLockRetryCount) return SetError(QRN_STREAM_LOCK_VIOLATION);
    std::this_thread::sleep_for(std::chrono::milliseconds(100 + Random() % 100));
  }
}

std::int16_t TzrFileSystemQrnStream::Unlock() {
  FError = 0;
  if (FLockCount == 0) return 0;
  // Only the outermost Unlock touches the file: after two Locks, the first Unlock only takes the
  // count from 2 to 1.
  if (--FLockCount > 0) return 0;
  const bool ForWrite = (FFileMode & fmAccessMask) != fmOpenRead;
  // The count is already 0 here, so a failed release still leaves the stream unlocked in its own
  // bookkeeping.
  if (FFileSystem->UnlockFile(FHandle, ForWrite, 1, 0) != ZR_LOCK_DONE) return SetError(QRN_STREAM_LOCK_FAILED);
  return 0;
}

std::int16_t TzrFileSystemQrnStream::LockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) {
  FError = 0;
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  // The length becomes the exclusive end the file system expects: Length 10 at Start 100 locks
  // [100, 110).
  const int Result = FFileSystem->LockFile(FHandle, ForWrite, Start + Length, Start);
  if (Result == ZR_LOCK_DONE) return 0;
  return SetError(Result == ZR_LOCK_REFUSED ? QRN_STREAM_LOCK_VIOLATION : QRN_STREAM_LOCK_FAILED);
}

std::int16_t TzrFileSystemQrnStream::UnlockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) {
  FError = 0;
  // Without a handle there is nothing this stream could hold, so no reopen is tried.
  if (!IsOpen() || FFileSystem->UnlockFile(FHandle, ForWrite, Start + Length, Start) != ZR_LOCK_DONE)
    return SetError(QRN_STREAM_LOCK_FAILED);
  return 0;
}

std::int16_t TzrFileSystemQrnStream::IsRangeLocked(std::int64_t Length, std::int64_t Start) {
  FError = 0;
  if (!EnsureOpen()) return -QRN_STREAM_OPEN_FAILED;
  // The probe uses a write lock. A refusal means some handle, this one included, holds part of the
  // range.
  const int Result = FFileSystem->LockFile(FHandle, true, Start + Length, Start);
  if (Result == ZR_LOCK_REFUSED) return 1;
  if (Result != ZR_LOCK_DONE) return SetError(QRN_STREAM_LOCK_FAILED);
  // The probe lock is released at once; the result of that release is not checked.
  FFileSystem->UnlockFile(FHandle, true, Start + Length, Start);
  return 0;
}

}  // namespace qrn
