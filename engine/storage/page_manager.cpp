#include "engine/storage/page_manager.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/storage/client_storage.h"
#include "engine/storage/file_system.h"
#include "engine/storage/log.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

const char* const LogSubsystem = "Page Manager";

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// Sharing and access bits a storage's file is opened with.
std::uint32_t StorageMode(bool ReadOnly, bool Exclusive) {
  return (Exclusive ? fmShareExclusive : fmShareDenyNone) | (ReadOnly ? fmOpenRead : fmOpenReadWrite);
}

// Free-buffer lists are kept per size class: buffer size div 8192.
std::int32_t SizeClass(std::int32_t Size) { return Size / 8192; }

// Test block for comparing two ciphers: the numbers 0..999 as little-endian int32.
std::vector<std::uint8_t> CipherTestBlock() {
  std::vector<std::uint8_t> Block(4000);
  for (std::uint32_t I = 0; I < 1000; ++I) {
    for (int B = 0; B < 4; ++B) Block[I * 4 + B] = static_cast<std::uint8_t>(I >> (8 * B));
  }
  return Block;
}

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

TQrnPageManager& TQrnPageManager::Instance() {
  // Never destroyed: storages may still be closed by objects that die after static destruction.
  static TQrnPageManager* const Manager = new TQrnPageManager();
  return *Manager;
}

TQrnPageManager::TQrnPageManager() = default;

TQrnPageManager::~TQrnPageManager() {
  for (auto& Storage : FStorages) {
    if (Storage && TzrFileSystem::IsValidHandle(Storage->FFileHdl)) Storage->FFileSystem->CloseFile(Storage->FFileHdl);
  }
}

// ---- File systems ---------------------------------------------------------------------------

std::shared_ptr<TzrFileSystem> TQrnPageManager::GetFileSystem(const std::string& Name) {
  std::lock_guard Guard(FCriticalSection);
  for (auto& Entry : FFileSystems) {
    if (Entry.FName == Name) {
      ++Entry.FReferenceCounter;
      return Entry.FFileSystem;
    }
  }
  return nullptr;
}

bool TQrnPageManager::AddFileSystem(const std::string& Name, std::shared_ptr<TzrFileSystem> FileSystem) {
  std::lock_guard Guard(FCriticalSection);
  for (const auto& Entry : FFileSystems) {
    if (Entry.FName == Name) return false;
  }
  FileSystem->Open();
  FFileSystems.push_back(TQrnFileSystemEntry{Name, std::move(FileSystem), 1});
  return true;
}

void TQrnPageManager::ReleaseFileSystem(const TzrFileSystem* FileSystem) {
  std::lock_guard Guard(FCriticalSection);
  auto It = std::find_if(FFileSystems.begin(), FFileSystems.end(),
                         [&](const TQrnFileSystemEntry& Entry) { return Entry.FFileSystem.get() == FileSystem; });
  if (It == FFileSystems.end()) {
    const std::string Name = FileSystem ? FileSystem->GetBaseDirectory() : std::string();
    Raise("Releasing file system", "File system " + Quoted(Name) + " not fond");
  }
  if (--It->FReferenceCounter <= 0) {
    It->FFileSystem->Close();
    FFileSystems.erase(It);
  }
}

// ---- Cache limit and log --------------------------------------------------------------------

void TQrnPageManager::RegisterClient(std::int32_t /*ClientHdl*/, std::int64_t CacheSizeKB) {
  std::lock_guard Guard(FCriticalSection);
  FCacheLimit += CacheSizeKB * 1024;
}

void TQrnPageManager::UnregisterClient(std::int32_t /*ClientHdl*/, std::int64_t CacheSizeKB) {
  std::lock_guard Guard(FCriticalSection);
  FCacheLimit = std::max<std::int64_t>(0, FCacheLimit - CacheSizeKB * 1024);
  TrimCache();
}

void TQrnPageManager::SetLog(TQrnPageManagerLog Log) {
  std::lock_guard Guard(FCriticalSection);
  FLog = std::move(Log);
}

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

void TQrnPageManager::Log(int Severity, const std::string& Message) {
  if (FLog) FLog(Severity, LogSubsystem, Message);
}

void TQrnPageManager::Raise(const std::string& Context, const std::string& Detail) {
  Log(3, Context);
  throw EQrnPageManager(Context, Detail);
}

// ---- Storages -------------------------------------------------------------------------------

TQrnStorage& TQrnPageManager::StorageAt(std::int32_t StorageHdl) { return *FStorages.at(StorageHdl - 1); }

TQrnStorage* TQrnPageManager::FindStorage(const TzrFileSystem* FileSystem, const std::string& Key) {
  for (auto& Storage : FStorages) {
    if (Storage && Storage->FFileSystem.get() == FileSystem && Storage->FKey == Key) return Storage.get();
  }
  return nullptr;
}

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

std::unique_ptr<TQrnStorage> TQrnPageManager::NewStorage(const TQrnClientStorage& Client, const std::string& Key,
                                                         int Handle) {
  auto Storage = std::make_unique<TQrnStorage>();
  Storage->FFileSystem = Client.FFileSystem;
  Storage->FName = Client.FName;
  Storage->FKey = Key;
  Storage->FFileHdl = Handle;
  Storage->FEncryption = Client.FCryptor;
  Storage->FTileSize = static_cast<std::int32_t>(Client.FFileSystem->GetPageSize());
  return Storage;
}

std::int32_t TQrnPageManager::OpenStorage(TQrnClientStorage& Client, bool ReadOnly, bool Exclusive) {
  TzrFileSystem& Fs = *Client.FFileSystem;
  const std::string Key = Fs.ExpandFileName(Client.FName);
  const std::string Context = "Cannot open storage " + Quoted(Client.FName);

  if (TQrnStorage* Existing = FindStorage(&Fs, Key)) {
    if (Exclusive || Existing->FExclusive) {
      Log(3, Context);
      throw EQrnPMStorageAccessDenied(Context, "May not be opened twice if one is exclusive");
    }
    if (!CiphersAgree(Existing->FEncryption, Client.FCryptor)) {
      Log(3, "Wrong encryption");
      throw EQrnPMStorageAccessDenied("Wrong encryption");
    }
    if (Existing->FReadOnly && !ReadOnly) {
      // A writer joins readers: the shared handle must allow writing from now on.
      const TzrFileHandle Handle = Fs.OpenFile(Client.FName, StorageMode(false, false));
      if (!TzrFileSystem::IsValidHandle(Handle)) {
        Log(3, Context);
        throw EQrnPMStorageAccessDenied(Context, TzrFileSystem::GetErrorMessage(Fs.GetLastError()));
      }
      Fs.CloseFile(Existing->FFileHdl);
      Existing->FFileHdl = Handle;
      Existing->FReadOnly = false;
    }
    for (std::size_t I = 0; I < FStorages.size(); ++I) {
      if (FStorages[I].get() == Existing) return static_cast<std::int32_t>(I + 1);
    }
  }

  if (!Fs.FileExists(Client.FName)) {
    const std::string Message = "Storage " + Quoted(Client.FName) + " not found";
    Log(3, Message);
    throw EQrnPMStorageNotFound(Message);
  }
  const TzrFileHandle Handle = Fs.OpenFile(Client.FName, StorageMode(ReadOnly, Exclusive));
  if (!TzrFileSystem::IsValidHandle(Handle)) {
    Log(3, Context);
    throw EQrnPMStorageAccessDenied(Context, TzrFileSystem::GetErrorMessage(Fs.GetLastError()));
  }
  auto Storage = NewStorage(Client, Key, Handle);
  Storage->FReadOnly = ReadOnly;
  Storage->FExclusive = Exclusive;
  try {
    ReadTileCount(*Storage);
  } catch (...) {
    Fs.CloseFile(Handle);
    throw;
  }
  Log(1, "Storage " + Quoted(Client.FName) + " opened.");
  return AddStorage(std::move(Storage));
}

std::int32_t TQrnPageManager::CreateStorage(TQrnClientStorage& Client) {
  TzrFileSystem& Fs = *Client.FFileSystem;
  const std::string Key = Fs.ExpandFileName(Client.FName);
  const std::string Context = "Cannot create storage " + Client.FName;
  // Cutting a file that is open as a storage would leave its cached tiles describing another file.
  if (FindStorage(&Fs, Key)) Raise(Context, "Storage is in use");
  const TzrFileHandle Handle = Fs.CreateFile(Client.FName);
  if (!TzrFileSystem::IsValidHandle(Handle)) Raise(Context, "Error " + std::to_string(Fs.GetLastError()));
  auto Storage = NewStorage(Client, Key, Handle);
  return AddStorage(std::move(Storage));
}

void TQrnPageManager::CloseStorage(std::int32_t StorageHdl) {
  TQrnStorage& Storage = StorageAt(StorageHdl);
  if (--Storage.FRefCounter > 0) return;
  Storage.FModified.clear();
  for (auto& [TileNo, Tile] : Storage.FCachedPages) {
    Tile->FClientHdl.store(QRN_TILE_CLEAN, std::memory_order_release);
    GiveBack(std::move(Tile));
  }
  Storage.FCachedPages.clear();
  for (auto& Tile : Storage.FOrphans) GiveBack(std::move(Tile));
  Storage.FOrphans.clear();
  Storage.FFileSystem->CloseFile(Storage.FFileHdl);
  FStorages[StorageHdl - 1].reset();
}

void TQrnPageManager::UpdateStorageDir(std::int32_t StorageHdl) {
  std::lock_guard Guard(FCriticalSection);
  TQrnStorage& Storage = StorageAt(StorageHdl);
  TzrFileSystem& Fs = *Storage.FFileSystem;
  // The handle is reopened with the mode the storage was opened with: an exclusive storage must
  // stay exclusive (tables opened exclusively rely on it instead of lock files).
  Fs.CloseFile(Storage.FFileHdl);
  Storage.FFileHdl = Fs.OpenFile(Storage.FName, StorageMode(Storage.FReadOnly, Storage.FExclusive));
  if (!TzrFileSystem::IsValidHandle(Storage.FFileHdl)) {
    const std::string Context = "Cannot open storage " + Quoted(Storage.FName);
    Log(3, Context);
    throw EQrnPMStorageAccessDenied(Context, TzrFileSystem::GetErrorMessage(Fs.GetLastError()));
  }
}

void TQrnPageManager::ReadTileCount(TQrnStorage& Storage) {
  std::int64_t Size = 0;
  try {
    Size = Storage.FFileSystem->GetFileSize(Storage.FFileHdl);
  } catch (const EzrFileSystemError& E) {
    Raise("Reading size of storage " + Quoted(Storage.FName), E.what());
  }
  Storage.FTileCount = (Size + Storage.FTileSize - 1) / Storage.FTileSize;
}

// ---- Whole-storage operations ---------------------------------------------------------------

void TQrnPageManager::FlushStorage(TQrnStorage& Storage) {
  TzrFileSystem& Fs = *Storage.FFileSystem;
  if (!Storage.FReadOnly) {
    try {
      Fs.SetFileSize(Storage.FFileHdl, Storage.FTileCount * Storage.FTileSize);
    } catch (const EzrFileSystemError& E) {
      Raise("Saving tile", E.what());
    }
  }
  std::vector<std::uint8_t> Enciphered;
  // Tiles leave the chain only once written, so a failed write keeps the rest for another try.
  while (!Storage.FModified.empty()) {
    TQrnStoragePage* Tile = Storage.FModified.back();
    if (Tile->FMemorySize >= Storage.FPageSize) {
      const std::uint8_t* Data = Tile->FMemory.get();
      if (Storage.FEncryption) {
        // A copy is enciphered: readers of the pinned tile never see cipher text.
        Enciphered.assign(Data, Data + Tile->FMemorySize);
        for (std::int32_t Offset = 0; Offset < Tile->FMemorySize; Offset += Storage.FTileSize) {
          Storage.FEncryption->EncryptBlock(Enciphered.data() + Offset, static_cast<std::size_t>(Storage.FTileSize));
        }
        Data = Enciphered.data();
      }
      const std::size_t Count = static_cast<std::size_t>(Tile->FMemorySize);
      if (Fs.FileWrite(Storage.FFileHdl, Data, Count, Tile->FTileNo * Storage.FTileSize) != Count) {
        Raise("Saving tile", "Cannot write tile to storage");
      }
    }
    Tile->FClientHdl.store(QRN_TILE_CLEAN, std::memory_order_release);
    Storage.FModified.pop_back();
  }
}

void TQrnPageManager::UndoStorage(TQrnStorage& Storage) {
  const std::vector<TQrnStoragePage*> Changed = std::move(Storage.FModified);
  Storage.FModified.clear();
  for (TQrnStoragePage* Tile : Changed) {
    Tile->FClientHdl.store(QRN_TILE_CLEAN, std::memory_order_release);
    DropTile(Storage, *Tile);
  }
  ReadTileCount(Storage);
}

void TQrnPageManager::InvalidateStorage(TQrnStorage& Storage) {
  DropAllTiles(Storage);
  ReadTileCount(Storage);
}

void TQrnPageManager::SetStorageTileCount(TQrnStorage& Storage, std::int64_t TileCount) {
  if (TileCount == Storage.FTileCount) return;
  if (TileCount < Storage.FTileCount) {
    std::vector<TQrnStoragePage*> Beyond;
    for (auto& [TileNo, Tile] : Storage.FCachedPages) {
      if (TileNo >= TileCount) Beyond.push_back(Tile.get());
    }
    for (TQrnStoragePage* Tile : Beyond) DropTile(Storage, *Tile);
  }
  Storage.FTileCount = TileCount;
}

void TQrnPageManager::SetStoragePageSize(TQrnStorage& Storage, std::int32_t PageSize) {
  const std::int32_t OldTiles = Storage.TilesPerPage();
  const std::int32_t NewTiles = PageSize > Storage.FTileSize ? PageSize / Storage.FTileSize : 1;
  if (Storage.FPageSize != 0 && OldTiles != NewTiles) {
    // Buffers change their span: changed ones are written first so that no change is lost.
    if (!Storage.FModified.empty()) FlushStorage(Storage);
    DropAllTiles(Storage);
    // Pinned buffers of the old span must not be found again under their tile number.
    for (auto It = Storage.FCachedPages.begin(); It != Storage.FCachedPages.end();) {
      It->second->FInHash = false;
      Storage.FOrphans.push_back(std::move(It->second));
      It = Storage.FCachedPages.erase(It);
    }
  }
  Storage.FPageSize = PageSize;
}

// ---- Tiles ----------------------------------------------------------------------------------

void TQrnPageManager::RemoveFromModified(TQrnStorage& Storage, TQrnStoragePage& Tile) {
  auto It = std::find(Storage.FModified.begin(), Storage.FModified.end(), &Tile);
  if (It != Storage.FModified.end()) Storage.FModified.erase(It);
}

void TQrnPageManager::DropTile(TQrnStorage& Storage, TQrnStoragePage& Tile) {
  if (Tile.IsChanged()) RemoveFromModified(Storage, Tile);
  if (Tile.FLocks > 0) {
    Tile.FClientHdl.store(QRN_TILE_STALE, std::memory_order_release);
    return;
  }
  auto It = Storage.FCachedPages.find(Tile.FTileNo);
  if (It != Storage.FCachedPages.end() && It->second.get() == &Tile) {
    std::unique_ptr<TQrnStoragePage> Owned = std::move(It->second);
    Storage.FCachedPages.erase(It);
    GiveBack(std::move(Owned));
  }
}

void TQrnPageManager::DropAllTiles(TQrnStorage& Storage) {
  Storage.FModified.clear();
  for (auto It = Storage.FCachedPages.begin(); It != Storage.FCachedPages.end();) {
    TQrnStoragePage& Tile = *It->second;
    if (Tile.FLocks > 0) {
      Tile.FClientHdl.store(QRN_TILE_STALE, std::memory_order_release);
      ++It;
    } else {
      std::unique_ptr<TQrnStoragePage> Owned = std::move(It->second);
      It = Storage.FCachedPages.erase(It);
      GiveBack(std::move(Owned));
    }
  }
}

void TQrnPageManager::ReloadTile(TQrnStorage& Storage, TQrnStoragePage& Tile, const char* Context) {
  TzrFileSystem& Fs = *Storage.FFileSystem;
  const std::size_t Count = static_cast<std::size_t>(Tile.FMemorySize);
  const std::int64_t Position = Tile.FTileNo * Storage.FTileSize;
  const std::size_t Read = Fs.FileRead(Storage.FFileHdl, Tile.FMemory.get(), Count, Position);
  if (Read < Count) {
    // Short at the end of the file is normal (the rest is empty); short inside it is a failure.
    std::int64_t FileSize = 0;
    try {
      FileSize = Fs.GetFileSize(Storage.FFileHdl);
    } catch (const EzrFileSystemError&) {
      FileSize = Position + static_cast<std::int64_t>(Count);
    }
    if (Position + static_cast<std::int64_t>(Read) < FileSize) Raise(Context, "Cannot read tile from storage");
    std::memset(Tile.FMemory.get() + Read, 0, Count - Read);
  }
  if (Storage.FEncryption) {
    for (std::size_t Offset = 0; Offset < Read; Offset += static_cast<std::size_t>(Storage.FTileSize)) {
      Storage.FEncryption->DecryptBlock(Tile.FMemory.get() + Offset, static_cast<std::size_t>(Storage.FTileSize));
    }
  }
  Tile.FClientHdl.store(QRN_TILE_CLEAN, std::memory_order_release);
}

TQrnStoragePage* TQrnPageManager::ReadStorageTile(TQrnStorage& Storage, std::int32_t StorageHdl, std::int64_t TileNo,
                                                  std::int64_t& ReadCount) {
  auto It = Storage.FCachedPages.find(TileNo);
  if (It != Storage.FCachedPages.end()) {
    TQrnStoragePage& Tile = *It->second;
    if (Tile.IsStale()) {
      ReloadTile(Storage, Tile, "Reloading tile");
      ++ReadCount;
    }
    ++Tile.FLocks;
    return &Tile;
  }
  TrimCache();
  std::unique_ptr<TQrnStoragePage> Buffer = TakeBuffer(Storage.BufferSize());
  Buffer->FStorageHdl = StorageHdl;
  Buffer->FTileNo = TileNo;
  try {
    ReloadTile(Storage, *Buffer, "Loading tile");
  } catch (...) {
    GiveBack(std::move(Buffer));
    throw;
  }
  ++ReadCount;
  TQrnStoragePage* Tile = Buffer.get();
  Tile->FInHash = true;
  Tile->FLocks = 1;
  Storage.FCachedPages.emplace(TileNo, std::move(Buffer));
  return Tile;
}

TQrnStoragePage* TQrnPageManager::NewStorageTile(TQrnStorage& Storage, std::int32_t StorageHdl, std::int64_t TileNo) {
  const std::int64_t End = TileNo + Storage.TilesPerPage();
  auto It = Storage.FCachedPages.find(TileNo);
  if (It != Storage.FCachedPages.end()) {
    TQrnStoragePage& Tile = *It->second;
    if (Tile.IsStale()) {
      // A stale buffer beyond the end has nothing on disk worth reading: it starts empty again.
      std::memset(Tile.FMemory.get(), 0, static_cast<std::size_t>(Tile.FMemorySize));
      Tile.FClientHdl.store(QRN_TILE_CLEAN, std::memory_order_release);
    }
    ++Tile.FLocks;
    Storage.FTileCount = std::max(Storage.FTileCount, End);
    return &Tile;
  }
  TrimCache();
  std::unique_ptr<TQrnStoragePage> Buffer = TakeBuffer(Storage.BufferSize());
  Buffer->FStorageHdl = StorageHdl;
  Buffer->FTileNo = TileNo;
  Buffer->FInHash = true;
  Buffer->FLocks = 1;
  std::memset(Buffer->FMemory.get(), 0, static_cast<std::size_t>(Buffer->FMemorySize));
  TQrnStoragePage* Tile = Buffer.get();
  Storage.FCachedPages.emplace(TileNo, std::move(Buffer));
  Storage.FTileCount = std::max(Storage.FTileCount, End);
  return Tile;
}

void TQrnPageManager::UnpinTile(TQrnStorage& Storage, TQrnStoragePage* Tile) {
  if (--Tile->FLocks > 0) return;
  if (!Tile->FInHash) {
    auto It = std::find_if(Storage.FOrphans.begin(), Storage.FOrphans.end(),
                           [&](const auto& Orphan) { return Orphan.get() == Tile; });
    if (It != Storage.FOrphans.end()) {
      std::unique_ptr<TQrnStoragePage> Owned = std::move(*It);
      Storage.FOrphans.erase(It);
      GiveBack(std::move(Owned));
    }
    return;
  }
  if (Tile->IsStale() || Tile->FMemorySize != Storage.BufferSize()) DropTile(Storage, *Tile);
}

void TQrnPageManager::MarkChanged(TQrnStorage& Storage, TQrnStoragePage& Tile, std::int32_t ClientHdl) {
  if (Tile.FClientHdl.load(std::memory_order_acquire) != QRN_TILE_CLEAN) return;
  Tile.FClientHdl.store(ClientHdl, std::memory_order_release);
  Storage.FModified.push_back(&Tile);
}

// ---- Buffers and the cache limit ------------------------------------------------------------

std::unique_ptr<TQrnStoragePage> TQrnPageManager::TakeBuffer(std::int32_t Size) {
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
  Buffer->FStorageHdl = 0;
  Buffer->FTileNo = -1;
  Buffer->FLocks = 0;
  Buffer->FInHash = false;
  Buffer->FClientHdl.store(QRN_TILE_CLEAN, std::memory_order_release);
  FTileCaches[SizeClass(Buffer->FMemorySize)].push_back(std::move(Buffer));
}

void TQrnPageManager::ReleaseFreeBuffers(std::int64_t Threshold) {
  while (FCacheSize >= Threshold) {
    // The longest list goes first; on a tie the smallest size class (the map is ordered by it).
    std::vector<std::unique_ptr<TQrnStoragePage>>* Longest = nullptr;
    for (auto& [Class, List] : FTileCaches) {
      if (!List.empty() && (!Longest || List.size() > Longest->size())) Longest = &List;
    }
    if (!Longest) return;
    const std::size_t Keep = Longest->size() / 2;  // the upper ceil(n/2) entries go
    for (std::size_t I = Keep; I < Longest->size(); ++I) FCacheSize -= (*Longest)[I]->FMemorySize;
    Longest->resize(Keep);
  }
}

void TQrnPageManager::TrimCache() {
  if (FCacheSize < FCacheLimit) return;
  const std::int64_t Threshold = FCacheLimit * 7 / 10;
  ReleaseFreeBuffers(Threshold);
  if (FCacheSize >= FCacheLimit) {
    std::int64_t InUse = 0;
    for (auto& Storage : FStorages) {
      if (!Storage) continue;
      for (auto It = Storage->FCachedPages.begin(); It != Storage->FCachedPages.end();) {
        TQrnStoragePage& Tile = *It->second;
        if (Tile.FLocks == 0 && Tile.FClientHdl.load(std::memory_order_acquire) == QRN_TILE_CLEAN) {
          std::unique_ptr<TQrnStoragePage> Owned = std::move(It->second);
          It = Storage->FCachedPages.erase(It);
          GiveBack(std::move(Owned));
        } else {
          InUse += Tile.FMemorySize;
          ++It;
        }
      }
      for (const auto& Orphan : Storage->FOrphans) InUse += Orphan->FMemorySize;
    }
    std::int64_t Free = 0;
    for (const auto& [Class, List] : FTileCaches) {
      for (const auto& Buffer : List) Free += Buffer->FMemorySize;
    }
    FCacheSize = InUse + Free;
    ReleaseFreeBuffers(Threshold);
  }
  if (FCacheSize >= FCacheLimit) {
    Log(2, "Cache size is over limit (" + std::to_string(FCacheLimit) + ") but cannot be reduced");
  }
}

}  // namespace qrn
