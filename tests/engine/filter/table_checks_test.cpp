// Check constraints on real tables: a record is appended or stored only when every check is
// TRUE for it; the errors of conditions that cannot be tested.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/storage/base_table.h"
#include "tests/engine/filter/rules_test_table.h"

namespace qrn::rules_test {
namespace {

// Fixture for check tests: each table has Qty (column 1), Price (2), Zero (3) and Code (4), and
// Row sets only Qty and Code, leaving Price and Zero as NewRecord prepares them.
class TableChecksTest : public RulesTableTest {
 protected:
  // A fresh Name is needed for each table made in one test, because earlier tables stay in the
  // directory.
  bool MakeStock(std::vector<TQrnCheckDef> Checks, const std::string& Name = "Stock") {
    return Make(Name, 6,
                {QrnNewColumn(u"Qty", qctInteger, 0, qcoNullable), QrnNewColumn(u"Price", qctFloat, 2),
                 QrnNewColumn(u"Zero", qctFloat, 2), QrnNewColumn(u"Code", qctAnsiString, 4)},
                std::move(Checks));
  }
  // The default Code "AB" satisfies "Code LIKE 'A%'", so only Qty decides the first test's checks.
  std::vector<std::uint8_t> Row(std::int64_t Qty, const std::u16string& Code = u"AB") {
    std::vector<std::uint8_t> R = NewRecord();
    SetInt(R, 1, Qty);
    SetText(R, 4, Code);
    return R;
  }
};

TEST_F(TableChecksTest, AppendAndReplaceKeepEveryCheckTrue) {
  ASSERT_TRUE(MakeStock({{u"Positive", u"Qty > 0"}, {u"", u"Code LIKE 'A%'"}}));
  std::vector<std::uint8_t> Good = Row(3);
  ASSERT_EQ(Table->AppendRecord(Good.data()), 1) << LastMessage();

  std::vector<std::uint8_t> Bad = Row(0);
  // A violation returns -167, and LastErrorCode would then give 167; the record count below shows
  // nothing was appended.
  EXPECT_EQ(Table->AppendRecord(Bad.data()), -167);
  EXPECT_EQ(LastMessage(), "The record violates a constraint: \"Qty > 0\"");
  Bad = Row(5, u"XY");
  EXPECT_EQ(Table->AppendRecord(Bad.data()), -167);
  // The message quotes the check's condition text, so the unnamed check is reported the same way
  // as a named one.
  EXPECT_EQ(LastMessage(), "The record violates a constraint: \"Code LIKE 'A%'\"");
  EXPECT_EQ(Table->GetRecordCount(), 1);

  std::vector<std::uint8_t> Changed = Good;
  SetInt(Changed, 1, -2);
  // A refused replace leaves the stored record as it was: Qty stays 3.
  EXPECT_EQ(Table->ReplaceRecord(Changed.data(), Good.data(), 1), -167);
  EXPECT_EQ(Int(Read(1), 1), 3);
  SetInt(Changed, 1, 8);
  ASSERT_EQ(Table->ReplaceRecord(Changed.data(), Good.data(), 1), 0) << LastMessage();
  EXPECT_EQ(Int(Read(1), 1), 8);

  // A second catalog opens the table with its checks.
  Drop();
  // Reopening reads the checks back from the stored table definition, so they still refuse Qty 0.
  ASSERT_TRUE(Reopen("Stock"));
  Bad = Row(0);
  EXPECT_EQ(Table->AppendRecord(Bad.data()), -167);
}

TEST_F(TableChecksTest, AnUnknownResultViolatesACheck) {
  ASSERT_TRUE(MakeStock({{u"", u"Qty > 0"}, {u"", u"Qty IS NULL OR Qty < 100"}}));
  std::vector<std::uint8_t> R = Row(1);
  SetNull(R, 1);
  // With Qty null, "Qty > 0" is UNKNOWN rather than TRUE, so the record is refused even though the
  // second check is TRUE.
  EXPECT_EQ(Table->AppendRecord(R.data()), -167);
  EXPECT_EQ(LastMessage(), "The record violates a constraint: \"Qty > 0\"");
  ASSERT_TRUE(MakeStock({{u"", u"Qty IS NULL OR Qty < 100"}}, "Stock2"));
  R = Row(1);
  SetNull(R, 1);
  EXPECT_EQ(Table->AppendRecord(R.data()), 1) << LastMessage();
}

TEST_F(TableChecksTest, AnErrorInsideAConditionIsReportedUnchanged) {
  ASSERT_TRUE(MakeStock({{u"", u"Price / Zero > 1"}}));
  std::vector<std::uint8_t> R = Row(1);
  // The evaluation error's own code comes back in place of 167.
  EXPECT_EQ(Table->AppendRecord(R.data()), -178);
  EXPECT_EQ(Table->GetRecordCount(), 0);
}

// A check in the script syntax is refused when the table is created; an SQL condition that
// cannot be tested refuses every record.
TEST_F(TableChecksTest, ConditionsThatCannotBeTestedAreRefused) {
  struct Case {
    const char* What;
    std::u16string Condition;
    int Code;
  };
  const std::vector<Case> Cases = {
      {"unknown column", u"Nope > 1", 50},
      {"syntax", u"Qty >", 25},
      {"script syntax", u"@Qty > 0", 187},
      {"type mismatch", u"Code > 1", 44},
  };
  int Made = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    // Code 187 is refused when the table is created, so no table file is written.
    if (C.Code == 187) {
      EXPECT_FALSE(MakeStock({{u"", C.Condition}}));
      EXPECT_FALSE(Exists("Stock.qrnt"));
    } else {
      ASSERT_TRUE(MakeStock({{u"", C.Condition}}, "Stock" + std::to_string(++Made))) << LastMessage();
      std::vector<std::uint8_t> R = Row(1);
      // Each of these conditions fails when it is evaluated, and the append returns the negative
      // of the case's code.
      EXPECT_EQ(Table->AppendRecord(R.data()), -C.Code);
      EXPECT_EQ(Table->GetRecordCount(), 0);
    }
    EXPECT_EQ(Catalog->LastErrorCode(), C.Code) << LastMessage();
  }
}

TEST_F(TableChecksTest, ATableWithAScriptCheckIsRefusedWhenOpened) {
  ASSERT_TRUE(MakeStock({{u"Mine", u"(Qty > 0)"}}));
  Drop();
  // The stored definition is edited to the script syntax, which creation would have refused.
  ASSERT_TRUE(ReplaceInFile("Stock.qrnt", u"(Qty > 0)", u"@Qty > 0 "));
  EXPECT_EQ(Catalog->OpenTable("Stock", u"", false, false, false, QRN_RIGHTS_DEFAULT), -187);
  EXPECT_EQ(LastMessage(), "This feature is not supported: script condition of check \"Mine\" in table \"Stock\"");
}

}  // namespace
}  // namespace qrn::rules_test
