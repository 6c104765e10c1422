/*
 * Checks how an index's page 0 header is written by QrnEncodeIndexHeader, read back by
 * QrnDecodeIndexHeader and recognised by QrnDetectIndexPageLayout. Small helpers build sort
 * levels, definitions and headers whose tree header bytes are recognisable, so a header written at
 * the wrong offset shows up. The tests cover a round trip for each layout, exact pages for a
 * level-6 B+ tree and for the old level-3 layout, and the offsets each signature declares. They
 * also cover input that must be refused: decoding a damaged page throws code 28, and a definition
 * that does not fit is refused before the page is touched.
 */
#include "engine/index/index_header.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/types/text.h"

namespace qrn {
namespace {

using TPage = std::vector<std::uint8_t>;

// One sort level. Descending is stored as the high bit of the column number, which gives bytes
// 0x02, 0x80 for a descending column 2 in the byte tests.
TQrnSortLevel Level(int ColumnNo, std::uint8_t Type, int Size, bool Descending = false) {
  TQrnSortLevel L;
  L.ColumnNo = static_cast<std::int16_t>(ColumnNo);
  L.ColumnType = Type;
  L.Size = static_cast<std::uint16_t>(Size);
  L.Descending = Descending;
  return L;
}

// FSize is the sum of the level sizes only. The encoder stores 4 more as the key size (84 becomes
// 88 and 10 becomes 14 in the byte tests), and decoding gives the sum back, as the round trips
// check.
TQrnSortDef Def(std::vector<TQrnSortLevel> Levels, bool Unique = false) {
  TQrnSortDef D;
  D.Items = std::move(Levels);
  D.IsUnique = Unique;
  for (const TQrnSortLevel& L : D.Items) D.FSize += L.Size;
  return D;
}

// A calculated definition has one level with column 0 that carries the result type and size. Its
// key size is set as given instead of being summed.
TQrnSortDef Calculated(std::u16string Expression, std::uint8_t Type, int Size, std::uint32_t KeySize) {
  TQrnSortDef D = Def({Level(0, Type, Size)});
  D.IsCalculated = true;
  D.FExpression = std::move(Expression);
  D.FSize = KeySize;
  return D;
}

// A tree header of recognisable bytes, as the tree would have written it.
std::vector<std::uint8_t> TreeBytes(const TQrnIndexPageLayout& Layout) {
  std::vector<std::uint8_t> Bytes(Layout.TreeHeaderSize);
  std::iota(Bytes.begin(), Bytes.end(), std::uint8_t{0xA0});
  return Bytes;
}

// The layout comes from the kind and version, and the tree header is filled to exactly the size
// that layout gives.
TQrnIndexHeader Header(TQrnIndexTreeKind Kind, int Version, TQrnSortDef Definition, std::int32_t ItemCount) {
  TQrnIndexHeader H;
  H.Layout = QrnIndexPageLayout(Kind, Version);
  H.TreeHeader = TreeBytes(H.Layout);
  H.ItemCount = ItemCount;
  H.Definition = std::move(Definition);
  return H;
}

// The page starts zeroed; "ix" is the name that error messages would carry.
TPage Encode(const TQrnIndexHeader& H, std::size_t PageSize = 4096) {
  TPage Page(PageSize, 0);
  QrnEncodeIndexHeader(H, Page, "ix");
  return Page;
}

void ExpectSameDefinition(const TQrnSortDef& Got, const TQrnSortDef& Expected) {
  EXPECT_EQ(Got.IsCalculated, Expected.IsCalculated);
  EXPECT_EQ(Got.IsUnique, Expected.IsUnique);
  EXPECT_EQ(Got.FExpression, Expected.FExpression);
  EXPECT_EQ(Got.FSize, Expected.FSize);
  ASSERT_EQ(Got.LevelCount(), Expected.LevelCount());
  for (int I = 0; I < Got.LevelCount(); ++I) {
    EXPECT_EQ(Got.Items[I].ColumnNo, Expected.Items[I].ColumnNo) << "level " << I;
    EXPECT_EQ(Got.Items[I].ColumnType, Expected.Items[I].ColumnType) << "level " << I;
    EXPECT_EQ(Got.Items[I].Size, Expected.Items[I].Size) << "level " << I;
    EXPECT_EQ(Got.Items[I].Descending, Expected.Items[I].Descending) << "level " << I;
  }
}

// Layouts without a signature (levels 3, 2 and 1 here) decode as version 1. Only a B+ tree
// definition comes back with IsVarSize set.
TEST(IndexHeader, RoundTripsOfEveryLayout) {
  std::vector<TQrnSortLevel> Ten;
  for (int I = 1; I <= 10; ++I) Ten.push_back(Level(I, 16, 4, I % 2 == 0));
  const auto B = TQrnIndexTreeKind::BTree;
  const auto BPlus = TQrnIndexTreeKind::BPlusTree;
  struct Case {
    const char* What;
    TQrnIndexHeader H;
  };
  const Case Cases[] = {
      {"level 6, B+ tree, wide string", Header(BPlus, 6, Def({Level(2, 18, 79)}), 3187)},
      {"level 6, B-tree, descending integer", Header(B, 6, Def({Level(4, 16, 5, true)}, true), 0)},
      {"level 5, two levels", Header(B, 5, Def({Level(1, 1, 5), Level(3, 1, 4, true)}), 2147483647)},
      {"level 4, 256 levels", Header(B, 4, Def(std::vector<TQrnSortLevel>(256, Level(300, 20, 8))), 7)},
      {"level 6, calculated, older syntax", Header(B, 6, Calculated(u"@Upper(TELEP)", 18, 79, 83), 12)},
      {"level 3, unique, descending", Header(B, 3, Def({Level(1, 1, 5), Level(4, 16, 5, true)}, true), 70000)},
      {"level 1, ten levels", Header(B, 1, Def(Ten), 1)},
      {"level 2, calculated", Header(B, 2, Calculated(u"Upper(TELEP)", 1, 39, 260), 5)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const TPage Page = Encode(C.H);
    const TQrnIndexHeader Got = QrnDecodeIndexHeader(Page, "ix");
    EXPECT_EQ(Got.Layout.Kind, C.H.Layout.Kind);
    EXPECT_EQ(Got.Layout.Version, C.H.Layout.HasSignature() ? C.H.Layout.Version : 1);
    EXPECT_EQ(Got.TreeHeader, C.H.TreeHeader);
    EXPECT_EQ(Got.ItemCount, C.H.ItemCount);
    EXPECT_EQ(Got.Definition.IsVarSize, C.H.Layout.Kind == BPlus);
    ExpectSameDefinition(Got.Definition, C.H.Definition);
  }
}

// In the old layout the levels start at byte 14 and take 5 bytes each. They are followed by a
// 5-byte terminator whose last byte is the unique flag, all within bytes 14 to 63. Nine levels end
// at 59, so the terminator fills 59 to 63. Ten levels fill all 50 bytes and leave no room, so the
// flag is lost.
TEST(IndexHeader, TenLevelsAtLevel3LeaveNoRoomForTheUniqueFlag) {
  std::vector<TQrnSortLevel> Ten(10, Level(1, 16, 4));
  const TPage Page = Encode(Header(TQrnIndexTreeKind::BTree, 3, Def(Ten, true), 0));
  EXPECT_FALSE(QrnDecodeIndexHeader(Page, "ix").Definition.IsUnique);
  std::vector<TQrnSortLevel> Nine(9, Level(1, 16, 4));
  EXPECT_TRUE(QrnDecodeIndexHeader(Encode(Header(TQrnIndexTreeKind::BTree, 3, Def(Nine, true), 0)), "ix")
                  .Definition.IsUnique);
}

TEST(IndexHeader, Level6BPlusTreePageZeroByteForByte) {
  // IRSZ VARCHAR(4) ascending, TELEP VARWCHAR(38) NULL descending, unique, 3187 keys.
  const TQrnIndexHeader H =
      Header(TQrnIndexTreeKind::BPlusTree, 6, Def({Level(1, 1, 5), Level(2, 18, 79, true)}, true), 3187);
  const TPage Page = Encode(H, 256);
  std::vector<std::uint8_t> Expected = {0xC9, 0x78, 0x66, 0xA6, 0x06, 0x00};  // signature, version
  Expected.insert(Expected.end(), H.TreeHeader.begin(), H.TreeHeader.end());  // 22 bytes at 6
  // 3187 = 0x0C73. Each level is a column (int16), a size (int16) and a type byte, and the key
  // size 88 = 5 + 79 + 4.
  const std::vector<std::uint8_t> Rest = {
      0x73, 0x0C, 0x00, 0x00,        // 28: item count 3187
      0x00,                          // 32: not used
      0x00,                          // 33: not calculated
      0x01,                          // 34: unique
      0x02, 0x00,                    // 35: two levels
      0x01, 0x00, 0x05, 0x00, 0x01,  // 37: column 1, 5 bytes, type 1
      0x02, 0x80, 0x4F, 0x00, 0x12,  // 42: column 2 descending, 79 bytes, type 18
      0x58, 0x00,                    // 47: key size 88
  };
  Expected.insert(Expected.end(), Rest.begin(), Rest.end());
  Expected.resize(256, 0);
  EXPECT_EQ(Page, Expected);
}

TEST(IndexHeader, Level3PageZeroByteForByte) {
  // IRSZ ascending, LAKOS INTEGER NULL descending, unique, 70000 keys; the tree's free-list head
  // in the last two bytes of the page stays as it is.
  const TQrnIndexHeader H =
      Header(TQrnIndexTreeKind::BTree, 3, Def({Level(1, 1, 5), Level(4, 16, 5, true)}, true), 70000);
  // Bytes 254 and 255 are set before encoding and must still hold these values afterwards.
  TPage Page(256, 0);
  Page[254] = 0x34;
  Page[255] = 0x12;
  QrnEncodeIndexHeader(H, Page, "ix");
  std::vector<std::uint8_t> Expected(H.TreeHeader);  // 14 bytes at 0
  const std::vector<std::uint8_t> Vector = {
      0x01, 0x00, 0x05, 0x00, 0x01,  // 14: column 1, 5 bytes, type 1
      0x04, 0x80, 0x05, 0x00, 0x10,  // 19: column 4 descending, 5 bytes, type 16
      0x00, 0x00, 0x00, 0x00, 0xFF,  // 24: terminator, unique
  };
  Expected.insert(Expected.end(), Vector.begin(), Vector.end());
  Expected.resize(64, 0);                                    // rest of the 50-byte vector
  // 70000 = 0x011170, stored low byte first.
  const std::vector<std::uint8_t> Tail = {
      0x00,                          // 64: not used
      0x70, 0x11, 0x01, 0x00,        // 65: item count 70000
      0x0E, 0x00, 0x00, 0x00,        // 69: key size 14 as int32
  };
  Expected.insert(Expected.end(), Tail.begin(), Tail.end());
  Expected.resize(256, 0);
  Expected[254] = 0x34;
  Expected[255] = 0x12;
  EXPECT_EQ(Page, Expected);
}

// Each signature fixes where the tree header, item count, unused byte and definition lie. The
// B-tree header is two bytes longer than the B+ tree one, so everything after it sits two bytes
// later.
TEST(IndexHeader, LayoutDeclaredBySignature) {
  TPage Page(64, 0);
  QrnStoreLE<std::uint32_t>(Page.data(), QRN_BPLUS_TREE_FILE_SIGNATURE);
  QrnStoreLE<std::int16_t>(Page.data() + 4, 6);
  TQrnIndexPageLayout L = QrnDetectIndexPageLayout(Page, "ix");
  EXPECT_EQ(L.Kind, TQrnIndexTreeKind::BPlusTree);
  EXPECT_EQ(std::vector<int>({L.TreeOffset, L.TreeHeaderSize, L.ItemCountOffset, L.UnusedOffset, L.DefinitionOffset}),
            std::vector<int>({6, 22, 28, 32, 33}));
  QrnStoreLE<std::uint32_t>(Page.data(), QRN_BTREE_FILE_SIGNATURE);
  QrnStoreLE<std::int16_t>(Page.data() + 4, 4);
  L = QrnDetectIndexPageLayout(Page, "ix");
  EXPECT_EQ(L.Kind, TQrnIndexTreeKind::BTree);
  EXPECT_EQ(L.Version, 4);
  EXPECT_EQ(std::vector<int>({L.TreeOffset, L.TreeHeaderSize, L.ItemCountOffset, L.UnusedOffset, L.DefinitionOffset}),
            std::vector<int>({6, 24, 30, 34, 35}));
  // Neither signature: the old layout, a B-tree of version 1.
  QrnStoreLE<std::uint32_t>(Page.data(), 0x12345678);
  L = QrnDetectIndexPageLayout(Page, "ix");
  EXPECT_EQ(L.Kind, TQrnIndexTreeKind::BTree);
  EXPECT_EQ(L.Version, 1);
  EXPECT_EQ(std::vector<int>({L.TreeOffset, L.TreeHeaderSize, L.ItemCountOffset, L.UnusedOffset, L.DefinitionOffset}),
            std::vector<int>({0, 14, 65, 64, 14}));
}

// Each case starts from a page that decodes, as the ASSERT_NO_THROW checks first, and makes one
// edit. Decoding must then throw code 28 with a message naming the file. The bases are a plain and
// a calculated level-6 B-tree and their level-3 counterparts in the old layout.
TEST(IndexHeader, DamagedPageZeroRefused) {
  const TPage Level6 = Encode(Header(TQrnIndexTreeKind::BTree, 6, Def({Level(1, 1, 5), Level(4, 16, 5)}), 9));
  const TPage Calc6 = Encode(Header(TQrnIndexTreeKind::BTree, 6, Calculated(u"Upper(IRSZ)", 1, 5, 9), 9));
  const TPage Level3 = Encode(Header(TQrnIndexTreeKind::BTree, 3, Def({Level(1, 1, 5)}), 9));
  const TPage Calc3 = Encode(Header(TQrnIndexTreeKind::BTree, 3, Calculated(u"Upper(IRSZ)", 1, 5, 260), 9));
  // Level 6 B-tree: item count at 30, flags at 35 and 36, level count at 37, levels at 39.
  using TEdit = std::function<void(TPage&)>;
  // I16At and ByteAt wrap one store in a TEdit so that each case below stays on one line.
  const auto I16At = [](std::size_t At, std::int16_t V) { return TEdit([=](TPage& P) { QrnStoreLE<std::int16_t>(P.data() + At, V); }); };
  const auto ByteAt = [](std::size_t At, std::uint8_t V) { return TEdit([=](TPage& P) { P[At] = V; }); };
  struct Case {
    const char* What;
    const TPage* Base;
    TEdit Edit;
  };
  const Case Cases[] = {
      {"B+ tree of version 5", &Level6, [](TPage& P) {
         QrnStoreLE<std::uint32_t>(P.data(), QRN_BPLUS_TREE_FILE_SIGNATURE);
         QrnStoreLE<std::int16_t>(P.data() + 4, 5);
       }},
      {"B-tree of version 7", &Level6, I16At(4, 7)},
      {"B-tree signature with version 3", &Level6, I16At(4, 3)},
      {"negative item count", &Level6, [](TPage& P) { QrnStoreLE<std::int32_t>(P.data() + 30, -1); }},
      {"calculated flag 2", &Level6, ByteAt(35, 2)},
      {"unique flag 5", &Level6, ByteAt(36, 5)},
      {"no levels", &Level6, I16At(37, 0)},
      {"negative level count", &Level6, I16At(37, -2)},
      {"257 levels", &Level6, I16At(37, 257)},
      {"level count past the page", &Level6, [](TPage& P) {
         // 250 levels of 5 bytes from byte 39 need 1289 bytes, far more than the 200 the page
         // keeps.
         QrnStoreLE<std::int16_t>(P.data() + 37, 250);
         P.resize(200);
       }},
      {"column 0", &Level6, I16At(39, 0)},
      {"descending column 0", &Level6, [](TPage& P) { QrnStoreLE<std::uint16_t>(P.data() + 39, 0x8000); }},
      {"level of 0 bytes", &Level6, I16At(41, 0)},
      {"memo level", &Level6, ByteAt(43, 7)},
      {"type 14", &Level6, ByteAt(43, 14)},
      {"type 200", &Level6, ByteAt(48, 200)},
      {"key size 4", &Level6, I16At(49, 4)},
      {"negative key size", &Level6, I16At(49, -14)},
      {"page ends inside the definition", &Level6, [](TPage& P) { P.resize(45); }},
      {"page ends inside the tree header", &Level6, [](TPage& P) { P.resize(20); }},
      {"page ends inside the signature", &Level6, [](TPage& P) { P.resize(3); }},
      {"calculated with two levels", &Calc6, I16At(37, 2)},
      {"expression past the page", &Calc6, [](TPage& P) {
         // A length of 3000 at byte 42 reaches past the 512 bytes the page keeps.
         QrnStoreLE<std::int16_t>(P.data() + 42, 3000);
         P.resize(512);
       }},
      {"negative expression length", &Calc6, I16At(42, -1)},
      {"old layout without levels", &Level3, I16At(14, 0)},
      {"old layout, memo level", &Level3, ByteAt(18, 11)},
      {"old layout, key size 3", &Level3, I16At(69, 3)},
      {"old layout, negative item count", &Level3, [](TPage& P) { QrnStoreLE<std::int32_t>(P.data() + 65, -5); }},
      {"old layout, page of 70 bytes", &Level3, [](TPage& P) { P.resize(70); }},
      {"old expression of 45 characters", &Calc3, ByteAt(19, 45)},
      {"old expression of type 19", &Calc3, ByteAt(18, 19)},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    TPage Page = *C.Base;
    ASSERT_NO_THROW(QrnDecodeIndexHeader(Page, "/db/Irsz!IRSZ.qrni"));
    C.Edit(Page);
    try {
      QrnDecodeIndexHeader(Page, "/db/Irsz!IRSZ.qrni");
      ADD_FAILURE() << "accepted";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, 28);
      EXPECT_STREQ(Error.what(), "Inconsistent definition for index \"/db/Irsz!IRSZ.qrni\"");
    }
  }
}

// The page is filled with 0x5A and must be unchanged after the throw, so the refusal comes before
// any byte is written. Eleven levels at level 3 or 257 at level 6 give 61, and a 45-character old
// expression gives 98. Sizes that are too large give 11: 256 levels of 5 bytes need 1280 bytes of
// a 512-byte page, and two levels of 20000 bytes make a key of over 40000 bytes.
TEST(IndexHeader, DefinitionThatDoesNotFitItsLayoutIsNotWritten) {
  const auto Refused = [](const TQrnIndexHeader& H, std::size_t PageSize, int Code) {
    TPage Page(PageSize, 0x5A);
    try {
      QrnEncodeIndexHeader(H, Page, "/db/x.qrni");
      ADD_FAILURE() << "written";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, Code) << Error.what();
    }
    EXPECT_EQ(Page, TPage(PageSize, 0x5A)) << "page changed";
  };
  const auto B = TQrnIndexTreeKind::BTree;
  Refused(Header(B, 3, Def(std::vector<TQrnSortLevel>(11, Level(1, 16, 4))), 0), 4096, 61);
  Refused(Header(B, 6, Def(std::vector<TQrnSortLevel>(257, Level(1, 16, 4))), 0), 4096, 61);
  Refused(Header(B, 3, Calculated(std::u16string(45, u'x'), 1, 5, 260), 0), 4096, 98);
  Refused(Header(B, 6, Def(std::vector<TQrnSortLevel>(256, Level(1, 16, 4))), 0), 512, 11);
  Refused(Header(B, 6, Def(std::vector<TQrnSortLevel>(2, Level(1, 1, 20000))), 0), 4096, 11);
  // The 44 characters that fit are written.
  const TPage Page = Encode(Header(B, 3, Calculated(std::u16string(44, u'x'), 1, 5, 260), 0));
  EXPECT_EQ(QrnDecodeIndexHeader(Page, "ix").Definition.FExpression, std::u16string(44, u'x'));
}

}  // namespace
}  // namespace qrn
