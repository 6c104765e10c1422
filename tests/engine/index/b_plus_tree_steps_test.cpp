// B+ tree steps as a cursor takes them: each search starts from the item the previous one
// returned, so the tree finds it in the leaf still loaded. Inserts and deletes in between (in the
// same leaf, splitting and merging it and its parents), searches elsewhere and sequence numbers
// must never let a step start from a stale path: every answer is checked against a model.
//
// Items: int32 record number, uint8 key length, key bytes; ordered by key, then record number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/index/b_plus_tree.h"
#include "engine/storage/little_endian.h"
#include "tests/engine/storage/page_test_fixture.h"

namespace qrn::test {
namespace {

int Compare(const std::uint8_t* A, const std::uint8_t* B) {
  const int C = std::memcmp(A + 5, B + 5, std::min(A[4], B[4]));
  if (C != 0) return C;
  if (A[4] != B[4]) return A[4] - B[4];
  const std::int32_t RA = QrnLoadLE<std::int32_t>(A);
  const std::int32_t RB = QrnLoadLE<std::int32_t>(B);
  return (RA > RB) - (RA < RB);
}

bool Less(const void* X, const void* Y, const void*, TQrnIndexFindOptions, bool& Unique) {
  Unique = true;
  return Compare(static_cast<const std::uint8_t*>(X), static_cast<const std::uint8_t*>(Y)) < 0;
}

std::string Item(std::int32_t RecordNo, const std::string& Key) {
  std::string I(5, '\0');
  QrnStoreLE(I.data(), RecordNo);
  I[4] = static_cast<char>(Key.size());
  return I + Key;
}

struct TModelLess {
  bool operator()(const std::string& A, const std::string& B) const {
    return Compare(reinterpret_cast<const std::uint8_t*>(A.data()), reinterpret_cast<const std::uint8_t*>(B.data())) < 0;
  }
};

class BPlusTreeStepsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    FManager.RegisterClient(1, 40960);
    FStorage = Client("s.qrni");
    FStorage->SetPageSize(256);
    FStorage->NewStorage();
    FTree = std::make_unique<TQrnBPlusTree>(*FStorage, 6, 6, Less);
    FTree->New(256, nullptr);
  }
  void TearDown() override {
    FTree.reset();
    FStorage->Close();
    FStorage.reset();
    PageTest::TearDown();
  }

  std::string Read() const { return std::string(reinterpret_cast<const char*>(FBuffer.data()), 5 + FBuffer[4]); }

  std::unique_ptr<TQrnClientStorage> FStorage;
  std::unique_ptr<TQrnBPlusTree> FTree;
  std::vector<std::uint8_t> FBuffer = std::vector<std::uint8_t>(300);
};

TEST_F(BPlusTreeStepsTest, StepsFromTheReturnedItemFollowEveryChangeOfTheTree) {
  std::set<std::string, TModelLess> Model;
  std::mt19937 Random(77);
  auto Pick = [&Random](int N) { return static_cast<int>(Random() % static_cast<unsigned>(N)); };
  auto RandomKey = [&] {
    std::string Key(static_cast<std::size_t>(1 + Pick(24)), 'a');
    for (char& C : Key) C = static_cast<char>('a' + Pick(3));
    return Key;
  };
  std::int32_t NextRecord = 1;
  for (int I = 0; I < 1500; ++I) {
    const std::string New = Item(NextRecord++, RandomKey());
    ASSERT_TRUE(FTree->Insert(New.data(), New.size()));
    Model.insert(New);
  }
  ASSERT_GE(FTree->GetHeight(), 3);

  std::string Current;  // the item the last search returned; empty: none
  for (int Step = 0; Step < 20000; ++Step) {
    const int Roll = Pick(100);
    if (Current.empty() || Roll < 5) {
      const std::string Probe = Item(0, RandomKey());
      const auto Expected = Model.lower_bound(Probe);
      ASSERT_EQ(FTree->Find(Probe.data(), FBuffer.data(), FBuffer.size()), Expected != Model.end());
      Current = Expected != Model.end() ? Read() : "";
      if (!Current.empty()) {
        ASSERT_EQ(Current, *Expected);
      }
    } else if (Roll < 75) {
      const bool Forward = Roll < 45;
      auto It = Model.find(Current);
      ASSERT_NE(It, Model.end());
      const bool Exists = Forward ? std::next(It) != Model.end() : It != Model.begin();
      const bool Found = Forward ? FTree->FindNext(Current.data(), FBuffer.data(), FBuffer.size())
                                 : FTree->FindPrev(Current.data(), FBuffer.data(), FBuffer.size());
      ASSERT_EQ(Found, Exists) << "step " << Step;
      if (Found) {
        Current = Read();
        ASSERT_EQ(Current, Forward ? *std::next(It) : *std::prev(It)) << "step " << Step;
      } else {
        Current.clear();
      }
    } else if (Roll < 78) {
      // The cursor's own check that its key is still in the tree.
      ASSERT_TRUE(FTree->Find(Current.data(), FBuffer.data(), FBuffer.size()));
      ASSERT_EQ(Read(), Current);
    } else if (Roll < 90) {
      // A neighbour of the current item: same key, so it lands in the same leaf or splits it.
      const std::string Key = Current.substr(5);
      const std::string New = Item(NextRecord++, Pick(2) ? Key : RandomKey());
      ASSERT_TRUE(FTree->Insert(New.data(), New.size()));
      Model.insert(New);
    } else if (Roll < 98) {
      // A neighbour (merging leaves now and then), or the current item itself: then the next
      // step starts from an item that is no longer in the tree.
      auto It = Model.find(Current);
      if (Pick(4) == 0 && It != Model.begin()) --It;
      else if (Pick(3) == 0 && std::next(It) != Model.end()) ++It;
      if (Model.size() < 200) continue;
      ASSERT_TRUE(FTree->Delete(It->data()));
      const bool WasCurrent = *It == Current;
      Model.erase(It);
      if (WasCurrent) {
        const auto Expected = Model.upper_bound(Current);
        ASSERT_EQ(FTree->FindNext(Current.data(), FBuffer.data(), FBuffer.size()), Expected != Model.end());
        Current = Expected != Model.end() ? Read() : "";
        if (!Current.empty()) {
        ASSERT_EQ(Current, *Expected);
      }
      }
    } else {
      // Counting walks the leaf chain away from the path.
      const auto Position = std::distance(Model.begin(), Model.find(Current)) + 1;
      ASSERT_EQ(FTree->CalcItemSequenceNo(Current.data()), Position);
    }
  }
  std::int32_t Count = 0, Wrong = 0;
  EXPECT_TRUE(FTree->Check(Count, Wrong));
  EXPECT_EQ(Count, static_cast<std::int32_t>(Model.size()));
}

}  // namespace
}  // namespace qrn::test
