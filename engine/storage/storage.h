// One open file of the page manager.
//
// A storage is shared by every client storage of the process that opened the same file through
// the same file system. It fixes the logical page size (set by its first client, changed only by
// SetPageSize) and holds the cached tiles of the file:
//  - FCachedPages maps a buffer's first tile number to the buffer; every buffer in it spans
//    TilesPerPage() tiles, except pinned stale ones left over from an earlier page size, which
//    are moved to FOrphans instead so that a tile number never has two buffers;
//  - FModified lists the changed buffers (FClientHdl > 0); a buffer is in it exactly while it is
//    changed;
//  - FTileCount is the length of the file in tiles as it will be after the next flush.
// Everything here is read and changed only under the page manager's lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/storage/storage_cipher.h"
#include "engine/storage/storage_page.h"

namespace qrn {

class TzrFileSystem;

struct TQrnStorage {
  std::shared_ptr<TzrFileSystem> FFileSystem;
  std::string FName;        // name as the first client gave it (used in messages)
  std::string FKey;         // full name the file system resolves it to (used to find the storage)
  int FFileHdl = -1;
  std::shared_ptr<TQrnBlockCipher> FEncryption;
  bool FReadOnly = false;
  bool FExclusive = false;
  std::int32_t FRefCounter = 0;
  std::int32_t FPageSize = 0;  // 0 until the first client fixes it
  std::int32_t FTileSize = 8192;
  std::int64_t FTileCount = 0;
  std::unordered_map<std::int64_t, std::unique_ptr<TQrnStoragePage>> FCachedPages;
  std::vector<std::unique_ptr<TQrnStoragePage>> FOrphans;
  std::vector<TQrnStoragePage*> FModified;

  // Tiles spanned by one buffer: page size div tile size above the tile size, else 1.
  std::int32_t TilesPerPage() const { return FPageSize > FTileSize ? FPageSize / FTileSize : 1; }
  std::int32_t BufferSize() const { return TilesPerPage() * FTileSize; }
  // Logical pages the storage holds: whole pages inside FTileCount tiles.
  std::int64_t PageCount() const { return FTileCount * FTileSize / FPageSize; }
};

}  // namespace qrn
