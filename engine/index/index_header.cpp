/*
 * Encodes and decodes page 0 of an index file in the two layouts index_header.h describes.
 * QrnIndexPageLayout turns a tree kind and version into field offsets, QrnDetectIndexPageLayout
 * derives that layout from the stored signature and version, and every reader and writer then
 * seeks by those offsets. Levels 4-6 store the definition as a counted record after the item
 * count; older files use a fixed 50-byte sort vector plus a key size at byte 69. Every decode
 * rejection goes through Damaged, so a malformed page is refused with one error that names the
 * file.
 */
#include "engine/index/index_header.h"

#include "engine/index/index_errors.h"
#include <algorithm>

#include "engine/index/index_definition.h"
#include "engine/storage/little_endian.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Ten entries of five bytes each fill the 50 bytes exactly (10 * 5 = 50), so a full vector has no
// room left for the terminator.
constexpr int SORT_VECTOR_SIZE = 50;
constexpr int SORT_VECTOR_ENTRIES = 10;
// The expression form puts 6 bytes before the text (int16 -1, int16 size, uint8 type, uint8
// length), and 6 + 44 = 50.
constexpr int SORT_VECTOR_TEXT_SIZE = 44;
// Comes right after the item count, which takes bytes 65-68 of the old layout.
constexpr int OLD_KEY_SIZE_OFFSET = 69;
// The high bit of a stored column number carries the sort direction, so only the low 15 bits are
// left for the column itself.
constexpr std::uint16_t DESCENDING_BIT = 0x8000;
constexpr int MAX_LEVELS = 256;

// Every decoder rejection ends here, so all of them carry the same code and the file name.
[[noreturn]] void Damaged(const std::string& FileName) {
  throw EQrnEngine(QRN_INCONSISTENT_INDEX_DEFINITION, {FileName});
}

// A stored level names a column from 1, takes bytes and has a type an index can hold.
bool IsPlausibleLevel(const TQrnSortLevel& Level) {
  return Level.ColumnNo >= 1 && Level.Size >= 1 &&
         (QrnIsIndexableType(Level.ColumnType) || Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE);
}

// Worked example: column 3 descending is stored as 0x8003, and LevelFromStored(0x8003) gives back
// column 3 with Descending set.
std::uint16_t StoredColumnNo(const TQrnSortLevel& Level) {
  return static_cast<std::uint16_t>(Level.ColumnNo) | (Level.Descending ? DESCENDING_BIT : 0);
}

TQrnSortLevel LevelFromStored(std::uint16_t ColumnNo, std::uint16_t Size, std::uint8_t Type) {
  TQrnSortLevel Level;
  Level.ColumnNo = static_cast<std::int16_t>(ColumnNo & ~DESCENDING_BIT);
  Level.Descending = (ColumnNo & DESCENDING_BIT) != 0;
  Level.Size = Size;
  Level.ColumnType = Type;
  return Level;
}

// ---- Levels 4-6 ----------------------------------------------------------------------------

void WriteDefinition(TQrnLeWriter& W, const TQrnSortDef& Def, const std::string& FileName) {
  // Both limits are checked before anything is written. FSize is stored as 16 bits and read back
  // as int16, so a value above 32767 would come back negative.
  if (Def.LevelCount() > MAX_LEVELS) throw EQrnEngine(QRN_TOO_MANY_INDEX_LEVELS);
  if (Def.FSize > 32767) throw EQrnEngine(QRN_INDEX_DATA_TOO_LARGE, {FileName});
  W.U8(Def.IsCalculated ? 1 : 0);
  W.U8(Def.IsUnique ? 1 : 0);
  // A calculated definition always stores a level count of 1, followed by the type before the
  // size. This is the reverse of the column entries, and ReadDefinition follows the same order.
  if (Def.IsCalculated) {
    if (Def.Items.size() != 1 || Def.FExpression.size() > 32767)
      throw EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {Utf16ToUtf8(u"(" + Def.FExpression + u")")});
    W.I16(1);
    W.U8(Def.Items[0].ColumnType);
    W.U16(Def.Items[0].Size);
    W.I16(static_cast<std::int16_t>(Def.FExpression.size()));
    for (const char16_t C : Def.FExpression) W.U16(C);
  } else {
    W.I16(Def.LevelCount());
    for (const TQrnSortLevel& Level : Def.Items) {
      W.U16(StoredColumnNo(Level));
      W.U16(Level.Size);
      W.U8(Level.ColumnType);
    }
  }
  W.U16(static_cast<std::uint16_t>(Def.FSize));
}

TQrnSortDef ReadDefinition(TQrnLeReader& R, const std::string& FileName) {
  TQrnSortDef Def;
  const std::uint8_t Calculated = R.U8();
  const std::uint8_t Unique = R.U8();
  // Each flag byte must be exactly 0 or 1; any other value marks the page as damaged.
  if (Calculated > 1 || Unique > 1) Damaged(FileName);
  Def.IsCalculated = Calculated == 1;
  Def.IsUnique = Unique == 1;
  const std::int16_t LevelCount = R.I16();
  if (Def.IsCalculated) {
    // A calculated definition must declare exactly the one level that WriteDefinition writes.
    if (LevelCount != 1) Damaged(FileName);
    TQrnSortLevel Level;
    Level.ColumnType = R.U8();
    Level.Size = R.U16();
    const std::size_t Length = R.Count(R.I16(), 32767, 2);
    Def.FExpression.resize(Length);
    for (char16_t& C : Def.FExpression) C = static_cast<char16_t>(R.U16());
    if (Level.Size < 1 || !QrnIsIndexableType(Level.ColumnType)) Damaged(FileName);
    Def.Items.push_back(Level);
  } else {
    const std::size_t Count = R.Count(LevelCount, MAX_LEVELS, 5);
    // A column index with no levels is refused, because it would order nothing.
    if (Count == 0) Damaged(FileName);
    for (std::size_t I = 0; I < Count; ++I) {
      const std::uint16_t ColumnNo = R.U16();
      const std::uint16_t Size = R.U16();
      const std::uint8_t Type = R.U8();
      Def.Items.push_back(LevelFromStored(ColumnNo, Size, Type));
      if (!IsPlausibleLevel(Def.Items.back())) Damaged(FileName);
    }
  }
  const std::int16_t KeySize = R.I16();
  // The reader's state is checked once, after all reads. A key begins with the 4-byte record
  // number (see CalcIndexInfo), so a key size of 4 or less leaves no room for key parts.
  if (!R.Ok() || KeySize <= 4) Damaged(FileName);
  Def.FSize = static_cast<std::uint32_t>(KeySize);
  return Def;
}

// ---- Levels 1-3: the sort vector -------------------------------------------------------------

void WriteSortVector(std::uint8_t* Vector, const TQrnSortDef& Def) {
  // Zero-filling first means unused entries and the bytes after the terminator are zero, as the
  // old format requires.
  std::fill(Vector, Vector + SORT_VECTOR_SIZE, 0);
  TQrnLeWriter W(Vector, SORT_VECTOR_SIZE);
  if (Def.IsCalculated) {
    const std::string Text = Utf16ToAnsi(Def.FExpression, GetSystemAnsiCodePage());
    if (Def.Items.size() != 1 || Text.size() > SORT_VECTOR_TEXT_SIZE)
      throw EQrnEngine(QRN_INVALID_INDEX_SPECIFICATION, {Utf16ToUtf8(u"(" + Def.FExpression + u")")});
    // The -1 in the first int16 is what ReadSortVector tests to tell the expression form apart
    // from a column entry.
    W.I16(-1);
    W.U16(Def.Items[0].Size);
    W.U8(Def.Items[0].ColumnType);
    // The length byte sits at offset 5 and the text starts at offset 6, which is where
    // ReadSortVector reads it from.
    W.U8(static_cast<std::uint8_t>(Text.size()));
    W.Bytes(Text.data(), Text.size());
    return;
  }
  if (Def.LevelCount() > SORT_VECTOR_ENTRIES) throw EQrnEngine(QRN_TOO_MANY_INDEX_LEVELS);
  for (const TQrnSortLevel& Level : Def.Items) {
    W.U16(StoredColumnNo(Level));
    W.U16(Level.Size);
    W.U8(Level.ColumnType);
  }
  // With three levels, for example, the entries fill bytes 0-14 and the terminator takes bytes
  // 15-19. With ten levels there is no terminator, so the unique flag is not stored.
  if (Def.LevelCount() < SORT_VECTOR_ENTRIES) {
    W.I16(0);
    W.I16(0);
    W.U8(Def.IsUnique ? 0xFF : 0);
  }
}

TQrnSortDef ReadSortVector(const std::uint8_t* Vector, const std::string& FileName) {
  TQrnSortDef Def;
  TQrnLeReader R(Vector, SORT_VECTOR_SIZE);
  // This peeks at the first int16 without moving the reader, which is why the expression branch
  // skips those 2 bytes next.
  if (QrnLoadLE<std::int16_t>(Vector) == -1) {
    R.Skip(2);
    TQrnSortLevel Level;
    Level.Size = R.U16();
    Level.ColumnType = R.U8();
    const std::uint8_t Length = R.U8();
    if (Length > SORT_VECTOR_TEXT_SIZE || Level.Size < 1 || !QrnIsIndexableType(Level.ColumnType)) Damaged(FileName);
    Def.FExpression = AnsiToUtf16(std::string_view(reinterpret_cast<const char*>(Vector + 6), Length),
                                  GetSystemAnsiCodePage());
    Def.IsCalculated = true;
    Def.Items.push_back(Level);
    return Def;
  }
  for (int I = 0; I < SORT_VECTOR_ENTRIES; ++I) {
    const std::uint16_t ColumnNo = R.U16();
    const std::uint16_t Size = R.U16();
    const std::uint8_t Type = R.U8();
    // A terminator is recognized by a column number of 0 once the direction bit is masked off; its
    // type byte carries the unique flag.
    if ((ColumnNo & ~DESCENDING_BIT) == 0) {
      Def.IsUnique = Type == 0xFF;
      break;
    }
    Def.Items.push_back(LevelFromStored(ColumnNo, Size, Type));
    if (!IsPlausibleLevel(Def.Items.back())) Damaged(FileName);
  }
  // A vector whose very first entry is the terminator has no levels and is refused.
  if (Def.Items.empty()) Damaged(FileName);
  return Def;
}

// Checks that every fixed-position write lies inside Page0; if not, it throws before any byte at
// that field changes.
std::span<std::uint8_t> Field(std::span<std::uint8_t> Page0, int Offset, int Size) {
  if (Offset + Size > static_cast<int>(Page0.size())) throw EQrnEngine(QRN_INDEX_DATA_TOO_LARGE, {"page 0"});
  return Page0.subspan(Offset, Size);
}

}  // namespace

// Worked example: a version-4 B-tree has the tree header at 6 (24 bytes), the count at 30, the
// unused byte at 34 and the definition at 35. A B+ tree uses 6, 22, 28, 32 and 33. Versions up to
// 3 keep the old defaults and the BTree kind, whatever Kind is passed.
TQrnIndexPageLayout QrnIndexPageLayout(TQrnIndexTreeKind Kind, int Version) {
  TQrnIndexPageLayout Layout;
  Layout.Version = Version;
  if (Version <= 3) return Layout;  // the defaults: the old layout
  Layout.Kind = Kind;
  Layout.TreeOffset = 6;
  Layout.TreeHeaderSize = Kind == TQrnIndexTreeKind::BPlusTree ? 22 : 24;
  Layout.ItemCountOffset = Layout.TreeOffset + Layout.TreeHeaderSize;
  Layout.UnusedOffset = Layout.ItemCountOffset + 4;
  Layout.DefinitionOffset = Layout.UnusedOffset + 1;
  return Layout;
}

// Reads 6 bytes. A B+ tree signature is accepted only with version 6, and a B-tree signature only
// with versions 4-6. Any other first four bytes are taken as the unsigned old layout, reported as
// version 1.
TQrnIndexPageLayout QrnDetectIndexPageLayout(std::span<const std::uint8_t> Page0, const std::string& FileName) {
  TQrnLeReader R(Page0);
  const std::uint32_t Signature = R.U32();
  const std::int16_t Version = R.I16();
  if (!R.Ok()) Damaged(FileName);
  if (Signature == QRN_BPLUS_TREE_FILE_SIGNATURE) {
    if (Version != 6) Damaged(FileName);
    return QrnIndexPageLayout(TQrnIndexTreeKind::BPlusTree, Version);
  }
  if (Signature == QRN_BTREE_FILE_SIGNATURE) {
    if (Version < 4 || Version > 6) Damaged(FileName);
    return QrnIndexPageLayout(TQrnIndexTreeKind::BTree, Version);
  }
  return QrnIndexPageLayout(TQrnIndexTreeKind::BTree, 1);
}

void QrnWriteIndexSignature(std::span<std::uint8_t> Page0, const TQrnIndexPageLayout& Layout) {
  if (!Layout.HasSignature()) return;
  TQrnLeWriter W(Field(Page0, 0, 6).data(), 6);
  W.U32(Layout.Kind == TQrnIndexTreeKind::BPlusTree ? QRN_BPLUS_TREE_FILE_SIGNATURE : QRN_BTREE_FILE_SIGNATURE);
  W.I16(static_cast<std::int16_t>(Layout.Version));
}

void QrnWriteIndexDefinition(std::span<std::uint8_t> Page0, const TQrnIndexPageLayout& Layout, const TQrnSortDef& Def,
                             const std::string& FileName) {
  // Encoded aside first, so that a definition that does not fit changes nothing.
  if (!Layout.HasSignature()) {
    std::uint8_t Vector[SORT_VECTOR_SIZE];
    WriteSortVector(Vector, Def);
    std::copy(Vector, Vector + SORT_VECTOR_SIZE, Field(Page0, Layout.DefinitionOffset, SORT_VECTOR_SIZE).begin());
    // Written as int32, although QrnReadIndexDefinition reads back only the low 16 bits.
    QrnStoreLE<std::int32_t>(Field(Page0, OLD_KEY_SIZE_OFFSET, 4).data(), static_cast<std::int32_t>(Def.FSize));
    return;
  }
  std::vector<std::uint8_t> Bytes;
  TQrnLeWriter W(Bytes);
  WriteDefinition(W, Def, FileName);
  // The room is checked before copying, so a definition that is too long leaves Page0 unchanged.
  if (Layout.DefinitionOffset + Bytes.size() > Page0.size())
    throw EQrnEngine(QRN_INDEX_DATA_TOO_LARGE, {FileName});
  std::copy(Bytes.begin(), Bytes.end(), Page0.begin() + Layout.DefinitionOffset);
}

TQrnSortDef QrnReadIndexDefinition(std::span<const std::uint8_t> Page0, const TQrnIndexPageLayout& Layout,
                                   const std::string& FileName) {
  if (!Layout.HasSignature()) {
    // Byte 72 is the last byte of the old key size, so this one check also covers the sort vector
    // at bytes 14-63.
    if (Page0.size() < OLD_KEY_SIZE_OFFSET + 4) Damaged(FileName);
    TQrnSortDef Def = ReadSortVector(Page0.data() + Layout.DefinitionOffset, FileName);
    const auto KeySize = QrnLoadLE<std::uint16_t>(Page0.data() + OLD_KEY_SIZE_OFFSET);
    if (KeySize <= 4) Damaged(FileName);
    Def.FSize = KeySize;
    return Def;
  }
  TQrnLeReader R(Page0);
  R.Seek(Layout.DefinitionOffset);
  TQrnSortDef Def = ReadDefinition(R, FileName);
  // IsVarSize is not stored in the file; it follows from the tree kind alone.
  Def.IsVarSize = Layout.Kind == TQrnIndexTreeKind::BPlusTree;
  return Def;
}

std::int32_t QrnReadIndexItemCount(std::span<const std::uint8_t> Page0, const TQrnIndexPageLayout& Layout,
                                   const std::string& FileName) {
  TQrnLeReader R(Page0);
  R.Seek(Layout.ItemCountOffset);
  const std::int32_t Count = R.I32();
  // A negative count cannot be a real item count, so it marks the page as damaged.
  if (!R.Ok() || Count < 0) Damaged(FileName);
  return Count;
}

void QrnWriteIndexItemCount(std::span<std::uint8_t> Page0, const TQrnIndexPageLayout& Layout, std::int32_t Count) {
  QrnStoreLE<std::int32_t>(Field(Page0, Layout.ItemCountOffset, 4).data(), Count);
}

void QrnEncodeIndexHeader(const TQrnIndexHeader& Header, std::span<std::uint8_t> Page0, const std::string& FileName) {
  const TQrnIndexPageLayout& Layout = Header.Layout;
  QrnWriteIndexDefinition(Page0, Layout, Header.Definition, FileName);
  QrnWriteIndexSignature(Page0, Layout);
  // When TreeHeader has any other size (empty, for example), the tree's bytes already in the page
  // are left as they are.
  if (Header.TreeHeader.size() == static_cast<std::size_t>(Layout.TreeHeaderSize))
    std::copy(Header.TreeHeader.begin(), Header.TreeHeader.end(), Page0.begin() + Layout.TreeOffset);
  QrnWriteIndexItemCount(Page0, Layout, Header.ItemCount);
  Field(Page0, Layout.UnusedOffset, 1)[0] = Header.Unused;
}

TQrnIndexHeader QrnDecodeIndexHeader(std::span<const std::uint8_t> Page0, const std::string& FileName) {
  TQrnIndexHeader Header;
  Header.Layout = QrnDetectIndexPageLayout(Page0, FileName);
  const TQrnIndexPageLayout& Layout = Header.Layout;
  if (static_cast<std::size_t>(Layout.DefinitionOffset) > Page0.size()) Damaged(FileName);
  Header.TreeHeader.assign(Page0.begin() + Layout.TreeOffset, Page0.begin() + Layout.TreeOffset + Layout.TreeHeaderSize);
  // Reading the count before the unused byte makes an old-layout page too short for bytes 65-68
  // fail here, before Page0[64] is read.
  Header.ItemCount = QrnReadIndexItemCount(Page0, Layout, FileName);
  Header.Unused = Page0[Layout.UnusedOffset];
  Header.Definition = QrnReadIndexDefinition(Page0, Layout, FileName);
  return Header;
}

}  // namespace qrn
