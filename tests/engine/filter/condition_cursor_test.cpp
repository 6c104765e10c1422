// Conditions as the cursor's filter on a real table: the filter window's texts through a static
// and an incremental filter, and the index choice against the table's own index set.
#include <gtest/gtest.h>

#include "engine/filter/condition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "tests/engine/cursor/cursor_fixture.h"

namespace qrn::cursor_test {
namespace {

// Fixture with PLACES loaded and a TQrnFilterTable that describes the same table, so conditions
// can be prepared on their own and then handed to the cursor.
class ConditionCursorTest : public CursorTest {
 protected:
  void SetUp() override {
    CursorTest::SetUp();
    Fill(PLACES);
    // Filter points at the table's own column definitions, so it must not outlive Table.
    Filter.Columns = &Table->ColumnDefs();
    Filter.Level = Table->GetLevel();
    Filter.Name = u"Irsz";
  }

  std::shared_ptr<TQrnSqlCondition> Condition(const char16_t* Text, std::uint8_t Flags = 0x61) {
    auto C = std::make_shared<TQrnSqlCondition>(Text);
    // Flags are decoded into options the same way the cursor's SQL filter decodes them. The
    // default 0x61 gives jokers and local formats.
    C->Prepare(Filter, QrnDecodeFilterFlags(Flags).Options);
    return C;
  }

  std::vector<TRow> Filtered(const char16_t* Text, int Mode) {
    TQrnCursor Cursor(*Table, u"Test");
    EXPECT_EQ(Cursor.Open(), 0);
    EXPECT_EQ(Cursor.SetIndex(u"TELEP"), 0);
    // The prepared condition object itself becomes the cursor's filter, and Mode chooses static or
    // incremental.
    EXPECT_EQ(Cursor.SetUserFilter(Condition(Text), Mode), 0);
    EXPECT_EQ(Cursor.ActivateFilter(), 0);
    return Walk(Cursor);
  }

  TQrnFilterTable Filter;
};

TEST_F(ConditionCursorTest, TheFilterWindowsTextsSelectTheirRecords) {
  for (int Mode : {QRN_FILTER_STATIC, QRN_FILTER_INCREMENTAL}) {
    SCOPED_TRACE(Mode);
    std::vector<TRow> Sz = Filtered(u"IRSZ >= '5000' And TELEP = 'Sz*'", Mode);
    // Sorting by town puts the static result into the TELEP order in which the incremental filter
    // already arrives.
    if (Mode == QRN_FILTER_STATIC) std::sort(Sz.begin(), Sz.end(), HungarianLess);  // bookmark order
    EXPECT_EQ(Sz, (std::vector<TRow>{{"6720", u"Szeged"}, {"8000", u"Sz\u00e9kesfeh\u00e9rv\u00e1r"}, {"5000", u"Szolnok"}}));
    // Xor ends the condition: only the first comparison counts.
    EXPECT_EQ(Filtered(u"TELEP = 'P\u00e9cs' Xor IRSZ > '7000'", Mode), (std::vector<TRow>{{"7621", u"P\u00e9cs"}}));
    std::vector<TRow> Or = Filtered(u"TELEP = 'Debrecen' Or IRSZ = '1011'", Mode);
    // Sorted by the pair, so the comparison does not depend on the order of the walk.
    std::sort(Or.begin(), Or.end());
    EXPECT_EQ(Or, (std::vector<TRow>{{"1011", u"Budapest"}, {"4000", u"Debrecen"}, {"4026", u"Debrecen"},
                                     {"4031", u"Debrecen"}}));
  }
}

TEST_F(ConditionCursorTest, IndexChoiceOverTheTablesIndexSet) {
  TQrnTableIndexes* Indexes = TQrnTableIndexes::Of(*Table);
  ASSERT_NE(Indexes, nullptr);
  const std::vector<TQrnIndexCandidate> Candidates = QrnIndexCandidates(*Indexes);
  // The table's index set includes at least TELEP, IRSZ and TELEP_IRSZ.
  ASSERT_GE(Candidates.size(), 3u);
  const int Telep = Indexes->GetIndexNo(u"TELEP"), Irsz = Indexes->GetIndexNo(u"IRSZ"),
            Both = Indexes->GetIndexNo(u"TELEP_IRSZ");
  std::vector<std::uint8_t> Low, High;
  EXPECT_EQ(Condition(u"IRSZ >= '1000' AND IRSZ < '2000'")->FindBestIndexAndBounds(Candidates, Low, High), Irsz);
  EXPECT_EQ(Condition(u"TELEP = 'Sz*'")->FindBestIndexAndBounds(Candidates, Low, High), Telep);
  // Equality on both columns prefers the compound index over either single-column one.
  EXPECT_EQ(Condition(u"TELEP = 'Debrecen' AND IRSZ = '4026'")->FindBestIndexAndBounds(Candidates, Low, High), Both);
  EXPECT_EQ(Condition(u"TELEP = 'A' OR IRSZ = '1'")->FindBestIndexAndBounds(Candidates, Low, High), QRN_NO_INDEX);

  // The TELEP range of 'Sz*' holds exactly the five Sz names among all records.
  ASSERT_EQ(Condition(u"TELEP = 'Sz*'")->FindBestIndexAndBounds(Candidates, Low, High), Telep);
  // The TELEP index definition supplies the key size and layout for building keys from record
  // images.
  const TQrnSortDef& Def = Indexes->GetIndexFile(Telep)->IndexDef();
  int InRange = 0;
  for (const TRow& Row : PLACES) {
    const std::vector<std::uint8_t> R = Image(*Table, Row);
    std::vector<std::uint8_t> Key(Def.FSize, 0);
    CalcIndexInfo(R.data(), Def, Key.data(), 5);
    bool Unique = false;
    // A key lies in range when it is neither below Low nor above High, so both bounds are
    // inclusive.
    if (!IndexLess(Key.data(), Low.data(), &Def, 0, Unique) && !IndexLess(High.data(), Key.data(), &Def, 0, Unique))
      ++InRange;
  }
  EXPECT_EQ(InRange, 5);
}

}  // namespace
}  // namespace qrn::cursor_test
