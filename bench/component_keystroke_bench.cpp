// The search window's keystroke through the components, beside SQLite.
//
// One keystroke: Table1.FindNearest with the whole typed text on the index TELEP, which moves
// the cursor and refills the window of 12 record buffers a grid of 12 rows keeps, then the
// grid's reading of the 12 rows (IRSZ, TELEP, TELK as text, FieldValueAt as the grid model
// reads them). The typed texts are the prefixes of 1 to 6 characters of 64 settlement names
// spread over the table in TELEP order, so every search lands somewhere else.
//
// Tables: the shipped Irsz (a copy of <build>/data's, 3,567 rows) and a table of the same
// columns with QRN_BENCH_ROWS generated rows (default 1,000,000; bench/versus_sqlite's
// generator), built once into <build>/bench/keystroke_tables and reused by later runs (its
// building is not timed). Both are opened the way the finder opens Irsz: a database component
// on the directory, a table component with IndexName "TELEP", a data source with a 12-row link.
//
// SQLite (bench/versus_sqlite/sqlite_side.h) holds the same rows with TELEP under the custom
// collation HU, which calls the same ICU "Hungarian" collator, and answers
//   SELECT irsz, telep, telk FROM irsz WHERE telep >= ? ORDER BY telep LIMIT 12
// reading every column of the 12 rows. Its table is built afresh in a scratch directory.
//
// KeystrokeAfterPause is the keystroke as a person types: 15 ms apart (not timed), so every
// search takes the table's read lock afresh (lock file byte ranges) instead of finding it held
// from the keystroke before.
//
// Parts, to show where the Quarn keystroke's time goes: LocateOnly is the handle interface's
// locate (QrnTableLocateRec2) on a cursor of its own, nothing else (LocateOnlyAfterPause: 15 ms
// apart, so it takes the read lock afresh); FindNearestOneRow the
// component's search with a 1-row window; the full keystroke adds 11 more rows and reading them.
//
// After the usual lines the program prints each figure with SQLite's, their ratio and the goal
// of 0.5 ms per keystroke.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/keystroke_table.h"
#include "bench/versus_sqlite/postal_rows.h"
#include "bench/versus_sqlite/sqlite_side.h"
#include "dataset/components/qrn_database.h"
#include "dataset/components/qrn_table.h"
#include "dataset/framework/data_source.h"
#include "dataset/framework/field_value.h"
#include "dataset/qrn_api.h"
#include "engine/index/index_definition.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"

namespace qrn::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kGridRows = 12;
constexpr int kNames = 64;
constexpr int kLongestPrefix = 6;
constexpr double kGoalMs = 0.5;

void Require(bool Ok, const std::string& What) {
  if (!Ok) throw std::runtime_error("keystroke bench: " + What);
}

// ---- The finder's components on a directory

struct TFinder {
  explicit TFinder(const std::string& Dir) : Database("KeystrokeDb" + std::to_string(++Count)) {
    Database.SetLocation(Dir);
    Table1.Name = "Table1";
    Table1.SetDatabaseName(Database.DatabaseName());
    Table1.SetTableName("Irsz");
    Table1.SetIndexName(u"TELEP");
    Source.SetDataSet(&Table1);
    Link.SetBufferCount(kGridRows);
    Link.SetDataSource(&Source);
    Table1.Open();
  }
  ~TFinder() {
    Link.SetDataSource(nullptr);
    Table1.Close();
  }
  static inline int Count = 0;
  TQrnDatabase Database;
  TQrnTable Table1;
  TDataSource Source;
  TDataLink Link;
};

struct TSide {
  std::string Name;
  std::string Dir;
  std::unique_ptr<TFinder> Finder;
  std::unique_ptr<TSqlitePostalTable> Sqlite;
  std::vector<std::u16string> Keys;  // the typed texts, in typing order
  std::int16_t Cursor = 0;           // a raw cursor for LocateOnly
  std::vector<std::uint8_t> KeyImage;
};

std::map<std::string, TSide> GSides;

// A grid row's texts as the grid model takes them (UTF-16, as Qt wants them): their length.
std::size_t RowText(TQrnTable& Table, int Row) {
  std::size_t Length = 0;
  for (int F = 0; F < Table.FieldCount(); ++F) Length += ValueAsString(Table.FieldValueAt(Row, Table.Fields(F))).size();
  return Length;
}

// Every row of the table in TELEP order, read through the component.
std::vector<TPostalRow> ReadRows(TQrnTable& Table) {
  std::vector<TPostalRow> Rows;
  for (Table.First(); !Table.Eof(); Table.Next()) {
    TPostalRow Row;
    Row.Irsz = Utf16ToUtf8(Table.FieldByName(u"IRSZ").AsString());
    Row.Telep = Table.FieldByName(u"TELEP").AsString();
    Row.TelkNull = Table.FieldByName(u"TELK").IsNull();
    Row.Telk = Utf16ToUtf8(Table.FieldByName(u"TELK").AsString());
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

std::vector<std::u16string> TypedTexts(const std::vector<std::u16string>& SortedNames) {
  std::vector<std::u16string> Keys;
  for (int I = 0; I < kNames; ++I) {
    const std::u16string& Name = SortedNames[SortedNames.size() * static_cast<std::size_t>(I) / kNames];
    for (std::size_t L = 1; L <= std::min<std::size_t>(kLongestPrefix, Name.size()); ++L) Keys.push_back(Name.substr(0, L));
  }
  return Keys;
}

void Prepare(TSide& Side, const std::vector<TPostalRow>* Generated) {
  auto Started = std::chrono::steady_clock::now();
  Side.Finder = std::make_unique<TFinder>(Side.Dir);
  std::vector<std::u16string> Names;
  std::vector<TPostalRow> Rows;
  if (Generated == nullptr) {
    Rows = ReadRows(Side.Finder->Table1);
    for (const TPostalRow& Row : Rows) Names.push_back(Row.Telep);
  } else {
    for (TQrnTable& T = Side.Finder->Table1; Names.size() < static_cast<std::size_t>(kNames); ) {
      // Names spread over the TELEP order: jump by sequence number.
      T.SetRecNo(1 + static_cast<int>(static_cast<long long>(T.RecordCount()) * static_cast<long long>(Names.size()) / kNames));
      Names.push_back(T.FieldByName(u"TELEP").AsString());
    }
  }
  Side.Keys = TypedTexts(Names);
  Side.Sqlite = std::make_unique<TSqlitePostalTable>(false);
  Side.Sqlite->Begin();
  for (const TPostalRow& Row : Generated != nullptr ? *Generated : Rows) Side.Sqlite->Insert(Row);
  Side.Sqlite->Commit();
  Side.Sqlite->BuildIndexes();

  // A raw cursor on the same relation for LocateOnly.
  const std::int16_t S = Side.Finder->Database.SessionHandle();
  const std::int16_t Relation = QrnSessFindRltnHdl(S, u"Irsz");
  Side.Cursor = QrnTableCreate(Relation, u"locate");
  Require(Side.Cursor > 0, "raw cursor");
  Require(QrnTableSetIndex(Side.Cursor, u"TELEP", false) == 0, "raw cursor index");
  Side.KeyImage.assign(static_cast<std::size_t>(QrnTableGetRecordSize(Side.Cursor)), 0);
  std::fprintf(stderr, "%s: %d rows, %zu keystrokes, prepared in %.1f s\n", Side.Name.c_str(),
               Side.Finder->Table1.RecordCount(), Side.Keys.size(),
               std::chrono::duration<double>(std::chrono::steady_clock::now() - Started).count());
}

// ---- The figures

void Keystroke(benchmark::State& State, TSide* Side) {
  TQrnTable& T = Side->Finder->Table1;
  std::size_t K = 0;
  std::size_t Bytes = 0;
  for (auto _ : State) {
    T.FindNearest({TFieldValue{Side->Keys[K++ % Side->Keys.size()]}});
    for (int Row = 0; Row < T.WindowRowCount(); ++Row) Bytes += RowText(T, Row);
  }
  benchmark::DoNotOptimize(Bytes);
  if (T.WindowRowCount() != kGridRows) State.SkipWithError("the window does not hold 12 rows");
}

// As typed by a person: keystrokes far enough apart (15 ms, more than the 10 ms after which the
// database's unlock thread releases an idle table lock) that each one takes the table's read
// lock afresh, as it does in the search window. The pause is not timed.
void KeystrokeAfterPause(benchmark::State& State, TSide* Side) {
  TQrnTable& T = Side->Finder->Table1;
  std::size_t K = 0;
  std::size_t Bytes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    State.ResumeTiming();
    T.FindNearest({TFieldValue{Side->Keys[K++ % Side->Keys.size()]}});
    for (int Row = 0; Row < T.WindowRowCount(); ++Row) Bytes += RowText(T, Row);
  }
  benchmark::DoNotOptimize(Bytes);
}

void FindNearestOneRow(benchmark::State& State, TSide* Side) {
  TQrnTable& T = Side->Finder->Table1;
  Side->Finder->Link.SetBufferCount(1);
  std::size_t K = 0;
  for (auto _ : State) T.FindNearest({TFieldValue{Side->Keys[K++ % Side->Keys.size()]}});
  Side->Finder->Link.SetBufferCount(kGridRows);
}

void LocateOnly(benchmark::State& State, TSide* Side) {
  // The key image: TELEP written where the cursor's field description puts it.
  TQrnFieldSpec Spec;
  Require(QrnTableGetFieldSpec(Side->Cursor, 2, Spec) == 0, "field spec");
  std::vector<std::vector<std::uint8_t>> Images;
  for (const std::u16string& Key : Side->Keys) {
    std::vector<std::uint8_t> Image = Side->KeyImage;
    std::uint8_t* P = Image.data() + Spec.Offset;
    if (Spec.Flags & qcoNullByte) *P++ = 1;
    QrnStoreLE<std::uint16_t>(P, static_cast<std::uint16_t>(Key.size()));
    for (std::size_t I = 0; I < Key.size(); ++I) QrnStoreLE<std::uint16_t>(P + 2 + 2 * I, Key[I]);
    Images.push_back(std::move(Image));
  }
  std::size_t K = 0;
  std::int64_t Found = 0;
  const bool Pause = State.range(0) != 0;
  for (auto _ : State) {
    if (Pause) {
      State.PauseTiming();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      State.ResumeTiming();
    }
    bool Exact = false;
    Found += QrnTableLocateRec2(Side->Cursor, u"TELEP", Images[K++ % Images.size()].data(), 1, Exact);
  }
  benchmark::DoNotOptimize(Found);
}

void SqliteKeystroke(benchmark::State& State, TSide* Side) {
  std::size_t K = 0;
  int Rows = 0;
  for (auto _ : State) Rows = Side->Sqlite->TelepPage(Side->Keys[K++ % Side->Keys.size()], kGridRows);
  if (Rows != kGridRows) State.SkipWithError("SQLite read fewer than 12 rows");
}

// Collects CPU time per iteration for the summary.
class TSummary : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs)
      if (!R.error_occurred && R.iterations > 0) {
        const std::string Name = R.benchmark_name();
        Figures[Name.substr(0, Name.find("/iterations:"))] =
            R.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(R.time_unit) * 1e3;
      }
    ConsoleReporter::ReportRuns(Runs);
  }
  std::map<std::string, double> Figures;  // CPU ms per iteration
};

}  // namespace
}  // namespace qrn::bench

int main(int Argc, char** Argv) {
  using namespace qrn::bench;
  benchmark::Initialize(&Argc, Argv);
  try {
    const std::string Scratch = (fs::temp_directory_path() / ("qrn_keystroke_" + std::to_string(::getpid()))).string();
    fs::create_directories(Scratch);
    for (const char* File : {"Irsz.qrnt", "Irsz!TELEP.qrni", "Irsz!IRSZ.qrni"})
      fs::copy_file(std::string(QRN_BENCH_IRSZ_DIR) + "/" + File, Scratch + "/" + File);

    const std::int32_t Count = QrnBenchRowCount();
    std::vector<TPostalRow> Generated = QrnPostalRows(Count);
    const std::string Big = QrnCachedKeystrokeTable(QRN_BENCH_TABLE_CACHE, Generated);

    GSides["Irsz"] = TSide{"Irsz", Scratch, nullptr, nullptr, {}, 0, {}};
    GSides["Big"] = TSide{std::to_string(Count) + " rows", Big, nullptr, nullptr, {}, 0, {}};
    Prepare(GSides["Irsz"], nullptr);
    Prepare(GSides["Big"], &Generated);
    Generated.clear();
    Generated.shrink_to_fit();

    for (auto& [Key, Side] : GSides) {
      TSide* P = &Side;
      benchmark::RegisterBenchmark(("Keystroke/" + Key).c_str(), Keystroke, P)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("SqliteKeystroke/" + Key).c_str(), SqliteKeystroke, P)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("KeystrokeAfterPause/" + Key).c_str(), KeystrokeAfterPause, P)
          ->Unit(benchmark::kMicrosecond)
          ->Iterations(300);
      benchmark::RegisterBenchmark(("FindNearestOneRow/" + Key).c_str(), FindNearestOneRow, P)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("LocateOnly/" + Key).c_str(), LocateOnly, P)->Arg(0)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("LocateOnlyAfterPause/" + Key).c_str(), LocateOnly, P)
          ->Arg(1)
          ->Iterations(300)
          ->Unit(benchmark::kMicrosecond);
    }
    TSummary Reporter;
    benchmark::RunSpecifiedBenchmarks(&Reporter);

    std::printf("\n%s\n", TSqlitePostalTable::CollationDescription());
    std::printf("%-30s %12s %12s %8s %8s\n", "keystroke (12-row window)", "Quarn", "SQLite", "ratio", "goal");
    for (const char* Figure : {"Keystroke/", "KeystrokeAfterPause/"}) {
      for (const char* Key : {"Irsz", "Big"}) {
        const auto Q = Reporter.Figures.find(std::string(Figure) + Key);
        const auto L = Reporter.Figures.find(std::string("SqliteKeystroke/") + Key);
        if (Q == Reporter.Figures.end() || L == Reporter.Figures.end()) continue;
        const std::string Name = GSides[Key].Name + (std::string(Figure) == "Keystroke/" ? "" : ", after a pause");
        std::printf("%-30s %9.4f ms %9.4f ms %7.2fx %5.2f ms %s\n", Name.c_str(), Q->second, L->second,
                    Q->second / L->second, kGoalMs, Q->second <= kGoalMs ? "met" : "MISSED");
      }
    }
    for (auto& [Key, Side] : GSides) {
      qrn::QrnTableDelete(Side.Cursor);
      Side.Finder.reset();
      Side.Sqlite.reset();
    }
    fs::remove_all(Scratch);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "%s\n", Error.what());
    return 1;
  }
  benchmark::Shutdown();
  return 0;
}
