// Wide string comparison and LIKE read their characters into buffers that live on between
// calls. Over many random values of every length (a long value right before a short one, nulls,
// Hungarian letters and contractions), each answer must be the one worked out from fresh
// strings: CompareTo against the collation's own comparison, LIKE against a plain recursive
// matcher that compares each run of ordinary characters in one collation call.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/types/text.h"
#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;

bool PlainLike(std::u16string_view V, std::u16string_view P, const TQrnCollation& C) {
  if (P.empty()) return V.empty();
  if (P[0] == u'%') {
    while (!P.empty() && P[0] == u'%') P.remove_prefix(1);
    if (P.empty()) return true;
    for (std::size_t I = 0; I < V.size(); ++I)
      if (PlainLike(V.substr(I), P, C)) return true;
    return false;
  }
  if (P[0] == u'_') return !V.empty() && PlainLike(V.substr(1), P.substr(1), C);
  std::size_t Run = 0;
  while (Run < P.size() && P[Run] != u'%' && P[Run] != u'_') ++Run;
  return V.size() >= Run && C.CompareWide(P.substr(0, Run), V.substr(0, Run), scoLigatureSensitive) == 0 &&
         PlainLike(V.substr(Run), P.substr(Run), C);
}

std::u16string RandomText(std::mt19937& Random, std::u16string_view Letters, std::size_t MaxLength) {
  std::u16string Text(Random() % (MaxLength + 1), u' ');
  for (char16_t& Ch : Text) Ch = Letters[Random() % Letters.size()];
  return Text;
}

constexpr std::u16string_view LETTERS = u"aAbcCsSzZdDyY \u00e1\u00c1\u0151\u00d6\u00fc";

TEST(StringBuffers, WideCompareToMatchesTheCollationOnFreshStrings) {
  for (const char* Collation : {"", "Hungarian"}) {
    const TQrnDataType* T = Wide(38, Collation);
    const TQrnCollation& C = AsString(T)->Collation();
    std::mt19937 Random(5);
    for (int I = 0; I < 3000; ++I) {
      const bool ANull = Random() % 16 == 0, BNull = Random() % 16 == 0;
      const std::u16string A = RandomText(Random, LETTERS, 38), B = RandomText(Random, LETTERS, 38);
      const TQrnDataValue X = ANull ? NullValue(T) : WideValue(T, A), Y = BNull ? NullValue(T) : WideValue(T, B);
      int Expected = QRN_CMP_NULL;
      if (!ANull && !BNull) {
        const int R = C.CompareWide(A, B);
        Expected = R < 0 ? QRN_CMP_LESS : (R > 0 ? QRN_CMP_GREATER : QRN_CMP_EQUAL);
      }
      ASSERT_EQ(T->CompareTo(X, Y, T, 0), Expected) << Collation << ": " << Utf16ToUtf8(A) << " / " << Utf16ToUtf8(B);
    }
  }
}

TEST(StringBuffers, WideLikeMatchesAPlainMatcherOnFreshStrings) {
  const TQrnDataType* T = Wide(38, "Hungarian");
  const TQrnDataType* AnsiPattern = Ansi(20, "Hungarian");
  const TQrnCollation& C = AsString(T)->Collation();
  std::mt19937 Random(9);
  int Matched = 0;
  for (int I = 0; I < 4000; ++I) {
    // Short values over few letters, so that patterns match now and then.
    const std::u16string V = RandomText(Random, Random() % 2 ? u"acsz" : LETTERS, Random() % 4 ? 8 : 38);
    const bool AsciiPattern = Random() % 4 == 0;
    std::u16string P = RandomText(Random, AsciiPattern ? u"acsz%_" : u"acszA\u00e1%_", 6);
    const TQrnDataType* PatternType = AsciiPattern ? AnsiPattern : T;
    const bool Expected = PlainLike(V, P, C);
    Matched += Expected ? 1 : 0;
    ASSERT_EQ(AsString(T)->Matches(WideValue(T, V), WideValue(PatternType, P), PatternType, u'%', u'_', 0), Expected)
        << Utf16ToUtf8(V) << " LIKE " << Utf16ToUtf8(P) << " (" << PatternType->SqlName() << ")";
  }
  EXPECT_GT(Matched, 200) << "the values must match often enough to test both answers";
  EXPECT_FALSE(AsString(T)->Matches(NullValue(T), WideValue(T, u"%"), T, u'%', u'_', 0));
  EXPECT_FALSE(AsString(T)->Matches(WideValue(T, u"a"), NullValue(T), T, u'%', u'_', 0));
}

}  // namespace
}  // namespace qrn
