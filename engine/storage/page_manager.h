// The process-wide page manager and its cache.
//
// Every data, index, memo and blob file is read and written in pages through one page manager.
// It keeps each open file once as a storage (TQrnStorage), caches the file in tiles of the file
// system's page size (8192 bytes for operating-system files), remembers which tiles were changed
// and writes them back only when a client flushes. Clients (TQrnClientStorage) work on a storage
// with its logical page size and bind page sites (TQrnStoragePageSite) to single pages.
//
// Storage handles are positions in FStorages + 1; freed positions are reused. File systems are
// registered by name (a database registers its location) and reference-counted.
//
// Client storages flush, undo and invalidate for their own client (session) only: a flush writes
// the tiles its client changed, undo drops them, and neither undo nor invalidate touches tiles
// another client changed. A client that writes a tile another client changed takes it over (it
// holds the table's write lock now, so the tile's earlier changes go with its own).
//
// Cache limit: FCacheLimit is the sum of the cache sizes registered by the open sessions;
// FCacheSize counts every tile buffer the manager holds, in use, orphaned or free. Before a tile
// is read or created while FCacheSize >= FCacheLimit, free buffers are released down to 70 % of
// the limit; if that is not enough, clean unpinned tiles are evicted in CLOCK order down to 70 %:
// a hand walks the ring of cached tiles, a tile used since the hand last passed gets a second
// chance, a new tile starts without one. When even that is not enough the cache stays over the
// limit (logged, never an error). Changed and pinned tiles leave memory only by a flush (then
// they are clean) or by undo.
//
// Locking: one mutex guards every list, storage and tile field of the manager; no disk I/O runs
// under it on the paths of binding and flushing. A tile that must be read is published as
// "loading", read with the mutex released, and whoever wants it meanwhile waits for it; a
// failed read removes it again, so every waiter tries for itself. A flush pins its client's
// changed tiles under the mutex, writes them without it (one flush per storage at a time) and
// marks clean under the mutex only the tiles no site wrote meanwhile. File-size reads, setting the
// file size, direct reads and writes and UpdateDir also run without it. Opening, creating and
// closing a storage, and a page-size change of an open storage with changes pending, do their
// file work under it. Reading and writing page contents through a bound site take no lock (the
// site's tile is pinned, and table locks keep two writers of one file apart), except a client's
// first write to a tile, which marks it under the mutex.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/storage.h"
#include "engine/storage/storage_cipher.h"
#include "engine/storage/storage_page.h"

namespace qrn {

class TzrFileSystem;
class TzrLog;
class TQrnClientStorage;
class TQrnStoragePageSite;

// Receives the page manager's log lines: severity (1 error, 2 warning, 3 information),
// subsystem name ("Page Manager") and the message.
using TQrnPageManagerLog = std::function<void(int Severity, const std::string& Subsystem, const std::string& Message)>;

struct TQrnFileSystemEntry {
  std::string FName;
  std::shared_ptr<TzrFileSystem> FFileSystem;
  std::int32_t FReferenceCounter = 0;
};

// One client's flush of one storage, between TQrnPageManager::PrepareFlush and FinishFlush: the
// client's changed tiles are pinned and the storage's other flushes wait, so that the bytes can
// be written to a journal first and then to the file, unchanged in between.
struct TQrnStorageFlush {
  struct TTile {
    TQrnStoragePage* Tile;
    std::uint32_t Generation;  // the tile's change generation when it was pinned
    bool Written;
  };
  std::int32_t StorageHdl = 0;
  std::int32_t ClientHdl = 0;
  TQrnStorage* Storage = nullptr;       // stays open: the flushing client has it open
  std::unique_lock<std::mutex> Serial;  // the storage's flush mutex
  std::vector<TTile> Tiles;
  bool SetSize = false;  // the client's change of the length is pending: the file is cut to Size
  std::int64_t Size = 0;
  std::uint64_t SizeVersion = 0;
  std::int32_t PageSize = 0;
  bool Failed = false;

  bool Empty() const { return Tiles.empty() && !SetSize; }
};

// Receives the bytes a flush writes: Data (Count bytes, enciphered as on disk) at Position.
using TQrnFlushWriteSink = std::function<void(std::int64_t Position, const std::uint8_t* Data, std::size_t Count)>;

class TQrnPageManager {
 public:
  // The process's page manager, created on first use and kept until the process ends.
  static TQrnPageManager& Instance();

  // A private manager (tests and tools) that must outlive its client storages; the engine uses
  // Instance().
  TQrnPageManager();
  ~TQrnPageManager();
  TQrnPageManager(const TQrnPageManager&) = delete;
  TQrnPageManager& operator=(const TQrnPageManager&) = delete;

  // The file system registered under Name with one more reference, or null.
  std::shared_ptr<TzrFileSystem> GetFileSystem(const std::string& Name);
  // Registers FileSystem under Name with one reference; no effect when Name is known.
  bool AddFileSystem(const std::string& Name, std::shared_ptr<TzrFileSystem> FileSystem);
  // Drops one reference; at zero the file system is closed and forgotten. Raises
  // "Releasing file system: File system "%s" not fond" for one that is not registered.
  void ReleaseFileSystem(const TzrFileSystem* FileSystem);

  // A session's cache size (KB) is added to / taken from the cache limit.
  void RegisterClient(std::int32_t ClientHdl, std::int64_t CacheSizeKB);
  void UnregisterClient(std::int32_t ClientHdl, std::int64_t CacheSizeKB);

  void SetLog(TQrnPageManagerLog Log);
  // Logs into the engine's log (null: no log). The log must outlive its use here.
  void SetLog(TzrLog* Log);

  // Reopens the file of a storage in shared read-write mode; the cached tiles stay.
  void UpdateStorageDir(std::int32_t StorageHdl);

  // A flush in three steps (FlushClient runs them in one go). PrepareFlush pins the client's
  // changed tiles; ForEachFlushWrite hands out the bytes the flush will write, tile by tile;
  // WriteFlush cuts the file when the client changed its length, writes the tiles and, with
  // Sync, has the file system put them on the disk (EQrnPageManager when a write fails, the
  // tiles not written stay changed); FinishFlush marks the written tiles clean and unpins them.
  // FinishFlush must follow PrepareFlush on every path.
  TQrnStorageFlush PrepareFlush(std::int32_t StorageHdl, std::int32_t ClientHdl);
  void ForEachFlushWrite(const TQrnStorageFlush& Flush, const TQrnFlushWriteSink& Sink);
  void WriteFlush(TQrnStorageFlush& Flush, bool Sync);
  void FinishFlush(TQrnStorageFlush& Flush) noexcept;

  // The file FileSystem resolves Name to was written behind the cache (a flush journal replayed
  // into it): every cached tile of it that no client changed is dropped. No effect when the file
  // is not open as a storage.
  void ForgetFile(const TzrFileSystem& FileSystem, const std::string& Name);

  std::int64_t GetCacheLimit() const;
  std::int64_t GetCacheSize() const;
  std::int32_t GetStorageCount() const;  // storages currently open

 private:
  friend class TQrnClientStorage;
  friend class TQrnStoragePageSite;
  using TLock = std::unique_lock<std::mutex>;

  // Storage lifecycle (callers hold the lock).
  std::int32_t OpenStorage(TQrnClientStorage& Client, bool ReadOnly, bool Exclusive);
  std::int32_t CreateStorage(TQrnClientStorage& Client);
  void CloseStorage(std::int32_t StorageHdl);
  TQrnStorage& StorageAt(std::int32_t StorageHdl);
  std::int32_t AddStorage(std::unique_ptr<TQrnStorage> Storage);
  TQrnStorage* FindStorage(const TzrFileSystem* FileSystem, const std::string& Key);

  // Whole-storage operations for one client; they take the lock themselves.
  void FlushClient(std::int32_t StorageHdl, std::int32_t ClientHdl);
  void UndoClient(std::int32_t StorageHdl, std::int32_t ClientHdl);
  void InvalidateClient(std::int32_t StorageHdl, std::int32_t ClientHdl);
  // Callers hold the lock.
  void SetStorageTileCount(TQrnStorage& Storage, std::int64_t TileCount, std::int32_t ClientHdl);
  void SetStoragePageSize(TQrnStorage& Storage, std::int32_t PageSize);
  // Drops every cached tile no client changed and takes the length from the file again (unless
  // a client's change of it is pending); the lock is released for the size read.
  void DropCleanTiles(TLock& Lock, TQrnStorage& Storage);
  // Takes the tile count from the file's length unless another client's change of it is pending;
  // the lock is released for the read.
  void RefreshTileCount(TLock& Lock, TQrnStorage& Storage, std::int32_t ClientHdl);

  // Tiles (callers hold the lock). PinTile returns the pinned buffer starting at TileNo: from the
  // cache, read from disk (the lock is released meanwhile), or, with Create and wholly beyond the
  // end of the file, empty. The result may have gone stale while the lock was released.
  TQrnStoragePage* PinTile(TLock& Lock, TQrnStorage& Storage, std::int32_t StorageHdl, std::int64_t TileNo,
                           bool Create, std::int64_t& ReadCount);
  // Reads a buffer's tiles from the file and deciphers them; without the lock. False when the
  // file is shorter than the buffer's part inside it claims.
  static bool LoadTile(TQrnStorage& Storage, TQrnStoragePage& Tile);
  // Writes a buffer (enciphered when the storage has a cipher); without the lock.
  static bool SaveTile(TQrnStorage& Storage, const TQrnStoragePage& Tile);
  // The bytes of a buffer as the file holds them: the buffer itself, or its enciphered copy in
  // Enciphered.
  static const std::uint8_t* TileImage(TQrnStorage& Storage, const TQrnStoragePage& Tile,
                                       std::vector<std::uint8_t>& Enciphered);
  void UnpinTile(TQrnStorage& Storage, TQrnStoragePage* Tile);
  // Drops a buffer from the cache: pinned ones become stale orphans, the rest are recycled.
  void DropTile(TQrnStorage& Storage, TQrnStoragePage& Tile);
  void CacheTile(TQrnStorage& Storage, std::unique_ptr<TQrnStoragePage> Tile);
  std::unique_ptr<TQrnStoragePage> UncacheTile(TQrnStorage& Storage, TQrnStoragePage& Tile);

  // Buffers and the eviction ring (callers hold the lock).
  std::unique_ptr<TQrnStoragePage> TakeBuffer(std::int32_t Size);
  void GiveBack(std::unique_ptr<TQrnStoragePage> Buffer);
  void TrimCache();
  void ReleaseFreeBuffers(std::int64_t Threshold);
  void EvictCleanTiles(std::int64_t Threshold);
  void RingInsert(TQrnStoragePage& Tile);
  void RingRemove(TQrnStoragePage& Tile);

  void Log(int Severity, const std::string& Message);
  [[noreturn]] void Raise(const std::string& Context, const std::string& Detail);

  std::vector<TQrnFileSystemEntry> FFileSystems;
  std::vector<std::unique_ptr<TQrnStorage>> FStorages;
  std::map<std::int32_t, std::vector<std::unique_ptr<TQrnStoragePage>>> FTileCaches;  // size class -> free buffers
  mutable std::mutex FCriticalSection;
  std::condition_variable FTileLoaded;  // a loading tile was read or given up
  TQrnPageManagerLog FLog;
  std::int64_t FCacheLimit = 0;
  std::int64_t FCacheSize = 0;
  TQrnStoragePage* FClockHand = nullptr;  // next tile the eviction hand looks at
  std::size_t FClockCount = 0;            // tiles in the ring
};

}  // namespace qrn
