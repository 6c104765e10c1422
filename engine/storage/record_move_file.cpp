// The record-move file: 8-byte entries (record number now, record number before).
#include "engine/storage/record_move_file.h"

#include <chrono>
#include <thread>
#include <utility>

#include "engine/storage/engine_error.h"
#include "engine/storage/file_system.h"
#include "engine/storage/little_endian.h"

namespace qrn {

namespace {

// Opening races with other sessions creating or deleting the file; a few hundred short retries
// outlast any of them.
constexpr int kOpenTries = 500;

}  // namespace

// Writes the record number the record has now first and the one it had second, each as a
// little-endian int32, filling all 8 bytes. For a record now at 7 that was at 12, the bytes are
// those of 7 followed by those of 12.
std::array<std::uint8_t, QRN_RECORD_MOVE_ENTRY_SIZE> EncodeRecordMove(const TQrnRecordMove& Move) {
  std::array<std::uint8_t, QRN_RECORD_MOVE_ENTRY_SIZE> Bytes{};
  TQrnLeWriter W(Bytes.data(), Bytes.size());
  W.I32(Move.NewRecNo);
  W.I32(Move.OldRecNo);
  return Bytes;
}

// Bytes must point at a whole 8-byte entry. The fields are read back in the order EncodeRecordMove
// wrote them.
TQrnRecordMove DecodeRecordMove(const std::uint8_t* Bytes) {
  TQrnLeReader R(Bytes, QRN_RECORD_MOVE_ENTRY_SIZE);
  TQrnRecordMove Move;
  Move.NewRecNo = R.I32();
  Move.OldRecNo = R.I32();
  return Move;
}

void QrnCheckRecordMove(const TQrnRecordMove& Move, const std::string& FileName) {
  if (Move.NewRecNo <= 0 || Move.OldRecNo <= 0) {
    throw EQrnEngine(52, {"record-move file \"" + FileName + "\" holds an invalid record number"});
  }
}

TQrnRecordMoveFile::TQrnRecordMoveFile(TzrFileSystem* FileSystem, std::string FileName)
    : FFileSystem(FileSystem), FFileName(std::move(FileName)) {}

TQrnRecordMoveFile::~TQrnRecordMoveFile() { Close(); }

// Each pass first tries to open the file. When it is missing, the pass creates it and goes
// straight to the next try. When another session created it first, the pass also retries at once.
// Any other failure waits 2 ms before the next try. After kOpenTries passes the handle is left
// invalid and 106 is raised.
void TQrnRecordMoveFile::Open() {
  if (IsOpen()) return;
  for (int Try = 0; Try < kOpenTries; ++Try) {
    FHandle = FFileSystem->OpenFile(FFileName, fmOpenReadWrite | fmShareDenyNone);
    if (TzrFileSystem::IsValidHandle(FHandle)) return;
    if (FFileSystem->GetLastError() == ZR_ERROR_FILE_NOT_FOUND) {
      TzrFileHandle Created = FFileSystem->CreateNewFile(FFileName);
      if (TzrFileSystem::IsValidHandle(Created)) {
        // The handle from CreateNewFile is dropped, so the file is opened on the next pass with
        // the shared read-write mode that every session uses.
        FFileSystem->CloseFile(Created);
        continue;
      }
      if (FFileSystem->GetLastError() == ZR_ERROR_ALREADY_EXISTS) continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  FHandle = ZR_INVALID_HANDLE;
  throw EQrnEngine(106);
}

void TQrnRecordMoveFile::Close() {
  if (!IsOpen()) return;
  FFileSystem->CloseFile(FHandle);
  FHandle = ZR_INVALID_HANDLE;
}

bool TQrnRecordMoveFile::IsOpen() const { return TzrFileSystem::IsValidHandle(FHandle); }

// A file-system failure comes back as engine error 2 naming this file.
std::int64_t TQrnRecordMoveFile::Size() {
  try {
    return FFileSystem->GetFileSize(FHandle);
  } catch (const EzrFileSystemError&) {
    throw EQrnEngine(2, {FFileName});
  }
}

void TQrnRecordMoveFile::Append(const TQrnRecordMove& Move) {
  auto Bytes = EncodeRecordMove(Move);
  // The entry goes at the current end of the file, so the position is only right while one writer
  // appends at a time.
  std::int64_t Pos = Size();
  if (FFileSystem->FileWrite(FHandle, Bytes.data(), Bytes.size(), Pos) != Bytes.size()) {
    throw EQrnEngine(3, {FFileName});
  }
}

bool TQrnRecordMoveFile::ReadAt(std::int64_t Pos, std::int64_t FileSize, TQrnRecordMove& Move) {
  constexpr auto Entry = static_cast<std::int64_t>(QRN_RECORD_MOVE_ENTRY_SIZE);
  // Only a whole entry may start at Pos. With FileSize 20, Pos 16 fails because 16 > 20 - 8, while
  // Pos 8 reads bytes 8..15.
  if (Pos < 0 || Pos > FileSize - Entry) return false;
  std::array<std::uint8_t, QRN_RECORD_MOVE_ENTRY_SIZE> Bytes{};
  if (FFileSystem->FileRead(FHandle, Bytes.data(), Bytes.size(), Pos) != Bytes.size()) return false;
  Move = DecodeRecordMove(Bytes.data());
  return true;
}

}  // namespace qrn
