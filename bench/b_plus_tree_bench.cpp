// B+ tree on its own: inserting postal-code-shaped index items in random order, appending them in
// key order (as a bulk build hands them over), and exact and nearest searches in a tree of
// 1,000,000 items with a hot cache.
//
// Items are shaped like the finder's TELEP index keys: int32 record number, uint8 length, up to
// 24 bytes of a settlement-like name; they sort by name bytes, then record number. Pages are
// 4096 bytes, the size index files of such keys get. The comparison is a plain byte comparison,
// so the figures are the tree's own cost, not that of a collation.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/index/b_plus_tree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"

namespace {

bool NameLess(const void* X, const void* Y, const void*, qrn::TQrnIndexFindOptions, bool& Equal) {
  const auto* A = static_cast<const std::uint8_t*>(X);
  const auto* B = static_cast<const std::uint8_t*>(Y);
  int C = std::memcmp(A + 5, B + 5, std::min(A[4], B[4]));
  if (C == 0) C = A[4] - B[4];
  Equal = C == 0;
  if (C != 0) return C < 0;
  return qrn::QrnLoadLE<std::int32_t>(A) < qrn::QrnLoadLE<std::int32_t>(B);
}

std::string Item(std::int32_t RecordNo) {
  static const char* Syllables[] = {"ba", "ko", "sze", "gyö", "ma", "ti", "nya", "rét", "hegy", "fal", "vár", "sző"};
  std::string Name;
  std::uint32_t V = static_cast<std::uint32_t>(RecordNo) * 2654435761u;
  for (int I = 0; I < 4; ++I, V /= 12) Name += Syllables[V % 12];
  Name.resize(std::min<std::size_t>(Name.size(), 24));
  std::string Bytes(5, '\0');
  qrn::QrnStoreLE(Bytes.data(), RecordNo);
  Bytes[4] = static_cast<char>(Name.size());
  return Bytes + Name;
}

class TScratchTree {
 public:
  TScratchTree() {
    char Template[] = "/tmp/qrn_bpb_XXXXXX";
    FDir = ::mkdtemp(Template);
    FManager.RegisterClient(1, 1 << 20);  // 1 GiB: the whole tree stays cached
    FStorage = std::make_unique<qrn::TQrnClientStorage>(FManager, std::make_shared<qrn::TzrOSFileSystem>(FDir),
                                                         "bench.qrni", 1);
    FStorage->SetPageSize(4096);
    FStorage->NewStorage();
    FTree = std::make_unique<qrn::TQrnBPlusTree>(*FStorage, 6, 6, NameLess);
    FTree->New(4096, nullptr);
  }
  ~TScratchTree() {
    FTree.reset();
    FStorage->Close();
    FStorage.reset();
    std::filesystem::remove_all(FDir);
  }

  std::string FDir;
  qrn::TQrnPageManager FManager;
  std::unique_ptr<qrn::TQrnClientStorage> FStorage;
  std::unique_ptr<qrn::TQrnBPlusTree> FTree;
};

std::vector<std::string> Items(std::int32_t Count, bool Sorted) {
  std::vector<std::string> Result;
  Result.reserve(static_cast<std::size_t>(Count));
  for (std::int32_t I = 1; I <= Count; ++I) Result.push_back(Item(I));
  if (Sorted) {
    std::sort(Result.begin(), Result.end(), [](const std::string& A, const std::string& B) {
      bool Equal = false;
      return NameLess(A.data(), B.data(), nullptr, 0, Equal);
    });
  } else {
    std::shuffle(Result.begin(), Result.end(), std::mt19937(1));
  }
  return Result;
}

void Inserts(benchmark::State& State, bool Sorted) {
  const auto Count = static_cast<std::int32_t>(State.range(0));
  const std::vector<std::string> Source = Items(Count, Sorted);
  for (auto _ : State) {
    TScratchTree Tree;
    for (const std::string& I : Source) Tree.FTree->Insert(I.data(), I.size());
    State.PauseTiming();
    Tree.FTree.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * Count);
}

void BM_BPlusTreeInsertRandomOrder(benchmark::State& State) { Inserts(State, false); }
void BM_BPlusTreeInsertKeyOrder(benchmark::State& State) { Inserts(State, true); }
BENCHMARK(BM_BPlusTreeInsertRandomOrder)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BPlusTreeInsertKeyOrder)->Arg(100000)->Unit(benchmark::kMillisecond);

// One tree of 1,000,000 items for the searches.
TScratchTree& BigTree() {
  static TScratchTree* Tree = [] {
    auto* T = new TScratchTree;
    for (const std::string& I : Items(1000000, true)) T->FTree->Insert(I.data(), I.size());
    return T;
  }();
  return *Tree;
}

void BM_BPlusTreeFindExact(benchmark::State& State) {
  TScratchTree& Tree = BigTree();
  std::mt19937 Random(2);
  std::uniform_int_distribution<std::int32_t> Pick(1, 1000000);
  std::vector<std::uint8_t> Found(64);
  for (auto _ : State) {
    const std::string Key = Item(Pick(Random));
    benchmark::DoNotOptimize(Tree.FTree->Find(Key.data(), Found.data(), Found.size()));
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_BPlusTreeFindExact);

// Nearest search: a name prefix with record number 0, as typing into the search field does.
void BM_BPlusTreeFindNearest(benchmark::State& State) {
  TScratchTree& Tree = BigTree();
  std::mt19937 Random(3);
  std::uniform_int_distribution<std::int32_t> Pick(1, 1000000);
  std::vector<std::uint8_t> Found(64);
  for (auto _ : State) {
    std::string Key = Item(Pick(Random));
    Key.resize(5 + 3);
    Key[4] = 3;
    qrn::QrnStoreLE(Key.data(), std::int32_t{0});
    benchmark::DoNotOptimize(Tree.FTree->Find(Key.data(), Found.data(), Found.size()));
  }
  State.SetItemsProcessed(State.iterations());
}
BENCHMARK(BM_BPlusTreeFindNearest);

}  // namespace
