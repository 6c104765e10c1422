/*
 * Keeps every open file once as a storage and caches it in fixed-size tiles held in buffers that
 * are recycled through free lists grouped by size class. A client opens or creates a storage, pins
 * tiles with PinTile (reading them with the mutex released while others wait on FTileLoaded) and
 * unpins them with UnpinTile. Changed tiles are written back by PrepareFlush, WriteFlush and
 * FinishFlush, which must run in that order for one client, with FinishFlush on every path.
 * TrimCache keeps FCacheSize near FCacheLimit, first by freeing idle buffers and then by CLOCK
 * eviction of clean tiles.
 */
#include "engine/storage/page_manager.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "engine/storage/client_storage.h"
#include "engine/storage/file_system.h"
#include "engine/storage/log.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

// Subsystem name handed to FLog with every line the manager logs.
const char* const LogSubsystem = "Page Manager";

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// Free-buffer lists are kept per size class: buffer size div 8192.
std::int32_t SizeClass(std::int32_t Size) { return Size / 8192; }

// Test block for comparing two ciphers: the numbers 0..999 as little-endian int32.
std::vector<std::uint8_t> CipherTestBlock() {
  // 1000 values of 4 bytes each; for example I = 258 fills its bytes with 2, 1, 0, 0.
  std::vector<std::uint8_t> Block(4000);
  for (std::uint32_t I = 0; I < 1000; ++I) {
    for (int B = 0; B < 4; ++B) Block[I * 4 + B] = static_cast<std::uint8_t>(I >> (8 * B));
  }
  return Block;
}

// Two ciphers agree when decrypting with Wanted undoes encrypting with Existing on the test block.
// Both absent agree, one absent disagrees, and the same object skips the test.
bool CiphersAgree(const std::shared_ptr<TQrnBlockCipher>& Existing, const std::shared_ptr<TQrnBlockCipher>& Wanted) {
  if (!Existing && !Wanted) return true;
  if (!Existing || !Wanted) return false;
  if (Existing == Wanted) return true;
  const std::vector<std::uint8_t> Plain = CipherTestBlock();
  std::vector<std::uint8_t> Block = Plain;
  Existing->EncryptBlock(Block.data(), Block.size());
  Wanted->DecryptBlock(Block.data(), Block.size());
  return Block == Plain;
}

}  // namespace

// The pointer is deliberately never deleted, so no destructor runs at exit.
TQrnPageManager& TQrnPageManager::Instance() {
  // Never destroyed: storages may still be closed by objects that die after static destruction.
  static TQrnPageManager* const Manager = new TQrnPageManager();
  return *Manager;
}

TQrnPageManager::TQrnPageManager() = default;

// Storages close their files as they go.
TQrnPageManager::~TQrnPageManager() = default;

// ---- File systems ---------------------------------------------------------------------------

std::shared_ptr<TzrFileSystem> TQrnPageManager::GetFileSystem(const std::string& Name) {
  // Each successful lookup adds one reference, so every call that returns non-null must be matched
  // by one ReleaseFileSystem.
  std::lock_guard Guard(FCriticalSection);
  for (auto& Entry : FFileSystems) {
    if (Entry.FName == Name) {
      ++Entry.FReferenceCounter;
      return Entry.FFileSystem;
    }
  }
  return nullptr;
}

// A duplicate name returns false before Open is called, so the passed file system stays unopened
// and unregistered.
bool TQrnPageManager::AddFileSystem(const std::string& Name, std::shared_ptr<TzrFileSystem> FileSystem) {
  std::lock_guard Guard(FCriticalSection);
  for (const auto& Entry : FFileSystems) {
    if (Entry.FName == Name) return false;
  }
  FileSystem->Open();
  FFileSystems.push_back(TQrnFileSystemEntry{Name, std::move(FileSystem), 1});
  return true;
}

// Entries are matched by object identity, not by name. Raise throws with the guard still held, and
// the guard releases it during unwinding.
void TQrnPageManager::ReleaseFileSystem(const TzrFileSystem* FileSystem) {
  std::lock_guard Guard(FCriticalSection);
  auto It = std::find_if(FFileSystems.begin(), FFileSystems.end(),
                         [&](const TQrnFileSystemEntry& Entry) { return Entry.FFileSystem.get() == FileSystem; });
  if (It == FFileSystems.end()) {
    const std::string Name = FileSystem ? FileSystem->GetBaseDirectory() : std::string();
    Raise("Releasing file system", "File system " + Quoted(Name) + " not fond");
  }
  // Close runs under FCriticalSection, before the entry (and possibly the last shared_ptr) is
  // erased.
  if (--It->FReferenceCounter <= 0) {
    It->FFileSystem->Close();
    FFileSystems.erase(It);
  }
}

// ---- Cache limit and log --------------------------------------------------------------------

void TQrnPageManager::RegisterClient(std::int32_t /*ClientHdl*/, std::int64_t CacheSizeKB) {
  // The limit is kept in bytes: 4096 KB adds 4,194,304. Raising the limit never needs a trim.
  std::lock_guard Guard(FCriticalSection);
  FCacheLimit += CacheSizeKB * 1024;
}

// The limit is clamped at zero. It is trimmed at once, because the lower limit may leave the cache
// above it.
void TQrnPageManager::UnregisterClient(std::int32_t /*ClientHdl*/, std::int64_t CacheSizeKB) {
  std::lock_guard Guard(FCriticalSection);
  FCacheLimit = std::max<std::int64_t>(0, FCacheLimit - CacheSizeKB * 1024);
  TrimCache();
}

void TQrnPageManager::SetLog(TQrnPageManagerLog Log) {
  std::lock_guard Guard(FCriticalSection);
  FLog = std::move(Log);
}

// The message is passed as the argument of a "%s" format, so percent signs in it are not read as
// directives.
void TQrnPageManager::SetLog(TzrLog* Log) {
  if (!Log) {
    SetLog(TQrnPageManagerLog());
    return;
  }
  SetLog([Log](int Severity, const std::string& Subsystem, const std::string& Message) {
    Log->Log(Severity, Subsystem, "%s", {Message});
  });
}

std::int64_t TQrnPageManager::GetCacheLimit() const {
  std::lock_guard Guard(FCriticalSection);
  return FCacheLimit;
}

std::int64_t TQrnPageManager::GetCacheSize() const {
  std::lock_guard Guard(FCriticalSection);
  return FCacheSize;
}

std::int32_t TQrnPageManager::GetStorageCount() const {
  std::lock_guard Guard(FCriticalSection);
  return static_cast<std::int32_t>(
      std::count_if(FStorages.begin(), FStorages.end(), [](const auto& Storage) { return Storage != nullptr; }));
}

// Reads FLog without taking the mutex. Every caller in this file holds FCriticalSection at that
// point, and SetLog takes it to replace FLog.
void TQrnPageManager::Log(int Severity, const std::string& Message) {
  if (FLog) FLog(Severity, LogSubsystem, Message);
}

// Only the context is logged; the detail goes into the exception alone.
void TQrnPageManager::Raise(const std::string& Context, const std::string& Detail) {
  Log(3, Context);
  throw EQrnPageManager(Context, Detail);
}


// ---- Storages -------------------------------------------------------------------------------

TQrnStorage& TQrnPageManager::StorageAt(std::int32_t StorageHdl) { return *FStorages.at(StorageHdl - 1); }

// A storage is identified by its file system object and the expanded file name, so two spellings
// that expand alike share one storage. Freed slots are null and are skipped.
TQrnStorage* TQrnPageManager::FindStorage(const TzrFileSystem* FileSystem, const std::string& Key) {
  for (auto& Storage : FStorages) {
    if (Storage && &Storage->FileSystem() == FileSystem && Storage->Key() == Key) return Storage.get();
  }
  return nullptr;
}

// The first free slot is reused. For slots [A, null, B] the new storage takes slot 1 and gets
// handle 2. Only when the vector grows is the new count logged.
std::int32_t TQrnPageManager::AddStorage(std::unique_ptr<TQrnStorage> Storage) {
  for (std::size_t I = 0; I < FStorages.size(); ++I) {
    if (!FStorages[I]) {
      FStorages[I] = std::move(Storage);
      return static_cast<std::int32_t>(I + 1);
    }
  }
  FStorages.push_back(std::move(Storage));
  Log(2, "There are " + std::to_string(FStorages.size()) + " open storages");
  return static_cast<std::int32_t>(FStorages.size());
}

// Callers hold FCriticalSection. An already open storage is shared rather than opened a second
// time, provided the exclusivity and cipher checks pass.
std::int32_t TQrnPageManager::OpenStorage(TQrnClientStorage& Client, bool ReadOnly, bool Exclusive) {
  TzrFileSystem& Fs = *Client.FFileSystem;
  const std::string Key = Fs.ExpandFileName(Client.FName);
  const std::string Context = "Cannot open storage " + Quoted(Client.FName);

  if (TQrnStorage* Existing = FindStorage(&Fs, Key)) {
    if (Exclusive || Existing->IsExclusive()) {
      Log(3, Context);
      throw EQrnPMStorageAccessDenied(Context, "May not be opened twice if one is exclusive");
    }
    // A second opener must use a cipher that reads what the first one writes; otherwise the shared
    // cached tiles would be deciphered wrongly for one of them.
    if (!CiphersAgree(Existing->Encryption(), Client.FCryptor)) {
      Log(3, "Wrong encryption");
      throw EQrnPMStorageAccessDenied("Wrong encryption");
    }
    if (Existing->IsReadOnly() && !ReadOnly) {
      // A writer joins readers: the shared handle must allow writing from now on.
      if (const int Error = Existing->MakeWritable()) {
        Log(3, Context);
        throw EQrnPMStorageAccessDenied(Context, TzrFileSystem::GetErrorMessage(Error));
      }
    }
    // Existing came from FindStorage, so it is in FStorages and this loop returns its handle.
    for (std::size_t I = 0; I < FStorages.size(); ++I) {
      if (FStorages[I].get() == Existing) return static_cast<std::int32_t>(I + 1);
    }
  }

  // Checked separately so that a missing file raises EQrnPMStorageNotFound rather than an access
  // error from OpenFile.
  if (!Fs.FileExists(Client.FName)) {
    const std::string Message = "Storage " + Quoted(Client.FName) + " not found";
    Log(3, Message);
    throw EQrnPMStorageNotFound(Message);
  }
  const TzrFileHandle Handle = Fs.OpenFile(Client.FName, TQrnStorage::OpenMode(ReadOnly, Exclusive));
  if (!TzrFileSystem::IsValidHandle(Handle)) {
    Log(3, Context);
    throw EQrnPMStorageAccessDenied(Context, TzrFileSystem::GetErrorMessage(Fs.GetLastError()));
  }
  auto Storage = std::make_unique<TQrnStorage>(Client.FFileSystem, Client.FName, Key, Handle, Client.FCryptor,
                                               ReadOnly, Exclusive);
  // The tile count starts from the file's length. If that read throws, Raise unwinds and destroys
  // the unique_ptr, and with it the storage that owns the handle.
  try {
    Storage->AdoptFileSize(Storage->FileSize(), Storage->SizeVersion());
  } catch (const EzrFileSystemError& E) {
    Raise("Reading size of storage " + Quoted(Client.FName), E.what());
  }
  Log(1, "Storage " + Quoted(Client.FName) + " opened.");
  return AddStorage(std::move(Storage));
}

// Callers hold FCriticalSection. The new storage is always writable and not exclusive.
std::int32_t TQrnPageManager::CreateStorage(TQrnClientStorage& Client) {
  TzrFileSystem& Fs = *Client.FFileSystem;
  const std::string Key = Fs.ExpandFileName(Client.FName);
  const std::string Context = "Cannot create storage " + Client.FName;
  // Cutting a file that is open as a storage would leave its cached tiles describing another file.
  if (FindStorage(&Fs, Key)) Raise(Context, "Storage is in use");
  const TzrFileHandle Handle = Fs.CreateFile(Client.FName);
  if (!TzrFileSystem::IsValidHandle(Handle)) Raise(Context, "Error " + std::to_string(Fs.GetLastError()));
  return AddStorage(std::make_unique<TQrnStorage>(Client.FFileSystem, Client.FName, Key, Handle, Client.FCryptor,
                                                  false, false));
}

// Callers hold FCriticalSection. While RemoveClient reports other clients, the storage and its
// tiles stay.
void TQrnPageManager::CloseStorage(std::int32_t StorageHdl) {
  TQrnStorage& Storage = StorageAt(StorageHdl);
  if (!Storage.RemoveClient()) return;
  // Orphans have no ring links (FClockNext is null) and must not be unlinked. All buffers go to
  // the free lists, so FCacheSize still counts them.
  for (auto& Tile : Storage.TakeAllTiles()) {
    if (Tile->FClockNext) RingRemove(*Tile);
    GiveBack(std::move(Tile));
  }
  FStorages[StorageHdl - 1].reset();  // closes the file
}

void TQrnPageManager::UpdateStorageDir(std::int32_t StorageHdl) {
  // The mutex is held only to look up the storage. It is released before the flush mutex is taken,
  // so a long flush does not block the whole manager.
  TLock Lock(FCriticalSection);
  TQrnStorage& Storage = StorageAt(StorageHdl);
  Lock.unlock();
  // The handle is reopened with the mode the storage was opened with: an exclusive storage must
  // stay exclusive (tables opened exclusively rely on it instead of lock files).
  int Error = 0;
  {
    // Holding the flush mutex keeps every flush from writing through the handle while Reopen
    // replaces it.
    std::lock_guard Serial(Storage.FlushMutex());
    Error = Storage.Reopen();
  }
  if (Error != 0) {
    const std::string Context = "Cannot open storage " + Quoted(Storage.Name());
    // Relocked because Log relies on the caller holding FCriticalSection. TLock releases it again
    // when the exception unwinds.
    Lock.lock();
    Log(3, Context);
    throw EQrnPMStorageAccessDenied(Context, TzrFileSystem::GetErrorMessage(Error));
  }
}

// With ClientHdl 0 (as from DropCleanTiles) the count is refreshed only when no client has a
// length change pending. Otherwise it is refreshed only when the pending change is the caller's
// own.
void TQrnPageManager::RefreshTileCount(TLock& Lock, TQrnStorage& Storage, std::int32_t ClientHdl) {
  if (Storage.SizeClient() != 0 && Storage.SizeClient() != ClientHdl) return;
  // The version is captured before the unlock and handed to AdoptFileSize together with the size
  // read without the mutex.
  const std::uint64_t Version = Storage.SizeVersion();
  Lock.unlock();
  std::int64_t Size = 0;
  std::string Failure;
  try {
    Size = Storage.FileSize();
  } catch (const EzrFileSystemError& E) {
    Failure = E.what();
  }
  Lock.lock();
  if (!Failure.empty()) Raise("Reading size of storage " + Quoted(Storage.Name()), Failure);
  Storage.AdoptFileSize(Size, Version);
}

// ---- Whole-storage operations ---------------------------------------------------------------

void TQrnPageManager::FlushClient(std::int32_t StorageHdl, std::int32_t ClientHdl) {
  // FinishFlush runs on both the failure and the success path, so pins and the flush mutex are
  // always released.
  TQrnStorageFlush Flush = PrepareFlush(StorageHdl, ClientHdl);
  try {
    WriteFlush(Flush, false);
  } catch (...) {
    FinishFlush(Flush);
    throw;
  }
  FinishFlush(Flush);
}

TQrnStorageFlush TQrnPageManager::PrepareFlush(std::int32_t StorageHdl, std::int32_t ClientHdl) {
  // The lookup is done under the manager mutex, which is dropped while this thread waits for the
  // storage's flush mutex and taken again afterwards. Holding both at once would let a running
  // flush, which needs the manager mutex in FinishFlush, block against this wait.
  TLock Lock(FCriticalSection);
  TQrnStorage& Storage = StorageAt(StorageHdl);
  Lock.unlock();
  TQrnStorageFlush Flush;
  Flush.Serial = std::unique_lock(Storage.FlushMutex());
  Lock.lock();
  Flush.StorageHdl = StorageHdl;
  Flush.ClientHdl = ClientHdl;
  Flush.Storage = &Storage;
  // Pinning with ++FLocks keeps eviction and DropTile from recycling the buffer while it is
  // written without the mutex. The recorded generation lets FinishFlush detect writes made in the
  // meantime.
  for (TQrnStoragePage* Tile : Storage.ChangedBy(ClientHdl)) {
    ++Tile->FLocks;
    Flush.Tiles.push_back({Tile, Tile->FChangeGeneration.load(std::memory_order_acquire), false});
  }
  // Only the client whose change of the length is pending cuts the file; the file only ever
  // shrinks here (it grows by the tile writes).
  Flush.SetSize = !Storage.IsReadOnly() && Storage.SizeClient() == ClientHdl;
  // The cut length is the cached tile count times the tile size, for example 10 × 8192 = 81920
  // bytes.
  Flush.Size = Storage.TileCount() * Storage.TileSize();
  Flush.SizeVersion = Storage.SizeVersion();
  Flush.PageSize = Storage.PageSize();
  return Flush;
}

// Runs without the mutex, on tiles pinned by PrepareFlush. The data pointer handed to Sink may
// point into Enciphered, which the next tile overwrites, so Sink must copy the bytes before
// returning.
void TQrnPageManager::ForEachFlushWrite(const TQrnStorageFlush& Flush, const TQrnFlushWriteSink& Sink) {
  TQrnStorage& Storage = *Flush.Storage;
  std::vector<std::uint8_t> Enciphered;
  for (const TQrnStorageFlush::TTile& Item : Flush.Tiles) {
    const TQrnStoragePage& Tile = *Item.Tile;
    // Uses the same test as WriteFlush, so Sink receives exactly the writes WriteFlush will make.
    if (Tile.FMemorySize < Flush.PageSize) continue;
    Sink(Tile.FTileNo * Storage.TileSize(), TileImage(Storage, Tile, Enciphered),
         static_cast<std::size_t>(Tile.FMemorySize));
  }
}

void TQrnPageManager::WriteFlush(TQrnStorageFlush& Flush, bool Sync) {
  TQrnStorage& Storage = *Flush.Storage;
  std::string Failure;
  // The cut comes first. If it fails, no tile is written and every tile stays changed.
  if (Flush.SetSize) {
    try {
      Storage.SetFileSize(Flush.Size);
    } catch (const EzrFileSystemError& E) {
      Failure = E.what();
    }
  }
  // Tiles stay changed unless written, so a failed write keeps them for another try.
  for (TQrnStorageFlush::TTile& Item : Flush.Tiles) {
    if (!Failure.empty()) break;
    // A buffer shorter than the page size is not written but still counts as Written, so
    // FinishFlush marks it clean.
    if (Item.Tile->FMemorySize >= Flush.PageSize && !SaveTile(Storage, *Item.Tile)) {
      Failure = "Cannot write tile to storage";
      break;
    }
    Item.Written = true;
  }
  // Sync runs only after every write succeeded.
  if (Failure.empty() && Sync && !Storage.Sync()) Failure = "Cannot write storage to disk";
  if (Failure.empty()) return;
  // Failed keeps FinishFlush from recording the size as written. The mutex is taken because Raise
  // logs.
  Flush.Failed = true;
  TLock Lock(FCriticalSection);
  Raise("Saving tile", Failure);
}

void TQrnPageManager::FinishFlush(TQrnStorageFlush& Flush) noexcept {
  // StorageHdl 0 marks a flush already finished or never prepared, so a second call does nothing.
  if (Flush.StorageHdl == 0) return;
  TLock Lock(FCriticalSection);
  TQrnStorage& Storage = *Flush.Storage;
  bool AllWritten = true;
  for (const TQrnStorageFlush::TTile& Item : Flush.Tiles) {
    AllWritten = AllWritten && Item.Written;
    // A site that wrote the tile meanwhile keeps it changed: its bytes may have missed the write.
    if (Item.Written && Item.Tile->State() == Flush.ClientHdl &&
        Item.Tile->FChangeGeneration.load(std::memory_order_acquire) == Item.Generation) {
      Storage.LeaveChanged(*Item.Tile, QRN_TILE_CLEAN);
    }
    UnpinTile(Storage, Item.Tile);
  }
  // The pending length counts as written only when the cut and every tile write succeeded.
  if (Flush.SetSize && AllWritten && !Flush.Failed) Storage.SizeWritten(Flush.SizeVersion);
  Flush.Tiles.clear();
  Flush.StorageHdl = 0;
  Lock.unlock();
  // The flush mutex is released after the manager mutex, and only then can the storage's next
  // flush start.
  if (Flush.Serial.owns_lock()) Flush.Serial.unlock();
}

void TQrnPageManager::ForgetFile(const TzrFileSystem& FileSystem, const std::string& Name) {
  TLock Lock(FCriticalSection);
  if (TQrnStorage* Storage = FindStorage(&FileSystem, FileSystem.ExpandFileName(Name))) DropCleanTiles(Lock, *Storage);
}

// State() <= 0 covers every tile that no client has changed. Pinned ones become stale orphans
// through DropTile.
void TQrnPageManager::DropCleanTiles(TLock& Lock, TQrnStorage& Storage) {
  for (TQrnStoragePage* Tile : Storage.CachedTiles()) {
    if (Tile->State() <= 0) DropTile(Storage, *Tile);
  }
  RefreshTileCount(Lock, Storage, 0);
}

// All of this client's changed tiles are dropped, so the next pin reads them again from the file.
void TQrnPageManager::UndoClient(std::int32_t StorageHdl, std::int32_t ClientHdl) {
  TLock Lock(FCriticalSection);
  TQrnStorage& Storage = StorageAt(StorageHdl);
  for (TQrnStoragePage* Tile : Storage.ChangedBy(ClientHdl)) DropTile(Storage, *Tile);
  RefreshTileCount(Lock, Storage, ClientHdl);
}

// Drops unchanged tiles and the client's own changes; tiles changed by other clients (State > 0)
// stay.
void TQrnPageManager::InvalidateClient(std::int32_t StorageHdl, std::int32_t ClientHdl) {
  TLock Lock(FCriticalSection);
  TQrnStorage& Storage = StorageAt(StorageHdl);
  for (TQrnStoragePage* Tile : Storage.CachedTiles()) {
    const std::int32_t State = Tile->State();
    if (State > 0 && State != ClientHdl) continue;  // another client's change stays
    DropTile(Storage, *Tile);
  }
  RefreshTileCount(Lock, Storage, ClientHdl);
}

// Shrinking from 10 to 6 tiles drops the cached tiles numbered 6 to 9 before the count changes.
void TQrnPageManager::SetStorageTileCount(TQrnStorage& Storage, std::int64_t TileCount, std::int32_t ClientHdl) {
  if (TileCount == Storage.TileCount()) return;
  if (TileCount < Storage.TileCount()) {
    for (TQrnStoragePage* Tile : Storage.CachedTiles()) {
      if (Tile->FTileNo >= TileCount) DropTile(Storage, *Tile);
    }
  }
  Storage.SetTileCount(TileCount, ClientHdl);
}

// For example, page 32768 with tile 8192 gives 4 tiles per buffer, and page 4096 gives 1. A
// storage whose page size is still 0 has no buffers of an old span to discard.
void TQrnPageManager::SetStoragePageSize(TQrnStorage& Storage, std::int32_t PageSize) {
  const std::int32_t OldTiles = Storage.TilesPerPage();
  const std::int32_t NewTiles = PageSize > Storage.TileSize() ? PageSize / Storage.TileSize() : 1;
  if (Storage.PageSize() != 0 && OldTiles != NewTiles) {
    // Buffers change their span: changed ones are written first so that no change is lost. This
    // happens while a table is being opened, so the writes stay under the lock.
    for (TQrnStoragePage* Tile : Storage.AllChanged()) {
      if (Tile->FMemorySize >= Storage.PageSize() && !SaveTile(Storage, *Tile)) {
        Raise("Saving tile", "Cannot write tile to storage");
      }
      Storage.LeaveChanged(*Tile, QRN_TILE_CLEAN);
    }
    // Pinned buffers of the old span become orphans: never found again under their tile number.
    for (TQrnStoragePage* Tile : Storage.CachedTiles()) DropTile(Storage, *Tile);
  }
  Storage.SetPageSize(PageSize);
}

// ---- Tiles ----------------------------------------------------------------------------------

void TQrnPageManager::CacheTile(TQrnStorage& Storage, std::unique_ptr<TQrnStoragePage> Tile) {
  // The tile enters the ring before the storage takes ownership, so it is evictable from the
  // moment it is cached.
  RingInsert(*Tile);
  Storage.Insert(std::move(Tile));
}

// Storage.Remove yields nothing for a tile no longer in the storage's table, and then there is no
// ring link to undo.
std::unique_ptr<TQrnStoragePage> TQrnPageManager::UncacheTile(TQrnStorage& Storage, TQrnStoragePage& Tile) {
  std::unique_ptr<TQrnStoragePage> Owned = Storage.Remove(Tile);
  if (Owned) RingRemove(*Owned);
  return Owned;
}

// A pinned tile is marked stale so its holders can see it is no longer the cached copy. An
// unpinned one is marked clean and its buffer recycled.
void TQrnPageManager::DropTile(TQrnStorage& Storage, TQrnStoragePage& Tile) {
  const bool Pinned = Tile.FLocks > 0;
  Storage.LeaveChanged(Tile, Pinned ? QRN_TILE_STALE : QRN_TILE_CLEAN);
  std::unique_ptr<TQrnStoragePage> Owned = UncacheTile(Storage, Tile);
  if (!Owned) return;  // an orphan already
  if (Pinned) {
    Storage.AddOrphan(std::move(Owned));
  } else {
    GiveBack(std::move(Owned));
  }
}

// Runs without the mutex. For example, tile 3 at tile size 8192 starts at byte 24576. With a
// 32768-byte buffer and a 40960-byte file, Read is 16384, which reaches the file's end, so the
// remaining 16384 bytes are zeroed.
bool TQrnPageManager::LoadTile(TQrnStorage& Storage, TQrnStoragePage& Tile) {
  const std::size_t Count = static_cast<std::size_t>(Tile.FMemorySize);
  const std::int64_t Position = Tile.FTileNo * Storage.TileSize();
  const std::size_t Read = Storage.Read(Tile.FMemory.get(), Count, Position);
  if (Read < Count) {
    // Short at the end of the file is normal (the rest is empty); short inside it is a failure.
    std::int64_t FileSize = 0;
    try {
      FileSize = Storage.FileSize();
    } catch (const EzrFileSystemError&) {
      // If the size cannot be read, the file is assumed to extend over the whole buffer, so any
      // short read counts as a failure.
      FileSize = Position + static_cast<std::int64_t>(Count);
    }
    if (Position + static_cast<std::int64_t>(Read) < FileSize) return false;
    std::memset(Tile.FMemory.get() + Read, 0, Count - Read);
  }
  if (const auto& Cipher = Storage.Encryption()) {
    const auto TileSize = static_cast<std::size_t>(Storage.TileSize());
    // Only the bytes read are deciphered, one tile at a time; the zero-filled tail stays plain
    // zeros.
    for (std::size_t Offset = 0; Offset < Read; Offset += TileSize) Cipher->DecryptBlock(Tile.FMemory.get() + Offset, TileSize);
  }
  return true;
}

const std::uint8_t* TQrnPageManager::TileImage(TQrnStorage& Storage, const TQrnStoragePage& Tile,
                                               std::vector<std::uint8_t>& Enciphered) {
  // The result points either into the tile or into Enciphered, so it stays valid only until
  // Enciphered is next changed.
  const std::uint8_t* Data = Tile.FMemory.get();
  const auto Count = static_cast<std::size_t>(Tile.FMemorySize);
  const auto& Cipher = Storage.Encryption();
  if (!Cipher) return Data;
  // A copy is enciphered: readers of the pinned tile never see cipher text.
  Enciphered.assign(Data, Data + Count);
  const auto TileSize = static_cast<std::size_t>(Storage.TileSize());
  for (std::size_t Offset = 0; Offset < Count; Offset += TileSize) Cipher->EncryptBlock(Enciphered.data() + Offset, TileSize);
  return Enciphered.data();
}

// True only when every byte of the buffer was written.
bool TQrnPageManager::SaveTile(TQrnStorage& Storage, const TQrnStoragePage& Tile) {
  std::vector<std::uint8_t> Enciphered;
  const auto Count = static_cast<std::size_t>(Tile.FMemorySize);
  return Storage.Write(TileImage(Storage, Tile, Enciphered), Count, Tile.FTileNo * Storage.TileSize()) == Count;
}

// Callers hold Lock. The loop starts over after each wait because, while the mutex was released,
// the loading buffer may have been replaced or dropped.
TQrnStoragePage* TQrnPageManager::PinTile(TLock& Lock, TQrnStorage& Storage, std::int32_t StorageHdl,
                                          std::int64_t TileNo, bool Create, std::int64_t& ReadCount) {
  for (;;) {
    if (TQrnStoragePage* Tile = Storage.Find(TileNo)) {
      if (Tile->FLoading) {
        FTileLoaded.wait(Lock);
        continue;  // the table may hold another buffer now, or none
      }
      ++Tile->FLocks;
      // FReferenced gives the tile a second chance when the CLOCK hand next reaches it.
      Tile->FReferenced = true;
      return Tile;
    }
    // Trimming happens before the new buffer is taken, so that buffer is not itself a candidate
    // for release.
    TrimCache();
    std::unique_ptr<TQrnStoragePage> Buffer = TakeBuffer(Storage.BufferSize());
    Buffer->FStorageHdl = StorageHdl;
    Buffer->FTileNo = TileNo;
    // The buffer is pinned before it becomes visible, so eviction skips it.
    Buffer->FLocks = 1;
    TQrnStoragePage* Tile = Buffer.get();
    if (Create && TileNo >= Storage.TileCount()) {
      // Wholly beyond the end: nothing on disk to read, the buffer starts empty.
      std::memset(Tile->FMemory.get(), 0, static_cast<std::size_t>(Tile->FMemorySize));
      // Nothing is read, so ReadCount stays unchanged.
      CacheTile(Storage, std::move(Buffer));
      return Tile;
    }
    // Publishing the buffer as loading makes other pinners wait instead of reading the same tile
    // twice.
    Tile->FLoading = true;
    CacheTile(Storage, std::move(Buffer));
    Lock.unlock();
    bool Loaded = false;
    std::exception_ptr Failure;
    try {
      Loaded = LoadTile(Storage, *Tile);
    } catch (...) {
      Failure = std::current_exception();
    }
    Lock.lock();
    Tile->FLoading = false;
    // Every waiter wakes and looks the tile up again; after a failure it finds no buffer.
    FTileLoaded.notify_all();
    if (!Loaded || Failure) {
      // Waiters find no buffer and read for themselves.
      Storage.LeaveChanged(*Tile, QRN_TILE_STALE);
      // This unpin releases the last pin on a stale tile, so UnpinTile drops and recycles the
      // buffer. The original exception is rethrown if there was one.
      UnpinTile(Storage, Tile);
      if (Failure) std::rethrow_exception(Failure);
      Raise("Loading tile", "Cannot read tile from storage");
    }
    ++ReadCount;
    return Tile;
  }
}

void TQrnPageManager::UnpinTile(TQrnStorage& Storage, TQrnStoragePage* Tile) {
  // Only the last unpin does anything more.
  if (--Tile->FLocks > 0) return;
  // A buffer no longer in the storage's table is an orphan. Ownership is taken back from the
  // storage and the buffer recycled.
  if (!Tile->FInHash) {
    if (std::unique_ptr<TQrnStoragePage> Owned = Storage.TakeOrphan(Tile)) GiveBack(std::move(Owned));
    return;
  }
  // A stale buffer, or one sized for an earlier page size, is not kept for reuse.
  if (Tile->IsStale() || Tile->FMemorySize != Storage.BufferSize()) DropTile(Storage, *Tile);
}

// ---- Buffers and the cache limit ------------------------------------------------------------

std::unique_ptr<TQrnStoragePage> TQrnPageManager::TakeBuffer(std::int32_t Size) {
  // Free buffers stay counted in FCacheSize, so reusing one of the same size leaves the count
  // unchanged.
  auto It = FTileCaches.find(SizeClass(Size));
  if (It != FTileCaches.end() && !It->second.empty()) {
    std::unique_ptr<TQrnStoragePage> Buffer = std::move(It->second.back());
    It->second.pop_back();
    if (Buffer->FMemorySize == Size) return Buffer;
    // Same class, other size (page sizes that are no multiple of 8192): resize it.
    FCacheSize -= Buffer->FMemorySize;
  }
  FCacheSize += Size;
  return std::make_unique<TQrnStoragePage>(Size);
}

void TQrnPageManager::GiveBack(std::unique_ptr<TQrnStoragePage> Buffer) {
  // Every field is reset so that a reused buffer looks like a new one. FCacheSize is not lowered,
  // because free buffers still count.
  Buffer->FStorageHdl = 0;
  Buffer->FTileNo = -1;
  Buffer->FLocks = 0;
  Buffer->FInHash = false;
  Buffer->FLoading = false;
  Buffer->FReferenced = false;
  Buffer->FModifiedSlot = TQrnStoragePage::NoSlot;
  Buffer->FClientHdl.store(QRN_TILE_CLEAN, std::memory_order_release);
  FTileCaches[SizeClass(Buffer->FMemorySize)].push_back(std::move(Buffer));
}

void TQrnPageManager::ReleaseFreeBuffers(std::int64_t Threshold) {
  // Stops once the size is below Threshold or no free buffer is left.
  while (FCacheSize >= Threshold) {
    // The longest list goes first; on a tie the smallest size class (the map is ordered by it).
    std::vector<std::unique_ptr<TQrnStoragePage>>* Longest = nullptr;
    for (auto& [Class, List] : FTileCaches) {
      if (!List.empty() && (!Longest || List.size() > Longest->size())) Longest = &List;
    }
    if (!Longest) return;
    // A list of 5 keeps 2, so entries 2 to 4 (3 = ceil(5/2)) are released when resize destroys
    // them.
    const std::size_t Keep = Longest->size() / 2;  // the upper ceil(n/2) entries go
    for (std::size_t I = Keep; I < Longest->size(); ++I) FCacheSize -= (*Longest)[I]->FMemorySize;
    Longest->resize(Keep);
  }
}

// The ring is circular and doubly linked; a new tile goes just behind the hand, so the hand
// reaches it last.
void TQrnPageManager::RingInsert(TQrnStoragePage& Tile) {
  // A new tile starts without a second chance.
  Tile.FReferenced = false;
  if (!FClockHand) {
    Tile.FClockPrev = Tile.FClockNext = &Tile;
    FClockHand = &Tile;
  } else {
    // With ring H→A→B→H, inserting T yields H→A→B→T→H: T sits just before the hand.
    Tile.FClockNext = FClockHand;
    Tile.FClockPrev = FClockHand->FClockPrev;
    FClockHand->FClockPrev->FClockNext = &Tile;
    FClockHand->FClockPrev = &Tile;
  }
  ++FClockCount;
}

void TQrnPageManager::RingRemove(TQrnStoragePage& Tile) {
  // The only member leaves an empty ring.
  if (Tile.FClockNext == &Tile) {
    FClockHand = nullptr;
  } else {
    // The hand moves past the removed tile so that it never points to an unlinked one.
    if (FClockHand == &Tile) FClockHand = Tile.FClockNext;
    Tile.FClockPrev->FClockNext = Tile.FClockNext;
    Tile.FClockNext->FClockPrev = Tile.FClockPrev;
  }
  Tile.FClockPrev = Tile.FClockNext = nullptr;
  --FClockCount;
}

void TQrnPageManager::EvictCleanTiles(std::int64_t Threshold) {
  // Two turns at most: the first may only take second chances away.
  std::size_t Steps = 2 * FClockCount;
  while (FCacheSize >= Threshold && FClockHand && Steps-- > 0) {
    TQrnStoragePage& Tile = *FClockHand;
    // The hand advances before the tile may be unlinked.
    FClockHand = Tile.FClockNext;
    if (Tile.FLocks > 0 || Tile.FLoading || Tile.State() != QRN_TILE_CLEAN) continue;
    if (Tile.FReferenced) {
      Tile.FReferenced = false;
      continue;
    }
    // Evicted buffers are freed (Owned dies at the end of the loop body) rather than put on the
    // free lists, so FCacheSize falls by their size.
    std::unique_ptr<TQrnStoragePage> Owned = UncacheTile(StorageAt(Tile.FStorageHdl), Tile);
    FCacheSize -= Owned->FMemorySize;
  }
}

// Nothing happens below the limit. At or above it, the target is 70 %: a 100 MB limit trims to
// just under 70 MB.
void TQrnPageManager::TrimCache() {
  if (FCacheSize < FCacheLimit) return;
  const std::int64_t Threshold = FCacheLimit * 7 / 10;
  ReleaseFreeBuffers(Threshold);
  // Eviction runs only when freeing idle buffers did not bring the cache below the limit.
  if (FCacheSize >= FCacheLimit) EvictCleanTiles(Threshold);
  if (FCacheSize >= FCacheLimit) {
    Log(2, "Cache size is over limit (" + std::to_string(FCacheLimit) + ") but cannot be reduced");
  }
}

}  // namespace qrn
