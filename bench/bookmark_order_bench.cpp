// Bookmark order speed on a postal-code table: ordering a list of every record by the settlement
// order ("TELEP,IRSZ", wide string under the Hungarian collation) and by the postal code, and
// inserting one record into a list already in settlement order (as after a posted edit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/index/bookmark_list.h"
#include "engine/index/bookmark_order.h"
#include "engine/index/index_definition.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"

namespace {

using namespace qrn;

// PlaceName picks four of these twelve syllables per record, so there are at most 12^4 = 20,736
// different names, and a table larger than that repeats names.
const char16_t* const SYLLABLES[] = {u"Bu", u"da", u"Cs", u"ő", u"c", u"ke", u"Gy", u"ör", u"Sz", u"é", u"ny", u"ó"};

std::u16string PlaceName(std::int32_t RecNo) {
  std::u16string Name;
  // Multiplying by 2654435761 (mod 2^32) scatters consecutive record numbers, so record order is
  // not name order; the base-12 digits of V, lowest first, choose the syllables. For example,
  // record 1 gives V = 2654435761, and the digits 1, 8, 9, 11 give "daSzéó".
  std::uint32_t V = static_cast<std::uint32_t>(RecNo) * 2654435761u;
  for (int I = 0; I < 4; ++I, V /= 12) Name += SYLLABLES[V % 12];
  return Name;
}

// Forwards its arguments unchanged to QrnNewColumn, keeping the column list below on one line.
constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

// A table of Count records in a scratch directory, opened exclusively (no lock file).
class TPostalTable {
 public:
  explicit TPostalTable(std::int32_t Count) {
    char Template[] = "/tmp/qrn_bob_XXXXXX";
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
    A.Level = 6;
    A.Columns = {Col(u"IRSZ", qctAnsiString, 4, 0), Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
    FCatalog->CreateTable(A);
    Table = FCatalog->GetTable(FCatalog->OpenTable("Irsz", u"", true, false, false, QRN_RIGHTS_DEFAULT | QRN_RIGHTS_EXCLUSIVE));
    for (std::int32_t R = 1; R <= Count; ++R) {
      std::vector<std::uint8_t> Row(static_cast<std::size_t>(Table->GetRecordSize()), 0);
      const TQrnColumnDef& Irsz = Table->ColumnDefs()[0];
      const TQrnColumnDef& Telep = Table->ColumnDefs()[1];
      // 1000 + (R * 7919) % 9000 always lies in 1000..9999, so every code has four characters and
      // fills IRSZ's size of 4; record 1 gives "8919", record 2 gives "7838".
      const std::string Code = std::to_string(1000 + (R * 7919) % 9000);
      // IRSZ's text starts after its null byte when the column has one: a length byte, then the
      // characters.
      std::uint8_t* I = Row.data() + Irsz.Position + (Irsz.GetHasNullByte() ? 1 : 0);
      I[0] = static_cast<std::uint8_t>(Code.size());
      std::copy(Code.begin(), Code.end(), I + 1);
      // TELEP is nullable, so its first byte is written as 1 before the text. The text is a
      // little-endian uint16 length followed by UTF-16 units, at most 8 of them here, well inside
      // the column's 38.
      std::uint8_t* T = Row.data() + Telep.Position;
      *T++ = 1;
      const std::u16string Name = PlaceName(R);
      QrnStoreLE<std::uint16_t>(T, static_cast<std::uint16_t>(Name.size()));
      for (std::size_t K = 0; K < Name.size(); ++K) QrnStoreLE<std::uint16_t>(T + 2 + 2 * K, Name[K]);
      Table->AppendRecord(Row.data());
    }
  }
  ~TPostalTable() {
    FCatalog.reset();
    std::filesystem::remove_all(FDir);
  }
  TQrnBookmarkList All() const {
    TQrnBookmarkList List;
    // Bookmarks run 1..RecordCount in record order, which is the scattered, unsorted order
    // PlaceName gives.
    for (std::int32_t R = 1; R <= Table->GetRecordCount(); ++R) List.Append(R);
    return List;
  }

  TQrnBaseTable* Table = nullptr;

 private:
  std::string FDir;
  TQrnPageManager FPages;
  std::unique_ptr<TQrnCatalog> FCatalog;
};

void BM_SortBookmarks(benchmark::State& State, const std::u16string& Spec) {
  TPostalTable Postal(static_cast<std::int32_t>(State.range(0)));
  for (auto _ : State) {
    // SortBookmarks reorders the list it is given, so each pass rebuilds an unsorted list with
    // timing paused, and only the sort is measured.
    State.PauseTiming();
    TQrnBookmarkList List = Postal.All();
    State.ResumeTiming();
    SortBookmarks(*Postal.Table, Spec, List);
    // Reading the first item keeps the sorted list observed.
    benchmark::DoNotOptimize(List.GetItem(0));
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK_CAPTURE(BM_SortBookmarks, Settlement, std::u16string(u"TELEP,IRSZ"))->Arg(3500)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SortBookmarks, PostalCode, std::u16string(u"IRSZ"))->Arg(3500)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_InsertRecordIntoBookmarks(benchmark::State& State) {
  const auto Count = static_cast<std::int32_t>(State.range(0));
  TPostalTable Postal(Count);
  // The definition is computed once outside the loop, so the timed call pays only for finding the
  // place and inserting.
  const TQrnSortDef Def = QrnCalcIndexDefinition(Postal.Table->ColumnDefs(), 6, u"TELEP,IRSZ", false, u"TELEP");
  TQrnBookmarkList Sorted = Postal.All();
  Sorted.Delete(Count / 2);
  // The list is sorted after the deletion, so the timed call works on a list already in settlement
  // order that lacks one record.
  SortBookmarks(*Postal.Table, u"TELEP,IRSZ", Sorted);
  for (auto _ : State) {
    State.PauseTiming();
    TQrnBookmarkList List;
    // InsertRecordIntoBookmarks changes the list it is given, so each pass starts from an
    // untouched copy made with timing paused.
    List.CopyFrom(Sorted);
    State.ResumeTiming();
    InsertRecordIntoBookmarks(*Postal.Table, Count / 2, List, Def);
  }
}
BENCHMARK(BM_InsertRecordIntoBookmarks)->Arg(3500)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
