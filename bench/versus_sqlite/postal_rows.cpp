/*
 * Produces a repeatable list of synthetic postal rows from one fixed-seed std::mt19937. Each row
 * draws a four-digit code, then a name built from prefix, stem and suffix tables with an
 * occasional second word, then a nullable area value. QrnBenchRowCount reads the row count from
 * the environment. Every draw comes from the one generator in a fixed order, so changing the
 * number or order of Pick calls changes every later row.
 */
#include "bench/versus_sqlite/postal_rows.h"

#include <cstdlib>
#include <random>

namespace qrn::bench {

namespace {

// Capitalised first parts; "" leaves the stem to start the name.
const char16_t* const PREFIXES[] = {u"",      u"",      u"",       u"Kis",    u"Nagy",   u"Alsó",  u"Felső",
                                    u"Szent", u"Tisza", u"Duna",   u"Balaton", u"Mező",  u"Puszta", u"Öreg",
                                    u"Új",    u"Bükk",  u"Zala",   u"Hajdú",  u"Jász",   u"Rác"};
// Stems in lower case, and the same capitalised for names without a prefix.
const char16_t* const STEMS[][2] = {
    {u"bereg", u"Bereg"},     {u"csaba", u"Csaba"},     {u"dorog", u"Dorog"},   {u"egres", u"Egres"},
    {u"füzes", u"Füzes"},     {u"gödöllő", u"Gödöllő"}, {u"harta", u"Harta"},   {u"ivány", u"Ivány"},
    {u"jászó", u"Jászó"},     {u"kőrös", u"Kőrös"},     {u"lőrinc", u"Lőrinc"}, {u"mártély", u"Mártély"},
    {u"nyék", u"Nyék"},       {u"orosz", u"Orosz"},     {u"pócs", u"Pócs"},     {u"rékas", u"Rékas"},
    {u"sárd", u"Sárd"},       {u"szőlős", u"Szőlős"},   {u"tót", u"Tót"},       {u"újhely", u"Újhely"},
    {u"vámos", u"Vámos"},     {u"zsámbék", u"Zsámbék"}, {u"öcsöd", u"Öcsöd"},   {u"üllés", u"Üllés"},
    {u"cserép", u"Cserép"},   {u"dány", u"Dány"},       {u"ecseg", u"Ecseg"},   {u"gyöngyös", u"Gyöngyös"},
    {u"ladány", u"Ladány"},   {u"mohács", u"Mohács"},   {u"ózd", u"Ózd"},       {u"szécsény", u"Szécsény"},
    {u"tarcal", u"Tarcal"},   {u"zirc", u"Zirc"},       {u"bánk", u"Bánk"},
};
// Like PREFIXES, the table repeats "" three times, so an empty suffix is drawn 3 times in 14 and
// an empty prefix 3 times in 20.
const char16_t* const SUFFIXES[] = {u"",     u"",      u"",      u"falva",  u"háza",     u"egyháza",
                                    u"szeg", u"hegy",  u"vár",   u"telek",  u"halom",    u"szállás",
                                    u"apáti", u"keresztúr"};
// Each second word carries its own leading space, so it is appended to the name as it stands.
const char16_t* const SECOND_WORDS[] = {u" tanya", u" major", u" puszta", u" dűlő", u" szőlőhegy"};

}  // namespace

std::vector<TPostalRow> QrnPostalRows(std::int32_t Count) {
  std::vector<TPostalRow> Rows;
  Rows.reserve(static_cast<std::size_t>(Count));
  std::mt19937 Random(20261214);  // the sequence of std::mt19937 is fixed by the standard
  // Pick(N) gives a value in 0..N-1 by taking the generator's output modulo N.
  auto Pick = [&Random](std::size_t N) { return static_cast<std::size_t>(Random() % N); };
  for (std::int32_t I = 0; I < Count; ++I) {
    TPostalRow Row;
    // 1000 plus 0..8999 always gives four digits, "1000" to "9999".
    Row.Irsz = std::to_string(1000 + Pick(9000));
    const std::u16string Prefix = PREFIXES[Pick(std::size(PREFIXES))];
    const auto& Stem = STEMS[Pick(std::size(STEMS))];
    // Without a prefix, the capitalised stem starts the name: "" + "Csaba" + "szeg" gives
    // "Csabaszeg". With "Nagy" the lower-case form follows it: "Nagycsaba...".
    Row.Telep = Prefix + (Prefix.empty() ? Stem[1] : Stem[0]) + SUFFIXES[Pick(std::size(SUFFIXES))];
    // A second word is added to one row in eight on average.
    if (Pick(8) == 0) Row.Telep += SECOND_WORDS[Pick(std::size(SECOND_WORDS))];
    // Names are cut to 38 UTF-16 units, the TELEP column's width.
    if (Row.Telep.size() > 38) Row.Telep.resize(38);
    if (Pick(50) == 0) {
      Row.TelkNull = true;
    } else {
      const std::size_t Area = Pick(99);
      // Area 0 (1 in 99) gives "1". Otherwise 22 + Area % 78: Area 1..77 gives 23..99, Area 78
      // gives 22, and 79..98 gives 23..42, so the value is always one or two digits.
      Row.Telk = Area == 0 ? "1" : std::to_string(22 + Area % 78);
    }
    Rows.push_back(std::move(Row));
  }
  return Rows;
}

std::int32_t QrnBenchRowCount() {
  if (const char* Text = std::getenv("QRN_BENCH_ROWS")) {
    const long Value = std::strtol(Text, nullptr, 10);
    // An unset variable, non-numeric text (strtol returns 0), zero, a negative value or one above
    // 100,000,000 all fall through to the default.
    if (Value > 0 && Value <= 100000000) return static_cast<std::int32_t>(Value);
  }
  return 1000000;
}

}  // namespace qrn::bench
