// String values: LIKE matching, the prefix-maximum marker, truncation and unbounded buffers.
#include <gtest/gtest.h>

#include "engine/types/text.h"
#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;

// An Escape of 0 passes no escape character to Matches.
struct LikeCase {
  std::u16string Value;
  std::u16string Pattern;
  bool Matches;
  char16_t Escape = 0;
};

// The value and the pattern are both built with WideValue, even for Ansi types, so each text goes
// through its type's own conversion. The pattern's type is passed to Matches on its own because it
// may differ from the value's.
void RunLike(const TQrnDataType* ValueType, const TQrnDataType* PatternType, const std::vector<LikeCase>& Cases) {
  for (const LikeCase& C : Cases) {
    TQrnDataValue V = WideValue(ValueType, C.Value), P = WideValue(PatternType, C.Pattern);
    EXPECT_EQ(AsString(ValueType)->Matches(V, P, PatternType, u'%', u'_', C.Escape), C.Matches)
        << Utf16ToUtf8(C.Value) << " LIKE " << Utf16ToUtf8(C.Pattern) << " (" << ValueType->SqlName() << ")";
  }
}

// The list is built once, on the first call, and shared by every test that uses it. It covers
// matching regardless of letter case, _ matching exactly one character (ß counts as one and is not
// expanded to ss), empty values and patterns, and escapes with either a backslash or !. Accents
// count.
const std::vector<LikeCase>& CommonLikeCases() {
  static const std::vector<LikeCase> Cases = {
      {u"Budapest", u"Buda%", true},
      {u"budafok", u"BUDA%", true},
      {u"Buda", u"Buda%", true},
      {u"Bud", u"Buda%", false},
      {u"Budapest", u"Buda", false},
      {u"abc", u"a_c", true},
      {u"ac", u"a_c", false},
      {u"abc", u"%c", true},
      {u"abc", u"%b", false},
      {u"abc", u"%b%", true},
      {u"abc", u"___", true},
      {u"abc", u"____", false},
      {u"", u"%", true},
      {u"", u"%%", true},
      {u"", u"", true},
      {u"x", u"", false},
      {u"aXbXc", u"%X%X%", true},
      {u"aXbc", u"%X%X%", false},
      {u"a%c", u"a\\%c", true, u'\\'},
      {u"abc", u"a\\%c", false, u'\\'},
      {u"a_c", u"a\\_c", true, u'\\'},
      {u"a\\c", u"a\\\\c", true, u'\\'},
      {u"a%c", u"a!%c", true, u'!'},
      {u"Stra\u00dfe", u"Stra_e", true},
      {u"Stra\u00dfe", u"Strasse", false},
      {u"\u00c9va", u"eva", false},  // accents count
      {u"\u00c9va", u"\u00e9VA", true},
  };
  return Cases;
}

TEST(StringTypeLike, DefaultCollationWide) { RunLike(Wide(50), Wide(50), CommonLikeCases()); }

TEST(StringTypeLike, DefaultCollationAnsiWithPatternsOfEitherKind) {
  RunLike(Ansi(50), Ansi(50), CommonLikeCases());
  // The same Ansi values are matched once against Ansi patterns and once against wide ones.
  RunLike(Ansi(50), Wide(50), CommonLikeCases());
}

TEST(StringTypeLike, LocaleCollation) {
  // Under the Hungarian collation Ö and ö match each other, but a plain O does not match ö.
  RunLike(Wide(50, "Hungarian"), Wide(50), {
                                               {u"Budapest", u"buda%", true},
                                               {u"\u00d6rs", u"\u00f6%", true},
                                               {u"Ors", u"\u00f6%", false},
                                           });
}

TEST(StringTypeLike, NullNeverMatches) {
  const TQrnDataType* T = Wide(10);
  TQrnDataValue Null = NullValue(T), Any = WideValue(T, u"%");
  EXPECT_FALSE(AsString(T)->Matches(Null, Any, T, u'%', u'_', 0));
  EXPECT_FALSE(AsString(T)->Matches(Any, Null, T, u'%', u'_', 0));
}

TEST(StringTypeLike, ManyJokersStayCheap) {
  // Ten % signs come before a c that never occurs in the value. A matcher that tried every way of
  // splitting the 3001 characters among the jokers would not finish, so the test only passes if
  // the failure is found cheaply.
  const TQrnDataType* T = Wide(0);
  std::u16string Long(3000, u'a');
  TQrnDataValue V = WideValue(T, Long + u"b"), P = WideValue(T, u"%a%a%a%a%a%a%a%a%a%a%c");
  EXPECT_FALSE(AsString(T)->Matches(V, P, T, u'%', u'_', 0));
}

// Patterns as long as a memo: the matcher neither recurses per token nor keeps a table of
// tokens x value length (a 70,000-character pattern overflowed the stack, a 1,000,000-character
// one could not get its memory).
TEST(StringTypeLike, PatternsAsLongAsAMemo) {
  // Builds Piece repeated Times times, reserving the full size first.
  auto Repeat = [](std::u16string_view Piece, std::size_t Times) {
    std::u16string Out;
    Out.reserve(Piece.size() * Times);
    for (std::size_t I = 0; I < Times; ++I) Out += Piece;
    return Out;
  };
  const std::u16string As(70000, u'a');
  const std::u16string Million(1000000, u'x');
  // The types are unbounded, so nothing is cut before matching. A pattern with one more _ than the
  // value has characters fails. In the last pair, each escaped % matches a literal percent, and
  // the final escaped _ must match a literal underscore, so it fails.
  const std::vector<LikeCase> Cases = {
      {As, Repeat(u"%a", 35000), true},
      {As + u"b", Repeat(u"%a", 35000), false},
      {As, Repeat(u"a_", 35000), true},
      {As, Repeat(u"a_", 35000) + u"_", false},
      {Million, std::u16string(1000000, u'_'), true},
      {Million, std::u16string(1000001, u'_'), false},
      {Million, u"%" + std::u16string(999999, u'x'), true},
      {As, Repeat(u"a%", 35000), true},
      {Repeat(u"%", 500000), Repeat(u"\\%", 500000), true, u'\\'},
      {Repeat(u"%", 500000), Repeat(u"\\%", 499999) + u"\\_", false, u'\\'},
  };
  // The same cases run against wide storage and then Ansi storage.
  RunLike(Wide(0), Wide(0), Cases);
  RunLike(Ansi(0), Ansi(0), Cases);
}

// Backtracking goes to the latest joker only; that is enough for every kind of rest.
TEST(StringTypeLike, BacktrackingPastEarlierJokers) {
  // Each case puts a run that first matches in the wrong place after a joker, so the matcher must
  // go back to the latest % and try again. With ! as the escape, the %% in a!%%b is a literal
  // percent followed by a joker.
  RunLike(Wide(0), Wide(0), {
                                {u"abcabd", u"%abd", true},
                                {u"ababcab", u"%ab_ab", true},
                                {u"xaybyaz", u"%a%y_z", true},
                                {u"xaybyz", u"%a%y_z", false},
                                {u"xaybyaz", u"%a%y_%z", true},
                                {u"aaaab", u"%a_b", true},
                                {u"aab", u"a%%_b", true},
                                {u"ab", u"a%_b", false},
                                {u"a%%b", u"a!%%b", true, u'!'},
                                {u"a%xb", u"a!%%b", true, u'!'},
                                {u"ab", u"a!%%b", false, u'!'},
                                {u"a!", u"a!", true, u'!'},  // escape at the end is ordinary
                                {std::u16string(2000, u'a') + u"b", u"%" + std::u16string(1500, u'a') + u"b", true},
                                {std::u16string(2000, u'a'), u"%" + std::u16string(1500, u'a') + u"b", false},
                            });
}

// Each call to GetMaximumFill adds one zero character until the maximum length is reached: Buda
// has 4 characters, then 5, then 6, and a third call leaves it at 6.
TEST(StringTypePrefixMaximum, FillAppendsOneZeroBelowMaxLength) {
  const TQrnDataType* T = Ansi(6);
  TQrnDataValue V = AnsiValue(T, "Buda");
  AsString(T)->GetMaximumFill(V);
  EXPECT_EQ(T->GetAnsiString(V), std::string("Buda\0", 5));
  AsString(T)->GetMaximumFill(V);
  EXPECT_EQ(AsString(T)->GetLength(V), 6);
  AsString(T)->GetMaximumFill(V);  // full: nothing more
  EXPECT_EQ(AsString(T)->GetLength(V), 6);

  // GetMaximum gives a value of one character that still compares greater than two 0xFF bytes.
  TQrnDataValue Max, Other = AnsiValue(T, "\xFF\xFF");
  T->GetMaximum(Max);
  EXPECT_EQ(AsString(T)->GetLength(Max), 1);
  EXPECT_EQ(TQrnDataType::Compare(Max, Other, T, T), QRN_CMP_GREATER);
}

// Filling a value that only refers to another makes it hold its own copy. The reference flag is
// cleared, the copy gains the zero, and the source keeps Pest.
TEST(StringTypePrefixMaximum, FillOnAReferenceToAnUnboundedValue) {
  const TQrnDataType* T = Wide(0);
  TQrnDataValue Source = WideValue(T, u"Pest"), Ref;
  T->SetReference(Ref, Source, T);
  AsString(T)->GetMaximumFill(Ref);
  EXPECT_FALSE(Ref.IsReference());
  EXPECT_EQ(T->GetWideString(Ref), std::u16string(u"Pest\0", 5));
  EXPECT_EQ(T->GetWideString(Source), u"Pest");
}

// Storing more than the maximum length keeps the leading characters without any error: 6 bytes
// into Ansi(3) keep 3, and 3 wide characters into Wide(2) keep 2.
TEST(StringTypeStore, TruncatesSilently) {
  TQrnDataValue V = AnsiValue(Ansi(3), "abcdef");
  EXPECT_EQ(Ansi(3)->GetAnsiString(V), "abc");
  V = WideValue(Wide(2), u"\u0151\u0171\u00e9");
  EXPECT_EQ(Wide(2)->GetWideString(V), u"\u0151\u0171");
}

// For five characters, XSize starts at no less than 165 bytes. It grows to hold 500 characters and
// keeps that size when a one-character string is stored afterwards.
TEST(StringTypeStore, UnboundedBufferGrowsAndNeverShrinks) {
  const TQrnDataType* T = Wide(0);
  TQrnDataValue V = WideValue(T, u"short");
  std::uint32_t Small = V.XSize;
  EXPECT_GE(Small, 1u + 4 + 2 * 80);
  std::u16string Long(500, u'x');
  T->SetWideString(V, Long);
  EXPECT_EQ(T->GetWideString(V), Long);
  std::uint32_t Grown = V.XSize;
  EXPECT_GT(Grown, Small);
  T->SetWideString(V, u"a");
  EXPECT_EQ(V.XSize, Grown);
  EXPECT_EQ(T->GetWideString(V), u"a");
}

// When read, the prefixes 200 and 0xFFFF are clamped to the column's 3 and 2 characters. The
// clamped value compares equal to an abc stored the normal way.
TEST(StringTypeStore, DamagedLengthPrefixStaysInsideTheColumn) {
  // Level-6 nullable images whose prefix claims more characters than the column holds.
  std::vector<std::uint8_t> AnsiRecord = {1, 200, 'a', 'b', 'c'};
  TQrnDataValue A;
  Ansi(3)->SetReference(A, AnsiRecord.data());
  EXPECT_EQ(AsString(Ansi(3))->GetLength(A), 3);
  EXPECT_EQ(Ansi(3)->GetAnsiString(A), "abc");
  std::vector<std::uint8_t> WideRecord = {1, 0xFF, 0xFF, 'x', 0, 'y', 0};
  TQrnDataValue W;
  Wide(2)->SetReference(W, WideRecord.data());
  EXPECT_EQ(Wide(2)->GetWideString(W), u"xy");
  EXPECT_EQ(TQrnDataType::Compare(A, AnsiValue(Ansi(3), "abc"), Ansi(3), Ansi(3)), QRN_CMP_EQUAL);
}

// The source view points into V's own buffer, so SetAnsiString must handle the overlap. The result
// must be the last two characters.
TEST(StringTypeStore, StoringAValueIntoItself) {
  const TQrnDataType* T = Ansi(0);
  TQrnDataValue V = AnsiValue(T, "abc");
  T->SetAnsiString(V, T->GetPAnsiChar(V).substr(1));
  EXPECT_EQ(T->GetAnsiString(V), "bc");
}

// Wide text stored in or read from an Ansi column without a collation follows the system code
// page. Under 1250, ő is stored as 0xF5, and after a switch to 1252 the same byte reads back as õ.
// Using EXPECT rather than ASSERT lets the last line restore the saved code page even after a
// failed check.
TEST(StringTypeStore, SystemCodePageForWideTextInAnsiValues) {
  int Saved = GetSystemAnsiCodePage();
  SetSystemAnsiCodePage(1250);
  TQrnDataValue V = WideValue(Ansi(10), u"\u0151");
  EXPECT_EQ(Ansi(10)->GetAnsiString(V), "\xF5");
  EXPECT_EQ(Ansi(10)->GetWideString(V), u"\u0151");
  SetSystemAnsiCodePage(1252);
  EXPECT_EQ(Ansi(10)->GetWideString(V), u"\u00f5");
  SetSystemAnsiCodePage(Saved);
}

}  // namespace
}  // namespace qrn
