// One client's view of a file in the page manager.
//
// A client storage names a file of a file system and, once opened, refers to the shared storage
// of the page manager that holds the file (one storage per file and process). Every client works
// with the storage's logical page size; pages are numbered from 0 and page p covers the bytes
// [p * page size, (p + 1) * page size) of the file. Page sizes must divide the tile size
// (8192 for operating-system files) or be a multiple of it.
//
// Changes made through any client's page sites are seen at once by every other client of the
// storage. They belong to the client (session handle) that made them and reach the file only
// with that client's Flush; Undo throws that client's unflushed changes away; Invalidate forgets
// everything cached except other clients' changes, after another process changed the file.
// Another client's Flush, Undo or Invalidate never writes or drops them. A client writing a tile
// another client changed takes it over, changes and all.
//
// The client keeps track of the page sites created on it: closing the client unbinds them, and
// a site that outlives its client stays unbound.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/storage_cipher.h"

namespace qrn {

class TzrFileSystem;
class TQrnPageManager;
class TQrnStoragePageSite;
class TQrnStorage;

class TQrnClientStorage {
 public:
  // ClientHdl is the session handle (> 0); it marks the tiles this client changes.
  // Cryptor, when set, is the cipher of the file.
  TQrnClientStorage(TQrnPageManager& PageManager, std::shared_ptr<TzrFileSystem> FileSystem, std::string Name,
                    std::int32_t ClientHdl, std::shared_ptr<TQrnBlockCipher> Cryptor = nullptr);
  ~TQrnClientStorage();
  TQrnClientStorage(const TQrnClientStorage&) = delete;
  TQrnClientStorage& operator=(const TQrnClientStorage&) = delete;

  // Opens the existing file, sharing the storage when another client has it open (the pages
  // cached for the file that no client changed are then dropped: they may be older than the
  // file).
  // Raises EQrnPMStorageNotFound, EQrnPMStorageAccessDenied or EQrnPageManager.
  void Open(bool ReadOnly, bool Exclusive);
  // Creates (or truncates) the file and opens it read-write.
  void NewStorage();
  void Close();
  bool IsOpen() const { return FStorageHdl != 0; }

  // Before opening: the page size the storage takes when this client is the first one.
  // When open: the page size of the storage (and so of all its clients).
  std::int32_t GetPageSize() const;
  void SetPageSize(std::int32_t PageSize);
  std::int64_t GetPageCount() const;
  // Sets the length of the file in whole tiles covering Count pages; a flush applies it.
  void SetPageCount(std::int64_t Count);
  // Length of the file in bytes as it will be after the next flush (whole tiles).
  std::int64_t GetSize() const;
  // As this client opened the storage.
  bool GetReadOnly() const;
  bool GetExclusive() const;

  // Writes the tiles this client changed (and, when this client changed the length, cuts the
  // file to it); the tiles become clean unless a site wrote them again meanwhile. While a flush
  // group is open on the thread (flush_group.h) the group writes them later, with its others.
  void Flush();
  // Drops the tiles this client changed; the length follows the file again unless another
  // client's change of it is pending.
  void Undo();
  // Drops every cached tile but those other clients changed, as Undo for the length.
  void Invalidate();
  // Reopens the file with the storage's own sharing mode; cached tiles stay.
  void UpdateDir();

  std::unique_ptr<TQrnStoragePageSite> CreatePageSite();
  // A new site on an existing page / on a fresh page (see TQrnStoragePageSite).
  std::unique_ptr<TQrnStoragePageSite> ReadPage(std::int64_t PageNo);
  std::unique_ptr<TQrnStoragePageSite> NewPage(std::int64_t PageNo);
  // The client's spare page site (exists while the client is open).
  TQrnStoragePageSite& WorkPage();

  // Reads and writes bytes of the file directly, bypassing the cache (file headers outside
  // pages). Callers must not mix them with cached pages of the same bytes. Return the bytes
  // transferred.
  std::int64_t ReadDirect(void* Buffer, std::int64_t Count, std::int64_t Position);
  std::int64_t WriteDirect(const void* Buffer, std::int64_t Count, std::int64_t Position);

  // A new, closed client on the same file with the same session, file system and cipher.
  std::unique_ptr<TQrnClientStorage> CreateSibling() const;

  const std::string& GetName() const { return FName; }
  const std::shared_ptr<TzrFileSystem>& GetFileSystem() const { return FFileSystem; }
  std::int32_t GetClientHdl() const { return FPageManClientHdl; }
  std::int32_t GetStorageHdl() const { return FStorageHdl; }
  TQrnPageManager& GetPageManager() const { return FPageManager; }
  const std::shared_ptr<TQrnBlockCipher>& GetCryptor() const { return FCryptor; }
  // Tiles read from disk on behalf of this client.
  std::int64_t GetReadCount() const { return FReadCount; }

 private:
  friend class TQrnPageManager;
  friend class TQrnStoragePageSite;

  TQrnStorage& Storage() const;
  // The storage, checked to be open, for work without the page manager's lock.
  TQrnStorage& LockedStorage(const char* Operation) const;
  void RequireOpen(const char* Operation) const;
  void AfterOpen();
  void AttachSite(TQrnStoragePageSite* Site);
  void DetachSite(TQrnStoragePageSite* Site);

  TQrnPageManager& FPageManager;
  std::shared_ptr<TzrFileSystem> FFileSystem;
  std::shared_ptr<TQrnBlockCipher> FCryptor;
  std::int32_t FPageManClientHdl;
  std::string FName;
  std::int32_t FStorageHdl = 0;
  std::int32_t FPageSize = 0;
  bool FReadOnly = false;   // as this client asked; the storage may be shared more widely
  bool FExclusive = false;
  std::unique_ptr<TQrnStoragePageSite> FWorkPage;
  std::int64_t FReadCount = 0;
  std::mutex FSitesMutex;  // guards FSites; taken after the page manager's lock
  std::vector<TQrnStoragePageSite*> FSites;
};

}  // namespace qrn
