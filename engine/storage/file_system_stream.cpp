// TzrFileSystemStream: exception-raising byte stream on a file system.
#include "engine/storage/file_system_stream.h"

namespace qrn {

TzrFileSystemStream::TzrFileSystemStream(const std::string& FileName, TzrFileSystem& FileSystem, std::uint32_t Mode)
    : FFileSystem(&FileSystem), FFileName(FileSystem.ExpandFileName(FileName)) {
  // fmCreate goes to CreateNewFile, which fails rather than emptying an existing file. Any other
  // value is passed to OpenFile as the mode.
  if (Mode == fmCreate) {
    // The file system receives the name as given; the expanded FFileName only serves messages and
    // GetFileName.
    FHandle = FFileSystem->CreateNewFile(FileName);
    if (!TzrFileSystem::IsValidHandle(FHandle)) {
      const int Code = FFileSystem->GetLastError();
      const std::string Message =
          "Cannot create file \"" + FFileName + "\". " + TzrFileSystem::GetErrorMessage(Code);
      // The subclass lets a caller that lost a creation race catch it and open the file instead.
      if (Code == ZR_ERROR_ALREADY_EXISTS) throw EzrFileAlreadyExistsError(Message, Code);
      throw EzrFileCreateError(Message, Code);
    }
  } else {
    FHandle = FFileSystem->OpenFile(FileName, Mode);
    if (!TzrFileSystem::IsValidHandle(FHandle)) {
      const int Code = FFileSystem->GetLastError();
      const std::string Message = "Cannot open file \"" + FFileName + "\". " + TzrFileSystem::GetErrorMessage(Code);
      if (Code == ZR_ERROR_FILE_NOT_FOUND) throw EzrFileNotFoundError(Message, Code);
      throw EzrFileOpenError(Message, Code);
    }
  }
}

TzrFileSystemStream::~TzrFileSystemStream() { FFileSystem->CloseFile(FHandle); }

std::size_t TzrFileSystemStream::Read(void* Buffer, std::size_t Count) {
  const std::size_t Got = FFileSystem->FileRead(FHandle, Buffer, Count, FPosition);
  // The position advances only by the bytes actually moved, so a read at the end leaves it where
  // it was.
  FPosition += static_cast<std::int64_t>(Got);
  return Got;
}

std::size_t TzrFileSystemStream::Write(const void* Buffer, std::size_t Count) {
  const std::size_t Put = FFileSystem->FileWrite(FHandle, Buffer, Count, FPosition);
  FPosition += static_cast<std::int64_t>(Put);
  return Put;
}

std::int64_t TzrFileSystemStream::Seek(std::int64_t Offset, TzrSeekOrigin Origin) {
  std::int64_t Base = 0;
  if (Origin == TzrSeekOrigin::soCurrent) Base = FPosition;
  // Each soEnd seek asks the file system for the size, and that query can throw EzrInOutError.
  if (Origin == TzrSeekOrigin::soEnd) Base = GetSize();
  // A negative target is ignored: from position 10, Seek(-20, soCurrent) returns 10. Positions
  // past the end are accepted.
  if (Base + Offset >= 0) FPosition = Base + Offset;
  return FPosition;
}

std::int64_t TzrFileSystemStream::GetSize() { return FFileSystem->GetFileSize(FHandle); }

void TzrFileSystemStream::SetSize(std::int64_t Size) { FFileSystem->SetFileSize(FHandle, Size); }

void TzrFileSystemStream::RaiseLockError(int Result) {
  // The file system's result code is carried both in the message and in FErrorCode.
  throw EzrStreamError("Cannot lock storage \"" + FFileName + "\"; error code = " + std::to_string(Result), Result);
}

bool TzrFileSystemStream::LockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) {
  const int Result = FFileSystem->LockFile(FHandle, ForWrite, Start + Length, Start);
  if (Result == ZR_LOCK_DONE) return true;
  if (Result == ZR_LOCK_REFUSED) return false;
  RaiseLockError(Result);
}

bool TzrFileSystemStream::UnlockRange(bool ForWrite, std::int64_t Length, std::int64_t Start) {
  // A failed release only returns false; it never raises.
  return FFileSystem->UnlockFile(FHandle, ForWrite, Start + Length, Start) == ZR_LOCK_DONE;
}

bool TzrFileSystemStream::IsRangeLocked(std::int64_t Length, std::int64_t Start) {
  const int Result = FFileSystem->LockFile(FHandle, true, Start + Length, Start);
  if (Result == ZR_LOCK_REFUSED) return true;
  // Codes 1000 and up raise; only a free range reaches the release below.
  if (Result != ZR_LOCK_DONE) RaiseLockError(Result);
  FFileSystem->UnlockFile(FHandle, true, Start + Length, Start);
  return false;
}

}  // namespace qrn
