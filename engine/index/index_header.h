// Page 0 of an index file: which tree the file holds, the tree's header, the item count and the
// stored index definition. All numbers little-endian.
//
// Levels 4-6 (a signature first):
//   0     4   signature: 0x00E537AF B-tree file, 0xA66678C9 B+ tree file
//   4     2   int16 version: the table level that created the file (4-6; a B+ tree file: 6)
//   6     T   tree header: B-tree 24 bytes, B+ tree 22 bytes (owned by the tree)
//   H     4   int32 item count                        H = 30 (B-tree), 28 (B+ tree)
//   H+4   1   not used
//   H+5   1   IsCalculated (0/1)
//   H+6   1   IsUnique (0/1)
//   H+7   2   int16 level count
//   H+9       column index: per level int16 column number (0x8000: descending), int16 size,
//             uint8 type code;
//             calculated index: uint8 result type, int16 result size, int16 n, n UTF-16 units
//             of the expression text (a leading "@" marks the older expression syntax)
//   then  2   int16 key size (FSize)
//
// Levels 1-3 (no signature; read as a B-tree of version 1):
//   0    14   old B-tree header (owned by the tree; the tree also keeps its free-list head in
//             the last two bytes of page 0)
//   14   50   sort vector: up to 10 entries of int16 column number (0x8000: descending), int16
//             size, uint8 type; after the last, when fewer than 10, a terminator 0, 0, and
//             0xFF when unique else 0; zeros to the end. Expression form: int16 -1, int16 key
//             size, uint8 type, ShortString[44] expression (ANSI, the system code page)
//   64    1   not used
//   65    4   int32 item count
//   69    4   key size as int32 (read: its low 16 bits)
//
// The encoders write only their own fields into a page buffer and leave every other byte as it
// is. The decoders check every count and code; a page 0 that cannot hold what it declares, or
// declares what no index file holds, is refused with EQrnEngine 28 "Inconsistent definition for
// index "%s"" naming the file. A definition that does not fit its layout cannot be written:
// EQrnEngine 61 (levels), 98 (expression) or 11 (page 0 too small).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/index/sort_def.h"

namespace qrn {

constexpr std::uint32_t QRN_BTREE_FILE_SIGNATURE = 0x00E537AF;
constexpr std::uint32_t QRN_BPLUS_TREE_FILE_SIGNATURE = 0xA66678C9;

enum class TQrnIndexTreeKind : std::uint8_t { BTree, BPlusTree };

// Where the parts of page 0 sit in a file of one tree kind and version.
struct TQrnIndexPageLayout {
  TQrnIndexTreeKind Kind = TQrnIndexTreeKind::BTree;
  int Version = 1;           // the file's version: 1-3 for files without signature
  int TreeOffset = 0;        // the tree header
  int TreeHeaderSize = 14;
  int ItemCountOffset = 65;
  int UnusedOffset = 64;
  int DefinitionOffset = 14;

  bool HasSignature() const { return Version > 3; }
};

// The layout of a new file: a B+ tree only at version 6; versions 1-3 have no signature.
TQrnIndexPageLayout QrnIndexPageLayout(TQrnIndexTreeKind Kind, int Version);
// The layout page 0 declares by its signature and version; a page without either signature is
// a version-1 B-tree file.
TQrnIndexPageLayout QrnDetectIndexPageLayout(std::span<const std::uint8_t> Page0, const std::string& FileName);

struct TQrnIndexHeader {
  TQrnIndexPageLayout Layout;
  std::vector<std::uint8_t> TreeHeader;  // Layout.TreeHeaderSize bytes, as the tree keeps them
  std::int32_t ItemCount = 0;
  std::uint8_t Unused = 0;
  TQrnSortDef Definition;  // the stored fields; FSize is the key size
};

// Writes the whole header into Page0 (TreeHeader only when it has Layout.TreeHeaderSize bytes).
void QrnEncodeIndexHeader(const TQrnIndexHeader& Header, std::span<std::uint8_t> Page0, const std::string& FileName);
TQrnIndexHeader QrnDecodeIndexHeader(std::span<const std::uint8_t> Page0, const std::string& FileName);

// ---- The parts, as an open index file reads and writes them
void QrnWriteIndexSignature(std::span<std::uint8_t> Page0, const TQrnIndexPageLayout& Layout);
void QrnWriteIndexDefinition(std::span<std::uint8_t> Page0, const TQrnIndexPageLayout& Layout, const TQrnSortDef& Def,
                             const std::string& FileName);
// The stored definition; a B+ tree file's definition is IsVarSize.
TQrnSortDef QrnReadIndexDefinition(std::span<const std::uint8_t> Page0, const TQrnIndexPageLayout& Layout,
                                   const std::string& FileName);
std::int32_t QrnReadIndexItemCount(std::span<const std::uint8_t> Page0, const TQrnIndexPageLayout& Layout,
                                   const std::string& FileName);
void QrnWriteIndexItemCount(std::span<std::uint8_t> Page0, const TQrnIndexPageLayout& Layout, std::int32_t Count);

}  // namespace qrn
