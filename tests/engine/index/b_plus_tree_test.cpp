// B+ tree: random work against a model with many splits and merges, the on-disk layout byte by
// byte, reopening from disk, and damaged files.
//
// Items are shaped like index keys: int32 record number, uint8 key length, key bytes. They sort
// by key bytes, then by record number, so equal keys are distinct entries.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/b_plus_tree.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "tests/engine/storage/page_test_fixture.h"

namespace qrn::test {
namespace {

struct TParam {
  int Marker = 0;
};

const void* GLastParam = nullptr;

int CompareItems(const std::uint8_t* A, const std::uint8_t* B, bool& KeysEqual) {
  const int LenA = A[4];
  const int LenB = B[4];
  int C = std::memcmp(A + 5, B + 5, static_cast<std::size_t>(std::min(LenA, LenB)));
  if (C == 0) C = LenA - LenB;
  KeysEqual = C == 0;
  if (C != 0) return C;
  const std::int32_t RecA = QrnLoadLE<std::int32_t>(A);
  const std::int32_t RecB = QrnLoadLE<std::int32_t>(B);
  return RecA < RecB ? -1 : RecA > RecB ? 1 : 0;
}

bool ItemLess(const void* X, const void* Y, const void* Z, TQrnIndexFindOptions, bool& Equal) {
  GLastParam = Z;
  return CompareItems(static_cast<const std::uint8_t*>(X), static_cast<const std::uint8_t*>(Y), Equal) < 0;
}

std::string MakeItem(std::int32_t RecordNo, const std::string& Key) {
  std::string Item(5, '\0');
  QrnStoreLE(Item.data(), RecordNo);
  Item[4] = static_cast<char>(Key.size());
  return Item + Key;
}

struct TModelLess {
  bool operator()(const std::string& A, const std::string& B) const {
    bool Equal = false;
    return CompareItems(reinterpret_cast<const std::uint8_t*>(A.data()), reinterpret_cast<const std::uint8_t*>(B.data()),
                        Equal) < 0;
  }
};
using TModel = std::multiset<std::string, TModelLess>;

// Reads an item of the tree's shape out of a buffer.
std::string ItemFrom(const std::vector<std::uint8_t>& Buffer) {
  return std::string(reinterpret_cast<const char*>(Buffer.data()), 5 + Buffer[4]);
}

class BPlusTreeTest : public PageTest {
 protected:
  static constexpr std::uint16_t OFFSET = 6;

  void SetUp() override {
    PageTest::SetUp();
    FManager.RegisterClient(1, 40960);
  }
  void TearDown() override {
    FTree.reset();
    if (FStorage) FStorage->Close();
    FStorage.reset();
    PageTest::TearDown();
  }

  void Create(std::int32_t PageSize, const std::string& Name = "t.qrni") {
    FStorage = Client(Name);
    FStorage->SetPageSize(PageSize);
    FStorage->NewStorage();
    FTree = std::make_unique<TQrnBPlusTree>(*FStorage, 6, OFFSET, ItemLess);
    FTree->New(PageSize, &FParam);
  }

  bool Insert(const std::string& Item) { return FTree->Insert(Item.data(), Item.size()); }
  bool Delete(const std::string& Item) { return FTree->Delete(Item.data()); }

  // Every item, first to last through FindNext and last to first through FindPrev.
  std::vector<std::string> Forward(TQrnBPlusTree& Tree) {
    std::vector<std::string> Items;
    std::vector<std::uint8_t> Buffer(300);
    if (!Tree.FindFirst(Buffer.data(), Buffer.size())) return Items;
    Items.push_back(ItemFrom(Buffer));
    std::string Previous = Items.back();
    while (Tree.FindNext(Previous.data(), Buffer.data(), Buffer.size())) {
      Items.push_back(ItemFrom(Buffer));
      Previous = Items.back();
    }
    return Items;
  }
  std::vector<std::string> Backward(TQrnBPlusTree& Tree) {
    std::vector<std::string> Items;
    std::vector<std::uint8_t> Buffer(300);
    if (!Tree.FindLast(Buffer.data(), Buffer.size())) return Items;
    Items.push_back(ItemFrom(Buffer));
    std::string Previous = Items.back();
    while (Tree.FindPrev(Previous.data(), Buffer.data(), Buffer.size())) {
      Items.push_back(ItemFrom(Buffer));
      Previous = Items.back();
    }
    return Items;
  }

  void ExpectSound(TQrnBPlusTree& Tree, const TModel& Model) {
    std::int32_t Count = -1;
    std::int32_t Wrong = -1;
    EXPECT_TRUE(Tree.Check(Count, Wrong));
    EXPECT_EQ(Count, static_cast<std::int32_t>(Model.size()));
    EXPECT_EQ(Wrong, 0);
    EXPECT_EQ(Tree.GetItemCount(), static_cast<std::int32_t>(Model.size()));
    const std::vector<std::string> Expected(Model.begin(), Model.end());
    EXPECT_EQ(Forward(Tree), Expected);
    EXPECT_EQ(Backward(Tree), std::vector<std::string>(Expected.rbegin(), Expected.rend()));
  }

  std::uint8_t At(const std::vector<std::uint8_t>& Bytes, std::size_t Position) { return Bytes.at(Position); }
  std::int32_t Int32At(const std::vector<std::uint8_t>& Bytes, std::size_t Position) {
    return QrnLoadLE<std::int32_t>(&Bytes.at(Position + 3) - 3);
  }
  std::int16_t Int16At(const std::vector<std::uint8_t>& Bytes, std::size_t Position) {
    return QrnLoadLE<std::int16_t>(&Bytes.at(Position + 1) - 1);
  }

  TParam FParam;
  std::unique_ptr<TQrnClientStorage> FStorage;
  std::unique_ptr<TQrnBPlusTree> FTree;
};

TEST_F(BPlusTreeTest, RandomWorkMatchesTheModelThroughSplitsAndMerges) {
  Create(256);
  TModel Model;
  std::mt19937 Random(20261214);
  std::int32_t NextRecord = 1;
  int MaxHeight = 0;
  const auto RandomKey = [&] {
    std::uniform_int_distribution<int> Length(1, 40);
    std::uniform_int_distribution<int> Letter('a', 'd');
    std::string Key(static_cast<std::size_t>(Length(Random)), 'a');
    for (char& C : Key) C = static_cast<char>(Letter(Random));
    return Key;
  };
  const auto Batch = [&](int Operations, int InsertPercent) {
    std::uniform_int_distribution<int> Percent(0, 99);
    for (int I = 0; I < Operations; ++I) {
      const int Roll = Percent(Random);
      if (Roll < InsertPercent || Model.empty()) {
        const std::string Item = MakeItem(NextRecord++, RandomKey());
        ASSERT_TRUE(Insert(Item));
        Model.insert(Item);
        if (Roll % 10 == 0) {
          EXPECT_FALSE(Insert(Item)) << "an equal item is refused";
        }
      } else if (Roll < 95) {
        auto It = Model.begin();
        std::advance(It, std::uniform_int_distribution<std::size_t>(0, Model.size() - 1)(Random));
        ASSERT_TRUE(Delete(*It));
        EXPECT_FALSE(Delete(*It)) << "a deleted item is gone";
        Model.erase(It);
      } else {
        // Record number 0 sorts before every entry with the same key: a search key.
        const std::string Probe = MakeItem(0, RandomKey());
        std::vector<std::uint8_t> Found(300);
        const bool Ok = FTree->Find(Probe.data(), Found.data(), Found.size());
        const auto Expected = Model.lower_bound(Probe);
        ASSERT_EQ(Ok, Expected != Model.end());
        if (Ok) {
          EXPECT_EQ(ItemFrom(Found), *Expected);
        } else {
          EXPECT_EQ(ItemFrom(Found), *Model.rbegin()) << "a failed search leaves the last item";
        }
        EXPECT_FALSE(Delete(Probe));
        // Neighbours of a search key that is not in the tree.
        const auto After = Model.upper_bound(Probe);
        ASSERT_EQ(FTree->FindNext(Probe.data(), Found.data(), Found.size()), After != Model.end());
        if (After != Model.end()) {
          EXPECT_EQ(ItemFrom(Found), *After);
        }
        ASSERT_EQ(FTree->FindPrev(Probe.data(), Found.data(), Found.size()), Expected != Model.begin());
        if (Expected != Model.begin()) {
          EXPECT_EQ(ItemFrom(Found), *std::prev(Expected));
        }
      }
      MaxHeight = std::max(MaxHeight, FTree->GetHeight());
    }
  };
  for (int Round = 0; Round < 30; ++Round) {
    Batch(300, 80);
    ExpectSound(*FTree, Model);
    if (HasFailure()) return;
  }
  EXPECT_GE(MaxHeight, 4);
  std::int32_t Position = 1;
  for (auto It = Model.begin(); It != Model.end(); ++It, ++Position) {
    if (Position % 97 == 0) {
      EXPECT_EQ(FTree->CalcItemSequenceNo(It->data()), Position);
    }
  }
  EXPECT_EQ(FTree->CalcItemSequenceNo(MakeItem(0, "zzz").data()), 0);
  EXPECT_EQ(GLastParam, &FParam) << "the comparison gets the parameter the tree was opened with";

  for (int Round = 0; Round < 30; ++Round) {
    Batch(300, 25);
    ExpectSound(*FTree, Model);
    if (HasFailure()) return;
  }
  while (!Model.empty()) {
    ASSERT_TRUE(Delete(*Model.begin()));
    Model.erase(Model.begin());
    if (Model.size() % 500 == 0) ExpectSound(*FTree, Model);
  }
  EXPECT_EQ(FTree->GetHeight(), 0);
  ExpectSound(*FTree, Model);
  // Pages released in the middle of the file stay on the free list; the tree takes new ones.
  ASSERT_TRUE(Insert(MakeItem(1, "again")));
  Model.insert(MakeItem(1, "again"));
  ExpectSound(*FTree, Model);
}

TEST_F(BPlusTreeTest, AscendingKeysSplitTheLastLeafAsLaidOut) {
  Create(256);
  // 15-byte items: 14 fill a 256-byte leaf (8 + 14 * 17 + 2 bytes), the 15th splits it.
  std::vector<std::string> Items;
  for (int I = 0; I < 15; ++I) {
    Items.push_back(MakeItem(I + 1, std::string("key-") + static_cast<char>('a' + I) + "abcde"));
    ASSERT_EQ(Items.back().size(), 15u);
  }
  for (int I = 0; I < 14; ++I) ASSERT_TRUE(Insert(Items[static_cast<std::size_t>(I)]));
  EXPECT_EQ(FTree->GetHeight(), 1);
  ASSERT_TRUE(Insert(Items[14]));
  FTree->Flush();
  const auto Disk = FileBytes("t.qrni");
  const std::size_t P = 256;

  // Tree header at offset 6 of page 0.
  EXPECT_EQ(Int32At(Disk, 6), 4) << "page count";
  EXPECT_EQ(Int16At(Disk, 10), 2) << "height";
  EXPECT_EQ(Int32At(Disk, 12), 2) << "root: the page allocated first by the split";
  EXPECT_EQ(Int32At(Disk, 16), 0) << "free list head";
  EXPECT_EQ(Int32At(Disk, 20), 256) << "page size";
  EXPECT_EQ(Int32At(Disk, 24), 15) << "item count";
  for (std::size_t I = 0; I < 6; ++I) EXPECT_EQ(At(Disk, I), 0) << "bytes before the header stay";

  // Root (page 2): child 0 = page 1, one key = item 6's bytes, its child = page 3.
  EXPECT_EQ(Int32At(Disk, 2 * P), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Disk[2 * P + 4]), 15), Items[6]);
  EXPECT_EQ(Int32At(Disk, 2 * P + 19), 3);
  EXPECT_EQ(Int16At(Disk, 3 * P - 2), 1) << "key count";
  EXPECT_EQ(Int16At(Disk, 3 * P - 4), 23) << "end of key 0";

  // The middle of the item bytes falls in item 6. Left leaf (page 1): items 0..5, next = 3.
  // Right leaf (page 3): items 6..14 (the new one last), previous = 1.
  EXPECT_EQ(Int32At(Disk, 1 * P), 0);
  EXPECT_EQ(Int32At(Disk, 1 * P + 4), 3);
  EXPECT_EQ(Int16At(Disk, 2 * P - 2), 6);
  for (int K = 1; K <= 6; ++K) EXPECT_EQ(Int16At(Disk, 2 * P - 2 - 2 * K), 8 + 15 * K);
  for (int K = 0; K < 6; ++K) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Disk[P + 8 + 15 * K]), 15), Items[K]);
  }
  EXPECT_EQ(Int32At(Disk, 3 * P), 1);
  EXPECT_EQ(Int32At(Disk, 3 * P + 4), 0);
  EXPECT_EQ(Int16At(Disk, 4 * P - 2), 9);
  for (int K = 0; K < 9; ++K) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Disk[3 * P + 8 + 15 * K]), 15), Items[6 + K]);
    EXPECT_EQ(Int16At(Disk, 4 * P - 4 - 2 * K), 8 + 15 * (K + 1));
  }
  EXPECT_EQ(FTree->CalcItemSequenceNo(Items[6].data()), 7) << "first item of the second leaf";
}

// A new item that would follow the split item directly moves the split one item on: the left
// leaf keeps the split item and takes the new one.
TEST_F(BPlusTreeTest, InsertRightAfterTheMiddleItemStaysInTheLeftLeaf) {
  Create(256);
  std::vector<std::string> Items;
  for (int I = 0; I < 14; ++I) {
    Items.push_back(MakeItem(I + 1, std::string("key-") + static_cast<char>('a' + 2 * I) + "abcde"));
    ASSERT_TRUE(Insert(Items.back()));
  }
  const std::string New = MakeItem(99, "key-nzzzzz");  // between item 6 ("key-m...") and item 7
  ASSERT_TRUE(Insert(New));
  FTree->Flush();
  const auto Disk = FileBytes("t.qrni");
  const std::size_t P = 256;
  ASSERT_EQ(Int32At(Disk, 12), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Disk[2 * P + 4]), 15), Items[7]) << "separator";
  EXPECT_EQ(Int16At(Disk, 2 * P - 2), 8) << "left: items 0..6 and the new one";
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Disk[P + 8 + 7 * 15]), 15), New);
  EXPECT_EQ(Int16At(Disk, 4 * P - 2), 7) << "right: items 7..13";
}

// Items whose first byte is their order; ids from 100 on are 54 bytes long, the rest 1 byte.
bool IdLess(const void* X, const void* Y, const void*, TQrnIndexFindOptions, bool& Equal) {
  const int A = *static_cast<const std::uint8_t*>(X);
  const int B = *static_cast<const std::uint8_t*>(Y);
  Equal = A == B;
  return A < B;
}

// A full leaf of tiny items whose last item holds more than half the item bytes: an item
// appended after it would leave nothing to move, so it goes alone into the new right leaf.
TEST_F(BPlusTreeTest, AppendAfterAnItemBiggerThanHalfTheLeaf) {
  FStorage = Client("t.qrni");
  FStorage->SetPageSize(256);
  FStorage->NewStorage();
  FTree = std::make_unique<TQrnBPlusTree>(*FStorage, 6, OFFSET, IdLess);
  FTree->New(256, nullptr);
  const auto Id = [](int Value) { return std::string(Value >= 100 ? 54 : 1, static_cast<char>(Value)); };
  for (int I = 0; I < 50; ++I) ASSERT_TRUE(Insert(Id(I)));
  ASSERT_TRUE(Insert(Id(100)));
  ASSERT_EQ(FTree->GetHeight(), 1);
  ASSERT_TRUE(Insert(Id(101)));
  EXPECT_EQ(FTree->GetHeight(), 2);
  std::int32_t Count = 0;
  std::int32_t Wrong = 0;
  EXPECT_TRUE(FTree->Check(Count, Wrong));
  EXPECT_EQ(Count, 52);
  std::vector<std::uint8_t> Found(64);
  ASSERT_TRUE(FTree->FindLast(Found.data(), Found.size()));
  EXPECT_EQ(Found[0], 101);
  ASSERT_TRUE(FTree->FindPrev(Id(101).data(), Found.data(), Found.size()));
  EXPECT_EQ(Found[0], 100);
  FTree->Flush();
  const auto Disk = FileBytes("t.qrni");
  EXPECT_EQ(Int16At(Disk, 2 * 256 - 2), 51) << "the left leaf keeps every item";
  EXPECT_EQ(Int16At(Disk, 4 * 256 - 2), 1) << "the right leaf holds the new item alone";
}

TEST_F(BPlusTreeTest, EmptyTreeAndLastDeleteAsLaidOut) {
  Create(256);
  std::vector<std::uint8_t> Buffer(64);
  EXPECT_FALSE(FTree->FindFirst(Buffer.data(), Buffer.size()));
  EXPECT_FALSE(FTree->Find(MakeItem(0, "a").data(), Buffer.data(), Buffer.size()));
  EXPECT_FALSE(FTree->Delete(MakeItem(0, "a").data()));
  EXPECT_EQ(FTree->CalcItemSequenceNo(MakeItem(0, "a").data()), 0);

  ASSERT_TRUE(Insert(MakeItem(7, "b")));
  ASSERT_TRUE(Insert(MakeItem(8, "a")));
  EXPECT_FALSE(FTree->Insert(std::string(TQrnBPlusTree::MaxItemSize(256) + 1, 'x').data(),
                             static_cast<std::size_t>(TQrnBPlusTree::MaxItemSize(256) + 1)))
      << "an item above the limit is refused";
  FTree->Flush();
  auto Disk = FileBytes("t.qrni");
  EXPECT_EQ(Int32At(Disk, 6), 2);
  EXPECT_EQ(Int16At(Disk, 10), 1);
  EXPECT_EQ(Int32At(Disk, 12), 1) << "the first page becomes a leaf root";
  EXPECT_EQ(Int32At(Disk, 24), 2);
  EXPECT_EQ(Int16At(Disk, 256 + 254), 2);
  EXPECT_EQ(Int16At(Disk, 256 + 252), 8 + 6);
  EXPECT_EQ(Int16At(Disk, 256 + 250), 8 + 12);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&Disk[256 + 8]), 12), MakeItem(8, "a") + MakeItem(7, "b"));

  ASSERT_TRUE(Delete(MakeItem(8, "a")));
  ASSERT_TRUE(Delete(MakeItem(7, "b")));
  FTree->Flush();
  Disk = FileBytes("t.qrni");
  EXPECT_EQ(Int32At(Disk, 6), 1) << "the freed last page shortens the tree";
  EXPECT_EQ(Int16At(Disk, 10), 0);
  EXPECT_EQ(Int32At(Disk, 12), 0);
  EXPECT_EQ(Int32At(Disk, 24), 0);
}

// A file laid out by hand, as another writer of the layout makes it: two leaves under one root.
TEST_F(BPlusTreeTest, OpensATreeWrittenByHand) {
  const std::int32_t P = 512;
  std::vector<std::uint8_t> File(4 * P, 0);
  const auto Put32 = [&](std::size_t At, std::int32_t V) { QrnStoreLE(&File[At], V); };
  const auto Put16 = [&](std::size_t At, std::int16_t V) { QrnStoreLE(&File[At], V); };
  const auto PutItems = [&](std::size_t Page, std::size_t ItemOffset, const std::vector<std::string>& Items) {
    std::size_t At = Page * P + ItemOffset;
    Put16(Page * P + P - 2, static_cast<std::int16_t>(Items.size()));
    for (std::size_t K = 0; K < Items.size(); ++K) {
      std::memcpy(&File[At], Items[K].data(), Items[K].size());
      At += Items[K].size();
      Put16(Page * P + P - 4 - 2 * K, static_cast<std::int16_t>(At - Page * P));
    }
  };
  Put32(6, 4);     // page count
  Put16(10, 2);    // height
  Put32(12, 3);    // root
  Put32(16, 0);    // free list
  Put32(20, P);    // page size
  Put32(24, 4);    // items
  Put32(1 * P + 4, 2);  // leaf 1 -> leaf 2
  PutItems(1, 8, {MakeItem(1, "apple"), MakeItem(2, "birch")});
  Put32(2 * P, 1);
  PutItems(2, 8, {MakeItem(3, "cedar"), MakeItem(4, "date")});
  Put32(3 * P, 1);  // root: child 0 = leaf 1, key "cedar" -> leaf 2
  std::string Key = MakeItem(3, "cedar");
  Key.resize(Key.size() + 4);
  QrnStoreLE(Key.data() + Key.size() - 4, std::int32_t{2});
  PutItems(3, 4, {Key});
  std::ofstream(PathOf("hand.qrni"), std::ios::binary).write(reinterpret_cast<const char*>(File.data()), 4 * P);

  FStorage = Client("hand.qrni");
  FStorage->Open(false, false);
  FTree = std::make_unique<TQrnBPlusTree>(*FStorage, 6, OFFSET, ItemLess);
  FTree->Open(&FParam);
  EXPECT_EQ(FStorage->GetPageSize(), P) << "the storage takes the tree's page size";
  TModel Model{MakeItem(1, "apple"), MakeItem(2, "birch"), MakeItem(3, "cedar"), MakeItem(4, "date")};
  ExpectSound(*FTree, Model);
  std::vector<std::uint8_t> Found(64);
  ASSERT_TRUE(FTree->Find(MakeItem(0, "c").data(), Found.data(), Found.size()));
  EXPECT_EQ(ItemFrom(Found), MakeItem(3, "cedar")) << "a key between two leaves finds the next leaf's first";
  ASSERT_TRUE(FTree->Find(MakeItem(9, "birch").data(), Found.data(), Found.size()));
  EXPECT_EQ(ItemFrom(Found), MakeItem(3, "cedar"));
  EXPECT_FALSE(FTree->Find(MakeItem(0, "zebra").data(), Found.data(), Found.size()));
  EXPECT_EQ(ItemFrom(Found), MakeItem(4, "date"));
  EXPECT_EQ(FTree->CalcItemSequenceNo(MakeItem(4, "date").data()), 4);
  ASSERT_TRUE(Insert(MakeItem(5, "elm")));
  Model.insert(MakeItem(5, "elm"));
  ExpectSound(*FTree, Model);
}

TEST_F(BPlusTreeTest, AnotherProcessViewReadsWhatWasFlushedAndUndoDropsTheRest) {
  Create(512);
  TModel Model;
  for (int I = 0; I < 2000; ++I) {
    const std::string Item = MakeItem(I + 1, std::to_string(I * 7919 % 2003));
    ASSERT_TRUE(Insert(Item));
    Model.insert(Item);
  }
  FTree->Flush();
  for (int I = 0; I < 300; ++I) {
    ASSERT_TRUE(Delete(MakeItem(I + 1, std::to_string(I * 7919 % 2003))));
    ASSERT_TRUE(Insert(MakeItem(5000 + I, "unflushed")));
  }

  // A page manager of its own sees only the file, as another process does.
  TQrnPageManager Other;
  Other.RegisterClient(1, 40960);
  {
    auto Storage = std::make_unique<TQrnClientStorage>(Other, FFs, "t.qrni", 1);
    Storage->Open(true, false);
    TQrnBPlusTree Reader(*Storage, 6, OFFSET, ItemLess);
    Reader.Open(&FParam);
    ExpectSound(Reader, Model);
    Reader.Close();
    Storage->Close();
  }

  FTree->Undo();
  ExpectSound(*FTree, Model);
  ASSERT_TRUE(Insert(MakeItem(9999, "after undo")));
  Model.insert(MakeItem(9999, "after undo"));
  FTree->Flush();
  FTree->Update();
  ExpectSound(*FTree, Model);
}

// Items arriving in key order take a shortcut to the end of the last leaf; the file must come out
// byte for byte as when every insert searches from the root (a FindFirst before each insert
// leaves the path on the first leaf, so the shortcut cannot apply). Deletes at the end leave a
// short or empty last leaf now and then.
TEST_F(BPlusTreeTest, KeyOrderInsertsLayOutPagesAsSearchedInsertsDo) {
  std::vector<std::uint8_t> Files[2];
  for (int Searched = 0; Searched < 2; ++Searched) {
    SCOPED_TRACE(Searched ? "searched" : "in key order");
    const std::string Name = Searched ? "searched.qrni" : "ordered.qrni";
    Create(256, Name);
    std::vector<std::uint8_t> Buffer(300);
    TModel Model;
    for (int I = 0; I < 3000; ++I) {
      char Key[16];
      std::snprintf(Key, sizeof Key, "%06d", I);
      const std::string Item = MakeItem(I % 7, std::string(Key) + std::string(static_cast<std::size_t>(I * 37 % 29), 'x'));
      if (Searched) FTree->FindFirst(Buffer.data(), Buffer.size());
      ASSERT_TRUE(Insert(Item));
      Model.insert(Item);
      if (I % 97 == 96) {
        for (int D = 0; D < 9; ++D) {
          ASSERT_TRUE(Delete(*Model.rbegin()));
          Model.erase(std::prev(Model.end()));
        }
      }
    }
    ExpectSound(*FTree, Model);
    FTree->Flush();
    Files[Searched] = FileBytes(Name);
    FTree.reset();
    FStorage->Close();
    FStorage.reset();
  }
  EXPECT_EQ(Files[0], Files[1]);
}

TEST_F(BPlusTreeTest, ClearAndBulkInsert) {
  Create(1024);
  for (int I = 0; I < 500; ++I) ASSERT_TRUE(Insert(MakeItem(I + 1, "old" + std::to_string(I))));
  FTree->Clear();
  FTree->Flush();
  EXPECT_EQ(FTree->GetHeight(), 0);
  EXPECT_EQ(FTree->GetItemCount(), 0);
  EXPECT_EQ(FileSize("t.qrni"), 8192) << "the file is cut to its first tile";
  ExpectSound(*FTree, TModel{});

  TModel Model;
  std::vector<std::pair<std::int64_t, std::int64_t>> Calls;
  int Next = 0;
  const std::int64_t Inserted = FTree->BulkInsert(
      2500, [&](std::int64_t Done, std::int64_t Total) { Calls.emplace_back(Done, Total); },
      [&](void* Item, std::size_t MaxSize, std::size_t& Size) {
        if (Next == 2500) return false;
        const std::string Bytes = MakeItem(Next + 1, "bulk" + std::to_string(Next % 97));
        ++Next;
        EXPECT_LE(Bytes.size(), MaxSize);
        std::memcpy(Item, Bytes.data(), Bytes.size());
        Size = Bytes.size();
        Model.insert(Bytes);
        return true;
      });
  EXPECT_EQ(Inserted, 2500);
  const std::vector<std::pair<std::int64_t, std::int64_t>> Expected = {{0, 2500}, {1000, 2500}, {2000, 2500}, {2500, 2500}};
  EXPECT_EQ(Calls, Expected);
  ExpectSound(*FTree, Model);
}

// Damaged files raise the engine's "corrupt" error naming the file; nothing crashes or loops.
// A damaged file may hold an item longer than the key it stands for; a search hands out only
// the caller's buffer's worth of it, and the next step must read no more than that copy.
TEST_F(BPlusTreeTest, AStepFromACutCopyOfALongItemReadsOnlyTheCopy) {
  Create(1024);
  ASSERT_TRUE(Insert(MakeItem(3, "abb")));
  ASSERT_TRUE(Insert(MakeItem(1, "abc") + std::string(37, 'x')));
  ASSERT_TRUE(Insert(MakeItem(2, "abd")));
  const std::string Searched = MakeItem(1, "abc");
  std::vector<std::uint8_t> Cut(Searched.size());  // exactly the key, as a heap block of its own
  std::vector<std::uint8_t> Step(300);
  ASSERT_TRUE(FTree->Find(Searched.data(), Cut.data(), Cut.size()));
  ASSERT_TRUE(FTree->FindNext(Cut.data(), Step.data(), Step.size()));
  EXPECT_EQ(ItemFrom(Step), MakeItem(2, "abd"));
  ASSERT_TRUE(FTree->Find(Searched.data(), Cut.data(), Cut.size()));
  ASSERT_TRUE(FTree->FindPrev(Cut.data(), Step.data(), Step.size()));
  EXPECT_EQ(ItemFrom(Step), MakeItem(3, "abb"));
}

TEST_F(BPlusTreeTest, DamagedPagesRaiseCorruptIndex) {
  struct TCase {
    const char* Name;
    // Changes the flushed file; gets the bytes and the page size.
    std::function<void(std::vector<std::uint8_t>&, std::size_t)> Damage;
    std::function<void(TQrnBPlusTree&)> Use;
  };
  const auto Root = [](const std::vector<std::uint8_t>& F) { return static_cast<std::size_t>(QrnLoadLE<std::int32_t>(&F[12])); };
  // The first leaf: down through child 0 from the root.
  const auto FirstLeaf = [&](const std::vector<std::uint8_t>& F, std::size_t P) {
    std::size_t Page = Root(F);
    for (int L = 1; L < QrnLoadLE<std::int16_t>(&F[10]); ++L) Page = static_cast<std::size_t>(QrnLoadLE<std::int32_t>(&F[Page * P]));
    return Page;
  };
  std::vector<std::uint8_t> Buffer(300);
  const std::vector<TCase> Cases = {
      {"slot outside the page",
       [&](std::vector<std::uint8_t>& F, std::size_t P) {
         const std::size_t Leaf = FirstLeaf(F, P);
         QrnStoreLE(&F[Leaf * P + P - 4], std::uint16_t{0xFFF0});
       },
       [&](TQrnBPlusTree& T) { T.FindFirst(Buffer.data(), Buffer.size()); }},
      {"item count beyond the page",
       [&](std::vector<std::uint8_t>& F, std::size_t P) { QrnStoreLE(&F[Root(F) * P + P - 2], std::int16_t{30000}); },
       [&](TQrnBPlusTree& T) { T.Find(MakeItem(0, "m").data(), Buffer.data(), Buffer.size()); }},
      {"child beyond the page count",
       [&](std::vector<std::uint8_t>& F, std::size_t P) {
         QrnStoreLE(&F[Root(F) * P], QrnLoadLE<std::int32_t>(&F[6]) + 5);
       },
       [&](TQrnBPlusTree& T) { T.Insert(MakeItem(1, "").data(), 5); }},
      {"root beyond the page count",
       [&](std::vector<std::uint8_t>& F, std::size_t) { QrnStoreLE(&F[12], std::int32_t{1000000}); },
       [&](TQrnBPlusTree& T) { T.FindLast(Buffer.data(), Buffer.size()); }},
      {"cycle in the free list",
       [&](std::vector<std::uint8_t>& F, std::size_t P) {
         const std::int32_t Head = QrnLoadLE<std::int32_t>(&F[16]);
         std::int32_t Last = Head;
         while (QrnLoadLE<std::int32_t>(&F[static_cast<std::size_t>(Last) * P]) != 0) {
           Last = QrnLoadLE<std::int32_t>(&F[static_cast<std::size_t>(Last) * P]);
         }
         QrnStoreLE(&F[static_cast<std::size_t>(Last) * P], Head);
       },
       [&](TQrnBPlusTree& T) {
         std::int32_t Count = 0;
         std::int32_t Wrong = 0;
         T.Check(Count, Wrong);
       }},
      {"leaf chain back to the first leaf",
       [&](std::vector<std::uint8_t>& F, std::size_t P) {
         const std::size_t First = FirstLeaf(F, P);
         std::size_t Last = First;
         while (QrnLoadLE<std::int32_t>(&F[Last * P + 4]) != 0) Last = static_cast<std::size_t>(QrnLoadLE<std::int32_t>(&F[Last * P + 4]));
         QrnStoreLE(&F[Last * P + 4], static_cast<std::int32_t>(First));
       },
       [&](TQrnBPlusTree& T) { T.CalcItemSequenceNo(MakeItem(0, "zzzz").data()); }},
  };
  const std::size_t P = 256;
  int Index = 0;
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const std::string Name = "damaged" + std::to_string(Index++) + ".qrni";
    Create(static_cast<std::int32_t>(P), Name);
    std::mt19937 Random(7);
    std::vector<std::string> Items;
    for (int I = 0; I < 600; ++I) Items.push_back(MakeItem(I + 1, "k" + std::to_string(Random() % 100000)));
    for (const auto& Item : Items) ASSERT_TRUE(Insert(Item));
    for (int I = 0; I < 400; ++I) ASSERT_TRUE(Delete(Items[static_cast<std::size_t>(I * 7 % 600)]));
    ASSERT_NE(FTree->GetFreePageHead(), 0) << "merges in the middle of the file fill the free list";
    ASSERT_GE(FTree->GetHeight(), 2);
    FTree->Flush();

    auto File = FileBytes(Name);
    Case.Damage(File, P);
    std::ofstream(PathOf(Name), std::ios::binary | std::ios::in).write(reinterpret_cast<const char*>(File.data()),
                                                                         static_cast<std::streamsize>(File.size()));
    try {
      FTree->Update();
      Case.Use(*FTree);
      ADD_FAILURE() << "no error";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, 95);
      EXPECT_NE(std::string(Error.what()).find(Name), std::string::npos) << Error.what();
    }
    FTree.reset();
    FStorage->Close();
    FStorage.reset();
  }
}

}  // namespace
}  // namespace qrn::test
