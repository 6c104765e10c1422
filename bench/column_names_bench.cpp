// Making duplicate column names unique when a table header is read: a header whose columns all
// carry the same name (the worst case, every column but the first is renamed) and one with
// distinct names (nothing to do).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/storage/table_header.h"
#include "engine/types/text.h"

namespace {

qrn::TQrnColumnDefs Columns(int Count, bool Same) {
  qrn::TQrnColumnDefs Out;
  for (int I = 0; I < Count; ++I) {
    qrn::TQrnColumnDef C;
    C.Name = Same ? u"Name" : qrn::Utf8ToUtf16("Name" + std::to_string(I));
    C.ColumnType = qrn::qctInteger;
    C.Size = 4;
    Out.Add(C);
  }
  return Out;
}

void BM_UniqueNamesAllDuplicates(benchmark::State& State) {
  const qrn::TQrnColumnDefs Original = Columns(static_cast<int>(State.range(0)), true);
  for (auto _ : State) {
    qrn::TQrnColumnDefs Work = Original;
    qrn::QrnMakeColumnNamesUnique(Work);
    benchmark::DoNotOptimize(Work);
  }
  State.SetComplexityN(State.range(0));
}
BENCHMARK(BM_UniqueNamesAllDuplicates)->RangeMultiplier(10)->Range(10, 1000)->Complexity()->Unit(benchmark::kMicrosecond);

void BM_UniqueNamesAllDistinct(benchmark::State& State) {
  const qrn::TQrnColumnDefs Original = Columns(static_cast<int>(State.range(0)), false);
  for (auto _ : State) {
    qrn::TQrnColumnDefs Work = Original;
    qrn::QrnMakeColumnNamesUnique(Work);
    benchmark::DoNotOptimize(Work);
  }
}
BENCHMARK(BM_UniqueNamesAllDistinct)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
