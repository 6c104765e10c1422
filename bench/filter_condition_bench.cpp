// Evaluating filter conditions over the records of a postal-code-like table: the cost per
// record of the finder's filters (text comparisons, partial comparison under the Hungarian
// collation, nulls) and of an integer filter, with the heap allocations per record counted
// (this file replaces the global operator new of engine_bench with a counting one: a relaxed
// atomic increment per allocation, which the other benchmarks do not notice).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/filter/condition.h"
#include "engine/types/text.h"

namespace {

std::atomic<long> GAllocations{0};

qrn::TQrnColumnDef Column(const char16_t* Name, std::uint8_t Code, bool Nullable, int MaxLength,
                          const char16_t* Collation = u"") {
  qrn::TQrnColumnDef C;
  C.Name = Name;
  C.ColumnType = Code;
  C.CollationName = Collation;
  C.Options = Nullable ? qrn::qcoNullable | qrn::qcoNullByte : 0;
  const int Flag = Nullable ? 1 : 0;
  if (Code == qrn::qctAnsiString) C.Size = static_cast<std::int16_t>(Flag + 1 + MaxLength);
  else if (Code == qrn::qctWideString) C.Size = static_cast<std::int16_t>(Flag + 2 + 2 * MaxLength);
  else C.Size = static_cast<std::int16_t>(qrn::QrnFixedValueSize(Code) + Flag);
  return C;
}

struct TTable {
  qrn::TQrnColumnDefs Columns;
  qrn::TQrnFilterTable Filter;
  std::vector<std::vector<std::uint8_t>> Records;

  TTable() {
    Columns.Add(Column(u"IRSZ", qrn::qctAnsiString, false, 4));
    Columns.Add(Column(u"TELEP", qrn::qctWideString, false, 38, u"Hungarian"));
    Columns.Add(Column(u"TELK", qrn::qctAnsiString, true, 2));
    Columns.Add(Column(u"NUM", qrn::qctInteger, true, 0));
    Filter.Columns = &Columns;
    Filter.Name = u"Irsz";
    const char16_t* Names[] = {u"Budapest", u"Buda\u00f6rs", u"Csorna", u"Kaposv\u00e1r", u"Eger", u"Cegl\u00e9d",
                               u"Gy\u0151r", u"Szolnok"};
    for (int I = 0; I < 4096; ++I) {
      std::vector<std::uint8_t> R(static_cast<std::size_t>(Columns.RecordSize()), 0);
      auto Set = [&](int Index, auto&& Store) {
        const qrn::TQrnDataType* T = qrn::QrnColumnDataType(Columns[Index], 6);
        qrn::TQrnDataValue V;
        T->SetReference(V, R.data() + Columns[Index].Position);
        Store(T, V);
      };
      Set(0, [&](auto* T, auto& V) { T->SetWideString(V, qrn::Utf8ToUtf16(std::to_string(1000 + I * 2))); });
      Set(1, [&](auto* T, auto& V) { T->SetWideString(V, Names[I % 8]); });
      if (I % 5) Set(2, [&](auto* T, auto& V) { T->SetWideString(V, qrn::Utf8ToUtf16(std::to_string(I % 90))); });
      if (I % 7) Set(3, [&](auto* T, auto& V) { T->SetInteger(V, 1000 + I * 2); });
      Records.push_back(std::move(R));
    }
  }
};

void Evaluate(benchmark::State& State, const char16_t* Text) {
  static TTable Table;
  qrn::TQrnSqlCondition Condition(Text);
  Condition.Prepare(Table.Filter, qrn::tpoLocalFormats | qrn::tpoNativeJokers | qrn::tpoUseJokers);
  std::size_t I = 0;
  long Passed = 0;
  const long Before = GAllocations.load();
  for (auto _ : State) {
    Passed += Condition.Evaluate(Table.Records[I].data());
    I = (I + 1) % Table.Records.size();
  }
  State.counters["allocs/record"] =
      benchmark::Counter(static_cast<double>(GAllocations.load() - Before) / static_cast<double>(State.iterations()));
  benchmark::DoNotOptimize(Passed);
  State.SetItemsProcessed(State.iterations());
}

void BM_FilterTextRange(benchmark::State& State) { Evaluate(State, u"IRSZ >= '1000' AND IRSZ < '5000'"); }
void BM_FilterPartialComparison(benchmark::State& State) { Evaluate(State, u"TELEP = 'Buda*'"); }
void BM_FilterFinderWindow(benchmark::State& State) {
  Evaluate(State, u"IRSZ >= '1000' And TELEP = 'Buda*' Or TELK = '1'");
}
void BM_FilterNulls(benchmark::State& State) { Evaluate(State, u"TELK IS NULL OR TELK <> '1'"); }
void BM_FilterInteger(benchmark::State& State) { Evaluate(State, u"NUM BETWEEN 2000 AND 6000 AND NUM MOD 2 = 0"); }

BENCHMARK(BM_FilterTextRange);
BENCHMARK(BM_FilterPartialComparison);
BENCHMARK(BM_FilterFinderWindow);
BENCHMARK(BM_FilterNulls);
BENCHMARK(BM_FilterInteger);

}  // namespace

// Counts heap allocations for the allocs/record counter. GCC takes the malloc/free pair behind
// the replaced operators for a mismatch once they are inlined into each other.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t Size) {
  GAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* P = std::malloc(Size ? Size : 1)) return P;
  throw std::bad_alloc();
}
void operator delete(void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
#pragma GCC diagnostic pop
