// A tile buffer of the page cache.
//
// A tile is one file-system page (8192 bytes for operating-system files) of a storage. A buffer
// holds one tile, or k consecutive tiles when the storage's logical page size is k times the tile
// size; it is then read and written as one piece and is keyed by its first tile number.
//
// State (FClientHdl): 0 = clean (same as on disk), > 0 = changed by that client and not yet
// written, -1 = stale (out of date; a site bound to it binds its page anew, the bytes of a stale
// buffer never change again). FLocks counts the pins (page sites bound to the buffer, a loader,
// a flush writing it); a pinned buffer is never recycled.
//
// Only the state, the change generation and the memory contents are touched without the page
// manager's lock (by bound page sites); every other field is read and written under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace qrn {

constexpr std::int32_t QRN_TILE_CLEAN = 0;
constexpr std::int32_t QRN_TILE_STALE = -1;

struct TQrnStoragePage {
  static constexpr std::size_t NoSlot = static_cast<std::size_t>(-1);

  explicit TQrnStoragePage(std::int32_t MemorySize)
      : FMemory(new std::uint8_t[static_cast<std::size_t>(MemorySize)]()), FMemorySize(MemorySize) {}

  std::unique_ptr<std::uint8_t[]> FMemory;
  std::int32_t FMemorySize;

  // Under the page manager's lock.
  std::int32_t FStorageHdl = 0;   // 0 while the buffer is free
  std::int64_t FTileNo = -1;
  std::int32_t FLocks = 0;        // pin count
  bool FInHash = false;           // reachable through its storage's cache table (else free or orphan)
  bool FLoading = false;          // being read from disk; others wanting the tile wait
  bool FReferenced = false;       // pinned since the eviction hand last passed
  TQrnStoragePage* FClockPrev = nullptr;  // ring of cached buffers, in eviction order
  TQrnStoragePage* FClockNext = nullptr;
  std::size_t FModifiedSlot = NoSlot;     // position in the storage's changed list

  // Without the lock.
  std::atomic<std::int32_t> FClientHdl{QRN_TILE_CLEAN};
  // Counts writes through page sites; a flush marks the buffer clean only when the count did not
  // move while the buffer was being written.
  std::atomic<std::uint32_t> FChangeGeneration{0};

  std::int32_t State() const { return FClientHdl.load(std::memory_order_acquire); }
  bool IsStale() const { return State() == QRN_TILE_STALE; }
  bool IsChanged() const { return State() > 0; }
};

}  // namespace qrn
