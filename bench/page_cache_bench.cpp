// Page reads through the page manager's cache against plain pread of the same bytes.
//
// The file has 256 tiles of 8 KiB (2 MiB, well inside the cache limit, and in the operating
// system's page cache after the first pass). Each iteration binds a page site to the next page
// and copies the page out, or preads the same bytes. The "limit 0" variant registers no cache, so
// every page is read from the file through the cache machinery (cold cache path).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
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
