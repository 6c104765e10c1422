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
// Cache limit: FCacheLimit is the sum of the cache sizes registered by the open sessions;
// FCacheSize counts every tile buffer the manager holds, in use or free. Before a tile is read or
// created while FCacheSize >= FCacheLimit, free buffers are released down to 70 % of the limit;
// if that is not enough, every clean unpinned tile is recycled and free buffers are released
// again; if even that is not enough the cache stays over the limit (logged, never an error).
// Changed and pinned tiles leave memory only by a flush (then they are clean) or by undo.
//
// Locking: one recursive mutex guards every list, storage and tile of the manager. Client-storage
// operations and page-site binding take it; reading and writing page contents through a bound
// site do not (the site's tile is pinned, and table locks keep two writers of one file apart).
#pragma once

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

  std::int64_t GetCacheLimit() const;
  std::int64_t GetCacheSize() const;
  std::int32_t GetStorageCount() const;  // storages currently open
  std::recursive_mutex& CriticalSection() { return FCriticalSection; }

 private:
  friend class TQrnClientStorage;
  friend class TQrnStoragePageSite;

  // Storage lifecycle (callers hold the lock).
  std::int32_t OpenStorage(TQrnClientStorage& Client, bool ReadOnly, bool Exclusive);
  std::int32_t CreateStorage(TQrnClientStorage& Client);
  void CloseStorage(std::int32_t StorageHdl);
  TQrnStorage& StorageAt(std::int32_t StorageHdl);
  // A storage for the client's file, open under Handle; Key is the expanded file name.
  static std::unique_ptr<TQrnStorage> NewStorage(const TQrnClientStorage& Client, const std::string& Key,
                                                 int Handle);
  std::int32_t AddStorage(std::unique_ptr<TQrnStorage> Storage);
  TQrnStorage* FindStorage(const TzrFileSystem* FileSystem, const std::string& Key);

  // Whole-storage operations (callers hold the lock).
  void FlushStorage(TQrnStorage& Storage);
  void UndoStorage(TQrnStorage& Storage);
  void InvalidateStorage(TQrnStorage& Storage);
  void SetStorageTileCount(TQrnStorage& Storage, std::int64_t TileCount);
  void SetStoragePageSize(TQrnStorage& Storage, std::int32_t PageSize);
  void ReadTileCount(TQrnStorage& Storage);

  // Tiles (callers hold the lock). ReadStorageTile returns the pinned buffer starting at TileNo,
  // from the cache or from disk; NewStorageTile the same, created empty when it is not cached
  // (the tile count grows to cover it).
  TQrnStoragePage* ReadStorageTile(TQrnStorage& Storage, std::int32_t StorageHdl, std::int64_t TileNo,
                                   std::int64_t& ReadCount);
  TQrnStoragePage* NewStorageTile(TQrnStorage& Storage, std::int32_t StorageHdl, std::int64_t TileNo);
  void ReloadTile(TQrnStorage& Storage, TQrnStoragePage& Tile, const char* Context);
  void UnpinTile(TQrnStorage& Storage, TQrnStoragePage* Tile);
  void MarkChanged(TQrnStorage& Storage, TQrnStoragePage& Tile, std::int32_t ClientHdl);
  void DropTile(TQrnStorage& Storage, TQrnStoragePage& Tile);
  void DropAllTiles(TQrnStorage& Storage);
  void RemoveFromModified(TQrnStorage& Storage, TQrnStoragePage& Tile);

  // Buffers (callers hold the lock).
  std::unique_ptr<TQrnStoragePage> TakeBuffer(std::int32_t Size);
  void GiveBack(std::unique_ptr<TQrnStoragePage> Buffer);
  void TrimCache();
  void ReleaseFreeBuffers(std::int64_t Threshold);

  void Log(int Severity, const std::string& Message);
  [[noreturn]] void Raise(const std::string& Context, const std::string& Detail);

  std::vector<TQrnFileSystemEntry> FFileSystems;
  std::vector<std::unique_ptr<TQrnStorage>> FStorages;
  std::map<std::int32_t, std::vector<std::unique_ptr<TQrnStoragePage>>> FTileCaches;  // size class -> free buffers
  mutable std::recursive_mutex FCriticalSection;
  TQrnPageManagerLog FLog;
  std::int64_t FCacheLimit = 0;
  std::int64_t FCacheSize = 0;
};

}  // namespace qrn
