/*
 * TQrnStorage keeps one file of a file system open behind a reader-writer lock, together with the
 * in-memory pages of that file, each one a tile of the file system's page size. Cached pages are
 * owned by a table keyed by tile number. Orphans are pages still owned but no longer in that
 * table, and TakeAllTiles hands both kinds back to the caller. Changed pages are also listed in an
 * unordered vector, where each page keeps its own index so it can be removed in constant time. The
 * length in tiles carries a version that every change bumps, so a size read earlier is only
 * adopted while no change has happened since.
 */
#include "engine/storage/storage.h"

#include <algorithm>
#include <utility>

#include "engine/storage/file_system.h"

namespace qrn {

TQrnStorage::TQrnStorage(std::shared_ptr<TzrFileSystem> FileSystem, std::string Name, std::string Key, int Handle,
                         std::shared_ptr<TQrnBlockCipher> Encryption, bool ReadOnly, bool Exclusive)
    : FFileSystem(std::move(FileSystem)),
      FName(std::move(Name)),
      FKey(std::move(Key)),
      FEncryption(std::move(Encryption)),
      FReadOnly(ReadOnly),
      FExclusive(Exclusive),
      FTileSize(static_cast<std::int32_t>(FFileSystem->GetPageSize())),
      FFileHdl(Handle) {}

// Destruction closes the handle through CloseFile, which also takes the handle lock.
TQrnStorage::~TQrnStorage() { CloseFile(); }

std::uint32_t TQrnStorage::OpenMode(bool ReadOnly, bool Exclusive) {
  // For example, ReadOnly true and Exclusive false give fmShareDenyNone | fmOpenRead.
  return (Exclusive ? fmShareExclusive : fmShareDenyNone) | (ReadOnly ? fmOpenRead : fmOpenReadWrite);
}

// ---- Length in tiles ----------------------------------------------------------------------------

void TQrnStorage::SetTileCount(std::int64_t Count, std::int32_t ClientHdl) {
  // An unchanged count keeps both the version and the recorded client. Any real change records
  // ClientHdl and makes pending AdoptFileSize or SizeWritten calls with the older version do
  // nothing.
  if (Count == FTileCount) return;
  FTileCount = Count;
  FSizeClient = ClientHdl;
  ++FSizeVersion;
}

void TQrnStorage::CoverTiles(std::int64_t End, std::int32_t ClientHdl) {
  // Only grows the count: an End at or below FTileCount changes nothing.
  if (End > FTileCount) SetTileCount(End, ClientHdl);
}

bool TQrnStorage::AdoptFileSize(std::int64_t Bytes, std::uint64_t Version) {
  if (Version != FSizeVersion) return false;
  // Rounds the byte size up to whole tiles. With a tile size of 4096, 10000 bytes gives (10000 +
  // 4095) / 4096 = 3.
  FTileCount = (Bytes + FTileSize - 1) / FTileSize;
  FSizeClient = 0;
  ++FSizeVersion;
  return true;
}

void TQrnStorage::SizeWritten(std::uint64_t Version) {
  if (Version == FSizeVersion) FSizeClient = 0;
}

// ---- Cache table --------------------------------------------------------------------------------

TQrnStoragePage* TQrnStorage::Find(std::int64_t TileNo) const {
  auto It = FCachedPages.find(TileNo);
  return It == FCachedPages.end() ? nullptr : It->second.get();
}

// A page already stored under the same tile number is replaced, and its unique_ptr frees it.
void TQrnStorage::Insert(std::unique_ptr<TQrnStoragePage> Tile) {
  Tile->FInHash = true;
  const std::int64_t TileNo = Tile->FTileNo;
  FCachedPages[TileNo] = std::move(Tile);
}

std::unique_ptr<TQrnStoragePage> TQrnStorage::Remove(TQrnStoragePage& Tile) {
  auto It = FCachedPages.find(Tile.FTileNo);
  // Returns nullptr when the tile number is absent or a different page holds it. Otherwise the
  // caller receives ownership.
  if (It == FCachedPages.end() || It->second.get() != &Tile) return nullptr;
  std::unique_ptr<TQrnStoragePage> Owned = std::move(It->second);
  FCachedPages.erase(It);
  Owned->FInHash = false;
  return Owned;
}

std::vector<TQrnStoragePage*> TQrnStorage::CachedTiles() const {
  std::vector<TQrnStoragePage*> Tiles;
  Tiles.reserve(FCachedPages.size());
  for (const auto& [TileNo, Tile] : FCachedPages) Tiles.push_back(Tile.get());
  return Tiles;
}

void TQrnStorage::AddOrphan(std::unique_ptr<TQrnStoragePage> Tile) {
  Tile->FInHash = false;
  FOrphans.push_back(std::move(Tile));
}

std::unique_ptr<TQrnStoragePage> TQrnStorage::TakeOrphan(TQrnStoragePage* Tile) {
  auto It = std::find_if(FOrphans.begin(), FOrphans.end(), [&](const auto& Orphan) { return Orphan.get() == Tile; });
  if (It == FOrphans.end()) return nullptr;
  std::unique_ptr<TQrnStoragePage> Owned = std::move(*It);
  *It = std::move(FOrphans.back());
  FOrphans.pop_back();
  return Owned;
}

std::vector<std::unique_ptr<TQrnStoragePage>> TQrnStorage::TakeAllTiles() {
  std::vector<std::unique_ptr<TQrnStoragePage>> Tiles;
  for (auto& [TileNo, Tile] : FCachedPages) {
    Tile->FInHash = false;
    Tiles.push_back(std::move(Tile));
  }
  FCachedPages.clear();
  for (auto& Tile : FOrphans) Tiles.push_back(std::move(Tile));
  FOrphans.clear();
  // The changed list is emptied along with every page's slot index, so FModified keeps no pointers
  // to pages the caller now owns.
  for (auto& Tile : Tiles) Tile->FModifiedSlot = TQrnStoragePage::NoSlot;
  FModified.clear();
  return Tiles;
}

// ---- Changed tiles ------------------------------------------------------------------------------

void TQrnStorage::MarkChanged(TQrnStoragePage& Tile, std::int32_t ClientHdl) {
  // A page is listed once. Its slot index is what lets LeaveChanged unlist it without a search.
  if (Tile.FModifiedSlot == TQrnStoragePage::NoSlot) {
    Tile.FModifiedSlot = FModified.size();
    FModified.push_back(&Tile);
  }
  // The release store makes earlier writes to the page visible to a thread that reads FClientHdl
  // with acquire ordering.
  Tile.FClientHdl.store(ClientHdl, std::memory_order_release);
}

void TQrnStorage::LeaveChanged(TQrnStoragePage& Tile, std::int32_t State) {
  if (Tile.FModifiedSlot != TQrnStoragePage::NoSlot) {
    // The last listed page moves into the freed slot. When the page being unlisted is itself the
    // last one, it briefly points at itself before pop_back removes it.
    TQrnStoragePage* Last = FModified.back();
    FModified[Tile.FModifiedSlot] = Last;
    Last->FModifiedSlot = Tile.FModifiedSlot;
    FModified.pop_back();
    Tile.FModifiedSlot = TQrnStoragePage::NoSlot;
  }
  Tile.FClientHdl.store(State, std::memory_order_release);
}

std::vector<TQrnStoragePage*> TQrnStorage::ChangedBy(std::int32_t ClientHdl) const {
  std::vector<TQrnStoragePage*> Tiles;
  for (TQrnStoragePage* Tile : FModified) {
    if (Tile->State() == ClientHdl) Tiles.push_back(Tile);
  }
  // In file order: a flush then writes the file front to back.
  std::sort(Tiles.begin(), Tiles.end(), [](const auto* A, const auto* B) { return A->FTileNo < B->FTileNo; });
  return Tiles;
}

// ---- File operations ----------------------------------------------------------------------------

std::size_t TQrnStorage::Read(void* Buffer, std::size_t Count, std::int64_t Position) {
  // Reads, writes, size and sync share the lock and can run together. Reopen, MakeWritable and
  // CloseFile take it exclusively because they swap the handle.
  std::shared_lock Guard(FHandleLock);
  return FFileSystem->FileRead(FFileHdl, Buffer, Count, Position);
}

std::size_t TQrnStorage::Write(const void* Buffer, std::size_t Count, std::int64_t Position) {
  std::shared_lock Guard(FHandleLock);
  return FFileSystem->FileWrite(FFileHdl, Buffer, Count, Position);
}

std::int64_t TQrnStorage::FileSize() {
  std::shared_lock Guard(FHandleLock);
  return FFileSystem->GetFileSize(FFileHdl);
}

void TQrnStorage::SetFileSize(std::int64_t Size) {
  std::shared_lock Guard(FHandleLock);
  FFileSystem->SetFileSize(FFileHdl, Size);
}

bool TQrnStorage::Sync() {
  std::shared_lock Guard(FHandleLock);
  return FFileSystem->SyncFile(FFileHdl);
}

int TQrnStorage::Reopen() {
  std::unique_lock Guard(FHandleLock);
  // The old handle is closed before the new open, so a failed open leaves FFileHdl as whatever
  // OpenFile returned, and the file system's error code is returned.
  FFileSystem->CloseFile(FFileHdl);
  FFileHdl = FFileSystem->OpenFile(FName, OpenMode(FReadOnly, FExclusive));
  return TzrFileSystem::IsValidHandle(FFileHdl) ? 0 : FFileSystem->GetLastError();
}

int TQrnStorage::MakeWritable() {
  std::unique_lock Guard(FHandleLock);
  // The read-write handle is opened before the old one is closed. When that open fails, the old
  // handle and FReadOnly stay as they were.
  const int Handle = FFileSystem->OpenFile(FName, OpenMode(false, FExclusive));
  if (!TzrFileSystem::IsValidHandle(Handle)) return FFileSystem->GetLastError();
  FFileSystem->CloseFile(FFileHdl);
  FFileHdl = Handle;
  FReadOnly = false;
  return 0;
}

void TQrnStorage::CloseFile() {
  std::unique_lock Guard(FHandleLock);
  if (TzrFileSystem::IsValidHandle(FFileHdl)) FFileSystem->CloseFile(FFileHdl);
  // The handle is set to -1 even when it was already invalid, so a second call closes nothing.
  FFileHdl = -1;
}

}  // namespace qrn
