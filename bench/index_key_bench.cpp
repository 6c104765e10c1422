// Index key speed: building the keys of postal-code rows and comparing them with IndexLess, for
// the settlement index (wide string, "Hungarian" collation, variable-size key) and the postal
// code index (ANSI string, default collation). Pairs are neighbours in key order, as in the last
// steps of an index descent.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/index/index_definition.h"
#include "engine/index/index_key.h"
#include "engine/storage/little_endian.h"

namespace {

using namespace qrn;

// Thirty-four settlement names, each giving 30 rows below, so the table holds 1020 rows. Several
// share long prefixes (Buda..., Cegléd..., Győr...) and some start with accented letters, so
// comparisons often run past the first characters.
const char16_t* const NAMES[] = {
    u"Budapest", u"Budaörs", u"Budakeszi", u"Budakalász", u"Cegléd", u"Ceglédbercel", u"Csepel",
    u"Csengele", u"Csongrád", u"Debrecen", u"Dunakeszi", u"Győr", u"Győrság", u"Győrújbarát",
    u"Hajdúböszörmény", u"Kecskemét", u"Kiskunfélegyháza", u"Miskolc", u"Nagykőrös", u"Nyíregyháza",
    u"Ócsa", u"Ózd", u"Ozora", u"Őrbottyán", u"Örkény", u"Pécs", u"Sopron", u"Szeged", u"Székesfehérvár",
    u"Szombathely", u"Tiszaújváros", u"Veszprém", u"Zalaegerszeg", u"Zalaszentgrót",
};

// Size is taken as the full stored byte count. For IRSZ, 5 is a length byte plus 4 characters. For
// TELEP, 79 is a null byte, a 2-byte length and 38 UTF-16 units.
TQrnColumnDef Column(std::u16string Name, std::uint8_t Type, int Size, std::uint32_t Options, std::u16string Collation) {
  TQrnColumnDef C;
  C.Name = std::move(Name);
  C.ColumnType = Type;
  C.Size = static_cast<std::int16_t>(Size);
  C.Options = Options;
  C.CollationName = std::move(Collation);
  return C;
}

struct TPostal {
  TQrnColumnDefs Columns;
  std::vector<std::vector<std::uint8_t>> Rows;

  TPostal() {
    Columns.Add(Column(u"IRSZ", qctAnsiString, 5, 0, u""));
    Columns.Add(Column(u"TELEP", qctWideString, 79, qcoNullable | qcoNullByte, u"Hungarian"));
    // Codes step by 7 from 1011, and Code % 9000 + 1000 keeps every IRSZ at four digits. The first
    // row gets 2011, and the length byte written to Row[0] is always 4.
    int Code = 1011;
    for (const char16_t* Name : NAMES) {
      for (int Suffix = 0; Suffix < 30; ++Suffix, Code += 7) {
        std::vector<std::uint8_t> Row(Columns.RecordSize(), 0);
        const std::string Irsz = std::to_string(Code % 9000 + 1000);
        Row[0] = 4;
        std::copy(Irsz.begin(), Irsz.end(), Row.begin() + 1);
        std::u16string Telep = Name;
        // Suffixes 1 to 25 append a space and 'B' to 'Z', then 26 to 29 wrap to 'A' to 'D'.
        // Suffixes 27 to 29 therefore repeat suffixes 1 to 3, and the TELEP index sees duplicate
        // values.
        if (Suffix > 0) Telep += u" " + std::u16string(1, static_cast<char16_t>(u'A' + Suffix % 26));
        // The offsets follow the two column sizes. IRSZ fills bytes 0 to 4, then TELEP has its
        // null byte at 5 (1 marks a value), its little-endian length at 6 and its characters from
        // 8.
        Row[5] = 1;
        QrnStoreLE<std::uint16_t>(&Row[6], static_cast<std::uint16_t>(Telep.size()));
        for (std::size_t I = 0; I < Telep.size(); ++I) QrnStoreLE<std::uint16_t>(&Row[8 + 2 * I], Telep[I]);
        Rows.push_back(std::move(Row));
      }
    }
  }

  // The keys of every row under Spec, sorted.
  std::vector<std::vector<std::uint8_t>> SortedKeys(const TQrnSortDef& Def) const {
    std::vector<std::vector<std::uint8_t>> Keys;
    for (std::size_t I = 0; I < Rows.size(); ++I) {
      Keys.emplace_back(Def.FSize);
      // Each key is built with the row's 1-based position as its record number.
      CalcIndexInfo(Rows[I].data(), Def, Keys.back().data(), static_cast<std::int32_t>(I + 1));
    }
    std::sort(Keys.begin(), Keys.end(), [&Def](const auto& X, const auto& Y) {
      bool Unique;
      return IndexLess(X.data(), Y.data(), &Def, 0, Unique);
    });
    return Keys;
  }
};

// Built on first use and shared by every benchmark in the file, so row generation stays out of the
// timings.
const TPostal& Postal() {
  static const TPostal P;
  return P;
}

void BM_CalcIndexInfo(benchmark::State& State, const char16_t* Spec) {
  const TPostal& P = Postal();
  const TQrnSortDef Def = QrnCalcIndexDefinition(P.Columns, 6, Spec, false, u"IX");
  std::vector<std::uint8_t> Key(Def.FSize);
  std::size_t I = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(CalcIndexInfo(P.Rows[I].data(), Def, Key.data(), 1));
    if (++I == P.Rows.size()) I = 0;
  }
}
BENCHMARK_CAPTURE(BM_CalcIndexInfo, telep, u"TELEP");
BENCHMARK_CAPTURE(BM_CalcIndexInfo, irsz, u"IRSZ");

void BM_IndexLessNeighbours(benchmark::State& State, const char16_t* Spec) {
  const TPostal& P = Postal();
  const TQrnSortDef Def = QrnCalcIndexDefinition(P.Columns, 6, Spec, false, u"IX");
  const auto Keys = P.SortedKeys(Def);
  std::size_t I = 0;
  bool Unique;
  for (auto _ : State) {
    benchmark::DoNotOptimize(IndexLess(Keys[I].data(), Keys[I + 1].data(), &Def, 0, Unique));
    if (++I + 1 == Keys.size()) I = 0;
  }
}
BENCHMARK_CAPTURE(BM_IndexLessNeighbours, telep_hungarian, u"TELEP");
BENCHMARK_CAPTURE(BM_IndexLessNeighbours, irsz_default, u"IRSZ");
BENCHMARK_CAPTURE(BM_IndexLessNeighbours, irsz_telep, u"IRSZ,-TELEP");

}  // namespace
