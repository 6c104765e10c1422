/*
 * Describes and encodes the B-tree's on-disk header for the two layout generations.
 * TQrnBTreeLayout::Of picks field widths and limits from the version. TQrnBTreeHeaderOffsets::Of
 * places the fields the tree rewrites inside page 0. The encode and decode functions move a
 * TQrnBTreeHeader to and from bytes through the little-endian writer and reader, and QrnBTreeOrder
 * and QrnBTreeGeometryFault derive and vet the page geometry.
 */
#include "engine/index/b_tree_layout.h"

#include "engine/storage/little_endian.h"

namespace qrn {

// Of does not check the version: any version above 3 gets the wide layout, and any above 6 also
// gets header size 0. Version 3 is the only narrow one with a free list.
TQrnBTreeLayout TQrnBTreeLayout::Of(int Version) {
  TQrnBTreeLayout L;
  L.Version = Version;
  if (Version > 3) {
    L.ChildSize = 4;
    L.DataOffset = 6;
    L.HeaderSize = Version > 6 ? 0 : 24;
    L.MaxPageSize = 16777216;
    L.MaxPageCount = 1073741822;
    L.HasFreeList = true;
  } else {
    L.ChildSize = 2;
    L.DataOffset = 4;
    L.HeaderSize = 14;
    L.MaxPageSize = 16384;
    L.MaxPageCount = 32766;
    L.HasFreeList = Version == 3;
  }
  return L;
}

TQrnBTreeHeaderOffsets TQrnBTreeHeaderOffsets::Of(const TQrnBTreeLayout& Layout, int TreeOffset,
                                                  std::int32_t PageSize) {
  TQrnBTreeHeaderOffsets O;
  // Example: a wide tree at offset 100 has its height at 108, page count at 110 and free head at
  // 118. A narrow version 3 tree with 1024-byte pages keeps its free head at 1022.
  if (Layout.Wide()) {
    O.Height = TreeOffset + 8;
    O.PageCount = TreeOffset + 10;
    O.FreeHead = TreeOffset + 18;
  } else {
    O.Height = TreeOffset + 6;
    O.PageCount = TreeOffset + 8;
    O.FreeHead = Layout.HasFreeList ? PageSize - 2 : -1;
  }
  return O;
}

void QrnEncodeBTreeHeader(const TQrnBTreeLayout& Layout, const TQrnBTreeHeader& Header, int TreeOffset,
                          std::uint8_t* Page0, std::int32_t PageSize) {
  const TQrnBTreeGeometry& G = Header.Geometry;
  TQrnLeWriter W(Page0 + TreeOffset, static_cast<std::size_t>(Layout.HeaderSize));
  // The wide fields add up to 24 bytes and the narrow ones to 14, matching HeaderSize. The narrow
  // free head is stored outside that span, truncated to int16.
  if (Layout.Wide()) {
    W.I32(G.PageSize);
    W.I16(static_cast<std::int16_t>(G.KeySize));
    W.I16(static_cast<std::int16_t>(G.ItemSize));
    W.I16(static_cast<std::int16_t>(Header.Height));
    W.I32(Header.PageCount);
    W.I16(static_cast<std::int16_t>(G.Order));
    W.I16(static_cast<std::int16_t>(G.Capacity));
    W.I32(Header.FreeHead);
    W.Zeros(2);
  } else {
    W.U16(static_cast<std::uint16_t>(G.PageSize));
    W.I16(static_cast<std::int16_t>(G.KeySize));
    W.I16(static_cast<std::int16_t>(G.ItemSize));
    W.I16(static_cast<std::int16_t>(Header.Height));
    W.I16(static_cast<std::int16_t>(Header.PageCount));
    W.I16(static_cast<std::int16_t>(G.Order));
    W.I16(static_cast<std::int16_t>(G.Capacity));
    if (Layout.HasFreeList) QrnStoreLE(Page0 + PageSize - 2, static_cast<std::int16_t>(Header.FreeHead));
  }
}

bool QrnDecodeBTreeHeader(const TQrnBTreeLayout& Layout, const std::uint8_t* Bytes, std::size_t Size,
                          int TreeOffset, TQrnBTreeHeader& Header) {
  TQrnLeReader R(Bytes, Size);
  R.Seek(static_cast<std::size_t>(TreeOffset));
  TQrnBTreeGeometry& G = Header.Geometry;
  if (Layout.Wide()) {
    G.PageSize = R.I32();
    G.KeySize = R.U16();
    G.ItemSize = R.U16();
    Header.Height = R.I16();
    Header.PageCount = R.I32();
    G.Order = R.I16();
    G.Capacity = R.U16();
    Header.FreeHead = R.I32();
    R.Skip(2);
  } else {
    G.PageSize = R.U16();
    G.KeySize = R.U16();
    G.ItemSize = R.U16();
    Header.Height = R.I16();
    Header.PageCount = R.I16();
    G.Order = R.I16();
    G.Capacity = R.U16();
    // The narrow free head lies at the end of page 0, beyond the header bytes, so it is left at 0
    // here for the caller to read.
    Header.FreeHead = 0;
  }
  return R.Ok();
}

std::int32_t QrnBTreeOrder(const TQrnBTreeLayout& Layout, std::int32_t PageSize, std::int32_t ItemSize) {
  if (ItemSize <= 0 || PageSize <= Layout.DataOffset) return 0;
  // Example: wide layout, 1024-byte pages, 20-byte items gives (1024 - 6) / 20 = 50, halved to
  // order 25.
  return ((PageSize - Layout.DataOffset) / ItemSize) / 2;
}

const char* QrnBTreeGeometryFault(const TQrnBTreeLayout& Layout, const TQrnBTreeGeometry& G) {
  if (G.PageSize < QRN_BTREE_MIN_PAGE_SIZE || G.PageSize > Layout.MaxPageSize) return "page size out of range";
  if (G.KeySize <= 0) return "key size is not positive";
  if (G.ItemSize != G.KeySize + Layout.ChildSize) return "item size does not match the key size";
  if (G.Order < 1) return "order below 1";
  if (G.Capacity != 2 * G.Order) return "page capacity is not twice the order";
  // Computed in 64 bits so capacity times item size cannot overflow; with the example above, 50 *
  // 20 + 6 = 1006 fits in 1024.
  if (static_cast<std::int64_t>(G.Capacity) * G.ItemSize + Layout.DataOffset > G.PageSize) {
    return "a full page does not fit into the page size";
  }
  return "";
}

}  // namespace qrn
