// One open file of the page manager.
//
// A storage is shared by every client storage of the process that opened the same file through
// the same file system. It fixes the logical page size (set by its first client, changed only by
// SetPageSize) and holds the cached tiles of the file:
//  - the cache table maps a buffer's first tile number to the buffer; every buffer in it spans
//    TilesPerPage() tiles and is neither stale nor of an earlier page size. A buffer dropped
//    while pinned leaves the table as an orphan (stale) and is recycled at its last unpin, so a
//    tile number never has two buffers and a reader's buffer is never overwritten;
//  - the changed list holds exactly the buffers whose state is a client handle (> 0);
//  - TileCount() is the length of the file in tiles as it will be after the owning client's
//    next flush. SizeClient() is the client whose change of the count is not yet on disk (0:
//    none); only that client's flush cuts the file.
//
// Everything except the file operations is read and changed under the page manager's lock.
// The file operations (Read, Write, FileSize, SetFileSize) run without it; a shared handle lock
// keeps them apart from Reopen, which swaps the file handle. FlushMutex serialises the flushes
// and reopens of one storage. Lock order: flush mutex, page manager lock, handle lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/storage_cipher.h"
#include "engine/storage/storage_page.h"

namespace qrn {

class TzrFileSystem;

class TQrnStorage {
 public:
  // Handle is the open file; the storage closes it with CloseFile or when destroyed.
  TQrnStorage(std::shared_ptr<TzrFileSystem> FileSystem, std::string Name, std::string Key, int Handle,
              std::shared_ptr<TQrnBlockCipher> Encryption, bool ReadOnly, bool Exclusive);
  ~TQrnStorage();
  TQrnStorage(const TQrnStorage&) = delete;
  // Sharing and access bits a storage's file is opened with.
  static std::uint32_t OpenMode(bool ReadOnly, bool Exclusive);
  TQrnStorage& operator=(const TQrnStorage&) = delete;

  // ---- Identity
  const std::string& Name() const { return FName; }  // as the first client gave it (messages)
  const std::string& Key() const { return FKey; }    // full name the file system resolves it to
  TzrFileSystem& FileSystem() const { return *FFileSystem; }
  const std::shared_ptr<TzrFileSystem>& FileSystemPtr() const { return FFileSystem; }
  const std::shared_ptr<TQrnBlockCipher>& Encryption() const { return FEncryption; }
  bool IsReadOnly() const { return FReadOnly; }
  bool IsExclusive() const { return FExclusive; }

  // ---- Clients
  void AddClient() { ++FRefCounter; }
  // True when the last client left.
  bool RemoveClient() { return --FRefCounter <= 0; }
  std::int32_t ClientCount() const { return FRefCounter; }

  // ---- Geometry
  std::int32_t TileSize() const { return FTileSize; }
  std::int32_t PageSize() const { return FPageSize; }  // 0 until the first client fixes it
  void SetPageSize(std::int32_t PageSize) { FPageSize = PageSize; }
  // Tiles spanned by one buffer: page size div tile size above the tile size, else 1.
  std::int32_t TilesPerPage() const { return FPageSize > FTileSize ? FPageSize / FTileSize : 1; }
  std::int32_t BufferSize() const { return TilesPerPage() * FTileSize; }
  std::int64_t TileCount() const { return FTileCount; }
  // Logical pages the storage holds: whole pages inside TileCount() tiles.
  std::int64_t PageCount() const { return FTileCount * FTileSize / FPageSize; }

  // ---- Length in tiles
  // ClientHdl changes the count (and owns the change until its flush).
  void SetTileCount(std::int64_t Count, std::int32_t ClientHdl);
  // Grows the count to End tiles when it is below.
  void CoverTiles(std::int64_t End, std::int32_t ClientHdl);
  std::int32_t SizeClient() const { return FSizeClient; }
  // Changes with every change of the count; taken before a file-size read or a flush released
  // the lock, so that a count changed meanwhile is not overwritten.
  std::uint64_t SizeVersion() const { return FSizeVersion; }
  // The count follows a file length read under Version; false (nothing changed) when the count
  // moved since.
  bool AdoptFileSize(std::int64_t Bytes, std::uint64_t Version);
  // A flush applied the count read under Version to the file.
  void SizeWritten(std::uint64_t Version);

  // ---- Cache table
  TQrnStoragePage* Find(std::int64_t TileNo) const;
  void Insert(std::unique_ptr<TQrnStoragePage> Tile);
  std::unique_ptr<TQrnStoragePage> Remove(TQrnStoragePage& Tile);
  std::vector<TQrnStoragePage*> CachedTiles() const;
  // Orphans: buffers out of the table that sites still pin.
  void AddOrphan(std::unique_ptr<TQrnStoragePage> Tile);
  std::unique_ptr<TQrnStoragePage> TakeOrphan(TQrnStoragePage* Tile);
  // Empties the table and the orphans (the storage closes).
  std::vector<std::unique_ptr<TQrnStoragePage>> TakeAllTiles();

  // ---- Changed tiles
  // The tile becomes ClientHdl's (a clean one joins the changed list).
  void MarkChanged(TQrnStoragePage& Tile, std::int32_t ClientHdl);
  // The tile leaves the changed list and takes State (clean or stale).
  void LeaveChanged(TQrnStoragePage& Tile, std::int32_t State);
  std::vector<TQrnStoragePage*> ChangedBy(std::int32_t ClientHdl) const;
  std::vector<TQrnStoragePage*> AllChanged() const { return FModified; }

  // ---- File operations (without the page manager's lock)
  std::size_t Read(void* Buffer, std::size_t Count, std::int64_t Position);
  std::size_t Write(const void* Buffer, std::size_t Count, std::int64_t Position);
  // Raise EzrInOutError as the file system does.
  std::int64_t FileSize();
  void SetFileSize(std::int64_t Size);
  // Puts the file's written bytes on the disk; false on failure.
  bool Sync();
  // Closes the file and opens it again with the storage's own mode (so an exclusive file can be
  // reopened). Returns 0 or the file system's error number (the storage is then without a file).
  int Reopen();
  // A writer joins a read-only storage: the file is opened read-write and the handle swapped;
  // when the open fails the old handle stays. Under the page manager's lock. Returns 0 or the
  // file system's error number.
  int MakeWritable();
  void CloseFile();
  std::mutex& FlushMutex() { return FFlushMutex; }

 private:
  std::shared_ptr<TzrFileSystem> FFileSystem;
  std::string FName;
  std::string FKey;
  std::shared_ptr<TQrnBlockCipher> FEncryption;
  bool FReadOnly;  // changed under both the page manager's lock and the handle lock
  bool FExclusive;
  std::int32_t FRefCounter = 0;
  std::int32_t FPageSize = 0;
  std::int32_t FTileSize;
  std::int64_t FTileCount = 0;
  std::int32_t FSizeClient = 0;
  std::uint64_t FSizeVersion = 0;
  std::unordered_map<std::int64_t, std::unique_ptr<TQrnStoragePage>> FCachedPages;
  std::vector<std::unique_ptr<TQrnStoragePage>> FOrphans;
  std::vector<TQrnStoragePage*> FModified;

  std::shared_mutex FHandleLock;
  int FFileHdl;
  std::mutex FFlushMutex;
};

}  // namespace qrn
