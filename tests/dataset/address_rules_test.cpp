// House numbers, folded texts, districts and the rules that pick a street's rows for a number,
// without a table.
#include <gtest/gtest.h>

#include <algorithm>

#include "dataset/address/house_number.h"
#include "dataset/address/street_range.h"
#include "dataset/address/street_text.h"
#include "engine/types/collation.h"
#include "engine/types/text.h"

namespace qrn::dataset_test {
namespace {

// Each case pairs a text with the number and letter it must parse to, and Number 0 means the
// parser must return nothing. The accepted cases show that blanks around the number and a trailing
// dot are dropped, a letter after a slash or a blank is lowercased ("5/B" gives "b"), a slashed
// digit counts as the letter ("3/3" gives "3"), and a list such as "178b, c, d, e, g" keeps its
// last letter. A leading letter, zero, six digits, a minus sign, a word of letters or punctuation
// after the letter all give no value.
TEST(AddressHouseNumber, ParsesTheFormsOfListsAndUsers) {
  struct TCase {
    std::u16string Text;
    int Number;  // 0: not a house number
    std::u16string Letter;
  };
  const TCase Cases[] = {
      {u"22", 22, u""},          {u" 22. ", 22, u""},      {u"73a", 73, u"a"},  {u"73/a", 73, u"a"},
      {u"5/B", 5, u"b"},         {u"73 A", 73, u"a"},      {u"3/3", 3, u"3"},   {u"18b.", 18, u"b"},
      {u"178b, c, d, e, g", 178, u"g"}, {u"99999", 99999, u""},
      {u"", 0, u""},             {u"a12", 0, u""},         {u"0", 0, u""},      {u"123456", 0, u""},
      {u"12 abcd", 0, u""},      {u"12/a!", 0, u""},       {u"-4", 0, u""}};
  for (const TCase& C : Cases) {
    const auto N = QrnParseHouseNumber(C.Text);
    // ASSERT rather than EXPECT, so a wrong presence result ends the test here and the optional is
    // never dereferenced when it is empty.
    ASSERT_EQ(N.has_value(), C.Number != 0) << Utf16ToUtf8(C.Text);
    if (!N) continue;
    EXPECT_EQ(N->Number, C.Number) << Utf16ToUtf8(C.Text);
    // Letters are compared as UTF-8 strings so that a failure prints readable text.
    EXPECT_EQ(Utf16ToUtf8(N->Letter), Utf16ToUtf8(C.Letter)) << Utf16ToUtf8(C.Text);
  }
}

// Neighbouring pairs must compare negative, which shows the order is numeric and not textual ("9"
// before "10"), that a bare number precedes its lettered forms, and that letters compare
// case-blind whether or not a slash is written ("20a" < "20/B" < "20c").
TEST(AddressHouseNumber, OrdersByNumberThenLetter) {
  const std::u16string Ordered[] = {u"2", u"9", u"10", u"20", u"20a", u"20/B", u"20c", u"21", u"100"};
  for (std::size_t i = 0; i + 1 < std::size(Ordered); ++i) {
    EXPECT_LT(QrnCompareHouseNumbers(*QrnParseHouseNumber(Ordered[i]), *QrnParseHouseNumber(Ordered[i + 1])), 0)
        << Utf16ToUtf8(Ordered[i]) << " < " << Utf16ToUtf8(Ordered[i + 1]);
  }
  // Both texts parse to number 5 with letter "b", so they compare equal.
  EXPECT_EQ(QrnCompareHouseNumbers(*QrnParseHouseNumber(u"5/B"), *QrnParseHouseNumber(u"5b")), 0);
}

// Folding lowercases, drops accents including the double acute (ő and ű become o and u), trims
// both ends and shrinks each run of blanks to one; a hyphen is kept and empty input stays empty.
TEST(AddressText, FoldsCaseAccentsAndBlanks) {
  EXPECT_EQ(QrnFoldStreetText(u"  ANDRÁSSY   Út "), u"andrassy ut");
  EXPECT_EQ(QrnFoldStreetText(u"Győr Ősz Ütő"), u"gyor osz uto");
  EXPECT_EQ(QrnFoldStreetText(u"Bisinger  József"), u"bisinger jozsef");
  EXPECT_EQ(QrnFoldStreetText(u"Bajcsy-Zsilinszky"), u"bajcsy-zsilinszky");
  EXPECT_EQ(QrnFoldStreetText(u""), u"");
}

// Districts are read from Roman or Arabic numerals in any case, with a trailing dot and
// surrounding blanks allowed. Only 1 to 23 count; anything else gives 0, as do the non-canonical
// "IIII" and a numeral followed by a word.
TEST(AddressText, ReadsDistrictsRomanOrArabic) {
  const std::pair<std::u16string, int> Cases[] = {
      {u"VI", 6},     {u"vi", 6},  {u"6", 6},    {u"VI.", 6},  {u" 6. ", 6}, {u"XXIII", 23}, {u"23", 23},
      {u"I", 1},      {u"xix", 19}, {u"XXIV", 0}, {u"24", 0},  {u"0", 0},    {u"IIII", 0},   {u"", 0},
      {u"VI kerület", 0}};
  for (const auto& [Text, Number] : Cases) EXPECT_EQ(QrnDistrictNumber(Text), Number) << Utf16ToUtf8(Text);
  // Every district name made for 1 to 23 must read back as the same number.
  for (int i = 1; i <= 23; ++i) EXPECT_EQ(QrnDistrictNumber(QrnDistrictName(i)), i);
}

// Each o can also be spelled ö, so each o doubles the list: "torok" has two o's and gives 4
// variants, with the last o changing fastest. A word without o or u gives only itself.
TEST(AddressText, SeekVariantsSpellEveryOAndUInTheCollationOrder) {
  const std::vector<std::u16string> Variants = QrnSeekVariants(u"torok");
  EXPECT_EQ(Variants, (std::vector<std::u16string>{u"torok", u"torök", u"törok", u"török"}));
  EXPECT_EQ(QrnSeekVariants(u"baross"), (std::vector<std::u16string>{u"baross", u"baröss"}));
  EXPECT_EQ(QrnSeekVariants(u"kiss"), (std::vector<std::u16string>{u"kiss"}));
  // More than four o's and u's: cut before the fifth, 16 variants.
  const std::vector<std::u16string> Many = QrnSeekVariants(u"ouououo");
  // "ouououo" is cut to "ouou" and its four letters give 2^4 = 16 variants.
  ASSERT_EQ(Many.size(), 16u);
  EXPECT_EQ(Many.front(), u"ouou");
  // Each list must be strictly ascending under the Hungarian_AI collation, so the variants come
  // out in the order that collation sorts them.
  const TQrnCollation& Primary = QrnFindCollation("Hungarian_AI");
  for (const auto* List : {&Variants, &Many})
    for (std::size_t i = 0; i + 1 < List->size(); ++i)
      EXPECT_LT(Primary.CompareWide((*List)[i], (*List)[i + 1]), 0) << Utf16ToUtf8((*List)[i]);
}

// The codes QrnRowsForNumber gives Number among Rows.
std::vector<std::u16string> CodesFor(const std::vector<TStreetRow>& Rows, const std::u16string& Number) {
  std::vector<std::u16string> Codes;
  // QrnRowsForNumber returns indexes into Rows, and their order is kept, so expectations also
  // check the order of codes. Number must parse, because the result is dereferenced.
  for (std::size_t i : QrnRowsForNumber(Rows, *QrnParseHouseNumber(Number))) Codes.push_back(Rows[i].Irsz);
  return Codes;
}

// Rows give the code first, then city, district, street, street type, first and last number, side
// and city part. An empty last number leaves the range open: 51 and 999 both reach 1062. A side
// with no bounds takes every number on that side, as 50 reaches 1066. A "tobbi" row takes what no
// other row covers: 16 lies past the even range 2–14 and gets 4024, and "14/b" stays inside that
// range.
TEST(AddressRules, RangesSidesOpenEndsAndTheRest) {
  // Budapest VI Teréz körút, as listed.
  const std::vector<TStreetRow> Terez = {{u"1062", u"Budapest", u"VI", u"Teréz", u"körút", u"51", u"", u"paratlan", u""},
                                         {u"1066", u"Budapest", u"VI", u"Teréz", u"körút", u"", u"", u"paros", u""},
                                         {u"1067", u"Budapest", u"VI", u"Teréz", u"körút", u"1", u"49", u"paratlan", u""}};
  // Debrecen Piac utca: the odd side, 2–14 and the rest.
  const std::vector<TStreetRow> Piac = {{u"4024", u"Debrecen", u"", u"Piac", u"utca", u"", u"", u"tobbi", u""},
                                        {u"4025", u"Debrecen", u"", u"Piac", u"utca", u"", u"", u"paratlan", u""},
                                        {u"4026", u"Debrecen", u"", u"Piac", u"utca", u"2", u"14", u"paros", u""}};
  struct TCase {
    const std::vector<TStreetRow>* Rows;
    std::u16string Number;
    std::vector<std::u16string> Codes;
  };
  const TCase Cases[] = {
      {&Terez, u"1", {u"1067"}},     {&Terez, u"49", {u"1067"}},   {&Terez, u"51", {u"1062"}},
      {&Terez, u"999", {u"1062"}},   {&Terez, u"50", {u"1066"}},   {&Terez, u"49/a", {u"1067"}},
      {&Piac, u"2", {u"4026"}},      {&Piac, u"14", {u"4026"}},    {&Piac, u"16", {u"4024"}},
      {&Piac, u"15", {u"4025"}},     {&Piac, u"14/b", {u"4026"}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(CodesFor(*C.Rows, C.Number), C.Codes) << Utf16ToUtf8(C.Number);
}

// On Bálicsi út the even range 2–20 ends where 20a–104 begins, so a letter after 20 moves the
// number to the next code. 101 is past the odd range 29–99 and, with no "tobbi" row, gets no code.
// On Fehérvári út "3/4" still reaches the range ending at "3/3", and the bare 5 reaches the range
// that starts at "5/B". Numbers past every range (53, 44) fall to the "tobbi" row.
TEST(AddressRules, LettersBoundRangesAndNumbersAloneFillTheGaps) {
  // Pécs Bálicsi út: the even side changes code between 20 and 20a.
  const std::vector<TStreetRow> Balicsi = {{u"7624", u"Pécs", u"", u"Bálicsi", u"út", u"2", u"20", u"paros", u""},
                                           {u"7624", u"Pécs", u"", u"Bálicsi", u"út", u"1", u"27", u"paratlan", u""},
                                           {u"7635", u"Pécs", u"", u"Bálicsi", u"út", u"29", u"99", u"paratlan", u""},
                                           {u"7635", u"Pécs", u"", u"Bálicsi", u"út", u"20a", u"104", u"paros", u""}};
  // Győr Fehérvári út: slashed numbers.
  const std::vector<TStreetRow> Fehervari = {{u"9027", u"Győr", u"", u"Fehérvári", u"út", u"1", u"3/3", u"paratlan", u""},
                                             {u"9023", u"Győr", u"", u"Fehérvári", u"út", u"5/B", u"51", u"paratlan", u""},
                                             {u"9023", u"Győr", u"", u"Fehérvári", u"út", u"2", u"42", u"paros", u""},
                                             {u"9028", u"Győr", u"", u"Fehérvári", u"út", u"", u"", u"tobbi", u""}};
  struct TCase {
    const std::vector<TStreetRow>* Rows;
    std::u16string Number;
    std::vector<std::u16string> Codes;
  };
  const TCase Cases[] = {
      {&Balicsi, u"20", {u"7624"}},  {&Balicsi, u"20a", {u"7635"}}, {&Balicsi, u"20/c", {u"7635"}},
      {&Balicsi, u"27", {u"7624"}},  {&Balicsi, u"28", {u"7635"}},  {&Balicsi, u"101", {}},
      {&Balicsi, u"104/b", {u"7635"}},  // no row starts at 104 with a letter: the number decides
      {&Fehervari, u"3/3", {u"9027"}}, {&Fehervari, u"3/4", {u"9027"}}, {&Fehervari, u"5/B", {u"9023"}},
      {&Fehervari, u"5", {u"9023"}},   {&Fehervari, u"53", {u"9028"}},  {&Fehervari, u"44", {u"9028"}},
  };
  for (const TCase& C : Cases) EXPECT_EQ(CodesFor(*C.Rows, C.Number), C.Codes) << Utf16ToUtf8(C.Number);
}

// In district I, 5 is covered by 1–28 on both sides ("mind"), so district II's "tobbi" row does
// not claim it; 29 is outside that range and goes to 1027. Pesti út gives the even 2–54 to 3508,
// while odd numbers and even numbers past 54 go to the "tobbi" row.
TEST(AddressRules, TheRestAloneInADistrictYieldsToTheStreetAcrossTheBorder) {
  // Bem rakpart: I 1–28 → 1011, II "the rest" → 1027; Miskolc Pesti út split by city part.
  const std::vector<TStreetRow> Bem = {{u"1011", u"Budapest", u"I", u"Bem", u"rakpart", u"1", u"28", u"mind", u""},
                                       {u"1027", u"Budapest", u"II", u"Bem", u"rakpart", u"", u"", u"tobbi", u""}};
  const std::vector<TStreetRow> Pesti = {{u"3516", u"Miskolc", u"", u"Pesti", u"út", u"", u"", u"tobbi", u"Görömböly"},
                                         {u"3508", u"Miskolc", u"", u"Pesti", u"út", u"2", u"54", u"paros", u"Hejőcsaba"}};
  EXPECT_EQ(CodesFor(Bem, u"5"), std::vector<std::u16string>{u"1011"});
  EXPECT_EQ(CodesFor(Bem, u"29"), std::vector<std::u16string>{u"1027"});
  EXPECT_EQ(CodesFor({Bem[1]}, u"5"), std::vector<std::u16string>{u"1027"});  // nothing across the border
  EXPECT_EQ(CodesFor(Pesti, u"10"), std::vector<std::u16string>{u"3508"});
  EXPECT_EQ(CodesFor(Pesti, u"11"), std::vector<std::u16string>{u"3516"});
  EXPECT_EQ(CodesFor(Pesti, u"56"), std::vector<std::u16string>{u"3516"});
}

// A "mind" row without bounds does not yield to a bounded row the way "tobbi" does. 107 matches
// both rows and gets both codes in row order, and 109 matches only the unbounded one.
TEST(AddressRules, AnOverlapGivesBothCodes) {
  const std::vector<TStreetRow> Csermoke = {{u"3515", u"Miskolc", u"", u"Csermőke", u"dűlő", u"107", u"107", u"paratlan", u""},
                                            {u"3533", u"Miskolc", u"", u"Csermőke", u"dűlő", u"", u"", u"mind", u""}};
  EXPECT_EQ(CodesFor(Csermoke, u"107"), (std::vector<std::u16string>{u"3515", u"3533"}));
  EXPECT_EQ(CodesFor(Csermoke, u"109"), std::vector<std::u16string>{u"3533"});
}

// With no bounds the text is the side alone; with bounds it is "first-last side", and an open end
// leaves the dash with nothing after it ("51- paratlan").
TEST(AddressRules, RangeTexts) {
  const std::pair<TStreetRow, std::u16string> Cases[] = {
      {{u"1", u"", u"", u"", u"", u"", u"", u"mind", u""}, u"mind"},
      {{u"1", u"", u"", u"", u"", u"", u"", u"paros", u""}, u"paros"},
      {{u"1", u"", u"", u"", u"", u"2", u"50", u"paros", u""}, u"2-50 paros"},
      {{u"1", u"", u"", u"", u"", u"51", u"", u"paratlan", u""}, u"51- paratlan"},
  };
  for (const auto& [Row, Text] : Cases) EXPECT_EQ(Utf16ToUtf8(QrnStreetRangeText(Row)), Utf16ToUtf8(Text));
}

}  // namespace
}  // namespace qrn::dataset_test
