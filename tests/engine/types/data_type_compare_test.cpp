// Comparison of values across types: results 0 (null), 1 (less), 2 (equal), 3 (greater).
#include <gtest/gtest.h>

#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"
#include "tests/engine/types/data_type_test_util.h"

namespace qrn {
namespace {

using namespace qrn::test;

// Pairs a value with its type, since Compare takes each value together with its own type.
struct Side {
  const TQrnDataType* T;
  TQrnDataValue V;
};

// Also builds Boolean and Byte values, because IntValue takes any integer-like type code.
Side Int(std::int16_t Code, std::int64_t V) { return {Type(Code), IntValue(Type(Code), V)}; }
Side Dbl(double V) { return {Type(ctFloat), FloatValue(V)}; }
Side Null(std::int16_t Code) { return {Type(Code), NullValue(Type(Code))}; }
// The type of a bare NULL literal, as opposed to a null value of a typed column.
Side NullLiteral() { return {TQrnDataType::GetNullType(6), NullValue(TQrnDataType::GetNullType(6))}; }
Side Date(int Y, int M, int D) {
  // Starts from an empty value and lets the type's own setter store the packed date.
  Side S{Type(ctDate), {}};
  S.T->SetDate(S.V, QrnPackDate(Y, M, D));
  return S;
}
Side Stamp(int Y, int M, int D, std::int32_t Ms) {
  Side S{Type(ctTimeStamp), {}};
  S.T->SetTimeStamp(S.V, {QrnPackDate(Y, M, D), Ms});
  return S;
}
Side Time(std::int64_t Ms) {
  Side S{Type(ctTime), {}};
  // Takes milliseconds and scales them to ticks, so Time(1000) and Time(999) differ by one
  // millisecond's worth of ticks.
  S.T->SetTime(S.V, Ms * QRN_TICKS_PER_MS);
  return S;
}
Side Guid(std::uint32_t D1, std::array<std::uint8_t, 8> D4) {
  Side S{Type(ctGuid), {}};
  // Data2 and Data3 stay zero, so only Data1 and the eight trailing bytes vary between cases.
  S.T->SetGuid(S.V, TQrnGuid{D1, 0, 0, D4});
  return S;
}
// A wide string type of length 100; an empty collation name leaves the type on the default
// collation.
Side W(std::u16string_view Text, const std::string& Collation = "") { return {Wide(100, Collation), WideValue(Wide(100, Collation), Text)}; }
Side A(std::string_view Text) { return {Ansi(100), AnsiValue(Ansi(100), Text)}; }
Side WMax(std::u16string_view Text) {
  Side S = W(Text);
  // GetMaximumFill turns the text into a prefix maximum that sorts after every string starting
  // with it.
  AsString(S.T)->GetMaximumFill(S.V);
  return S;
}

struct Case {
  const char* Name;
  Side Left;
  Side Right;
  int Expected;
  // Extra comparison options for Compare; 0 adds none.
  TStrCmpOptions Options = 0;
};

TEST(DataTypeCompare, TableOfCases) {
  std::vector<Case> Cases;
  Cases.push_back({"SmallInt = BigInt", Int(ctSmallInt, 5), Int(ctBigInt, 5), QRN_CMP_EQUAL});
  Cases.push_back({"Byte > SmallInt", Int(ctByte, 200), Int(ctSmallInt, -1), QRN_CMP_GREATER});
  Cases.push_back({"Boolean < Integer", Int(ctBoolean, 1), Int(ctInteger, 2), QRN_CMP_LESS});
  Cases.push_back({"BigInt extremes", Int(ctBigInt, INT64_MIN), Int(ctBigInt, INT64_MAX), QRN_CMP_LESS});
  // 0.1 + 0.2 is not exactly 0.3 as a double, yet the comparison treats the values as equal.
  Cases.push_back({"0.1 + 0.2 = 0.3", Dbl(0.1 + 0.2), Dbl(0.3), QRN_CMP_EQUAL});
  // The next two rows set how far the tolerance reaches: a 1e-14 difference near 1 still counts,
  // while 1e-16 next to 0 does not.
  Cases.push_back({"1 < 1 + 1e-14", Dbl(1.0), Dbl(1.0 + 1e-14), QRN_CMP_LESS});
  Cases.push_back({"tiny values are equal", Dbl(0), Dbl(1e-16), QRN_CMP_EQUAL});
  Cases.push_back({"-1 < 1", Dbl(-1), Dbl(1), QRN_CMP_LESS});
  Cases.push_back({"Float = Integer", Dbl(3.0), Int(ctInteger, 3), QRN_CMP_EQUAL});
  // Integer types do not accept Float: the Float compares and the result is mirrored.
  Cases.push_back({"Integer < Float (mirrored)", Int(ctInteger, 3), Dbl(3.5), QRN_CMP_LESS});
  // 43200000 ms is noon. With the Date on the left only the timestamp's date takes part, while the
  // next row shows that with the TimeStamp on the left its time of day counts.
  Cases.push_back({"Date = TimeStamp's date", Date(2021, 3, 15), Stamp(2021, 3, 15, 43200000), QRN_CMP_EQUAL});
  Cases.push_back({"TimeStamp > Date", Stamp(2021, 3, 15, 43200000), Date(2021, 3, 15), QRN_CMP_GREATER});
  Cases.push_back({"TimeStamp midnight = Date", Stamp(2021, 3, 15, 0), Date(2021, 3, 15), QRN_CMP_EQUAL});
  Cases.push_back({"Date order across years", Date(2020, 12, 31), Date(2021, 1, 1), QRN_CMP_LESS});
  Cases.push_back({"Time ticks", Time(1000), Time(999), QRN_CMP_GREATER});
  Cases.push_back({"Guid Data1", Guid(1, {}), Guid(2, {}), QRN_CMP_LESS});
  // Bytes 8-9 form one little-endian number: 0x0002 < 0x0101.
  Cases.push_back({"Guid bytes 8-9", Guid(1, {2, 0, 0, 0, 0, 0, 0, 0}), Guid(1, {1, 1, 0, 0, 0, 0, 0, 0}), QRN_CMP_LESS});
  // Bytes 15 down to 10: the last byte decides before byte 10.
  Cases.push_back({"Guid byte 15 first", Guid(1, {0, 0, 9, 0, 0, 0, 0, 1}), Guid(1, {0, 0, 0, 0, 0, 0, 0, 2}), QRN_CMP_LESS});
  Cases.push_back({"null left", Null(ctInteger), Int(ctInteger, 1), QRN_CMP_NULL});
  Cases.push_back({"null right", Int(ctInteger, 1), Null(ctSmallInt), QRN_CMP_NULL});
  Cases.push_back({"two nulls", Null(ctInteger), Null(ctInteger), QRN_CMP_NULL});
  // A null on either side gives QRN_CMP_NULL, whatever the other side's type.
  Cases.push_back({"NULL literal vs Integer", Int(ctInteger, 1), NullLiteral(), QRN_CMP_NULL});
  Cases.push_back({"null strings", Null(ctDate), Date(2021, 1, 1), QRN_CMP_NULL});
  Cases.push_back({"abc = ABC", W(u"abc"), W(u"ABC"), QRN_CMP_EQUAL});
  Cases.push_back({"abc < ABC case-sensitively", W(u"ABC"), W(u"abc"), QRN_CMP_LESS, scoCaseSensitive});
  Cases.push_back({"e < \u00e9 < f", W(u"\u00e9"), W(u"e"), QRN_CMP_GREATER});
  Cases.push_back({"\u00e9 < f", W(u"\u00e9"), W(u"f"), QRN_CMP_LESS});
  Cases.push_back({"\u00c1bel < Adam", W(u"\u00c1bel"), W(u"Adam"), QRN_CMP_LESS});
  Cases.push_back({"ANSI abc = ABC", A("abc"), A("ABC"), QRN_CMP_EQUAL});
  Cases.push_back({"prefix shorter is less", A("Buda"), A("Budapest"), QRN_CMP_LESS});
  Cases.push_back({"Buda#0 > Budapest", WMax(u"Buda"), W(u"Budapest"), QRN_CMP_GREATER});
  Cases.push_back({"Buda#0 < Budb", WMax(u"Buda"), W(u"Budb"), QRN_CMP_LESS});
  Cases.push_back({"empty#0 > everything", WMax(u""), W(u"\u0151\u0151\u0151"), QRN_CMP_GREATER});
  Cases.push_back({"Budapest < Buda#0 (right side)", W(u"Budapest"), WMax(u"Buda"), QRN_CMP_LESS});
  // ANSI accepts only ANSI: the wide side compares and the result is mirrored.
  Cases.push_back({"ANSI b > wide a (mirrored)", A("b"), W(u"a"), QRN_CMP_GREATER});
  Cases.push_back({"wide a < ANSI b", W(u"a"), A("b"), QRN_CMP_LESS});
  Cases.push_back({"Hungarian cs after cz", W(u"csak", "Hungarian"), W(u"cz", "Hungarian"), QRN_CMP_GREATER});

  for (const Case& C : Cases) {
    // Every case, including the mirrored ones, must first be reported comparable in the order
    // given.
    EXPECT_TRUE(TQrnDataType::CanCompare(C.Left.T, C.Right.T)) << C.Name;
    EXPECT_EQ(TQrnDataType::Compare(C.Left.V, C.Right.V, C.Left.T, C.Right.T, C.Options), C.Expected) << C.Name;
  }
}

TEST(DataTypeCompare, CanCompareToPerType) {
  struct Pair {
    const TQrnDataType* Left;
    const TQrnDataType* Right;
    bool Accepts;
  };
  // CanCompareTo is one-directional: Float accepts Integer but not the reverse, and Wide accepts
  // Ansi but not the reverse. TableOfCases still passes both orders because Compare mirrors the
  // result.
  for (const Pair& P : std::vector<Pair>{
           {Type(ctSmallInt), Type(ctBigInt), true},
           {Type(ctInteger), Type(ctFloat), false},
           {Type(ctFloat), Type(ctInteger), true},
           {Type(ctFloat), TQrnDataType::GetNullType(6), true},
           {Type(ctDate), Type(ctTimeStamp), true},
           {Type(ctTime), Type(ctTimeStamp), false},
           {Ansi(10), Wide(10), false},
           {Wide(10), Ansi(10), true},
           {Wide(10), Type(ctAnsiMemo), true},
           {TQrnDataType::GetEnumType(true, false, u"a,b", u',', 0, 6), Type(ctInteger), true},
           {Type(ctInteger), Ansi(10), false},
       })
    EXPECT_EQ(P.Left->CanCompareTo(P.Right), P.Accepts) << P.Left->SqlName() << " " << P.Right->SqlName();
}

// Neither Integer nor Ansi accepts the other, so no mirrored direction exists and Compare raises
// instead of returning a result.
TEST(DataTypeCompare, IncomparableTypesRaise) {
  Side L = Int(ctInteger, 1);
  Side R = A("1");
  EXPECT_FALSE(TQrnDataType::CanCompare(L.T, R.T));
  try {
    TQrnDataType::Compare(L.V, R.V, L.T, R.T);
    FAIL();
  } catch (const EQrnTypeError& E) {
    EXPECT_STREQ(E.what(), "Cannot compare these types");
  }
}

TEST(DataTypeCompare, AnsiInCodePage1250FoldsHungarianLetters) {
  int Saved = GetSystemAnsiCodePage();
  // ANSI values are read in the system code page, set to 1250 for this test. The EXPECT checks do
  // not return early, so the restore at the end is reached after them.
  SetSystemAnsiCodePage(1250);
  const TQrnDataType* T = Ansi(10);
  TQrnDataValue Lower = AnsiValue(T, "\xF5"), Upper = AnsiValue(T, "\xD5"), Plain = AnsiValue(T, "o");
  // With case ignored, these two bytes compare as equal under code page 1250.
  EXPECT_EQ(TQrnDataType::Compare(Lower, Upper, T, T), QRN_CMP_EQUAL);
  EXPECT_EQ(TQrnDataType::Compare(Lower, Plain, T, T), QRN_CMP_GREATER);  // only the accent tie-break
  EXPECT_EQ(TQrnDataType::Compare(Lower, AnsiValue(T, "p"), T, T), QRN_CMP_LESS);
  // The same letters as wide characters differ even case-insensitively.
  EXPECT_NE(TQrnDataType::Compare(WideValue(Wide(10), u"\u0151"), WideValue(Wide(10), u"\u0150"), Wide(10), Wide(10)),
            QRN_CMP_EQUAL);
  SetSystemAnsiCodePage(Saved);
}

}  // namespace
}  // namespace qrn
