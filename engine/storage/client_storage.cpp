/*
 * Binds one client to a file held as a shared storage by the page manager and routes its page,
 * length and flush requests there. Open or NewStorage gets a storage handle and then AfterOpen
 * registers the client, fixes the page size and makes the spare work page. Close releases every
 * page site and returns the handle. The page manager's critical section guards most operations,
 * and the site list has its own mutex, always taken after the page manager's lock. A zero storage
 * handle means closed, and calls that need an open storage throw EQrnPageManager.
 */
#include "engine/storage/client_storage.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/storage/file_system.h"
#include "engine/storage/flush_group.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

// Wraps a storage name in double quotes for error messages.
std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// A page must lie inside one buffer: its size divides the tile size or is a multiple of it.
bool FitsTiles(std::int32_t PageSize, std::int32_t TileSize) {
  // A zero or negative page size never fits.
  if (PageSize <= 0) return false;
  // Example with 8192-byte tiles: 4096 and 16384 fit, while 3000 and 12288 (12288 % 8192 = 4096)
  // do not.
  return PageSize <= TileSize ? TileSize % PageSize == 0 : PageSize % TileSize == 0;
}

}  // namespace

TQrnClientStorage::TQrnClientStorage(TQrnPageManager& PageManager, std::shared_ptr<TzrFileSystem> FileSystem,
                                     std::string Name, std::int32_t ClientHdl,
                                     std::shared_ptr<TQrnBlockCipher> Cryptor)
    : FPageManager(PageManager),
      FFileSystem(std::move(FileSystem)),
      FCryptor(std::move(Cryptor)),
      // Tile states use handles > 0 for "changed"; a client without a session still needs one.
      FPageManClientHdl(ClientHdl > 0 ? ClientHdl : 1),
      FName(std::move(Name)) {}

TQrnClientStorage::~TQrnClientStorage() {
  // Close runs first; any site still registered afterwards is detached so it no longer refers to
  // this client.
  try {
    Close();
  } catch (...) {
    // Closing releases memory and a handle only; nothing is left to report to.
  }
  std::lock_guard Guard(FSitesMutex);
  for (TQrnStoragePageSite* Site : FSites) Site->Detach();
}

// Valid only while open; it looks the storage up by the current handle.
TQrnStorage& TQrnClientStorage::Storage() const { return FPageManager.StorageAt(FStorageHdl); }

void TQrnClientStorage::RequireOpen(const char* Operation) const {
  if (IsOpen()) return;
  throw EQrnPageManager(std::string(Operation) + " storage " + Quoted(FName), "Storage is not open");
}

void TQrnClientStorage::Open(bool ReadOnly, bool Exclusive) {
  if (IsOpen()) Close();
  // The handle and flags are stored only after OpenStorage returns, so a throw leaves the client
  // closed; the same lock covers AfterOpen and the tile drop.
  std::unique_lock Lock(FPageManager.FCriticalSection);
  const std::int32_t Hdl = FPageManager.OpenStorage(*this, ReadOnly, Exclusive);
  FStorageHdl = Hdl;
  FReadOnly = ReadOnly;
  FExclusive = Exclusive;
  AfterOpen();
  // Another client of this process had the file open: its clean pages are as old as its last
  // lock, and another process may have changed the file since. This client reads afresh.
  if (Storage().ClientCount() > 1) FPageManager.DropCleanTiles(Lock, Storage());
}

void TQrnClientStorage::NewStorage() {
  if (IsOpen()) Close();
  std::lock_guard Guard(FPageManager.FCriticalSection);
  // The new storage is always opened read-write and not exclusive.
  FStorageHdl = FPageManager.CreateStorage(*this);
  FReadOnly = false;
  FExclusive = false;
  AfterOpen();
}

void TQrnClientStorage::AfterOpen() {
  TQrnStorage& S = Storage();
  S.AddClient();
  // Only the first client sets the size: the requested size if it fits the tiles, otherwise the
  // tile size (an unset size of 0 gives the tile size); later clients adopt the storage's size.
  if (S.PageSize() == 0) S.SetPageSize(FitsTiles(FPageSize, S.TileSize()) ? FPageSize : S.TileSize());
  FPageSize = S.PageSize();
  FWorkPage = std::make_unique<TQrnStoragePageSite>(*this);
}

void TQrnClientStorage::Close() {
  // Declared before the guard, so the work page is destroyed after the lock is released.
  std::unique_ptr<TQrnStoragePageSite> Work;  // destroyed after the lock is given up
  std::lock_guard Guard(FPageManager.FCriticalSection);
  if (!IsOpen()) return;
  Work = std::move(FWorkPage);
  {
    std::lock_guard Sites(FSitesMutex);
    // Sites are released but stay registered, so they can be used again after a later Open.
    for (TQrnStoragePageSite* Site : FSites) Site->Release();
  }
  const std::int32_t Hdl = FStorageHdl;
  // The handle is cleared before CloseStorage, so the client counts as closed even if that call
  // throws.
  FStorageHdl = 0;
  FPageManager.CloseStorage(Hdl);
}

std::int32_t TQrnClientStorage::GetPageSize() const {
  std::lock_guard Guard(FPageManager.FCriticalSection);
  return IsOpen() ? Storage().PageSize() : FPageSize;
}

void TQrnClientStorage::SetPageSize(std::int32_t PageSize) {
  std::lock_guard Guard(FPageManager.FCriticalSection);
  // Before opening, the file system's page size stands in for the tile size.
  const std::int32_t TileSize = IsOpen() ? Storage().TileSize() : static_cast<std::int32_t>(FFileSystem->GetPageSize());
  if (!FitsTiles(PageSize, TileSize)) {
    throw EQrnPageManager("Setting page size of storage " + Quoted(FName),
                          "Page size " + std::to_string(PageSize) + " does not fit tiles of " +
                              std::to_string(TileSize) + " bytes");
  }
  if (IsOpen()) FPageManager.SetStoragePageSize(Storage(), PageSize);
  FPageSize = PageSize;
}

std::int64_t TQrnClientStorage::GetPageCount() const {
  std::lock_guard Guard(FPageManager.FCriticalSection);
  RequireOpen("Counting pages of");
  return Storage().PageCount();
}

void TQrnClientStorage::SetPageCount(std::int64_t Count) {
  std::lock_guard Guard(FPageManager.FCriticalSection);
  RequireOpen("Setting page count of");
  TQrnStorage& S = Storage();
  // Negative counts act as 0 and lengths round up to whole tiles: 3 pages of 4096 with 8192-byte
  // tiles gives (12288 + 8191) / 8192 = 2 tiles.
  const std::int64_t Tiles = (std::max<std::int64_t>(Count, 0) * S.PageSize() + S.TileSize() - 1) / S.TileSize();
  if (Tiles == S.TileCount()) return;
  // The work page gives up its page before the tile count changes.
  if (FWorkPage) FWorkPage->Release();
  FPageManager.SetStorageTileCount(S, Tiles, FPageManClientHdl);
}

std::int64_t TQrnClientStorage::GetSize() const {
  std::lock_guard Guard(FPageManager.FCriticalSection);
  RequireOpen("Measuring");
  return Storage().TileCount() * Storage().TileSize();
}

bool TQrnClientStorage::GetReadOnly() const { return FReadOnly; }
bool TQrnClientStorage::GetExclusive() const { return FExclusive; }

void TQrnClientStorage::Flush() {
  RequireOpen("Flushing");
  // Inside a flush group nothing is written now; the group flushes this client later.
  if (TQrnFlushGroup* Group = TQrnFlushGroup::Current()) {
    Group->Add(*this);
    return;
  }
  FPageManager.FlushClient(FStorageHdl, FPageManClientHdl);
}

void TQrnClientStorage::Undo() {
  RequireOpen("Undoing changes of");
  FPageManager.UndoClient(FStorageHdl, FPageManClientHdl);
}

void TQrnClientStorage::Invalidate() {
  RequireOpen("Invalidating");
  FPageManager.InvalidateClient(FStorageHdl, FPageManClientHdl);
}

void TQrnClientStorage::UpdateDir() {
  RequireOpen("Reopening");
  FPageManager.UpdateStorageDir(FStorageHdl);
}

std::unique_ptr<TQrnStoragePageSite> TQrnClientStorage::CreatePageSite() {
  return std::make_unique<TQrnStoragePageSite>(*this);
}

std::unique_ptr<TQrnStoragePageSite> TQrnClientStorage::ReadPage(std::int64_t PageNo) {
  auto Site = CreatePageSite();
  Site->LoadPage(PageNo);
  return Site;
}

std::unique_ptr<TQrnStoragePageSite> TQrnClientStorage::NewPage(std::int64_t PageNo) {
  auto Site = CreatePageSite();
  Site->InitPage(PageNo);
  return Site;
}

TQrnStoragePageSite& TQrnClientStorage::WorkPage() {
  RequireOpen("Using");
  return *FWorkPage;
}

TQrnStorage& TQrnClientStorage::LockedStorage(const char* Operation) const {
  std::lock_guard Guard(FPageManager.FCriticalSection);
  RequireOpen(Operation);
  return Storage();
}

std::int64_t TQrnClientStorage::ReadDirect(void* Buffer, std::int64_t Count, std::int64_t Position) {
  TQrnStorage& S = LockedStorage("Reading");
  // The open check comes first, so a closed client throws even for a zero count.
  if (Count <= 0) return 0;
  return static_cast<std::int64_t>(S.Read(Buffer, static_cast<std::size_t>(Count), Position));
}

std::int64_t TQrnClientStorage::WriteDirect(const void* Buffer, std::int64_t Count, std::int64_t Position) {
  TQrnStorage& S = LockedStorage("Writing");
  if (Count <= 0) return 0;
  return static_cast<std::int64_t>(S.Write(Buffer, static_cast<std::size_t>(Count), Position));
}

std::unique_ptr<TQrnClientStorage> TQrnClientStorage::CreateSibling() const {
  auto Sibling = std::make_unique<TQrnClientStorage>(FPageManager, FFileSystem, FName, FPageManClientHdl, FCryptor);
  // Carries the page size over, so a sibling that opens first sets the same size.
  Sibling->FPageSize = FPageSize;
  return Sibling;
}

void TQrnClientStorage::AttachSite(TQrnStoragePageSite* Site) {
  std::lock_guard Guard(FSitesMutex);
  FSites.push_back(Site);
}

void TQrnClientStorage::DetachSite(TQrnStoragePageSite* Site) {
  std::lock_guard Guard(FSitesMutex);
  auto It = std::find(FSites.begin(), FSites.end(), Site);
  // Removes one matching entry; a site that is not registered is ignored.
  if (It != FSites.end()) FSites.erase(It);
}

}  // namespace qrn
