#include "engine/storage/client_storage.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "engine/storage/file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_error.h"
#include "engine/storage/storage_page_site.h"

namespace qrn {

namespace {

std::string Quoted(const std::string& Name) { return "\"" + Name + "\""; }

// A page must lie inside one buffer: its size divides the tile size or is a multiple of it.
bool FitsTiles(std::int32_t PageSize, std::int32_t TileSize) {
  if (PageSize <= 0) return false;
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
  try {
    Close();
  } catch (...) {
    // Closing releases memory and a handle only; nothing is left to report to.
  }
  for (TQrnStoragePageSite* Site : FSites) Site->Detach();
}

TQrnStorage& TQrnClientStorage::Storage() const { return FPageManager.StorageAt(FStorageHdl); }

void TQrnClientStorage::RequireOpen(const char* Operation) const {
  if (IsOpen()) return;
  throw EQrnPageManager(std::string(Operation) + " storage " + Quoted(FName), "Storage is not open");
}

void TQrnClientStorage::Open(bool ReadOnly, bool Exclusive) {
  std::lock_guard Guard(FPageManager.CriticalSection());
  if (IsOpen()) Close();
  const std::int32_t Hdl = FPageManager.OpenStorage(*this, ReadOnly, Exclusive);
  FStorageHdl = Hdl;
  FReadOnly = ReadOnly;
  FExclusive = Exclusive;
  AfterOpen();
}

void TQrnClientStorage::NewStorage() {
  std::lock_guard Guard(FPageManager.CriticalSection());
  if (IsOpen()) Close();
  FStorageHdl = FPageManager.CreateStorage(*this);
  FReadOnly = false;
  FExclusive = false;
  AfterOpen();
}

void TQrnClientStorage::AfterOpen() {
  TQrnStorage& S = Storage();
  ++S.FRefCounter;
  if (S.FPageSize == 0) {
    S.FPageSize = FitsTiles(FPageSize, S.FTileSize) ? FPageSize : S.FTileSize;
  }
  FPageSize = S.FPageSize;
  FWorkPage = std::make_unique<TQrnStoragePageSite>(*this);
}

void TQrnClientStorage::Close() {
  std::lock_guard Guard(FPageManager.CriticalSection());
  if (!IsOpen()) return;
  FWorkPage.reset();
  for (TQrnStoragePageSite* Site : FSites) Site->UnloadPage();
  const std::int32_t Hdl = FStorageHdl;
  FStorageHdl = 0;
  FPageManager.CloseStorage(Hdl);
}

std::int32_t TQrnClientStorage::GetPageSize() const {
  std::lock_guard Guard(FPageManager.CriticalSection());
  return IsOpen() ? Storage().FPageSize : FPageSize;
}

void TQrnClientStorage::SetPageSize(std::int32_t PageSize) {
  std::lock_guard Guard(FPageManager.CriticalSection());
  const std::int32_t TileSize = IsOpen() ? Storage().FTileSize : static_cast<std::int32_t>(FFileSystem->GetPageSize());
  if (!FitsTiles(PageSize, TileSize)) {
    throw EQrnPageManager("Setting page size of storage " + Quoted(FName),
                          "Page size " + std::to_string(PageSize) + " does not fit tiles of " +
                              std::to_string(TileSize) + " bytes");
  }
  if (IsOpen()) FPageManager.SetStoragePageSize(Storage(), PageSize);
  FPageSize = PageSize;
}

std::int64_t TQrnClientStorage::GetPageCount() const {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Counting pages of");
  return Storage().PageCount();
}

void TQrnClientStorage::SetPageCount(std::int64_t Count) {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Setting page count of");
  TQrnStorage& S = Storage();
  const std::int64_t Tiles = (std::max<std::int64_t>(Count, 0) * S.FPageSize + S.FTileSize - 1) / S.FTileSize;
  if (Tiles == S.FTileCount) return;
  if (FWorkPage) FWorkPage->UnloadPage();
  FPageManager.SetStorageTileCount(S, Tiles);
}

std::int64_t TQrnClientStorage::GetSize() const {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Measuring");
  return Storage().FTileCount * Storage().FTileSize;
}

bool TQrnClientStorage::GetReadOnly() const { return FReadOnly; }
bool TQrnClientStorage::GetExclusive() const { return FExclusive; }

void TQrnClientStorage::Flush() {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Flushing");
  FPageManager.FlushStorage(Storage());
}

void TQrnClientStorage::Undo() {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Undoing changes of");
  FPageManager.UndoStorage(Storage());
}

void TQrnClientStorage::Invalidate() {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Invalidating");
  FPageManager.InvalidateStorage(Storage());
}

void TQrnClientStorage::UpdateDir() {
  std::lock_guard Guard(FPageManager.CriticalSection());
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

std::int64_t TQrnClientStorage::ReadDirect(void* Buffer, std::int64_t Count, std::int64_t Position) {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Reading");
  if (Count <= 0) return 0;
  return static_cast<std::int64_t>(
      FFileSystem->FileRead(Storage().FFileHdl, Buffer, static_cast<std::size_t>(Count), Position));
}

std::int64_t TQrnClientStorage::WriteDirect(const void* Buffer, std::int64_t Count, std::int64_t Position) {
  std::lock_guard Guard(FPageManager.CriticalSection());
  RequireOpen("Writing");
  if (Count <= 0) return 0;
  return static_cast<std::int64_t>(
      FFileSystem->FileWrite(Storage().FFileHdl, Buffer, static_cast<std::size_t>(Count), Position));
}

std::unique_ptr<TQrnClientStorage> TQrnClientStorage::CreateSibling() const {
  auto Sibling = std::make_unique<TQrnClientStorage>(FPageManager, FFileSystem, FName, FPageManClientHdl, FCryptor);
  Sibling->FPageSize = FPageSize;
  return Sibling;
}

void TQrnClientStorage::AttachSite(TQrnStoragePageSite* Site) {
  std::lock_guard Guard(FPageManager.CriticalSection());
  FSites.push_back(Site);
}

void TQrnClientStorage::DetachSite(TQrnStoragePageSite* Site) {
  std::lock_guard Guard(FPageManager.CriticalSection());
  auto It = std::find(FSites.begin(), FSites.end(), Site);
  if (It != FSites.end()) FSites.erase(It);
}

}  // namespace qrn
