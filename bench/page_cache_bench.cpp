// Page reads through the page manager's cache against plain pread of the same bytes; further
// down, a working set larger than the cache, and binds beside a large flush.
//
// The file has 256 tiles of 8 KiB (2 MiB, well inside the cache limit, and in the operating
// system's page cache after the first pass). Each iteration binds a page site to the next page
// and copies the page out, or preads the same bytes. The "limit 0" variant registers no cache, so
// every page is read from the file through the cache machinery (cold cache path).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/storage_page_site.h"

namespace {

constexpr std::int64_t FileTiles = 256;
constexpr std::int64_t TileSize = 8192;

class TScratchFile {
 public:
  TScratchFile() {
    char Template[] = "/tmp/qrn_pcb_XXXXXX";
    FDir = ::mkdtemp(Template);
    FPath = FDir + "/bench.dat";
    std::vector<char> Data(static_cast<std::size_t>(FileTiles * TileSize));
    for (std::size_t I = 0; I < Data.size(); ++I) Data[I] = static_cast<char>(I * 31);
    const int Fd = ::open(FPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (Fd >= 0) {
      benchmark::DoNotOptimize(::write(Fd, Data.data(), Data.size()));
      ::close(Fd);
    }
  }
  ~TScratchFile() { std::filesystem::remove_all(FDir); }

  std::string FDir;
  std::string FPath;
};

void CachedPageReads(benchmark::State& State, std::int64_t CacheKB) {
  const auto PageSize = static_cast<std::int32_t>(State.range(0));
  TScratchFile File;
  qrn::TQrnPageManager Manager;
  if (CacheKB > 0) Manager.RegisterClient(1, CacheKB);
  auto Fs = std::make_shared<qrn::TzrOSFileSystem>(File.FDir);
  qrn::TQrnClientStorage Storage(Manager, Fs, "bench.dat", 1);
  Storage.SetPageSize(PageSize);
  Storage.Open(true, false);
  auto Site = Storage.CreatePageSite();
  const std::int64_t Pages = Storage.GetPageCount();
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(PageSize));
  std::int64_t Page = 0;
  for (auto _ : State) {
    Site->LoadPage(Page);
    Site->CopyTo(0, Out.data(), PageSize);
    benchmark::DoNotOptimize(Out.data());
    Page = (Page + 1) % Pages;
  }
  State.SetBytesProcessed(State.iterations() * PageSize);
  State.counters["tiles_read"] = static_cast<double>(Storage.GetReadCount());
}

void BM_PageCacheHot(benchmark::State& State) { CachedPageReads(State, 64 * 1024); }
void BM_PageCacheLimitZero(benchmark::State& State) { CachedPageReads(State, 0); }

void BM_Pread(benchmark::State& State) {
  const auto PageSize = static_cast<std::int32_t>(State.range(0));
  TScratchFile File;
  const int Fd = ::open(File.FPath.c_str(), O_RDONLY);
  const std::int64_t Pages = FileTiles * TileSize / PageSize;
  std::vector<std::uint8_t> Out(static_cast<std::size_t>(PageSize));
  std::int64_t Page = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(::pread(Fd, Out.data(), Out.size(), Page * PageSize));
    Page = (Page + 1) % Pages;
  }
  ::close(Fd);
  State.SetBytesProcessed(State.iterations() * PageSize);
}

// Binding alone: the cost of moving a site between cached pages without copying them.
void BM_PageCacheBindOnly(benchmark::State& State) {
  TScratchFile File;
  qrn::TQrnPageManager Manager;
  Manager.RegisterClient(1, 64 * 1024);
  auto Fs = std::make_shared<qrn::TzrOSFileSystem>(File.FDir);
  qrn::TQrnClientStorage Storage(Manager, Fs, "bench.dat", 1);
  Storage.SetPageSize(4096);
  Storage.Open(true, false);
  auto Site = Storage.CreatePageSite();
  const std::int64_t Pages = Storage.GetPageCount();
  std::int64_t Page = 0;
  std::int64_t Sum = 0;
  for (auto _ : State) {
    Site->LoadPage(Page);
    Sum += Site->ReadInt32(0);
    Page = (Page + 7) % Pages;  // a different tile each time
  }
  benchmark::DoNotOptimize(Sum);
}

}  // namespace

BENCHMARK(BM_PageCacheHot)->Arg(4096)->Arg(8192);
BENCHMARK(BM_Pread)->Arg(4096)->Arg(8192);
BENCHMARK(BM_PageCacheLimitZero)->Arg(8192);
BENCHMARK(BM_PageCacheBindOnly);

// ---- A working set larger than the cache ---------------------------------------------------------
//
// Cache 4 MiB, file 16 MiB (2048 tiles of 8 KiB), 8 KiB pages. Reads follow a fixed skewed
// sequence: 80 % of them hit the hot fifth of the pages, the rest spread over the whole file.
// Reported: the cache's hit rate (reads served without a disk read) and the time per read. The
// file stays in the operating system's page cache, so a miss costs a pread and a trim, not a
// disk seek. SQLite reads the same pages as rows of one page each with the same cache size, as
// a yardstick.

namespace {

constexpr std::int64_t SkewFileTiles = 2048;
constexpr std::int64_t SkewCacheKB = 4096;
constexpr std::size_t SkewSequenceLength = 1 << 16;

// Page numbers of the skewed sequence, from a fixed linear congruential generator.
std::vector<std::int64_t> SkewedPages(std::int64_t Pages) {
  std::vector<std::int64_t> Sequence(SkewSequenceLength);
  std::uint64_t State = 0x2545F4914F6CDD1DULL;
  auto Next = [&] {
    State = State * 6364136223846793005ULL + 1442695040888963407ULL;
    return State >> 33;
  };
  const std::int64_t Hot = Pages / 5;
  for (auto& Page : Sequence) {
    const bool HotRead = Next() % 100 < 80;
    Page = HotRead ? static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(Hot))
                   : static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(Pages));
  }
  return Sequence;
}

class TSkewFile {
 public:
  TSkewFile() {
    char Template[] = "/tmp/qrn_pcs_XXXXXX";
    FDir = ::mkdtemp(Template);
    FPath = FDir + "/skew.dat";
    std::vector<char> Tile(static_cast<std::size_t>(TileSize));
    const int Fd = ::open(FPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    for (std::int64_t T = 0; T < SkewFileTiles && Fd >= 0; ++T) {
      for (std::size_t I = 0; I < Tile.size(); ++I) Tile[I] = static_cast<char>(I * 31 + T);
      benchmark::DoNotOptimize(::write(Fd, Tile.data(), Tile.size()));
    }
    if (Fd >= 0) ::close(Fd);
  }
  ~TSkewFile() { std::filesystem::remove_all(FDir); }

  std::string FDir;
  std::string FPath;
};

void BM_PageCacheSkewed(benchmark::State& State) {
  TSkewFile File;
  qrn::TQrnPageManager Manager;
  Manager.RegisterClient(1, SkewCacheKB);
  auto Fs = std::make_shared<qrn::TzrOSFileSystem>(File.FDir);
  qrn::TQrnClientStorage Storage(Manager, Fs, "skew.dat", 1);
  Storage.SetPageSize(static_cast<std::int32_t>(TileSize));
  Storage.Open(true, false);
  auto Site = Storage.CreatePageSite();
  const std::vector<std::int64_t> Sequence = SkewedPages(Storage.GetPageCount());
  // One pass to fill the cache: the figures are for the steady state.
  for (std::int64_t Page : Sequence) Site->LoadPage(Page);
  const std::int64_t ReadsBefore = Storage.GetReadCount();
  std::size_t Next = 0;
  std::int64_t Sum = 0;
  for (auto _ : State) {
    Site->LoadPage(Sequence[Next]);
    Sum += Site->ReadInt32(0);
    Next = (Next + 1) % Sequence.size();
  }
  benchmark::DoNotOptimize(Sum);
  const double Misses = static_cast<double>(Storage.GetReadCount() - ReadsBefore);
  State.counters["hit_rate"] = 1.0 - Misses / static_cast<double>(State.iterations());
}

}  // namespace

BENCHMARK(BM_PageCacheSkewed);

#ifdef QRN_BENCH_SQLITE
#include <sqlite3.h>

namespace {

// The same skewed page sequence against SQLite: one row per 8 KiB page (a 7900-byte blob fills
// one page of an 8192-byte page database), read by rowid through a prepared statement, with a
// 4 MiB page cache. The hit rate is SQLite's own cache hit count.
void BM_SqliteSkewed(benchmark::State& State) {
  char Template[] = "/tmp/qrn_pcq_XXXXXX";
  const std::string Dir = ::mkdtemp(Template);
  const std::string Path = Dir + "/skew.db";
  sqlite3* Db = nullptr;
  sqlite3_open(Path.c_str(), &Db);
  sqlite3_exec(Db, "PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr,
               nullptr);
  sqlite3_exec(Db, ("PRAGMA cache_size=-" + std::to_string(SkewCacheKB)).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(Db, "CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB); BEGIN;", nullptr, nullptr, nullptr);
  sqlite3_stmt* Insert = nullptr;
  sqlite3_prepare_v2(Db, "INSERT INTO t VALUES(?, ?)", -1, &Insert, nullptr);
  std::vector<char> Row(7900);
  for (std::int64_t Page = 0; Page < SkewFileTiles; ++Page) {
    for (std::size_t I = 0; I < Row.size(); ++I) Row[I] = static_cast<char>(I * 31 + Page);
    sqlite3_bind_int64(Insert, 1, Page);
    sqlite3_bind_blob(Insert, 2, Row.data(), static_cast<int>(Row.size()), SQLITE_STATIC);
    sqlite3_step(Insert);
    sqlite3_reset(Insert);
  }
  sqlite3_finalize(Insert);
  sqlite3_exec(Db, "COMMIT;", nullptr, nullptr, nullptr);

  sqlite3_stmt* Select = nullptr;
  sqlite3_prepare_v2(Db, "SELECT v FROM t WHERE id = ?", -1, &Select, nullptr);
  const std::vector<std::int64_t> Sequence = SkewedPages(SkewFileTiles);
  std::int64_t Sum = 0;
  auto ReadRow = [&](std::int64_t Page) {
    sqlite3_bind_int64(Select, 1, Page);
    if (sqlite3_step(Select) == SQLITE_ROW) Sum += static_cast<const char*>(sqlite3_column_blob(Select, 0))[0];
    sqlite3_reset(Select);
  };
  for (std::int64_t Page : Sequence) ReadRow(Page);
  int Hits = 0, Misses = 0, Highwater = 0;
  sqlite3_db_status(Db, SQLITE_DBSTATUS_CACHE_HIT, &Hits, &Highwater, 1);
  sqlite3_db_status(Db, SQLITE_DBSTATUS_CACHE_MISS, &Misses, &Highwater, 1);
  std::size_t Next = 0;
  for (auto _ : State) {
    ReadRow(Sequence[Next]);
    Next = (Next + 1) % Sequence.size();
  }
  benchmark::DoNotOptimize(Sum);
  sqlite3_db_status(Db, SQLITE_DBSTATUS_CACHE_HIT, &Hits, &Highwater, 0);
  sqlite3_db_status(Db, SQLITE_DBSTATUS_CACHE_MISS, &Misses, &Highwater, 0);
  // Each read also touches the b-tree's root and inner pages (always hits): the rate counts them.
  State.counters["hit_rate"] = Hits + Misses > 0 ? static_cast<double>(Hits) / (Hits + Misses) : 0.0;
  State.counters["misses_per_read"] = static_cast<double>(Misses) / static_cast<double>(State.iterations());
  sqlite3_finalize(Select);
  sqlite3_close(Db);
  std::filesystem::remove_all(Dir);
}

}  // namespace

BENCHMARK(BM_SqliteSkewed);
#endif

// ---- Binds beside a large flush -------------------------------------------------------------------
//
// One thread keeps changing every tile of a 32 MiB storage and flushing it; the measured thread
// binds a cached page of another storage now and then. Reported: the mean bind (the time column)
// and the longest. A flush that wrote under the page manager's lock held such a bind for the
// whole write; what is left is waiting for the lock while the flusher marks and collects tiles,
// and the scheduler.

namespace {

void BM_BindBesideLargeFlush(benchmark::State& State) {
  constexpr std::int64_t FlushTiles = 4096;  // 32 MiB
  TSkewFile Small;
  char Template[] = "/tmp/qrn_pcf_XXXXXX";
  const std::string Dir = ::mkdtemp(Template);
  {
    std::vector<char> Tile(static_cast<std::size_t>(TileSize), 'x');
    const int Fd = ::open((Dir + "/big.dat").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    for (std::int64_t T = 0; T < FlushTiles && Fd >= 0; ++T) benchmark::DoNotOptimize(::write(Fd, Tile.data(), Tile.size()));
    if (Fd >= 0) ::close(Fd);
  }
  qrn::TQrnPageManager Manager;
  Manager.RegisterClient(1, 64 * 1024);
  auto BigFs = std::make_shared<qrn::TzrOSFileSystem>(Dir);
  auto SmallFs = std::make_shared<qrn::TzrOSFileSystem>(Small.FDir);
  qrn::TQrnClientStorage Big(Manager, BigFs, "big.dat", 1);
  Big.SetPageSize(static_cast<std::int32_t>(TileSize));
  Big.Open(false, false);
  qrn::TQrnClientStorage Reader(Manager, SmallFs, "skew.dat", 2);
  Reader.SetPageSize(static_cast<std::int32_t>(TileSize));
  Reader.Open(true, false);
  auto Site = Reader.CreatePageSite();
  for (std::int64_t Page = 0; Page < 16; ++Page) Site->LoadPage(Page);  // cached

  std::atomic<bool> Stop{false};
  std::thread Flusher([&] {
    auto Writer = Big.CreatePageSite();
    std::int8_t Value = 0;
    while (!Stop.load()) {
      ++Value;
      for (std::int64_t Page = 0; Page < FlushTiles; ++Page) {
        Writer->LoadPage(Page);
        Writer->WriteInt8(0, Value);
      }
      Writer->UnloadPage();
      Big.Flush();
    }
  });
  double Longest = 0;
  std::int64_t Page = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    Site->LoadPage(Page);
    benchmark::DoNotOptimize(Site->ReadInt32(0));
    const double Took = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    State.SetIterationTime(Took);
    Longest = std::max(Longest, Took * 1e6);
    Page = (Page + 1) % 16;
    std::this_thread::sleep_for(std::chrono::microseconds(100));  // binds come at a user's pace
  }
  Stop = true;
  Flusher.join();
  State.counters["longest_bind_us"] = Longest;
  Site.reset();
  Reader.Close();
  Big.Close();
  std::filesystem::remove_all(Dir);
}

}  // namespace

BENCHMARK(BM_BindBesideLargeFlush)->Iterations(3000)->UseManualTime();
