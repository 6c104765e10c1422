// SQL filters on the cursor: preparing the text, the index range the filter chooses, and the
// static and incremental filters giving the same records in the same order.
#include <gtest/gtest.h>

#include "engine/filter/condition.h"
#include "engine/storage/engine_error.h"
#include "tests/engine/cursor/cursor_fixture.h"

namespace qrn::cursor_test {
namespace {

constexpr std::uint8_t kStatic = 0x61;       // static, jokers, local formats
constexpr std::uint8_t kIncremental = 0x6F;  // incremental, jokers, local formats

class CursorSqlFilterTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Fill(PLACES);
  }

  // The rows of a cursor in Order (index name, "" physical) after the filter Text with Flags.
  std::vector<TRow> Filtered(const std::u16string& Text, std::uint8_t Flags, const std::u16string& Order = u"",
                             bool Reverse = false) {
    TQrnCursor Cursor(*Table, u"Test");
    EXPECT_EQ(Cursor.Open(), 0);
    EXPECT_EQ(Cursor.SetIndex(Order, Reverse), 0);
    EXPECT_EQ(Cursor.SetUserSqlFilter(Text, Flags), 0);
    EXPECT_EQ(Cursor.ActivateFilter(), 0);
    return Walk(Cursor);
  }

  // The places Keep accepts, in Order.
  template <class TKeep>
  std::vector<TRow> Expected(TKeep Keep, const std::u16string& Order, bool Reverse = false) {
    std::vector<TRow> Rows;
    for (const TRow& Row : PLACES)
      if (Keep(Row)) Rows.push_back(Row);
    if (Order == u"TELEP") std::stable_sort(Rows.begin(), Rows.end(), HungarianLess);
    if (Order == u"IRSZ") std::stable_sort(Rows.begin(), Rows.end());
    if (Reverse) std::reverse(Rows.begin(), Rows.end());
    return Rows;
  }
};

TEST_F(CursorSqlFilterTest, ABadTextRaisesTheParsersMessageAndKeepsTheFilter) {
  TQrnCursor Cursor(*Table, u"Test");
  ASSERT_EQ(Cursor.Open(), 0);
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"IRSZ = '1011'", kStatic), 0);
  for (const auto& [Text, Code, Message] :
       std::vector<std::tuple<std::u16string, int, std::string>>{
           {u"IRSZ x", 25, "\"=\" expected but \"x\" found"},
           {u"NOSUCH = '1'", 50, "Unknown identifier \"NOSUCH\""}}) {
    try {
      Cursor.SetUserSqlFilter(Text, kStatic);
      ADD_FAILURE() << "prepared";
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, Code);
      EXPECT_EQ(std::string(E.what()), Message);
    }
  }
  ASSERT_EQ(Cursor.ActivateFilter(), 0);
  EXPECT_EQ(Walk(Cursor), (std::vector<TRow>{{"1011", u"Budapest"}}));
}

TEST_F(CursorSqlFilterTest, AnEmptyTextRemovesTheCondition) {
  for (std::uint8_t Flags : {kStatic, kIncremental}) {
    TQrnCursor Cursor(*Table, u"Test");
    ASSERT_EQ(Cursor.Open(), 0);
    ASSERT_EQ(Cursor.SetUserSqlFilter(u"IRSZ = '1011'", Flags), 0);
    ASSERT_EQ(Cursor.SetUserSqlFilter(u"", Flags), 0);
    EXPECT_EQ(Cursor.UserFilterKind(), tfkNone);
    EXPECT_EQ(Cursor.FilterPlan().IndexNo, QRN_NO_INDEX);
    ASSERT_EQ(Cursor.ActivateFilter(), 0);
    EXPECT_EQ(Walk(Cursor).size(), PLACES.size());
  }
}

TEST_F(CursorSqlFilterTest, TheFlagsChooseCaseAndJokers) {
  // Both collations ignore case already: 0x10 is accepted and changes nothing. The index range
  // of a case-blind comparison must hold every spelling.
  const TRow Letters{"Ab1", u"Pr\u00f3ba"};
  ASSERT_GT(Append(*Table, Letters), 0);
  const auto Telep = [](std::u16string Name) { return [Name](const TRow& R) { return R.second == Name; }; };
  for (const char16_t* Order : {u"", u"IRSZ", u"TELEP"}) {
    for (int Kind : {0x01, 0x0F}) {
      SCOPED_TRACE(testing::Message() << Kind << " " << (Order[0] ? 'i' : 'p'));
      const auto Flags = [Kind](int Options) { return static_cast<std::uint8_t>(Kind | Options); };
      // Without 0x20 a '*' is an ordinary character.
      EXPECT_EQ(Filtered(u"TELEP = 'Buda*'", Flags(0x40), Order), std::vector<TRow>{});
      EXPECT_EQ(Filtered(u"TELEP = 'Buda*'", Flags(0x60), Order), Expected(Telep(u"Budapest"), Order));
      EXPECT_EQ(Filtered(u"IRSZ = 'ab1'", Flags(0x40), Order), std::vector<TRow>{Letters});
      EXPECT_EQ(Filtered(u"IRSZ = 'ab1'", Flags(0x50), Order), std::vector<TRow>{Letters});
      EXPECT_EQ(Filtered(u"IRSZ = 'a*'", Flags(0x70), Order), std::vector<TRow>{Letters});
      EXPECT_EQ(Filtered(u"IRSZ >= 'a'", Flags(0x50), Order), std::vector<TRow>{Letters});
      EXPECT_EQ(Filtered(u"TELEP = 'debr*'", Flags(0x70), Order), Expected(Telep(u"Debrecen"), Order));
    }
  }
}

TEST_F(CursorSqlFilterTest, ThePlanNamesTheChosenIndexAndRange) {
  TQrnCursor Cursor(*Table, u"Test");
  ASSERT_EQ(Cursor.Open(), 0);
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"IRSZ >= '1000' And IRSZ < '2000'", kStatic), 0);
  EXPECT_EQ(Cursor.FilterPlan().IndexName, u"IRSZ");
  EXPECT_FALSE(Cursor.FilterPlan().Lower.empty());
  EXPECT_FALSE(Cursor.FilterPlan().Upper.empty());
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"TELEP = 'Sz*'", kIncremental), 0);
  EXPECT_EQ(Cursor.FilterPlan().IndexName, u"TELEP");
  ASSERT_EQ(Cursor.SetUserSqlFilter(u"TELEP = 'A' Or IRSZ = '1'", kStatic), 0);
  EXPECT_EQ(Cursor.FilterPlan().IndexNo, QRN_NO_INDEX);
  EXPECT_TRUE(Cursor.FilterPlan().IndexName.empty());
}

}  // namespace
}  // namespace qrn::cursor_test
