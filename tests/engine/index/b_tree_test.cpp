// The B-tree of fixed-size index items: random changes against an ordered model for both header
// generations, the bytes of page 0 and of tree pages, files laid out by hand, persistence,
// sequence numbers, sizing, and damaged files that must end in errors, not crashes or loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/b_tree.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "tests/engine/storage/fault_file_system.h"
#include "tests/engine/storage/page_test_fixture.h"

namespace qrn::test {
namespace {

// Items: int32 record number, then KeyBytes key bytes; ordered by the key bytes, then by the
// record number (signed). Z points to KeyBytes.
bool ItemLess(const void* X, const void* Y, const void* Z, TQrnIndexFindOptions, bool& Unique) {
  const int KeyBytes = *static_cast<const int*>(Z);
  const auto* A = static_cast<const std::uint8_t*>(X);
  const auto* B = static_cast<const std::uint8_t*>(Y);
  const int C = std::memcmp(A + 4, B + 4, static_cast<std::size_t>(KeyBytes));
  Unique = C != 0;
  if (C != 0) return C < 0;
  return QrnLoadLE<std::int32_t>(A) < QrnLoadLE<std::int32_t>(B);
}

using TItem = std::string;  // the item's bytes

struct ItemOrder {
  bool operator()(const TItem& X, const TItem& Y) const {
    const int C = X.compare(4, std::string::npos, Y, 4, std::string::npos);
    if (C != 0) return C < 0;
    return QrnLoadLE<std::int32_t>(X.data()) < QrnLoadLE<std::int32_t>(Y.data());
  }
};
using TModel = std::multiset<TItem, ItemOrder>;

// Key value V (big-endian first, so byte order is value order) padded with bytes derived from V.
TItem MakeItem(std::int32_t Record, std::uint32_t V, int KeySize) {
  TItem Item(static_cast<std::size_t>(KeySize), '\0');
  QrnStoreLE(Item.data(), Record);
  for (int I = 0; I < 4 && 4 + I < KeySize; ++I) Item[static_cast<std::size_t>(4 + I)] = static_cast<char>(V >> (24 - 8 * I));
  for (int I = 8; I < KeySize; ++I) Item[static_cast<std::size_t>(I)] = static_cast<char>(V * 31 + I);
  return Item;
}

class BTreeTest : public PageTest {
 protected:
  // A new tree of Version (header at Offset) in file Name.
  TQrnBTree& NewTree(int Version, int Offset, std::int32_t PageSize, int KeySize, const std::string& Name = "t.ind") {
    FKeySize = KeySize;
    FKeyBytes = KeySize - 4;
    FStorage = Client(Name);
    FStorage->SetPageSize(PageSize);
    FStorage->NewStorage();
    FTree = std::make_unique<TQrnBTree>(*FStorage, Version, Offset, &ItemLess);
    FTree->SetItemSize(KeySize);
    FTree->New(PageSize, &FKeyBytes);
    return *FTree;
  }

  // Opens an existing file through a fresh page manager (nothing cached from the writer).
  TQrnBTree& OpenTree(int Version, int Offset, int KeySize, const std::string& Name = "t.ind") {
    CloseTree();
    FKeySize = KeySize;
    FKeyBytes = KeySize - 4;
    FFreshManager = std::make_unique<TQrnPageManager>();
    FStorage = std::make_unique<TQrnClientStorage>(*FFreshManager, FFs, Name, 1);
    FStorage->SetPageSize(4096);  // as an index file reads page 0; the tree sets its own size
    FStorage->Open(false, false);
    FTree = std::make_unique<TQrnBTree>(*FStorage, Version, Offset, &ItemLess);
    FTree->Open(&FKeyBytes);
    return *FTree;
  }

  void CloseTree() {
    if (FTree) FTree->Close();
    FTree.reset();
    if (FStorage) FStorage->Close();
    FStorage.reset();
    FFreshManager.reset();
  }

  void TearDown() override {
    CloseTree();
    PageTest::TearDown();
  }

  TItem Buffer() const { return TItem(static_cast<std::size_t>(FKeySize), '\0'); }

  // Tree contents by FindFirst/FindNext, bounded so that a damaged tree cannot loop the test.
  std::vector<TItem> WalkForward(std::size_t Limit) { return WalkForward(*FTree, Limit); }
  std::vector<TItem> WalkForward(TQrnBTree& Tree, std::size_t Limit) {
    std::vector<TItem> Items;
    TItem Item = Buffer();
    if (!Tree.FindFirst(Item.data(), Item.size())) return Items;
    Items.push_back(Item);
    TItem Next = Buffer();
    while (Items.size() <= Limit && Tree.FindNext(Item.data(), Next.data(), Next.size())) {
      Items.push_back(Next);
      Item = Next;
    }
    return Items;
  }

  std::vector<TItem> WalkBackward(std::size_t Limit) { return WalkBackward(*FTree, Limit); }
  std::vector<TItem> WalkBackward(TQrnBTree& Tree, std::size_t Limit) {
    std::vector<TItem> Items;
    TItem Item = Buffer();
    if (!Tree.FindLast(Item.data(), Item.size())) return Items;
    Items.push_back(Item);
    TItem Prev = Buffer();
    while (Items.size() <= Limit && Tree.FindPrev(Item.data(), Prev.data(), Prev.size())) {
      Items.push_back(Prev);
      Item = Prev;
    }
    return Items;
  }

  void ExpectMatchesModel(const TModel& Model) { ExpectMatchesModel(*FTree, Model); }
  void ExpectMatchesModel(TQrnBTree& Tree, const TModel& Model) {
    std::int32_t Count = -1;
    std::int32_t Wrong = -1;
    EXPECT_TRUE(Tree.Check(Count, Wrong)) << "tree error " << Tree.TreeError();
    EXPECT_EQ(Count, static_cast<std::int32_t>(Model.size()));
    EXPECT_EQ(Wrong, 0);
    const std::vector<TItem> Expected(Model.begin(), Model.end());
    EXPECT_TRUE(WalkForward(Tree, Model.size() + 1) == Expected) << "FindFirst/FindNext walk";
    std::vector<TItem> Backward = WalkBackward(Tree, Model.size() + 1);
    std::reverse(Backward.begin(), Backward.end());
    EXPECT_TRUE(Backward == Expected) << "FindLast/FindPrev walk";
  }

  std::vector<std::uint8_t> Page(const std::vector<std::uint8_t>& File, std::int32_t PageSize, int PageNo) const {
    const auto From = static_cast<std::size_t>(PageNo) * static_cast<std::size_t>(PageSize);
    return std::vector<std::uint8_t>(File.begin() + static_cast<std::ptrdiff_t>(From),
                                     File.begin() + static_cast<std::ptrdiff_t>(From + static_cast<std::size_t>(PageSize)));
  }

  void PatchFile(const std::string& Name, std::int64_t Position, const std::vector<std::uint8_t>& Bytes) {
    std::fstream F(PathOf(Name), std::ios::in | std::ios::out | std::ios::binary);
    F.seekp(Position);
    F.write(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::streamsize>(Bytes.size()));
  }

  int FKeySize = 0;
  int FKeyBytes = 0;
  std::unique_ptr<TQrnPageManager> FFreshManager;
  std::unique_ptr<TQrnClientStorage> FStorage;
  std::unique_ptr<TQrnBTree> FTree;
};

// ---- Random changes against the model -----------------------------------------------------------

struct ModelCase {
  const char* Name;
  int Version;
  int Offset;
  std::int32_t PageSize;
  int KeySize;
  int ExpectedOrder;
};

void PrintTo(const ModelCase& C, std::ostream* Os) { *Os << C.Name; }

class BTreeModelTest : public BTreeTest, public ::testing::WithParamInterface<ModelCase> {};

// Inserts grow the tree to height 4, a mixed phase churns it, deletes shrink it to nothing; after
// every batch the tree matches the model in Check, both walks, Find and sequence numbers.
TEST_P(BTreeModelTest, RandomChangesMatchAnOrderedModel) {
  const ModelCase& C = GetParam();
  TQrnBTree& Tree = NewTree(C.Version, C.Offset, C.PageSize, C.KeySize);
  ASSERT_EQ(Tree.GetOrder(), C.ExpectedOrder);
  std::mt19937 Rng(1234 + static_cast<unsigned>(C.Version));
  TModel Model;
  int MaxHeight = 0;
  auto RandomItem = [&] {
    return MakeItem(static_cast<std::int32_t>(Rng() % 40) - 5, static_cast<std::uint32_t>(Rng() % 700), C.KeySize);
  };
  struct Phase {
    int Batches;
    int InsertPercent;
  };
  for (const Phase P : {Phase{12, 85}, Phase{10, 50}, Phase{16, 20}}) {
    for (int Batch = 0; Batch < P.Batches; ++Batch) {
      for (int Op = 0; Op < 150; ++Op) {
        if (static_cast<int>(Rng() % 100) < P.InsertPercent) {
          const TItem Item = RandomItem();
          const bool Present = Model.count(Item) > 0;
          ASSERT_EQ(Tree.Insert(Item.data(), Item.size()), !Present);
          if (!Present) Model.insert(Item);
        } else if (!Model.empty() && Rng() % 4 != 0) {
          auto It = Model.begin();
          std::advance(It, static_cast<std::ptrdiff_t>(Rng() % Model.size()));
          ASSERT_TRUE(Tree.Delete(It->data()));
          Model.erase(It);
        } else {
          const TItem Item = RandomItem();
          const auto It = Model.find(Item);
          ASSERT_EQ(Tree.Delete(Item.data()), It != Model.end());
          if (It != Model.end()) Model.erase(It);
        }
        MaxHeight = std::max(MaxHeight, Tree.GetHeight());
      }
      ExpectMatchesModel(Model);
      for (int Probe = 0; Probe < 40; ++Probe) {
        const TItem Key = RandomItem();
        TItem Found = Buffer();
        const auto It = Model.lower_bound(Key);
        ASSERT_EQ(Tree.Find(Key.data(), Found.data(), Found.size()), It != Model.end());
        if (It != Model.end()) {
          ASSERT_EQ(Found, *It);
        } else if (!Model.empty()) {
          ASSERT_EQ(Found, *Model.rbegin()) << "no item at or after the key: the last one";
        }
        // Neighbours of a key that need not be in the tree.
        const auto After = Model.upper_bound(Key);
        ASSERT_EQ(Tree.FindNext(Key.data(), Found.data(), Found.size()), After != Model.end());
        if (After != Model.end()) {
          ASSERT_EQ(Found, *After);
        }
        ASSERT_EQ(Tree.FindPrev(Key.data(), Found.data(), Found.size()), It != Model.begin());
        if (It != Model.begin()) {
          ASSERT_EQ(Found, *std::prev(It));
        }
        if (Tree.GetPageCount() <= 1000) {
          ASSERT_EQ(Tree.CalcItemSequenceNo(Key.data()),
                    Model.empty() ? 0 : static_cast<std::int32_t>(std::distance(Model.begin(), It)) + 1);
        }
      }
      if (HasFailure()) return;
    }
  }
  EXPECT_GE(MaxHeight, 4);
  while (!Model.empty()) {
    ASSERT_TRUE(Tree.Delete(Model.begin()->data()));
    Model.erase(Model.begin());
  }
  ExpectMatchesModel(Model);
  TItem Item = Buffer();
  EXPECT_FALSE(Tree.FindFirst(Item.data(), Item.size()));
  EXPECT_EQ(Tree.GetHeight(), 1) << "an emptied tree keeps an empty root leaf";
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, BTreeModelTest,
    ::testing::Values(ModelCase{"Version3", 3, 0, 256, 40, 3},   // narrow header, free list
                      ModelCase{"Version1", 1, 0, 256, 40, 3},   // narrow header, no free list
                      ModelCase{"Version6", 6, 6, 256, 40, 2},   // wide header
                      ModelCase{"Version6Order1", 6, 6, 256, 100, 1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Layout -------------------------------------------------------------------------------------

// The layout tables, written out: where each field lies for each header generation.
struct LayoutCase {
  const char* Name;
  int Version;
  int TreeOffset;
  int ChildBytes;     // child numbers and the page size field
  int HeightAt;       // in page 0
  int PageCountAt;
  int FreeHeadAt;     // page 0, -1: none
  int OrderAt;
  int ItemsAt;        // first item in a page
};

void PrintTo(const LayoutCase& C, std::ostream* Os) { *Os << C.Name; }

class BTreeLayoutTest : public BTreeTest, public ::testing::WithParamInterface<LayoutCase> {
 protected:
  static std::int64_t Get(const std::vector<std::uint8_t>& B, int At, int Bytes) {
    return Bytes == 4 ? QrnLoadLE<std::int32_t>(&B[static_cast<std::size_t>(At)])
                      : QrnLoadLE<std::int16_t>(&B[static_cast<std::size_t>(At)]);
  }
  static void Put(std::vector<std::uint8_t>& B, int At, int Bytes, std::int64_t V) {
    if (Bytes == 4) {
      QrnStoreLE(&B[static_cast<std::size_t>(At)], static_cast<std::int32_t>(V));
    } else {
      QrnStoreLE(&B[static_cast<std::size_t>(At)], static_cast<std::int16_t>(V));
    }
  }
  // Item I (1-based) of a page: child number and key value.
  static std::int64_t ChildAt(const LayoutCase& L, const std::vector<std::uint8_t>& Page, int I, int ItemSize) {
    return Get(Page, I == 0 ? 0 : L.ItemsAt + (I - 1) * ItemSize, L.ChildBytes);
  }
  static std::uint32_t KeyValueAt(const LayoutCase& L, const std::vector<std::uint8_t>& Page, int I, int ItemSize) {
    const std::size_t At = static_cast<std::size_t>(L.ItemsAt + (I - 1) * ItemSize + L.ChildBytes + 4);
    return static_cast<std::uint32_t>(Page[At]) << 24 | static_cast<std::uint32_t>(Page[At + 1]) << 16 |
           static_cast<std::uint32_t>(Page[At + 2]) << 8 | Page[At + 3];
  }
};

// Page 0 and tree pages byte by byte through a root split, a merge that empties the root (two
// pages to the free list) and the next split, which takes the most recently freed page first.
TEST_P(BTreeLayoutTest, PagesHoldTheFieldsWhereTheLayoutPutsThem) {
  const LayoutCase& L = GetParam();
  constexpr std::int32_t PageSize = 256;
  constexpr int KeySize = 8;
  const int ItemSize = KeySize + L.ChildBytes;
  const int Order = ((PageSize - L.ItemsAt) / ItemSize) / 2;
  TQrnBTree& Tree = NewTree(L.Version, L.TreeOffset, PageSize, KeySize);
  for (std::uint32_t V = 1; V <= 3; ++V) {
    const TItem Item = MakeItem(static_cast<std::int32_t>(V * 1000), V, KeySize);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  }
  Tree.Flush();
  {
    const auto File = FileBytes("t.ind");
    const auto P0 = Page(File, PageSize, 0);
    const int H = L.TreeOffset;
    EXPECT_EQ(Get(P0, H, L.ChildBytes), PageSize);
    EXPECT_EQ(Get(P0, H + L.ChildBytes, 2), KeySize);
    EXPECT_EQ(Get(P0, H + L.ChildBytes + 2, 2), ItemSize);
    EXPECT_EQ(Get(P0, L.HeightAt, 2), 1);
    EXPECT_EQ(Get(P0, L.PageCountAt, L.ChildBytes), 1);
    EXPECT_EQ(Get(P0, L.OrderAt, 2), Order);
    EXPECT_EQ(Get(P0, L.OrderAt + 2, 2), 2 * Order);
    if (L.FreeHeadAt >= 0) {
      EXPECT_EQ(Get(P0, L.FreeHeadAt, L.ChildBytes), 0);
    }
    const auto P1 = Page(File, PageSize, 1);
    EXPECT_EQ(ChildAt(L, P1, 0, ItemSize), 0);
    EXPECT_EQ(Get(P1, L.ChildBytes, 2), 3) << "item count";
    for (int I = 1; I <= 3; ++I) {
      EXPECT_EQ(ChildAt(L, P1, I, ItemSize), 0);
      EXPECT_EQ(QrnLoadLE<std::int32_t>(&P1[static_cast<std::size_t>(L.ItemsAt + (I - 1) * ItemSize + L.ChildBytes)]), I * 1000);
      EXPECT_EQ(KeyValueAt(L, P1, I, ItemSize), static_cast<std::uint32_t>(I));
    }
  }
  // Ascending inserts up to 2N + 1 items: the root splits into page 3 (the old root's first N)
  // and page 2 (the last N) under item N + 1.
  for (std::uint32_t V = 4; V <= static_cast<std::uint32_t>(2 * Order + 1); ++V) {
    const TItem Item = MakeItem(1, V, KeySize);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  }
  Tree.Flush();
  {
    const auto File = FileBytes("t.ind");
    const auto P0 = Page(File, PageSize, 0);
    EXPECT_EQ(Get(P0, L.HeightAt, 2), 2);
    EXPECT_EQ(Get(P0, L.PageCountAt, L.ChildBytes), 3);
    const auto P1 = Page(File, PageSize, 1);
    EXPECT_EQ(Get(P1, L.ChildBytes, 2), 1);
    EXPECT_EQ(ChildAt(L, P1, 0, ItemSize), 3);
    EXPECT_EQ(ChildAt(L, P1, 1, ItemSize), 2);
    EXPECT_EQ(KeyValueAt(L, P1, 1, ItemSize), static_cast<std::uint32_t>(Order + 1));
    const auto P2 = Page(File, PageSize, 2);
    const auto P3 = Page(File, PageSize, 3);
    EXPECT_EQ(Get(P2, L.ChildBytes, 2), Order);
    EXPECT_EQ(Get(P3, L.ChildBytes, 2), Order);
    EXPECT_EQ(KeyValueAt(L, P3, 1, ItemSize), 1u);
    EXPECT_EQ(KeyValueAt(L, P2, 1, ItemSize), static_cast<std::uint32_t>(Order + 2));
  }
  // Deleting from the right leaf merges it into the left one (page 2 freed) and the emptied
  // root takes the merged contents (page 3 freed, now the head).
  const TItem Gone = MakeItem(1, static_cast<std::uint32_t>(Order + 2), KeySize);
  ASSERT_TRUE(Tree.Delete(Gone.data()));
  Tree.Flush();
  {
    const auto File = FileBytes("t.ind");
    const auto P0 = Page(File, PageSize, 0);
    EXPECT_EQ(Get(P0, L.HeightAt, 2), 1);
    EXPECT_EQ(Get(P0, L.PageCountAt, L.ChildBytes), 3);
    const auto P1 = Page(File, PageSize, 1);
    EXPECT_EQ(Get(P1, L.ChildBytes, 2), 2 * Order);
    if (L.FreeHeadAt >= 0) {
      EXPECT_EQ(Get(P0, L.FreeHeadAt, L.ChildBytes), 3);
      const auto P3 = Page(File, PageSize, 3);
      EXPECT_EQ(Get(P3, L.ChildBytes, 2), 0);
      EXPECT_EQ(ChildAt(L, P3, 0, ItemSize), -2) << "the next free page, negated";
      EXPECT_EQ(ChildAt(L, Page(File, PageSize, 2), 0, ItemSize), 0) << "the end of the list";
    }
  }
  const TItem More = MakeItem(1, static_cast<std::uint32_t>(2 * Order + 5), KeySize);
  ASSERT_TRUE(Tree.Insert(More.data(), More.size()));
  Tree.Flush();
  const auto File = FileBytes("t.ind");
  const auto P1 = Page(File, PageSize, 1);
  if (L.FreeHeadAt >= 0) {
    EXPECT_EQ(ChildAt(L, P1, 1, ItemSize), 3) << "the new right page is the last page freed";
    EXPECT_EQ(ChildAt(L, P1, 0, ItemSize), 2);
    EXPECT_EQ(Get(Page(File, PageSize, 0), L.FreeHeadAt, L.ChildBytes), 0);
    EXPECT_EQ(Get(Page(File, PageSize, 0), L.PageCountAt, L.ChildBytes), 3);
  } else {
    EXPECT_EQ(ChildAt(L, P1, 1, ItemSize), 4) << "without a free list new pages follow the page count";
    EXPECT_EQ(ChildAt(L, P1, 0, ItemSize), 5);
    EXPECT_EQ(Get(Page(File, PageSize, 0), L.PageCountAt, L.ChildBytes), 5);
  }
}

// A file laid out by hand from the tables (a root over two leaves) opens, reads in order and
// takes changes.
TEST_P(BTreeLayoutTest, AFileLaidOutByHandOpens) {
  const LayoutCase& L = GetParam();
  constexpr std::int32_t PageSize = 256;
  constexpr int KeySize = 8;
  const int ItemSize = KeySize + L.ChildBytes;
  const int Order = 2;  // the file's own order: smaller than the page allows
  std::vector<std::uint8_t> File(4 * PageSize, 0);
  auto P = [&](int PageNo) { return PageNo * PageSize; };
  auto PutItem = [&](int PageNo, int I, std::int64_t Child, std::uint32_t V) {
    const int At = P(PageNo) + L.ItemsAt + (I - 1) * ItemSize;
    Put(File, At, L.ChildBytes, Child);
    const TItem Key = MakeItem(static_cast<std::int32_t>(V), V, KeySize);
    std::memcpy(&File[static_cast<std::size_t>(At + L.ChildBytes)], Key.data(), Key.size());
  };
  const int H = L.TreeOffset;
  Put(File, H, L.ChildBytes, PageSize);
  Put(File, H + L.ChildBytes, 2, KeySize);
  Put(File, H + L.ChildBytes + 2, 2, ItemSize);
  Put(File, L.HeightAt, 2, 2);
  Put(File, L.PageCountAt, L.ChildBytes, 3);
  Put(File, L.OrderAt, 2, Order);
  Put(File, L.OrderAt + 2, 2, 2 * Order);
  // Root: child 0 = page 2 (10, 20), item 30 -> page 3 (40, 50, 60).
  Put(File, P(1) + L.ChildBytes, 2, 1);
  Put(File, P(1), L.ChildBytes, 2);
  PutItem(1, 1, 3, 30);
  Put(File, P(2) + L.ChildBytes, 2, 2);
  PutItem(2, 1, 0, 10);
  PutItem(2, 2, 0, 20);
  Put(File, P(3) + L.ChildBytes, 2, 3);
  PutItem(3, 1, 0, 40);
  PutItem(3, 2, 0, 50);
  PutItem(3, 3, 0, 60);
  std::ofstream(PathOf("hand.ind"), std::ios::binary)
      .write(reinterpret_cast<const char*>(File.data()), static_cast<std::streamsize>(File.size()));

  TQrnBTree& Tree = OpenTree(L.Version, L.TreeOffset, KeySize, "hand.ind");
  EXPECT_EQ(Tree.GetOrder(), Order);
  EXPECT_EQ(Tree.GetHeight(), 2);
  TModel Model;
  for (std::uint32_t V : {10u, 20u, 30u, 40u, 50u, 60u}) Model.insert(MakeItem(static_cast<std::int32_t>(V), V, KeySize));
  ExpectMatchesModel(Model);
  // Deleting 10 leaves page 2 below the order; its right sibling lends one item through the root.
  const TItem Ten = MakeItem(10, 10, KeySize);
  ASSERT_TRUE(Tree.Delete(Ten.data()));
  Model.erase(Ten);
  ExpectMatchesModel(Model);
  TItem Found = Buffer();
  const TItem Probe = MakeItem(0, 30, KeySize);
  ASSERT_TRUE(Tree.Find(Probe.data(), Found.data(), Found.size()));
  EXPECT_EQ(Found, MakeItem(30, 30, KeySize));
  for (std::uint32_t V = 61; V < 90; ++V) {
    const TItem Item = MakeItem(1, V, KeySize);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
    Model.insert(Item);
  }
  ExpectMatchesModel(Model);
}

INSTANTIATE_TEST_SUITE_P(Generations, BTreeLayoutTest,
                         ::testing::Values(
                             // wide: header at 6, 24 bytes; int32 children; items from 6
                             LayoutCase{"Version6", 6, 6, 4, 6 + 8, 6 + 10, 6 + 18, 6 + 14, 6},
                             LayoutCase{"Version4", 4, 6, 4, 6 + 8, 6 + 10, 6 + 18, 6 + 14, 6},
                             // narrow: header at 0, 14 bytes; free head at page size - 2
                             LayoutCase{"Version3", 3, 0, 2, 6, 8, 254, 10, 4},
                             LayoutCase{"Version2", 2, 0, 2, 6, 8, -1, 10, 4}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---- Behaviour ----------------------------------------------------------------------------------

// A 4096-byte page of 8-byte keys has order 170: the 341st insert splits the full root into two
// leaves of 170 under a new root with one item; an exact duplicate changes nothing.
TEST_F(BTreeTest, TheFirstRootSplitHalvesTheItems) {
  TQrnBTree& Tree = NewTree(6, 6, 4096, 8);
  ASSERT_EQ(Tree.GetOrder(), 170);
  ASSERT_EQ(Tree.GetPageCapacity(), 340);
  for (std::uint32_t V = 0; V < 340; ++V) {
    const TItem Item = MakeItem(7, V * 2, 8);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  }
  EXPECT_EQ(Tree.GetHeight(), 1);
  const TItem Item = MakeItem(7, 301, 8);
  ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  EXPECT_EQ(Tree.GetHeight(), 2);
  EXPECT_EQ(Tree.GetPageCount(), 3);
  auto Site = FStorage->CreatePageSite();
  Site->LoadPage(1);
  EXPECT_EQ(Site->ReadInt16(4), 1);
  for (int PageNo : {2, 3}) {
    Site->LoadPage(PageNo);
    EXPECT_EQ(Site->ReadInt16(4), 170) << "page " << PageNo;
  }
  EXPECT_FALSE(Tree.Insert(Item.data(), Item.size())) << "the same key and record number";
  std::int32_t Count = 0;
  std::int32_t Wrong = 0;
  EXPECT_TRUE(Tree.Check(Count, Wrong));
  EXPECT_EQ(Count, 341);
}

// Flushed changes survive a reopen by another page manager; unflushed ones go with Undo.
TEST_F(BTreeTest, FlushedItemsAreFoundAfterReopeningAndUndoDropsTheRest) {
  TQrnBTree& Tree = NewTree(6, 6, 256, 40);
  TModel Model;
  std::mt19937 Rng(77);
  for (int I = 0; I < 1500; ++I) {
    const TItem Item = MakeItem(static_cast<std::int32_t>(Rng() % 1000), Rng() % 5000, 40);
    if (Tree.Insert(Item.data(), Item.size())) Model.insert(Item);
  }
  for (int I = 0; I < 300; ++I) {
    auto It = Model.begin();
    std::advance(It, static_cast<std::ptrdiff_t>(Rng() % Model.size()));
    ASSERT_TRUE(Tree.Delete(It->data()));
    Model.erase(It);
  }
  Tree.Flush();
  for (int I = 0; I < 200; ++I) {
    const TItem Item = MakeItem(5000, static_cast<std::uint32_t>(I), 40);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  }
  ASSERT_TRUE(Tree.Delete(Model.begin()->data()));
  Tree.Undo();
  ExpectMatchesModel(Model);

  TQrnBTree& Reopened = OpenTree(6, 6, 40);
  Reopened.Preload();
  EXPECT_GE(Reopened.GetHeight(), 4);
  ExpectMatchesModel(Model);
  for (const TItem& Item : Model) {
    TItem Found = Buffer();
    ASSERT_TRUE(Reopened.Find(Item.data(), Found.data(), Found.size()));
    ASSERT_EQ(Found, Item);
  }
}

// A flush that cannot write is error 90 with tree error 3; the changes stay and a later flush
// writes them.
TEST_F(BTreeTest, AFailedFlushKeepsTheChangesForTheNextOne) {
  auto Faulty = std::make_shared<TFaultFileSystem>(FDir);
  FKeySize = 40;
  FKeyBytes = 36;
  FStorage = std::make_unique<TQrnClientStorage>(FManager, Faulty, "t.ind", 1);
  FStorage->SetPageSize(256);
  FStorage->NewStorage();
  FTree = std::make_unique<TQrnBTree>(*FStorage, 6, 6, &ItemLess);
  FTree->SetItemSize(40);
  FTree->New(256, &FKeyBytes);
  TModel Model;
  for (std::uint32_t V = 0; V < 600; ++V) {
    const TItem Item = MakeItem(3, V, 40);
    ASSERT_TRUE(FTree->Insert(Item.data(), Item.size()));
    Model.insert(Item);
  }
  Faulty->FailSetFileSize(true);
  try {
    FTree->Flush();
    ADD_FAILURE() << "the flush succeeded";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 90);
    EXPECT_EQ(FTree->TreeError(), 3);
    EXPECT_NE(std::string(E.what()).find("t.ind"), std::string::npos) << E.what();
  }
  Faulty->FailSetFileSize(false);
  FTree->Flush();
  ExpectMatchesModel(OpenTree(6, 6, 40), Model);
}

// A session whose pages are cached sees another session's flushed splits and merges after Update
// (each page manager stands for the cache of one process).
TEST_F(BTreeTest, UpdateShowsAnotherCachesFlushedChanges) {
  TQrnBTree& Writer = NewTree(6, 6, 256, 40);
  TModel Model;
  for (std::uint32_t V = 0; V < 300; ++V) {
    const TItem Item = MakeItem(1, V * 3, 40);
    ASSERT_TRUE(Writer.Insert(Item.data(), Item.size()));
    Model.insert(Item);
  }
  Writer.Flush();
  TQrnPageManager OtherCache;
  TQrnClientStorage ReaderStorage(OtherCache, FFs, "t.ind", 2);
  ReaderStorage.SetPageSize(4096);
  ReaderStorage.Open(false, false);
  TQrnBTree Reader(ReaderStorage, 6, 6, &ItemLess);
  Reader.Open(&FKeyBytes);
  ExpectMatchesModel(Reader, Model);

  for (std::uint32_t V = 0; V < 300; V += 2) {
    const TItem Item = MakeItem(1, V * 3, 40);
    ASSERT_TRUE(Writer.Delete(Item.data()));
    Model.erase(Item);
  }
  for (std::uint32_t V = 0; V < 400; ++V) {
    const TItem Item = MakeItem(2, V * 2 + 1, 40);
    ASSERT_TRUE(Writer.Insert(Item.data(), Item.size()));
    Model.insert(Item);
  }
  Writer.UpdateDir();
  Writer.Flush();
  Reader.Update();
  ExpectMatchesModel(Reader, Model);
  Reader.Close();
  ReaderStorage.Close();
}

// Above 1000 pages the sequence number is estimated from the key's position in the root; the
// first item still gets 1 and a key beyond every item gets page count x 1.5 x N + 1.
TEST_F(BTreeTest, SequenceNumbersAreEstimatedAboveAThousandPages) {
  TQrnBTree& Tree = NewTree(6, 6, 256, 40);
  std::uint32_t V = 0;
  const TItem First = MakeItem(1, 0, 40);
  while (Tree.GetPageCount() <= 1000) {
    if (Tree.GetPageCount() == 1000 - 1) {
      const TItem Key = MakeItem(1, V / 2, 40);
      EXPECT_EQ(Tree.CalcItemSequenceNo(Key.data()), static_cast<std::int32_t>(V / 2) + 1) << "exact below the limit";
    }
    const TItem Item = MakeItem(1, V++, 40);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  }
  EXPECT_EQ(Tree.CalcItemSequenceNo(First.data()), 1);
  const TItem Beyond = MakeItem(1, V + 10, 40);
  EXPECT_EQ(Tree.CalcItemSequenceNo(Beyond.data()), Tree.GetPageCount() * 3 + 1);
  // The root's own items: item i stands at position i of RootCount.
  auto Site = FStorage->CreatePageSite();
  Site->LoadPage(1);
  const int RootCount = Site->ReadInt16(4);
  ASSERT_GT(RootCount, 0);
  for (int I = 1; I <= RootCount; ++I) {
    TItem Key = Buffer();
    Site->CopyTo(6 + (I - 1) * 44 + 4, Key.data(), 40);
    const double Expected = std::nearbyint(Tree.GetPageCount() * 3.0 * I / RootCount) + 1;
    EXPECT_EQ(Tree.CalcItemSequenceNo(Key.data()), static_cast<std::int32_t>(Expected)) << "root item " << I;
  }
}

// Clear empties the tree and it fills again; BulkInsert reports progress every 1000 items.
TEST_F(BTreeTest, ClearAndBulkInsert) {
  TQrnBTree& Tree = NewTree(3, 0, 256, 12);
  for (std::uint32_t V = 0; V < 500; ++V) {
    const TItem Item = MakeItem(1, V, 12);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  }
  Tree.Clear();
  EXPECT_EQ(Tree.GetHeight(), 0);
  EXPECT_EQ(Tree.GetPageCount(), 0);
  TItem Item = Buffer();
  EXPECT_FALSE(Tree.FindFirst(Item.data(), Item.size()));
  EXPECT_FALSE(Tree.Find(Item.data(), Item.data(), Item.size()));
  EXPECT_EQ(Tree.CalcItemSequenceNo(Item.data()), 0);

  std::vector<std::pair<std::int64_t, std::int64_t>> Calls;
  std::uint32_t Next = 0;
  const std::int64_t Inserted = Tree.BulkInsert(
      2500, [&](std::int64_t Done, std::int64_t Total) { Calls.emplace_back(Done, Total); },
      [&](void* Out, std::size_t MaxSize, std::size_t& Size) {
        if (Next >= 2501) return false;
        const std::uint32_t V = Next == 2500 ? 0 : Next;  // the last one repeats the first
        ++Next;
        const TItem Key = MakeItem(1, V, 12);
        std::memcpy(Out, Key.data(), std::min(MaxSize, Key.size()));
        Size = Key.size();
        return true;
      });
  EXPECT_EQ(Inserted, 2500);
  const std::vector<std::pair<std::int64_t, std::int64_t>> Expected{{0, 2500}, {1000, 2500}, {2000, 2500}, {2500, 2500}};
  EXPECT_EQ(Calls, Expected);
  std::int32_t Count = 0;
  std::int32_t Wrong = 0;
  EXPECT_TRUE(Tree.Check(Count, Wrong));
  EXPECT_EQ(Count, 2500);
}

// A narrow tree stops at 32766 pages with 171 naming the file, before the insertion changes
// anything: the tree stays sound and keeps every item inserted so far.
TEST_F(BTreeTest, TheLastPageOfANarrowTreeEndsInCapacityError) {
  TQrnBTree& Tree = NewTree(3, 0, 256, 100);
  ASSERT_EQ(Tree.GetOrder(), 1);
  std::int32_t Inserted = 0;
  try {
    for (std::uint32_t V = 0; V < 200000; ++V) {
      const TItem Item = MakeItem(1, V, 100);
      ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
      ++Inserted;
    }
    FAIL() << "no capacity error";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 171);
    EXPECT_NE(std::string(E.what()).find("t.ind"), std::string::npos) << E.what();
  }
  EXPECT_LE(Tree.GetPageCount(), 32766);
  EXPECT_GT(Tree.GetPageCount(), 32766 - 20);
  std::int32_t Count = 0;
  std::int32_t Wrong = 0;
  EXPECT_TRUE(Tree.Check(Count, Wrong));
  EXPECT_EQ(Count, Inserted);
}

// Page sizes for a key size and capacity: 4096 doubled until a page holds about 40 items,
// never beyond the largest page of the generation.
TEST(BTreePageSizeTest, CalcPageSizeFollowsTheItemSize) {
  struct Case {
    int Version;
    int MaxKeySize;
    std::int32_t Capacity;
    std::int32_t Expected;
  };
  for (const Case& C : {Case{6, 8, 1000, 4096}, Case{6, 1000, 1000, 65536}, Case{6, 5000, 10, 262144},
                        Case{3, 400, 10, 16384}, Case{3, 500, 10, 16384}, Case{2, 60, 100000, 4096},
                        Case{5, 100, 2147483647, 4096}}) {
    EXPECT_EQ(TQrnBTree::CalcPageSizeFor(C.Version, C.MaxKeySize, C.Capacity), C.Expected)
        << "version " << C.Version << " key " << C.MaxKeySize;
  }
}

// New refuses page sizes and orders the layout cannot hold, with tree error 98.
TEST_F(BTreeTest, NewRefusesPageSizesOutOfRange) {
  struct Case {
    int Version;
    std::int32_t PageSize;
    int KeySize;
  };
  for (const Case& C : {Case{6, 128, 8}, Case{3, 32768, 8}, Case{6, 256, 200}, Case{6, 256, 0}}) {
    auto Storage = Client("bad.ind");
    Storage->NewStorage();
    TQrnBTree Tree(*Storage, C.Version, C.Version > 3 ? 6 : 0, &ItemLess);
    Tree.SetItemSize(C.KeySize);
    int KeyBytes = C.KeySize - 4;
    try {
      Tree.New(C.PageSize, &KeyBytes);
      ADD_FAILURE() << "page size " << C.PageSize << " key size " << C.KeySize << " accepted";
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, 4);
      EXPECT_EQ(Tree.TreeError(), 98);
      EXPECT_NE(std::string(E.what()).find("bad.ind"), std::string::npos) << E.what();
    }
    EXPECT_FALSE(Tree.IsOpen());
  }
}

// ---- Damaged files ------------------------------------------------------------------------------

struct DamageCase {
  const char* Name;
  // Patches the flushed file (page size 256, wide header at 6); gets the tree's pages.
  std::function<void(BTreeTest&, const std::vector<std::uint8_t>&)> Damage;
  int TreeError;
};

void PrintTo(const DamageCase& C, std::ostream* Os) { *Os << C.Name; }

class BTreeDamageTest : public BTreeTest, public ::testing::WithParamInterface<DamageCase> {
 public:
  using BTreeTest::Page;
  using BTreeTest::PatchFile;
};

// Reads, walks and changes of a damaged tree end in engine errors (or still-ordered results),
// never in a crash or an endless loop, and Check reports the damage.
TEST_P(BTreeDamageTest, DamageEndsInAnErrorNotACrashOrALoop) {
  const DamageCase& C = GetParam();
  TQrnBTree& Tree = NewTree(6, 6, 256, 40);
  TModel Model;
  for (std::uint32_t V = 0; V < 400; ++V) {
    const TItem Item = MakeItem(1, (V * 7919) % 1000, 40);
    if (Tree.Insert(Item.data(), Item.size())) Model.insert(Item);
  }
  ASSERT_GE(Tree.GetHeight(), 4);
  Tree.Flush();
  CloseTree();
  C.Damage(*this, FileBytes("t.ind"));

  TQrnBTree& Damaged = OpenTree(6, 6, 40);
  std::int32_t Count = 0;
  std::int32_t Wrong = 0;
  EXPECT_FALSE(Damaged.Check(Count, Wrong));
  EXPECT_EQ(Damaged.TreeError(), C.TreeError);

  int Raised = 0;
  auto Try = [&](const std::function<void()>& Body) {
    try {
      Body();
    } catch (const EQrnEngine& E) {
      ++Raised;
      EXPECT_TRUE(E.FCode == 91 || E.FCode == 90 || E.FCode == 5) << E.what();
      EXPECT_NE(std::string(E.what()).find("t.ind"), std::string::npos) << E.what();
      EXPECT_NE(Damaged.TreeError(), 0);
    }
  };
  Try([&] {
    const auto Items = WalkForward(Model.size() * 2);
    EXPECT_LE(Items.size(), Model.size() + 1);
    EXPECT_TRUE(std::is_sorted(Items.begin(), Items.end(), ItemOrder()));
  });
  Try([&] { WalkBackward(Model.size() * 2); });
  for (const TItem& Item : Model) {
    TItem Found = Buffer();
    Try([&] { Damaged.Find(Item.data(), Found.data(), Found.size()); });
    Try([&] { Damaged.CalcItemSequenceNo(Item.data()); });
  }
  for (std::uint32_t V = 1000; V < 1200; ++V) {
    const TItem Item = MakeItem(1, V, 40);
    Try([&] { Damaged.Insert(Item.data(), Item.size()); });
  }
  for (const TItem& Item : Model) Try([&] { Damaged.Delete(Item.data()); });
  EXPECT_GT(Raised, 0);
}

// Page numbers of the first child and of page 1's item count in the wide layout.
std::vector<std::uint8_t> Le16(std::int16_t V) {
  std::vector<std::uint8_t> B(2);
  QrnStoreLE(B.data(), V);
  return B;
}
std::vector<std::uint8_t> Le32(std::int32_t V) {
  std::vector<std::uint8_t> B(4);
  QrnStoreLE(B.data(), V);
  return B;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BTreeDamageTest,
    ::testing::Values(
        DamageCase{"ItemCountBeyondCapacity",
                   [](BTreeTest& T, const std::vector<std::uint8_t>&) {
                     static_cast<BTreeDamageTest&>(T).PatchFile("t.ind", 256 + 4, Le16(5));
                   },
                   1},
        DamageCase{"ChildBeyondThePageCount",
                   [](BTreeTest& T, const std::vector<std::uint8_t>&) {
                     static_cast<BTreeDamageTest&>(T).PatchFile("t.ind", 256 + 0, Le32(100000));
                   },
                   2},
        // Child 0 of the root's child 0 points at that page's right neighbour: one page is
        // reached twice and the walk goes round a cycle of the key order.
        DamageCase{"ChildPagesFormACycle",
                   [](BTreeTest& T, const std::vector<std::uint8_t>& File) {
                     auto& D = static_cast<BTreeDamageTest&>(T);
                     const auto Root = D.Page(File, 256, 1);
                     const std::int32_t Left = QrnLoadLE<std::int32_t>(&Root[0]);
                     const auto LeftPage = D.Page(File, 256, Left);
                     const std::int32_t Sibling = QrnLoadLE<std::int32_t>(&LeftPage[6]);
                     D.PatchFile("t.ind", static_cast<std::int64_t>(Sibling) * 256, Le32(Left));
                   },
                   1}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A free list that leads to a page in use is refused before the insertion changes anything.
TEST_F(BTreeTest, AFreeListIntoTheTreeIsRefused) {
  TQrnBTree& Tree = NewTree(6, 6, 256, 40);
  for (std::uint32_t V = 0; V < 4; ++V) {
    const TItem Item = MakeItem(1, V, 40);
    ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
  }
  ASSERT_EQ(Tree.GetHeight(), 1);
  auto Site = FStorage->CreatePageSite();
  Site->LoadPage(0);
  Site->WriteInt32(6 + 18, 1);  // free list head: the root
  const TItem Item = MakeItem(1, 99, 40);
  try {
    Tree.Insert(Item.data(), Item.size());
    ADD_FAILURE() << "an insertion took a page in use";
  } catch (const EQrnEngine& E) {
    EXPECT_EQ(E.FCode, 90);
    EXPECT_EQ(Tree.TreeError(), 1);
  }
  Site->WriteInt32(6 + 18, 0);
  std::int32_t Count = 0;
  std::int32_t Wrong = 0;
  EXPECT_TRUE(Tree.Check(Count, Wrong));
  EXPECT_EQ(Count, 4) << "nothing changed";
}

// Headers that cannot describe a tree, and files shorter than their header, fail to open.
TEST_F(BTreeTest, OpenRefusesImpossibleHeadersAndShortFiles) {
  struct Case {
    const char* Name;
    std::int64_t Position;
    std::vector<std::uint8_t> Bytes;
    int TreeError;
  };
  for (const Case& C : {Case{"capacity not 2N", 6 + 16, Le16(7), 98}, Case{"order 0", 6 + 14, Le16(0), 98},
                        Case{"item size", 6 + 6, Le16(41), 98}, Case{"height 31", 6 + 8, Le16(31), 1},
                        Case{"page count beyond the file", 6 + 10, Le32(5000), 2}}) {
    TQrnBTree& Tree = NewTree(6, 6, 256, 40);
    for (std::uint32_t V = 0; V < 50; ++V) {
      const TItem Item = MakeItem(1, V, 40);
      ASSERT_TRUE(Tree.Insert(Item.data(), Item.size()));
    }
    Tree.Flush();
    CloseTree();
    PatchFile("t.ind", C.Position, C.Bytes);
    try {
      OpenTree(6, 6, 40);
      ADD_FAILURE() << C.Name << ": opened";
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, 28) << C.Name;
      EXPECT_EQ(FTree->TreeError(), C.TreeError) << C.Name;
      EXPECT_FALSE(FTree->IsOpen()) << C.Name;
    }
    CloseTree();
  }
}

}  // namespace
}  // namespace qrn::test
