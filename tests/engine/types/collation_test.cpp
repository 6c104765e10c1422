/*
 * Tests the collation objects: lookup by name and by locale id, the properties each one reports,
 * how wide and code-page text orders under each combination of options, the prefix-maximum marker,
 * case mapping, and the errors raised for unknown names and locale ids. ExpectWide and ExpectAnsi
 * fetch the variant of a collation for a case's options through QrnCollationForLocale, then
 * compare in both argument orders. The shared DefaultCases table runs twice, once on wide text and
 * once on the same text converted to code page 1252 bytes, so both forms must order every row
 * alike.
 */
#include "engine/types/collation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {
namespace {

// Reduces any comparison result to -1, 0 or 1, so tests do not depend on the magnitude a
// comparison returns; for example, Sign(-37) is -1.
int Sign(int Value) { return (Value > 0) - (Value < 0); }

// The options the default collation reports, as checked in Properties. scoCaseSensitive is absent,
// so comparisons under these options ignore case.
constexpr TStrCmpOptions DEFAULT_OPTIONS = scoLigatureSensitive | scoAccentSensitive;

struct TCompareCase {
  std::u16string A;
  std::u16string B;
  int Expected;  // sign of A compared with B
  // Rows list options only when they differ from the default collation's.
  TStrCmpOptions Options = DEFAULT_OPTIONS;
};

// Checks both directions, so that an asymmetric comparison shows up.
void ExpectWide(const TQrnCollation& Collation, const TCompareCase& Case) {
  // Looks the collation up again by its locale id with the case's options, so one table can test
  // several option sets on one locale. Swapping A and B must negate the sign, which exposes an
  // asymmetric comparison.
  const TQrnCollation& WithOptions = QrnCollationForLocale(Collation.LocaleId(), Case.Options);
  EXPECT_EQ(Sign(WithOptions.CompareWide(Case.A, Case.B)), Case.Expected)
      << Utf16ToUtf8(Case.A) << " vs " << Utf16ToUtf8(Case.B) << " options " << int(Case.Options);
  EXPECT_EQ(Sign(WithOptions.CompareWide(Case.B, Case.A)), -Case.Expected)
      << Utf16ToUtf8(Case.B) << " vs " << Utf16ToUtf8(Case.A) << " options " << int(Case.Options);
}

// The byte-string counterpart of ExpectWide: the options come as an argument instead of from a
// TCompareCase.
void ExpectAnsi(const TQrnCollation& Collation, const std::string& A, const std::string& B, int Expected,
                TStrCmpOptions Options) {
  const TQrnCollation& WithOptions = QrnCollationForLocale(Collation.LocaleId(), Options);
  EXPECT_EQ(Sign(WithOptions.CompareAnsi(A, B)), Expected) << A << " vs " << B << " options " << int(Options);
  EXPECT_EQ(Sign(WithOptions.CompareAnsi(B, A)), -Expected) << B << " vs " << A << " options " << int(Options);
}

// Appended to a prefix, the marker must sort after every string that starts with that prefix and
// before the next prefix. For example, "Buda"+MAX is greater than "Budapest" and "BUDA" but less
// than "Budb".
const std::u16string MAX = std::u16string(1, u'\0');  // prefix-maximum marker

TEST(CollationDefaultTest, Properties) {
  // Both the empty name and "Quarn" must return the very object QrnDefaultCollation returns,
  // compared by address, not merely an equal copy.
  for (const char* Name : {"", "Quarn"}) {
    const TQrnCollation& Collation = QrnFindCollation(Name);
    EXPECT_EQ(&Collation, &QrnDefaultCollation());
    EXPECT_EQ(Collation.LocaleId(), 512u);
    EXPECT_EQ(Collation.CodePage(), 1252);
    EXPECT_EQ(Collation.Options(), DEFAULT_OPTIONS);
    EXPECT_EQ(Collation.DisplayName(), "Quarn");
  }
  // Asking for the default locale with other options gives a collation that reports exactly those
  // options, not a merge with the defaults.
  EXPECT_EQ(QrnCollationForLocale(512, scoCaseSensitive).Options(), scoCaseSensitive);
}

// The same table runs on wide text and on its code page 1252 bytes: every case here is made of
// characters 1252 has, and both forms must order alike.
const TCompareCase DefaultCases[] = {
    {u"abc", u"ABC", 0},
    {u"é", u"e", 1},
    {u"é", u"f", -1},
    {u"É", u"e", 1},
    {u"Ábel", u"Adam", -1},
    {u"Straße", u"Strasse", -1},  // 'ß' is an accented 's' while ligature-sensitive
    {u"Straße", u"Strase", 1},
    {u"Bud", u"Buda", -1},
    {u"a^b", u"a b", 0},
    {u"a\x7F", u"aÿ", 1},         // character 127 is the highest
    {u"a\x7F", u"a~", 1},
    {u"éa", u"eá", 1},            // the first accent position decides
    {u"éá", u"éa", 1},            // equal positions are forgotten
    {u"ée", u"eé", 1},
    {u"Œ", u"O", 1},
    {u"×", u"X", 1},              // 0xD7 has no base letter
    // options
    {u"abc", u"ABC", 1, DEFAULT_OPTIONS | scoCaseSensitive},
    {u"É", u"é", -1, DEFAULT_OPTIONS | scoCaseSensitive},
    {u"é", u"e", 0, scoLigatureSensitive},
    {u"Ábel", u"abel", 0, scoLigatureSensitive},
    {u"Straße", u"Strasse", 0, scoAccentSensitive},
    {u"STRASSE", u"straße", 0, scoAccentSensitive},
    {u"Straße", u"Strase", 1, scoAccentSensitive},
    {u"straße", u"STRASSE", 1, scoAccentSensitive | scoCaseSensitive},
    // prefix maximum
    {u"Buda" + MAX, u"Budapest", 1},
    {u"Buda" + MAX, u"Budb", -1},
    {u"Buda" + MAX, u"BUDA", 1},
    {u"Buda" + MAX, u"Bud", 1},
    {u"Buda" + MAX, u"Buc", 1},
    {u"Buda" + MAX, u"Buda" + MAX, 0},
    {u"Buda" + MAX, u"Bud" + MAX, 1},
    {MAX, u"\x7F\x7F", 1},
    {MAX, u"", 1},
    {MAX, MAX, 0},
};

// Each row is checked in both argument orders by ExpectWide.
TEST(CollationDefaultTest, WideComparison) {
  for (const TCompareCase& Case : DefaultCases) ExpectWide(QrnDefaultCollation(), Case);
}

// Each row's text is converted to code page 1252 bytes before the comparison, and the row keeps
// its expected sign and options.
TEST(CollationDefaultTest, AnsiComparisonOnCodePage1252Bytes) {
  for (const TCompareCase& Case : DefaultCases) {
    ExpectAnsi(QrnDefaultCollation(), Utf16ToAnsi(Case.A, 1252), Utf16ToAnsi(Case.B, 1252), Case.Expected,
               Case.Options);
  }
}

TEST(CollationDefaultTest, HungarianLetters) {
  // Wide text above 255 compares by code point, even case-insensitively.
  ExpectWide(QrnDefaultCollation(), {u"ő", u"Ő", 1});
  // "ő" lies above 255, so it compares by code point and lands after 'p', unlike its folded byte
  // form below.
  ExpectWide(QrnDefaultCollation(), {u"ő", u"p", 1});
  ExpectWide(QrnDefaultCollation(), {u"ő", u"ő", 0});
  // Code page 1250 bytes are read as 1252 positions: ő, Ő, ű, Ű fold to o, O, u, U.
  const std::string Lower = Utf16ToAnsi(u"ő", 1250), Upper = Utf16ToAnsi(u"Ő", 1250);
  // DEFAULT_OPTIONS ignores case, so the lower and upper forms are equal once both fold.
  ExpectAnsi(QrnDefaultCollation(), Lower, Upper, 0, DEFAULT_OPTIONS);
  ExpectAnsi(QrnDefaultCollation(), Lower, "o", 1, DEFAULT_OPTIONS);  // only the accent tie-break
  ExpectAnsi(QrnDefaultCollation(), Lower, "p", -1, DEFAULT_OPTIONS);
  // Without scoAccentSensitive even the accent tie-break is gone, so the folded byte form equals a
  // plain "O".
  ExpectAnsi(QrnDefaultCollation(), Lower, "O", 0, scoLigatureSensitive);
  // Against "ur" only the accent tie-break separates the strings. Against "us", 'r' < 's' decides
  // first, because accents only break ties between otherwise equal strings.
  ExpectAnsi(QrnDefaultCollation(), Utf16ToAnsi(u"Űr", 1250), "ur", 1, DEFAULT_OPTIONS);
  ExpectAnsi(QrnDefaultCollation(), Utf16ToAnsi(u"Űr", 1250), "us", -1, DEFAULT_OPTIONS);
}

TEST(CollationDefaultTest, CaseMapping) {
  const TQrnCollation& Collation = QrnDefaultCollation();
  // Only letters up to 255 change case here: '÷', 'ß', 'ő' and '^' pass through unchanged, while
  // 'ÿ' gains an upper form.
  EXPECT_EQ(Collation.UpperWide(u"abz éö÷øþ ÿ ß ő ^"), u"ABZ ÉÖ÷ØÞ Ÿ ß ő ^");
  EXPECT_EQ(Collation.LowerWide(u"ABZ ÉÖ×ØÞ Ÿ Ő \u009F"), u"abz éö×øþ ÿ Ő \u009F");
  // The same mappings on raw bytes; bytes that have no other case appear unchanged in the expected
  // output.
  EXPECT_EQ(Collation.UpperAnsi("abz \xE9\xF6\xF7\xF8\xFE \xFF \xDF"), "ABZ \xC9\xD6\xF7\xD8\xDE \x9F \xDF");
  EXPECT_EQ(Collation.LowerAnsi("ABZ \xC9\xD6\xD7\xD8\xDE \x9F"), "abz \xE9\xF6\xD7\xF8\xFE \xFF");
}

TEST(CollationLocaleTest, HungarianDictionaryOrder) {
  const std::vector<std::u16string> Expected = {
      u"cukor", u"csak",  u"csengő", u"dal",    u"Eger",   u"Érd",    u"gomba", u"gyár",   u"Gyöngyös",
      u"Győr",  u"Gyula", u"ló",     u"lyuk",   u"olló",   u"ordas",  u"Ózd",   u"öröm",   u"őz",
      u"Sopron", u"Szeged", u"uborka", u"űr",   u"ütő",    u"zab",    u"Zalaegerszeg", u"zsák"};
  const TQrnCollation& Hungarian = QrnFindCollation("Hungarian");

  // The words start in reverse order, so the sort has to move every element for the check to pass.
  std::vector<std::u16string> Words(Expected.rbegin(), Expected.rend());
  // Uses CompareWide < 0 as the strict ordering that std::sort needs. The expected list puts
  // "cukor" before "csak" and "gomba" before "gyár", because the digraphs sort as letters of their
  // own.
  std::sort(Words.begin(), Words.end(),
            [&](const std::u16string& A, const std::u16string& B) { return Hungarian.CompareWide(A, B) < 0; });
  EXPECT_EQ(Words, Expected);

  // The same order on code page 1250 bytes.
  std::vector<std::string> AnsiWords;
  // Builds the byte list in reverse order too; each word is converted with code page 1250, the
  // Hungarian collation's own code page.
  for (auto It = Expected.rbegin(); It != Expected.rend(); ++It) AnsiWords.push_back(Utf16ToAnsi(*It, 1250));
  std::sort(AnsiWords.begin(), AnsiWords.end(),
            [&](const std::string& A, const std::string& B) { return Hungarian.CompareAnsi(A, B) < 0; });
  // Sorted bytes are converted back to wide text, so a mismatch prints as readable words.
  for (std::size_t I = 0; I < Expected.size(); ++I) EXPECT_EQ(AnsiToUtf16(AnsiWords[I], 1250), Expected[I]);

  // The default collation knows no Hungarian letters: "cs" is 'c' followed by 's'.
  EXPECT_LT(QrnDefaultCollation().CompareWide(u"csak", u"cukor"), 0);
}

TEST(CollationLocaleTest, Properties) {
  struct TCase {
    const char* Name;
    std::uint32_t LocaleId;
    int CodePage;
    const char* DisplayName;
  };
  // Lookup ignores the case of the name ("hungarian", "ENGLISH"), while the display name keeps its
  // own spelling.
  const TCase Cases[] = {
      {"Hungarian", 0x040E, 1250, "Hungarian"}, {"hungarian", 0x040E, 1250, "Hungarian"},
      {"German", 0x0407, 1252, "German"},       {"ENGLISH", 0x0409, 1252, "English"},
      {"Polish", 0x0415, 1250, "Polish"},       {"Czech", 0x0405, 1250, "Czech"},
      {"Portuguese", 0x0416, 1252, "Portugues"}, {"Russian", 0x0419, 1251, "Russian"},
  };
  for (const TCase& Case : Cases) {
    const TQrnCollation& Collation = QrnFindCollation(Case.Name);
    EXPECT_EQ(Collation.LocaleId(), Case.LocaleId) << Case.Name;
    EXPECT_EQ(Collation.CodePage(), Case.CodePage) << Case.Name;
    EXPECT_EQ(Collation.DisplayName(), Case.DisplayName) << Case.Name;
    // Every named locale collation in this table reports scoAccentSensitive alone, so by default
    // it ignores case but not accents.
    EXPECT_EQ(Collation.Options(), scoAccentSensitive) << Case.Name;
    // The locale id leads back to the same shared object.
    EXPECT_EQ(&QrnCollationForLocale(Case.LocaleId, Collation.Options()), &Collation) << Case.Name;
  }
  // Another country of the same language still finds the language.
  EXPECT_EQ(QrnCollationForLocale(0x0807, 0).DisplayName(), "German");
}

TEST(CollationLocaleTest, CaseAndAccentSuffixes) {
  struct TCase {
    const char* Name;
    TStrCmpOptions Options;
    int CaseResult;    // "a" vs "A"
    int AccentResult;  // "a" vs "á"
  };
  // Suffixes are read case-insensitively and may be combined. _CS adds case sensitivity and _AI
  // removes accent sensitivity, while _CI and _AS repeat the defaults.
  const TCase Cases[] = {
      {"Hungarian", scoAccentSensitive, 0, -1},
      {"Hungarian_CI", scoAccentSensitive, 0, -1},
      {"Hungarian_AS", scoAccentSensitive, 0, -1},
      {"Hungarian_CS", scoCaseSensitive | scoAccentSensitive, -1, -1},
      {"hungarian_cs_ai", scoCaseSensitive, -1, 0},
      {"HUNGARIAN_Ci_aI", 0, 0, 0},
      {"Hungarian_AI", 0, 0, 0},
  };
  for (const TCase& Case : Cases) {
    const TQrnCollation& Collation = QrnFindCollation(Case.Name);
    EXPECT_EQ(Collation.LocaleId(), 0x040Eu) << Case.Name;
    EXPECT_EQ(Collation.Options(), Case.Options) << Case.Name;
    EXPECT_EQ(Sign(Collation.CompareWide(u"a", u"A")), Case.CaseResult) << Case.Name;
    EXPECT_EQ(Sign(Collation.CompareWide(u"a", u"á")), Case.AccentResult) << Case.Name;
    // "Gyár" and "gyar" differ in both case and accent, so they must differ whenever either
    // sensitivity is on and be equal when both are off.
    EXPECT_EQ(Sign(Collation.CompareWide(u"Gyár", u"gyar")), Case.CaseResult || Case.AccentResult ? 1 : 0) << Case.Name;
  }
  // Extra options only make a comparison more sensitive.
  const TQrnCollation& Insensitive = QrnFindCollation("Hungarian_AI");
  // Options passed to a single call are added to the collation's own options, so an insensitive
  // collation can be made stricter per call.
  EXPECT_EQ(Sign(Insensitive.CompareWide(u"a", u"A", scoCaseSensitive)), -1);
  EXPECT_EQ(Sign(Insensitive.CompareWide(u"a", u"á", scoAccentSensitive)), -1);
  EXPECT_EQ(Sign(Insensitive.CompareAnsi("a", "A", scoCaseSensitive)), -1);
  // Ligature sensitivity on its own does not separate 'a' from 'A'.
  EXPECT_EQ(Insensitive.CompareWide(u"a", u"A", scoLigatureSensitive), 0);
}

TEST(CollationLocaleTest, PrefixMaximum) {
  const TQrnCollation& Hungarian = QrnFindCollation("Hungarian");
  // Prefix maximum with Hungarian letters: "Győ"+MAX follows "GYŐRSZEMERE" even though the case
  // differs, and stays before "Gyula".
  const TCompareCase Cases[] = {
      {u"Győ" + MAX, u"Győr", 1, scoAccentSensitive},
      {u"Győ" + MAX, u"GYŐRSZEMERE", 1, scoAccentSensitive},
      {u"Győ" + MAX, u"Gyula", -1, scoAccentSensitive},
      {u"c" + MAX, u"cukor", 1, scoAccentSensitive},
      {u"c" + MAX, u"dal", -1, scoAccentSensitive},
      {MAX, u"zsák", 1, scoAccentSensitive},
      {u"Győ" + MAX, u"Győ" + MAX, 0, scoAccentSensitive},
  };
  for (const TCompareCase& Case : Cases) ExpectWide(Hungarian, Case);
}

TEST(CollationLocaleTest, CaseMapping) {
  const TQrnCollation& Hungarian = QrnFindCollation("Hungarian");
  // The Hungarian upper-casing turns 'ß' into "SS", growing the string, whereas the default
  // collation leaves 'ß' unchanged.
  EXPECT_EQ(Hungarian.UpperWide(u"győr ßa"), u"GYŐR SSA");
  EXPECT_EQ(Hungarian.LowerWide(u"GYŐR"), u"győr");
  EXPECT_EQ(Hungarian.UpperAnsi(Utf16ToAnsi(u"győr", 1250)), Utf16ToAnsi(u"GYŐR", 1250));
  EXPECT_EQ(Hungarian.LowerAnsi(Utf16ToAnsi(u"ŰR", 1250)), Utf16ToAnsi(u"űr", 1250));
  // Turkish upper-cases 'i' to the dotted capital 'İ', not to 'I'.
  EXPECT_EQ(QrnFindCollation("Turkish").UpperWide(u"i"), u"İ");
}

TEST(CollationLookupTest, UnknownNamesFail) {
  // Rejected names include a suffix on the default name, the default name in lower case (so the
  // case-free lookup does not cover it), an unknown suffix, conflicting suffixes, a bare suffix
  // and a leading space.
  for (const char* Name : {"Klingonese", "Quarn_CS", "quarn", "Hungarian_XS", "Hungarian_AI_CS", "_CS", " Hungarian"}) {
    try {
      QrnFindCollation(Name);
      ADD_FAILURE() << Name << " was accepted";
    } catch (const EQrnEngine& Error) {
      // Every rejected name raises EQrnEngine with the same code and quotes the name in its
      // message.
      EXPECT_EQ(Error.FCode, 138) << Name;
      EXPECT_EQ(std::string(Error.what()), std::string("Collation \"") + Name + "\" does not exist");
    }
  }
  try {
    QrnCollationForLocale(0x0999, 0);
    ADD_FAILURE() << "unknown locale id accepted";
  } catch (const std::runtime_error& Error) {
    // The message shows the id in decimal, because 0x0999 is 2457.
    EXPECT_EQ(std::string(Error.what()).rfind("Locale 2457 (", 0), 0u) << Error.what();
    EXPECT_NE(std::string(Error.what()).find(") is not supported on this computer."), std::string::npos);
  }
}

}  // namespace
}  // namespace qrn
