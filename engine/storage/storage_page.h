// A tile buffer of the page cache.
//
// A tile is one file-system page (8192 bytes for operating-system files) of a storage. A buffer
// holds one tile, or k consecutive tiles when the storage's logical page size is k times the tile
// size; it is then read and written as one piece and is keyed by its first tile number.
//
// State (FClientHdl): 0 = clean (same as on disk), > 0 = changed by that client and not yet
// written, -1 = stale (must be read again before the next use). FLocks counts the page sites
// pinning the buffer; a pinned buffer is never recycled. All fields except the state and the
// memory contents are changed only under the page manager's lock; the state is atomic so that a
// bound page site can test it without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace qrn {

constexpr std::int32_t QRN_TILE_CLEAN = 0;
constexpr std::int32_t QRN_TILE_STALE = -1;

struct TQrnStoragePage {
  explicit TQrnStoragePage(std::int32_t MemorySize)
      : FMemory(new std::uint8_t[static_cast<std::size_t>(MemorySize)]()), FMemorySize(MemorySize) {}

  std::unique_ptr<std::uint8_t[]> FMemory;
  std::int32_t FMemorySize;
  std::int32_t FStorageHdl = 0;   // 0 while the buffer is free
  std::int64_t FTileNo = -1;
  std::int32_t FLocks = 0;        // pin count
  bool FInHash = false;           // reachable through its storage's cache table
  std::atomic<std::int32_t> FClientHdl{QRN_TILE_CLEAN};

  bool IsStale() const { return FClientHdl.load(std::memory_order_acquire) == QRN_TILE_STALE; }
  bool IsChanged() const { return FClientHdl.load(std::memory_order_acquire) > 0; }
};

}  // namespace qrn
