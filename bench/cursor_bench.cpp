// Cursor speed on a postal-code table of the finder's size: one keystroke of the search window
// (nearest search on the settlement index, then the 20 rows the grid shows), a walk with an
// incremental filter, and building a static filter's list in settlement order.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"

namespace {

using namespace qrn;

const char16_t* const SYLLABLES[] = {u"Bu", u"da", u"Cs", u"ő", u"c", u"ke", u"Gy", u"ör", u"Sz", u"é", u"ny", u"ó"};

// Uses the same scattering and syllables as the bookmark bench, so names fall in no order by
// record number.
std::u16string PlaceName(std::int32_t RecNo) {
  std::u16string Name;
  std::uint32_t V = static_cast<std::uint32_t>(RecNo) * 2654435761u;
  for (int I = 0; I < 4; ++I, V /= 12) Name += SYLLABLES[V % 12];
  return Name;
}

constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// Irsz with Count records and the index TELEP, in a scratch directory, opened exclusively.
class TFinderTable {
 public:
  explicit TFinderTable(std::int32_t Count) {
    char Template[] = "/tmp/qrn_curb_XXXXXX";
    // The trailing slash is part of the location that the catalog and the file system receive.
    FDir = std::string(::mkdtemp(Template)) + "/";
    TQrnCatalogContext C;
    C.Location = FDir;
    C.DataFileSystem = std::make_shared<TzrOSFileSystem>(FDir);
    C.LockFileSystem = C.DataFileSystem;
    C.PageManager = &FPages;
    C.Station = 1;
    C.IDName = "bench";
    FCatalog = std::make_unique<TQrnCatalog>(C);
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Columns = {Col(u"IRSZ", qctAnsiString, 4, 0), Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
    // Declaring TELEP here gives the table the index that the cursors below switch to with
    // SetIndex.
    A.Indexes = {{u"TELEP", u"TELEP", false}};
    FCatalog->CreateTable(A);
    Table = FCatalog->GetTable(FCatalog->OpenTable("Irsz", u"", true, false, false, QRN_RIGHTS_DEFAULT | QRN_RIGHTS_EXCLUSIVE));
    for (std::int32_t R = 1; R <= Count; ++R) {
      std::vector<std::uint8_t> Row = Image(std::to_string(1000 + (R * 7919) % 9000), PlaceName(R));
      Table->AppendRecord(Row.data());
    }
  }
  ~TFinderTable() {
    FCatalog.reset();
    std::filesystem::remove_all(FDir);
  }

  // Builds a record image with IRSZ set to Code and TELEP set to Name. With an empty Code, IRSZ's
  // length byte stays 0 and only TELEP carries text, which is how the keystroke keys are made.
  std::vector<std::uint8_t> Image(const std::string& Code, const std::u16string& Name) const {
    std::vector<std::uint8_t> Row(static_cast<std::size_t>(Table->GetRecordSize()), 0);
    const TQrnColumnDef& Irsz = Table->ColumnDefs()[0];
    const TQrnColumnDef& Telep = Table->ColumnDefs()[1];
    std::uint8_t* I = Row.data() + Irsz.Position + (Irsz.GetHasNullByte() ? 1 : 0);
    I[0] = static_cast<std::uint8_t>(Code.size());
    std::copy(Code.begin(), Code.end(), I + 1);
    std::uint8_t* T = Row.data() + Telep.Position;
    *T++ = 1;
    QrnStoreLE<std::uint16_t>(T, static_cast<std::uint16_t>(Name.size()));
    for (std::size_t K = 0; K < Name.size(); ++K) QrnStoreLE<std::uint16_t>(T + 2 + 2 * K, Name[K]);
    return Row;
  }

  TQrnBaseTable* Table = nullptr;

 private:
  std::string FDir;
  TQrnPageManager FPages;
  std::unique_ptr<TQrnCatalog> FCatalog;
};

constexpr std::int32_t kFinderRecords = 3500;

// One keystroke: the typed prefix grows by a syllable each time, as a user types.
void BM_FinderKeystroke(benchmark::State& State) {
  // The table is filled before the timing loop starts, so its building is not part of any figure.
  TFinderTable T(kFinderRecords);
  TQrnCursor C(*T.Table, u"Finder");
  C.Open();
  C.SetIndex(u"TELEP");
  std::vector<std::vector<std::uint8_t>> Keys;
  // Names of records 37, 74, ..., 2368, each typed one character longer at a time. Names have 4 to
  // 8 UTF-16 units, so a name gives 4 to 8 keys.
  for (std::int32_t R = 1; R <= 64; ++R) {
    const std::u16string Name = PlaceName(R * 37);
    for (std::size_t Length = 1; Length <= Name.size(); ++Length) Keys.push_back(T.Image("", Name.substr(0, Length)));
  }
  std::vector<std::uint8_t> Row(static_cast<std::size_t>(T.Table->GetRecordSize()));
  std::size_t K = 0;
  for (auto _ : State) {
    // Locate is given the whole image and a field count of 1. When it returns zero or less, the
    // cursor moves to the last record, so the read loop still starts from a position.
    if (C.Locate(Keys[K++ % Keys.size()].data(), 1, false) <= 0) C.Last();
    // Reads up to 20 rows and stops at the first nonzero return of GetRecord or Next; the body is
    // empty on purpose.
    for (int I = 0; I < 20 && C.GetRecord(Row.data()) == 0 && C.Next() == 0; ++I) {
    }
    benchmark::DoNotOptimize(Row.data());
  }
}
BENCHMARK(BM_FinderKeystroke)->Unit(benchmark::kMicrosecond);

// Every record through an incremental filter that keeps about one in twelve.
void BM_IncrementalFilterWalk(benchmark::State& State) {
  TFinderTable T(kFinderRecords);
  TQrnCursor C(*T.Table, u"Filter");
  C.Open();
  C.SetIndex(u"TELEP");
  const TQrnColumnDef& Telep = T.Table->ColumnDefs()[1];
  C.SetUserFilter(std::make_shared<TQrnFunctionFilter>([&](const void* R, std::int32_t) {
                    // Position + 3 skips TELEP's null byte and the 2-byte length to reach the
                    // first UTF-16 unit. Only the syllable "Sz" starts with 'S', so one first
                    // syllable in twelve passes.
                    const auto* W = static_cast<const std::uint8_t*>(R) + Telep.Position + 3;
                    return QrnLoadLE<std::uint16_t>(W) == u'S' ? 1 : 0;
                  }),
                  QRN_FILTER_INCREMENTAL);
  C.ActivateFilter();
  std::int64_t Rows = 0;
  for (auto _ : State) {
    // A negative result from First or Next ends the walk. Rows adds up over every pass, not per
    // pass.
    for (std::int16_t R = C.First(); R >= 0; R = C.Next()) ++Rows;
  }
  // kAvgIterations divides the total by the iteration count, so the counter shows rows per walk.
  State.counters["rows"] = benchmark::Counter(static_cast<double>(Rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IncrementalFilterWalk)->Unit(benchmark::kMillisecond);

// A static filter: the condition over every record, the matches sorted in settlement order.
void BM_StaticFilterBuild(benchmark::State& State) {
  TFinderTable T(kFinderRecords);
  TQrnCursor C(*T.Table, u"Static");
  C.Open();
  C.SetIndex(u"TELEP");
  const TQrnColumnDef& Telep = T.Table->ColumnDefs()[1];
  auto Condition = std::make_shared<TQrnFunctionFilter>([&](const void* R, std::int32_t) {
    const auto* W = static_cast<const std::uint8_t*>(R) + Telep.Position + 3;
    // "Bu" is the only syllable starting with 'B', so about 11 records in 12 match.
    return QrnLoadLE<std::uint16_t>(W) != u'B' ? 1 : 0;
  });
  for (auto _ : State) {
    // The filter is set again on each pass, so every iteration rebuilds the static list. Reading
    // its Count keeps the result observed.
    C.SetUserFilter(Condition, QRN_FILTER_STATIC);
    benchmark::DoNotOptimize(C.UserBookmarks().Count());
  }
}
BENCHMARK(BM_StaticFilterBuild)->Unit(benchmark::kMillisecond);

}  // namespace
