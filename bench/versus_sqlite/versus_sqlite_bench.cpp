// Quarn beside SQLite on the postal-code table, each figure measured in the same run:
//   Appends      every row appended to a table whose two indexes (TELEP, IRSZ) are kept in step,
//                against SQLite inserting the same rows in one transaction into a table with
//                the same two indexes; the time includes the final flush / commit.
//   FlushedAppends 2,000 rows appended one at a time, each made safe against a killed process
//                before the next: Quarn flushes after every append (through its flush journal),
//                SQLite commits every INSERT on its own with its rollback journal on disk
//                (journal_mode=DELETE; synchronous stays OFF, so neither waits for the disk).
//   BulkBuild    both indexes built on the filled table (every key built, sorted, bulk
//                inserted), against SQLite's CREATE INDEX of both in one transaction.
//   Find*        searches in the 1,000,000-key index with a hot cache: exact (a whole settlement
//                name or postal code, the first entry with it) and nearest (the first entry not
//                less than a typed prefix), against a prepared SELECT rowid ... WHERE k = ? /
//                WHERE k >= ? ORDER BY k LIMIT 1.
//   Keystroke    the finder's search window on the cursor: a typed prefix of a settlement name
//                (1 to 6 characters) located on the TELEP index (nearest), then the 20 records
//                the grid shows read one by one, against SELECT ... WHERE telep >= ? ORDER BY
//                telep LIMIT 20 reading every column.
//   StaticFilter a static cursor filter over the whole table, its matching records counted: an
//                indexed range on IRSZ and an unindexed condition with a joker, against the same
//                SELECT count(*); both engines must count the same.
// Ratios are Quarn's CPU time over SQLite's (the machine may be shared; CPU time is the steadier
// figure), printed in a table after the usual output. QRN_BENCH_ROWS sets the row count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/versus_sqlite/postal_rows.h"
#include "bench/versus_sqlite/quarn_side.h"
#include "bench/versus_sqlite/sqlite_side.h"
#include "engine/cursor/cursor.h"
#include "engine/index/index_file.h"
#include "engine/storage/base_table.h"

namespace qrn::bench {

namespace {

const std::vector<TPostalRow>& Rows() {
  static const std::vector<TPostalRow> R = QrnPostalRows(QrnBenchRowCount());
  return R;
}

// ---- Appends ------------------------------------------------------------------------------------

void Appends(benchmark::State& State, bool Exclusive) {
  for (auto _ : State) {
    State.PauseTiming();
    {
      TQuarnPostalTable Table(true, Exclusive);
      State.ResumeTiming();
      for (const TPostalRow& Row : Rows()) Table.Append(Row);
      Table.Flush();
      State.PauseTiming();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(Rows().size()));
}

void BM_Appends_Quarn(benchmark::State& State) { Appends(State, true); }
void BM_Appends_QuarnShared(benchmark::State& State) { Appends(State, false); }

void BM_Appends_SQLite(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    {
      TSqlitePostalTable Table(true);
      State.ResumeTiming();
      Table.Begin();
      for (const TPostalRow& Row : Rows()) Table.Insert(Row);
      Table.Commit();
      State.PauseTiming();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(Rows().size()));
}

// ---- Appends flushed one by one ------------------------------------------------------------------

constexpr std::size_t FLUSHED_APPENDS = 2000;

void BM_FlushedAppends_Quarn(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    {
      TQuarnPostalTable Table(true, false);
      State.ResumeTiming();
      for (std::size_t I = 0; I < FLUSHED_APPENDS && I < Rows().size(); ++I) {
        Table.Append(Rows()[I]);
        Table.Flush();
      }
      State.PauseTiming();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(FLUSHED_APPENDS));
}

void BM_FlushedAppends_SQLite(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    {
      TSqlitePostalTable Table(true);
      Table.Exec("PRAGMA journal_mode=DELETE");
      State.ResumeTiming();
      for (std::size_t I = 0; I < FLUSHED_APPENDS && I < Rows().size(); ++I) Table.Insert(Rows()[I]);
      State.PauseTiming();
    }
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * static_cast<std::int64_t>(FLUSHED_APPENDS));
}

// ---- Bulk index build ---------------------------------------------------------------------------

void BM_BulkBuild_Quarn(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    {
      TQuarnPostalTable Table(false, true);
      for (const TPostalRow& Row : Rows()) Table.Append(Row);
      Table.Flush();
      State.ResumeTiming();
      Table.BuildIndexes();
      Table.Flush();
      State.PauseTiming();
    }
    State.ResumeTiming();
  }
}

void BM_BulkBuild_SQLite(benchmark::State& State) {
  for (auto _ : State) {
    State.PauseTiming();
    {
      TSqlitePostalTable Table(false);
      Table.Begin();
      for (const TPostalRow& Row : Rows()) Table.Insert(Row);
      Table.Commit();
      State.ResumeTiming();
      Table.BuildIndexes();
      State.PauseTiming();
    }
    State.ResumeTiming();
  }
}

// ---- Searches -----------------------------------------------------------------------------------

// The filled tables with both indexes, built once for every search benchmark.
TQuarnPostalTable& QuarnSearchTable() {
  static TQuarnPostalTable* T = [] {
    auto* Table = new TQuarnPostalTable(false, true);
    for (const TPostalRow& Row : Rows()) Table->Append(Row);
    Table->BuildIndexes();
    Table->Flush();
    return Table;
  }();
  return *T;
}

TSqlitePostalTable& SqliteSearchTable() {
  static TSqlitePostalTable* T = [] {
    auto* Table = new TSqlitePostalTable(false);
    Table->Begin();
    for (const TPostalRow& Row : Rows()) Table->Insert(Row);
    Table->Commit();
    Table->BuildIndexes();
    return Table;
  }();
  return *T;
}

enum class TField { Telep, Irsz };

// 4096 search texts: whole values of random rows (exact), or their first 2 to 6 characters as
// someone typing would give them (nearest).
struct TProbes {
  std::vector<std::u16string> Telep;
  std::vector<std::string> Irsz;
};

TProbes Probes(bool Prefix, std::uint32_t Seed) {
  TProbes P;
  std::mt19937 Random(Seed);
  for (int I = 0; I < 4096; ++I) {
    const TPostalRow& Row = Rows()[Random() % Rows().size()];
    const std::size_t Length = Prefix ? 2 + Random() % 5 : std::u16string::npos;
    P.Telep.push_back(Row.Telep.substr(0, Length));
    P.Irsz.push_back(Row.Irsz.substr(0, Prefix ? 1 + Random() % 3 : std::string::npos));
  }
  return P;
}

void QuarnSearch(benchmark::State& State, TField Field, bool Prefix) {
  TQuarnPostalTable& Table = QuarnSearchTable();
  const TProbes P = Probes(Prefix, Prefix ? 7 : 5);
  TQrnIndexFile& Index = Table.Index(Field == TField::Telep ? u"TELEP" : u"IRSZ");
  std::vector<std::vector<std::uint8_t>> Keys;
  for (std::size_t I = 0; I < P.Telep.size(); ++I)
    Keys.push_back(Field == TField::Telep ? Table.TelepKey(P.Telep[I]) : Table.IrszKey(P.Irsz[I]));
  std::vector<std::uint8_t> Key(Index.IndSize());
  for (const auto& K : Keys) Index.Suche_Index(std::vector<std::uint8_t>(K).data());  // hot cache
  std::size_t Next = 0;
  std::int64_t Found = 0;
  for (auto _ : State) {
    const std::vector<std::uint8_t>& K = Keys[Next++ % Keys.size()];
    std::memcpy(Key.data(), K.data(), K.size());
    Found += Index.Suche_Index(Key.data()) == 0 ? 1 : 0;
  }
  benchmark::DoNotOptimize(Found);
  State.SetItemsProcessed(State.iterations());
}

void SqliteSearch(benchmark::State& State, TField Field, bool Prefix) {
  TSqlitePostalTable& Table = SqliteSearchTable();
  const TProbes P = Probes(Prefix, Prefix ? 7 : 5);
  auto Search = [&](std::size_t I) {
    if (Field == TField::Telep) return Prefix ? Table.NearestTelep(P.Telep[I]) : Table.FindTelep(P.Telep[I]);
    return Prefix ? Table.NearestIrsz(P.Irsz[I]) : Table.FindIrsz(P.Irsz[I]);
  };
  for (std::size_t I = 0; I < P.Telep.size(); ++I) Search(I);  // hot cache
  std::size_t Next = 0;
  std::int64_t Found = 0;
  for (auto _ : State) Found += Search(Next++ % P.Telep.size()) != 0 ? 1 : 0;
  benchmark::DoNotOptimize(Found);
  State.SetItemsProcessed(State.iterations());
}

void BM_FindExactTelep_Quarn(benchmark::State& S) { QuarnSearch(S, TField::Telep, false); }
void BM_FindExactTelep_SQLite(benchmark::State& S) { SqliteSearch(S, TField::Telep, false); }
void BM_FindNearestTelep_Quarn(benchmark::State& S) { QuarnSearch(S, TField::Telep, true); }
void BM_FindNearestTelep_SQLite(benchmark::State& S) { SqliteSearch(S, TField::Telep, true); }
void BM_FindExactIrsz_Quarn(benchmark::State& S) { QuarnSearch(S, TField::Irsz, false); }
void BM_FindExactIrsz_SQLite(benchmark::State& S) { SqliteSearch(S, TField::Irsz, false); }
void BM_FindNearestIrsz_Quarn(benchmark::State& S) { QuarnSearch(S, TField::Irsz, true); }
void BM_FindNearestIrsz_SQLite(benchmark::State& S) { SqliteSearch(S, TField::Irsz, true); }

// ---- The finder on the cursor ------------------------------------------------------------------

constexpr int PAGE_ROWS = 20;

// Names of random rows typed letter by letter: their first 1 to 6 characters.
std::vector<std::u16string> TypedPrefixes() {
  std::vector<std::u16string> Prefixes;
  std::mt19937 Random(11);
  while (Prefixes.size() < 4096) {
    const std::u16string& Name = Rows()[Random() % Rows().size()].Telep;
    for (std::size_t Length = 1; Length <= std::min<std::size_t>(6, Name.size()); ++Length)
      Prefixes.push_back(Name.substr(0, Length));
  }
  return Prefixes;
}

void BM_Keystroke_Quarn(benchmark::State& State) {
  TQuarnPostalTable& Table = QuarnSearchTable();
  TQrnCursor Cursor(Table.Table(), u"Finder");
  Cursor.Open();
  if (Cursor.SetIndex(u"TELEP") != 0) return State.SkipWithError("SetIndex TELEP");
  std::vector<std::vector<std::uint8_t>> Keys;
  for (const std::u16string& Prefix : TypedPrefixes()) {
    TPostalRow Row;
    Row.Irsz = "0000";
    Row.Telep = Prefix;
    Keys.push_back(Table.Image(Row));
  }
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table.Table().GetRecordSize()));
  auto Keystroke = [&](std::size_t I) {
    int Read = 0;
    if (Cursor.Locate(Keys[I].data(), 1, false) <= 0) return 0;
    while (Cursor.GetRecord(Record.data()) == 0 && ++Read < PAGE_ROWS && Cursor.Next() == 0) {
    }
    return Read;
  };
  for (std::size_t I = 0; I < Keys.size(); ++I) Keystroke(I);  // hot cache
  std::size_t Next = 0;
  std::int64_t Read = 0;
  for (auto _ : State) Read += Keystroke(Next++ % Keys.size());
  State.counters["rows"] = benchmark::Counter(static_cast<double>(Read), benchmark::Counter::kAvgIterations);
}

void BM_Keystroke_SQLite(benchmark::State& State) {
  TSqlitePostalTable& Table = SqliteSearchTable();
  const std::vector<std::u16string> Prefixes = TypedPrefixes();
  for (const std::u16string& Prefix : Prefixes) Table.TelepPage(Prefix, PAGE_ROWS);  // hot cache
  std::size_t Next = 0;
  std::int64_t Read = 0;
  for (auto _ : State) Read += Table.TelepPage(Prefixes[Next++ % Prefixes.size()], PAGE_ROWS);
  State.counters["rows"] = benchmark::Counter(static_cast<double>(Read), benchmark::Counter::kAvgIterations);
}

// A condition in both languages; flags byte 0x21: static, jokers.
struct TFilterCase {
  const char16_t* Quarn;
  const char* Sqlite;
};
const TFilterCase RANGE_FILTER = {u"IRSZ >= '1000' And IRSZ < '2000'", "irsz >= '1000' AND irsz < '2000'"};
const TFilterCase UNINDEXED_FILTER = {u"TELK = '52' Or TELEP = 'Buda*'", "telk = '52' OR telep LIKE 'Buda%'"};

void QuarnStaticFilter(benchmark::State& State, const TFilterCase& Case) {
  TQuarnPostalTable& Table = QuarnSearchTable();
  const std::int64_t Expected = SqliteSearchTable().Count(Case.Sqlite);
  TQrnCursor Cursor(Table.Table(), u"Filter");
  Cursor.Open();
  auto Count = [&] {
    if (Cursor.SetUserSqlFilter(Case.Quarn, 0x21) != 0) return std::int64_t{-1};
    return static_cast<std::int64_t>(Cursor.UserBookmarks().Count());
  };
  const std::int64_t Found = Count();  // hot cache
  if (Found != Expected) {
    return State.SkipWithError(("counted " + std::to_string(Found) + ", SQLite " + std::to_string(Expected)).c_str());
  }
  for (auto _ : State) benchmark::DoNotOptimize(Count());
  State.counters["rows"] = static_cast<double>(Found);
}

void SqliteStaticFilter(benchmark::State& State, const TFilterCase& Case) {
  TSqlitePostalTable& Table = SqliteSearchTable();
  const std::int64_t Found = Table.Count(Case.Sqlite);  // hot cache
  for (auto _ : State) benchmark::DoNotOptimize(Table.Count(Case.Sqlite));
  State.counters["rows"] = static_cast<double>(Found);
}

void BM_StaticFilterRange_Quarn(benchmark::State& S) { QuarnStaticFilter(S, RANGE_FILTER); }
void BM_StaticFilterRange_SQLite(benchmark::State& S) { SqliteStaticFilter(S, RANGE_FILTER); }
void BM_StaticFilterUnindexed_Quarn(benchmark::State& S) { QuarnStaticFilter(S, UNINDEXED_FILTER); }
void BM_StaticFilterUnindexed_SQLite(benchmark::State& S) { SqliteStaticFilter(S, UNINDEXED_FILTER); }

// The long runs once each: a million rows take seconds, far above the timer's noise.
BENCHMARK(BM_Appends_Quarn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Appends_QuarnShared)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Appends_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushedAppends_Quarn)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlushedAppends_SQLite)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkBuild_Quarn)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkBuild_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindExactTelep_Quarn);
BENCHMARK(BM_FindExactTelep_SQLite);
BENCHMARK(BM_FindNearestTelep_Quarn);
BENCHMARK(BM_FindNearestTelep_SQLite);
BENCHMARK(BM_FindExactIrsz_Quarn);
BENCHMARK(BM_FindExactIrsz_SQLite);
BENCHMARK(BM_FindNearestIrsz_Quarn);
BENCHMARK(BM_FindNearestIrsz_SQLite);
BENCHMARK(BM_Keystroke_Quarn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Keystroke_SQLite)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StaticFilterRange_Quarn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFilterRange_SQLite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFilterUnindexed_Quarn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StaticFilterUnindexed_SQLite)->Unit(benchmark::kMillisecond);

// ---- The side-by-side table ---------------------------------------------------------------------

// Prints the usual lines, then each figure with SQLite's beside it and the ratio.
class TPairReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Runs) override {
    for (const Run& R : Runs) {
      if (R.error_occurred || R.run_type != Run::RT_Iteration) continue;
      const double Seconds = R.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(R.time_unit);
      // "BM_Appends_Quarn/iterations:1" -> "BM_Appends_Quarn"
      const std::string Name = R.benchmark_name().substr(0, R.benchmark_name().find('/'));
      FSeconds[Name] = Seconds;
      FOrder.push_back(Name);
    }
    ConsoleReporter::ReportRuns(Runs);
  }

  void PrintPairs() const {
    static const std::map<std::string, double> GOALS = {
        {"BM_Appends", 1.0}, {"BM_BulkBuild", 0.7}, {"BM_FindNearestTelep", 0.25}, {"BM_FindNearestIrsz", 0.25},
        {"BM_Keystroke", 0.25},      {"BM_StaticFilterRange", 1.0}, {"BM_StaticFilterUnindexed", 1.0}};
    std::printf("\n%s\n", TSqlitePostalTable::CollationDescription());
    std::printf("%d rows; CPU time per operation (a whole run for Appends and BulkBuild)\n", QrnBenchRowCount());
    std::printf("%-28s %14s %14s %8s %6s\n", "figure", "Quarn", "SQLite", "ratio", "goal");
    for (const std::string& Name : FOrder) {
      const std::size_t Cut = Name.rfind('_');
      if (Cut == std::string::npos || Name.compare(Cut + 1, 5, "Quarn") != 0) continue;
      const std::string Figure = Name.substr(0, Cut);
      const auto Sqlite = FSeconds.find(Figure + "_SQLite");
      if (Sqlite == FSeconds.end()) continue;
      const double Quarn = FSeconds.at(Name);
      const auto Goal = GOALS.find(Figure);
      char GoalText[16] = "";
      if (Goal != GOALS.end()) std::snprintf(GoalText, sizeof GoalText, "<=%.2f", Goal->second);
      std::printf("%-28s %14s %14s %7.2fx %6s\n", (Figure.substr(3) + Name.substr(Cut + 6)).c_str(),
                  Text(Quarn).c_str(), Text(Sqlite->second).c_str(), Quarn / Sqlite->second, GoalText);
    }
  }

 private:
  static std::string Text(double Seconds) {
    char Buffer[32];
    if (Seconds >= 1) std::snprintf(Buffer, sizeof Buffer, "%.2f s", Seconds);
    else if (Seconds >= 1e-3) std::snprintf(Buffer, sizeof Buffer, "%.1f ms", Seconds * 1e3);
    else if (Seconds >= 1e-6) std::snprintf(Buffer, sizeof Buffer, "%.2f us", Seconds * 1e6);
    else std::snprintf(Buffer, sizeof Buffer, "%.0f ns", Seconds * 1e9);
    return Buffer;
  }

  std::map<std::string, double> FSeconds;
  std::vector<std::string> FOrder;
};

}  // namespace

}  // namespace qrn::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  qrn::bench::TPairReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintPairs();
  benchmark::Shutdown();
  return 0;
}
