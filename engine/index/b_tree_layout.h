// On-disk layout of the B-tree of fixed-size index items.
//
// Two generations share one algorithm and differ only in field widths:
//
//   versions 4-6 ("wide")                     versions 1-3 ("narrow")
//   tree header, 24 bytes at the tree offset   tree header, 14 bytes at the tree offset
//     +0  int32 page size                        +0  int16 page size (read unsigned)
//     +4  int16 key size                         +2  int16 key size
//     +6  int16 item size                        +4  int16 item size
//     +8  int16 height (0 = empty)               +6  int16 height
//     +10 int32 page count                       +8  int16 page count
//     +14 int16 order N                          +10 int16 order N
//     +16 int16 page capacity 2N                 +12 int16 page capacity 2N
//     +18 int32 head of the free page list       head of the free page list: int16 in the last
//     +22 2 bytes, not used                      two bytes of page 0 (version 3 only)
//
//   page p >= 1:                               page p >= 1:
//     +0 int32 child 0, +4 int16 item count n    +0 int16 child 0, +2 int16 item count n
//     items from +6                              items from +4
//   item = int32 child page + key              item = int16 child page + key
//
// The page count is the highest page number in use (page 0, the header page, not counted).
// Item i (1-based) of a page sits at DataOffset + (i - 1) * item size. Child 0 leads to the
// items below item 1, the child of item i to those between items i and i + 1; leaves have child
// numbers 0. A free page has n = 0 and the negated number of the next free page as child 0.
// Versions 1 and 2 keep no free page list: a page given up is simply left unused.
// All numbers are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qrn {

struct TQrnBTreeLayout {
  int Version = 0;
  int ChildSize = 0;    // bytes of a child page number (also the offset of the item count)
  int DataOffset = 0;   // first item in a page
  int HeaderSize = 0;   // bytes of the tree header (0 above version 6)
  std::int32_t MaxPageSize = 0;
  std::int32_t MaxPageCount = 0;
  bool HasFreeList = false;

  bool Wide() const { return ChildSize == 4; }
  // Versions 1 to 6 are known; every other version is refused.
  static bool IsKnownVersion(int Version) { return Version >= 1 && Version <= 6; }
  static TQrnBTreeLayout Of(int Version);
};

constexpr std::int32_t QRN_BTREE_MIN_PAGE_SIZE = 256;
// Levels a tree may have: with at least one item per page and at most 1073741822 pages no
// sound tree is higher.
constexpr int QRN_BTREE_MAX_HEIGHT = 30;

// The fixed fields of the tree header (the ones the tree caches while open).
struct TQrnBTreeGeometry {
  std::int32_t PageSize = 0;
  std::int32_t KeySize = 0;
  std::int32_t ItemSize = 0;
  std::int32_t Order = 0;
  std::int32_t Capacity = 0;
};

// The whole tree header as it is stored.
struct TQrnBTreeHeader {
  TQrnBTreeGeometry Geometry;
  std::int32_t Height = 0;
  std::int32_t PageCount = 0;
  std::int32_t FreeHead = 0;
};

// Byte positions of the header fields the tree changes, inside page 0.
struct TQrnBTreeHeaderOffsets {
  std::int32_t Height = 0;
  std::int32_t PageCount = 0;
  std::int32_t FreeHead = 0;  // -1: no free page list (versions 1 and 2)
  static TQrnBTreeHeaderOffsets Of(const TQrnBTreeLayout& Layout, int TreeOffset, std::int32_t PageSize);
};

// Encodes Header into page 0 (PageSize bytes) at TreeOffset; the free list head of a narrow
// header goes to the end of the page.
void QrnEncodeBTreeHeader(const TQrnBTreeLayout& Layout, const TQrnBTreeHeader& Header, int TreeOffset,
                          std::uint8_t* Page0, std::int32_t PageSize);
// Decodes the header fields at TreeOffset (the free list head is not read: it lies where the page
// size says). Returns false when the bytes are shorter than the header.
bool QrnDecodeBTreeHeader(const TQrnBTreeLayout& Layout, const std::uint8_t* Bytes, std::size_t Size,
                          int TreeOffset, TQrnBTreeHeader& Header);

// The order N of a page size: ((page size - data offset) div item size) div 2.
std::int32_t QrnBTreeOrder(const TQrnBTreeLayout& Layout, std::int32_t PageSize, std::int32_t ItemSize);

// Why Geometry cannot describe a tree of Layout, or "" when it can: page size out of range, key
// size not positive, item size other than key size + child size, order below 1, capacity other
// than 2N, or items that do not fit into the page. (Whether the page size suits the storage's
// tiles is the storage's to say.)
const char* QrnBTreeGeometryFault(const TQrnBTreeLayout& Layout, const TQrnBTreeGeometry& Geometry);

}  // namespace qrn
