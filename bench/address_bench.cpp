// The street search of the big cities beside SQLite, on the shipped Utca table (the build's
// data/Utca.qrnt) and the same rows of data/utcak.csv in an SQLite database:
//   StreetKeystroke  one keystroke of the street search: a typed prefix of a Budapest street
//                    (1 to 8 characters of a few streets, cycled), the rows of the first 12
//                    matching streets' rows in Hungarian order
//   AddressLookup    the code of a full address: every row of the named street (in a district,
//                    and without one across all districts), then the rows holding the number
// Both sides run the same walk: enter the street index at the typed word under each o/ö and u/ü
// spelling, read rows while the names still begin with it (primary strength), keep those whose
// folded "name type" begins with the typed text. Quarn walks its UTCA index with a cursor
// (TStreetAddressLookup); SQLite steps `SELECT ... WHERE telep = ? AND utca >= ? ORDER BY utca,
// jelleg, kerulet` on an index over (telep, utca, jelleg, kerulet), utca and jelleg with a
// collation calling the same ICU "Hungarian" collator. The house-number rules are the same code
// on both sides.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/address/house_number.h"
#include "dataset/address/street_address_lookup.h"
#include "dataset/address/street_range.h"
#include "dataset/address/street_text.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace {

using namespace qrn;

// Typed prefixes of Budapest streets, as a user types them one keystroke at a time.
std::vector<std::u16string> TypedPrefixes() {
  std::vector<std::u16string> Out;
  for (const std::u16string Street : {u"Andrássy", u"Bajcsy-Z", u"Kossuth L", u"Szent Ist", u"Törökvész", u"Üllői"})
    for (std::size_t n = 1; n <= std::min<std::size_t>(Street.size(), 8); ++n) Out.push_back(Street.substr(0, n));
  return Out;
}

struct TAddressCase {
  std::u16string District, Street, Number;
};
const TAddressCase ADDRESSES[] = {
    {u"VI", u"Andrássy út", u"22"}, {u"", u"Bajcsy-Zsilinszky út", u"31"}, {u"VI", u"Teréz körút", u"55"},
    {u"XIX", u"Ady Endre út", u"40"}, {u"", u"Bem rakpart", u"5"}};

TStreetAddressLookup& Lookup() {
  static TStreetAddressLookup L(std::string(QRN_BENCH_UTCA_DIR) + "/Utca");
  return L;
}

int CompareHungarian(void* Collation, int AN, const void* A, int BN, const void* B) {
  const auto* AUnits = static_cast<const char16_t*>(A);
  const auto* BUnits = static_cast<const char16_t*>(B);
  return static_cast<const TQrnCollation*>(Collation)->CompareWide(
      std::u16string_view(AUnits, static_cast<std::size_t>(AN) / 2), std::u16string_view(BUnits, static_cast<std::size_t>(BN) / 2));
}

// utcak.csv in an SQLite database in a scratch directory, with the street index.
class TSqliteStreets {
 public:
  TSqliteStreets() {
    char Template[] = "/tmp/qrn_utca_sqlite_XXXXXX";
    if (::mkdtemp(Template) == nullptr) throw std::runtime_error("no scratch directory");
    FDir = Template;
    if (sqlite3_open((FDir + "/utca.db").c_str(), &FDb) != SQLITE_OK) throw std::runtime_error("sqlite open");
    sqlite3_create_collation_v2(FDb, "HU", SQLITE_UTF16, const_cast<TQrnCollation*>(&QrnFindCollation("Hungarian")),
                                CompareHungarian, nullptr);
    Exec("PRAGMA encoding='UTF-16le'");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE utca(irsz TEXT, telep TEXT COLLATE HU, kerulet TEXT, utca TEXT COLLATE HU, jelleg TEXT COLLATE HU,"
         " szamtol TEXT, szamig TEXT, paros TEXT, varosresz TEXT COLLATE HU)");
    Exec("CREATE INDEX utca_utca ON utca(telep, utca, jelleg, kerulet)");
    Exec("BEGIN");
    sqlite3_stmt* Insert = Prepare("INSERT INTO utca VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::ifstream In(QRN_BENCH_UTCAK_CSV);
    std::string Line;
    std::getline(In, Line);
    while (std::getline(In, Line)) {
      std::size_t Start = 0;
      for (int i = 1; i <= 9; ++i) {
        const std::size_t End = std::min(Line.find(';', Start), Line.size());
        const std::string Field = Line.substr(Start, End - Start);
        if (Field.empty()) sqlite3_bind_null(Insert, i);
        else sqlite3_bind_text(Insert, i, Field.c_str(), static_cast<int>(Field.size()), SQLITE_TRANSIENT);
        Start = End + 1;
      }
      sqlite3_step(Insert);
      sqlite3_reset(Insert);
    }
    sqlite3_finalize(Insert);
    Exec("COMMIT");
    FWalk = Prepare("SELECT irsz, telep, kerulet, utca, jelleg, szamtol, szamig, paros, varosresz FROM utca "
                    "WHERE telep = ?1 AND utca >= ?2 ORDER BY telep, utca, jelleg, kerulet");
  }
  ~TSqliteStreets() {
    sqlite3_finalize(FWalk);
    sqlite3_close(FDb);
    std::filesystem::remove_all(FDir);
  }

  // The rows of the streets of City whose folded "name type" begins with Typed; at most Limit
  // (0: all); only District's when it is not "".
  std::vector<TStreetRow> Streets(const std::u16string& City, const std::u16string& District, const std::u16string& Typed,
                                  std::size_t Limit) {
    const TQrnCollation& Primary = QrnFindCollation("Hungarian_AI");
    const std::u16string Folded = QrnFoldStreetText(Typed);
    std::vector<TStreetRow> Out;
    for (const std::u16string& Variant : QrnSeekVariants(Folded.substr(0, Folded.find(u' ')))) {
      sqlite3_bind_text16(FWalk, 1, City.data(), static_cast<int>(City.size() * 2), SQLITE_STATIC);
      sqlite3_bind_text16(FWalk, 2, Variant.data(), static_cast<int>(Variant.size() * 2), SQLITE_STATIC);
      while (sqlite3_step(FWalk) == SQLITE_ROW) {
        TStreetRow R;
        std::u16string* Members[] = {&R.Irsz, &R.Telep, &R.Kerulet, &R.Utca, &R.Jelleg, &R.SzamTol, &R.SzamIg, &R.Paros, &R.VarosResz};
        for (int i = 0; i < 9; ++i) {
          const auto* Text = static_cast<const char16_t*>(sqlite3_column_text16(FWalk, i));
          if (Text != nullptr) Members[i]->assign(Text, static_cast<std::size_t>(sqlite3_column_bytes16(FWalk, i)) / 2);
        }
        if (Primary.CompareWide(Variant, std::u16string_view(R.Utca).substr(0, Variant.size())) < 0) break;
        if (!District.empty() && R.Kerulet != District) continue;
        if (QrnFoldStreetText(R.Utca + u" " + R.Jelleg).starts_with(Folded)) Out.push_back(std::move(R));
        if (Limit != 0 && Out.size() >= Limit) break;
      }
      sqlite3_reset(FWalk);
      if (Limit != 0 && Out.size() >= Limit) break;
    }
    return Out;
  }

 private:
  void Exec(const char* Sql) {
    if (sqlite3_exec(FDb, Sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
  }
  sqlite3_stmt* Prepare(const char* Sql) {
    sqlite3_stmt* S = nullptr;
    if (sqlite3_prepare_v2(FDb, Sql, -1, &S, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(FDb));
    return S;
  }

  std::string FDir;
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FWalk = nullptr;
};

TSqliteStreets& Sqlite() {
  static TSqliteStreets S;
  return S;
}

void StreetKeystroke_Quarn(benchmark::State& State) {
  const std::vector<std::u16string> Prefixes = TypedPrefixes();
  std::size_t i = 0, Rows = 0;
  for (auto _ : State) {
    const std::vector<TStreetRow> Found = Lookup().ListStreets({u"Budapest", u"", Prefixes[i++ % Prefixes.size()]}, 12);
    Rows += Found.size();
    benchmark::DoNotOptimize(Found.data());
  }
  State.counters["rows"] = benchmark::Counter(static_cast<double>(Rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(StreetKeystroke_Quarn);

void StreetKeystroke_SQLite(benchmark::State& State) {
  const std::vector<std::u16string> Prefixes = TypedPrefixes();
  std::size_t i = 0, Rows = 0;
  for (auto _ : State) {
    const std::vector<TStreetRow> Found = Sqlite().Streets(u"Budapest", u"", Prefixes[i++ % Prefixes.size()], 12);
    Rows += Found.size();
    benchmark::DoNotOptimize(Found.data());
  }
  State.counters["rows"] = benchmark::Counter(static_cast<double>(Rows), benchmark::Counter::kAvgIterations);
}
BENCHMARK(StreetKeystroke_SQLite);

void AddressLookup_Quarn(benchmark::State& State) {
  std::size_t i = 0;
  for (auto _ : State) {
    const TAddressCase& C = ADDRESSES[i++ % std::size(ADDRESSES)];
    const TAddressAnswer A = Lookup().FindAddress({u"Budapest", C.District, C.Street}, C.Number);
    benchmark::DoNotOptimize(A.Candidates.data());
  }
}
BENCHMARK(AddressLookup_Quarn);

void AddressLookup_SQLite(benchmark::State& State) {
  std::size_t i = 0;
  for (auto _ : State) {
    const TAddressCase& C = ADDRESSES[i++ % std::size(ADDRESSES)];
    std::vector<TStreetRow> Rows = Sqlite().Streets(u"Budapest", C.District, C.Street, 0);
    const std::u16string Folded = QrnFoldStreetText(C.Street);
    std::erase_if(Rows, [&](const TStreetRow& R) { return QrnFoldStreetText(R.Utca + u" " + R.Jelleg) != Folded; });
    const std::vector<std::size_t> Held = QrnRowsForNumber(Rows, *QrnParseHouseNumber(C.Number));
    benchmark::DoNotOptimize(Held.data());
  }
}
BENCHMARK(AddressLookup_SQLite);

}  // namespace
