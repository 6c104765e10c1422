// String comparison speed: the default collation and the "Hungarian" ICU collation against plain
// memcmp, on settlement names (every tenth distinct name of the postal-code data).
//
// Two pair sets: neighbours in alphabetical order (long shared prefixes, as in an index descent
// near the target key) and a fixed shuffle (mostly decided by the first letters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace {

// The names stay in the order listed here. Kind 0 pairs consecutive entries, so its pairs compare
// names that sit next to each other in this list, such as "Balatonberény" against "Balatongyörök",
// which share "Balaton".
const char16_t* const SETTLEMENTS[] = {
    u"Aba", u"Abod", u"Adásztevel", u"Albertirsa", u"Alsóberecki", u"Alsópáhok", u"Alsóvadász", u"Apagy",
    u"Aranyosgadány", u"Babarcszőlős", u"Baj", u"Bakonybél", u"Bakonyszentiván", u"Baktakék",
    u"Balatonberény", u"Balatongyörök", u"Balatonszentgyörgy", u"Ballószög", u"Baranyahídvég", u"Batyk",
    u"Bekecs", u"Bercel", u"Berkenye", u"Besnyő", u"Biharkeresztes", u"Bocfölde", u"Bodorfa", u"Bogád",
    u"Bolhás", u"Borsfa", u"Bosta", u"Budakeszi", u"Bábonymegyer", u"Bánhorváti", u"Bátaapáti", u"Békés",
    u"Bócsa", u"Bögöte", u"Bükkszenterzsébet", u"Bő", u"Cered", u"Csaholc", u"Csataszög", u"Csengele",
    u"Cserhátszentiván", u"Csesznek", u"Csitár", u"Csongrád", u"Csákvár", u"Csátalja", u"Csólyospálos",
    u"Csönge", u"Dabronc", u"Darány", u"Derekegyház", u"Diósviszló", u"Dombóvár", u"Drávafok",
    u"Drégelypalánk", u"Dunakeszi", u"Dunasziget", u"Dány", u"Döbrönte", u"Dúzs", u"Edve", u"Egerszólát",
    u"Egyházashetye", u"Encsencs", u"Erdőbénye", u"Erzsébet", u"Fancsal", u"Fehérvárcsurgó", u"Felsőegerszeg",
    u"Felsőpakony", u"Felsőtold", u"Fertőhomok", u"Fonyód", u"Fényeslitke", u"Fülöpszállás", u"Gacsály",
    u"Galgahévíz", u"Garé", u"Gerde", u"Gic", u"Gulács", u"Gyula", u"Gyöngyfa", u"Györe", u"Győrság",
    u"Gáborjánháza", u"Gérce", u"Göncruszka", u"Hajdúböszörmény", u"Halastó", u"Harasztifalu", u"Hegyeshalom",
    u"Hegymeg", u"Hencida", u"Hernád", u"Heréd", u"Hidegkút", u"Hollókő", u"Hortobágy", u"Hottó", u"Hédervár",
    u"Iborfia", u"Iklódbördőce", u"Ipacsfa", u"Istenmezeje", u"Ivándárda", u"Ják", u"Járdánháza",
    u"Jászivány", u"Jéke", u"Kakucs", u"Kaposhomok", u"Karakószörcsök", u"Karmacs", u"Katymár", u"Kelemér",
    u"Kemenespálfa", u"Kenéz", u"Keresztéte", u"Keszeg", u"Királd", u"Kisbajcs", u"Kisbárkány", u"Kisfalud",
    u"Kishódos", u"Kiskutas", u"Kisnamény", u"Kisrécse", u"Kistapolca", u"Kisvejke", u"Kocsér", u"Komádi",
    u"Kovácshida", u"Kunbaracs", u"Kunágota", u"Kál", u"Kány", u"Kárász", u"Kékkút", u"Kéty", u"Kökény",
    u"Köröm", u"Köveskál", u"Kőszegpaty", u"Lajosmizse", u"Lendvadedes", u"Letkés", u"Liptód",
    u"Lovászhetény", u"Lácacséke", u"Lócs", u"Madocsa", u"Magyardombegyház", u"Magyarlak", u"Magyarszombatfa",
    u"Marcalgergelyi", u"Martonyi", u"Medina", u"Mersevát", u"Meződ", u"Mezőlak", u"Mezőzombor", u"Mikepércs",
    u"Misefa", u"Mohács", u"Monoszló", u"Muhi", u"Mánd", u"Márkháza", u"Mátraszele", u"Méhkerék",
    u"Mórichida", u"Nagybajom", u"Nagycenk", u"Nagyesztergár", u"Nagyhódos", u"Nagykorpád", u"Nagykőrös",
    u"Nagynyárád", u"Nagyrécse", u"Nagysáp", u"Nagyvenyim", u"Nekézseny", u"Nemeshany", u"Nemesnádudvar",
    u"Nemesvámos", u"Nyalka", u"Nyékládháza", u"Nyírderzs", u"Nyírlugos", u"Nyírtelek", u"Nádudvar",
    u"Nógrádmarcal", u"Olasz", u"Orci", u"Oroszlány", u"Ozmánbük", u"Palé", u"Parád", u"Pecöl", u"Peresznye",
    u"Pettend", u"Pilisjászfalu", u"Piricse", u"Pomáz", u"Potyond", u"Pusztaföldvár", u"Pusztaszemes",
    u"Páka", u"Pányok", u"Pásztó", u"Pécsdevecser", u"Pétfürdő", u"Pördefölde", u"Rakaca", u"Regöly",
    u"Rinyaszentkirály", u"Rum", u"Rábasebes", u"Rád", u"Rátót", u"Rétközberencs", u"Sajóbábony",
    u"Sajómercse", u"Sajóörös", u"Segesd", u"Sikátor", u"Sobor", u"Somlóvecse", u"Somogydöröcske",
    u"Somogyszil", u"Somoskőújfalu", u"Sorokpolány", u"Szabadszállás", u"Szakcs", u"Szalapa", u"Szamosszeg",
    u"Szarvaskend", u"Szegerdő", u"Szemenye", u"Szentbékkálla", u"Szentgál", u"Szentliszló", u"Szenyér",
    u"Szigetmonostor", u"Szilaspogony", u"Szirák", u"Szuha", u"Szántód", u"Szátok", u"Szólád", u"Szőkedencs",
    u"Sámsonháza", u"Sárkeresztes", u"Sárszentmihály", u"Sé", u"Söjtör", u"Tab", u"Takácsi", u"Tardona",
    u"Tarnazsadány", u"Tekenye", u"Tenk", u"Tiborszállás", u"Tiszabezdéd", u"Tiszadorogma", u"Tiszakarád",
    u"Tiszanagyfalu", u"Tiszasziget", u"Tiszavid", u"Tolcsva", u"Tormafölde", u"Tornyospálca", u"Tákos",
    u"Táplánszentkereszt", u"Tényő", u"Tófű", u"Töltéstava", u"Túrony", u"Ura", u"Vajta", u"Varászló",
    u"Vaspör", u"Vekerd", u"Verőce", u"Villánykövesd", u"Visonta", u"Vonyarcvashegy", u"Vál", u"Vámosújfalu",
    u"Várkesző", u"Vásárosmiske", u"Vértesacsa", u"Völcsej", u"Zalaapáti", u"Zalaháshágy", u"Zalaszegvár",
    u"Zalaszombatfa", u"Zaránk", u"Zomba", u"Zsombó", u"Záhony", u"Ácsteszér", u"Ártánd", u"Érsekcsanád",
    u"Ófehértó", u"Öcsöd", u"Öskü", u"Újiráz", u"Újszalonta", u"Úrhida", u"Őrimagyarósd",
};

// One pair set: the names, the same names after conversion, and index pairs into both. A single
// set therefore serves the wide, ANSI and memcmp runs alike.
struct TPairs {
  std::vector<std::u16string> Wide;
  std::vector<std::string> Ansi;  // code page 1250
  // Each pair (A, B) indexes both Wide and Ansi. For N names, each kind holds N-1 pairs.
  std::vector<std::pair<std::size_t, std::size_t>> Pairs;
};

// Kind 0: alphabetical neighbours; kind 1: shuffled partners.
const TPairs& PairsOf(int Kind) {
  // As function-local statics, both sets are built together on the first call and reused by every
  // later run, so building them stays outside the timed loops. Kind must be 0 or 1, the only
  // arguments registered below.
  static const TPairs Sets[2] = {
      [] {
        TPairs Set;
        for (const char16_t* Name : SETTLEMENTS) Set.Wide.emplace_back(Name);
        for (std::size_t I = 0; I + 1 < Set.Wide.size(); ++I) Set.Pairs.emplace_back(I, I + 1);
        // Conversion runs after Wide is complete, so Ansi[I] is always the conversion of Wide[I].
        for (const auto& Name : Set.Wide) Set.Ansi.push_back(qrn::Utf16ToAnsi(Name, 1250));
        return Set;
      }(),
      [] {
        TPairs Set;
        for (const char16_t* Name : SETTLEMENTS) Set.Wide.emplace_back(Name);
        // Order starts as the identity 0..N-1 and is then permuted.
        std::vector<std::size_t> Order(Set.Wide.size());
        for (std::size_t I = 0; I < Order.size(); ++I) Order[I] = I;
        // With a fixed seed, the same standard library gives the same shuffle on every run, so
        // results of separate runs compare the same pairs.
        std::mt19937 Random(42);
        std::shuffle(Order.begin(), Order.end(), Random);
        // Consecutive entries of the shuffled order are paired, so each name again appears in at
        // most two pairs and the count stays N-1. Only the partners differ from kind 0.
        for (std::size_t I = 0; I + 1 < Order.size(); ++I) Set.Pairs.emplace_back(Order[I], Order[I + 1]);
        for (const auto& Name : Set.Wide) Set.Ansi.push_back(qrn::Utf16ToAnsi(Name, 1250));
        return Set;
      }(),
  };
  return Sets[Kind];
}

// Items processed counts pair comparisons over all iterations, so the reported rate is comparisons
// per second. The label comes from the same range argument that chose the pair set.
void Finish(benchmark::State& State, std::size_t PairCount) {
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations() * PairCount));
  State.SetLabel(State.range(0) == 0 ? "neighbours" : "shuffled");
}

void BM_CompareWide(benchmark::State& State, const char* CollationName) {
  // The collation is looked up once, before the timed loop, so only the comparisons are measured.
  const qrn::TQrnCollation& Collation = qrn::QrnFindCollation(CollationName);
  const TPairs& Set = PairsOf(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    int Sum = 0;
    // The results are summed and passed to DoNotOptimize so the comparison calls cannot be dropped
    // as unused.
    for (const auto& [A, B] : Set.Pairs) Sum += Collation.CompareWide(Set.Wide[A], Set.Wide[B]);
    benchmark::DoNotOptimize(Sum);
  }
  Finish(State, Set.Pairs.size());
}

// Same measurement as BM_CompareWide, but on the converted strings in Ansi.
void BM_CompareAnsi(benchmark::State& State, const char* CollationName) {
  const qrn::TQrnCollation& Collation = qrn::QrnFindCollation(CollationName);
  const TPairs& Set = PairsOf(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    int Sum = 0;
    for (const auto& [A, B] : Set.Pairs) Sum += Collation.CompareAnsi(Set.Ansi[A], Set.Ansi[B]);
    benchmark::DoNotOptimize(Sum);
  }
  Finish(State, Set.Pairs.size());
}

// Baseline without any collation: plain byte order of the stored UTF-16 units.
void BM_CompareMemcmp(benchmark::State& State) {
  const TPairs& Set = PairsOf(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    int Sum = 0;
    for (const auto& [A, B] : Set.Pairs) {
      const std::u16string& X = Set.Wide[A];
      const std::u16string& Y = Set.Wide[B];
      // Only the shorter length's worth of bytes is compared: "Baj" against "Bakonybél" compares 3
      // units, which is 6 bytes.
      int Result = std::memcmp(X.data(), Y.data(), std::min(X.size(), Y.size()) * sizeof(char16_t));
      // On an equal common prefix, the length difference decides, so the shorter string orders
      // first: a 3-unit against a 5-unit string gives 3 - 5 = -2.
      Sum += Result != 0 ? Result : static_cast<int>(X.size()) - static_cast<int>(Y.size());
    }
    benchmark::DoNotOptimize(Sum);
  }
  Finish(State, Set.Pairs.size());
}

}  // namespace

// Every comparison benchmark runs with range 0 (neighbours) and range 1 (shuffled), and the label
// shows which.
BENCHMARK_CAPTURE(BM_CompareWide, Default, "")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_CompareWide, Hungarian, "Hungarian")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_CompareAnsi, Default, "")->Arg(0)->Arg(1);
BENCHMARK_CAPTURE(BM_CompareAnsi, Hungarian, "Hungarian")->Arg(0)->Arg(1);
BENCHMARK(BM_CompareMemcmp)->Arg(0)->Arg(1);
