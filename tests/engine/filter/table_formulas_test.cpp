// Formula columns on real tables: default values when a record is prepared, computed columns
// when it is stored or changed, the rounds that settle columns depending on each other, and the
// errors of formulas that do not fit their column.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/cursor.h"
#include "engine/filter/condition.h"
#include "engine/storage/base_table.h"
#include "tests/engine/filter/rules_test_table.h"

namespace qrn::rules_test {
namespace {

constexpr std::uint32_t Calc = qcoCalculated;
constexpr std::uint32_t CalcOnStore = qcoCalculated | qcoCalcOnStore;

TQrnNewColumn Formula(std::u16string Name, std::uint8_t Type, std::u16string Text, std::uint32_t Options,
                      std::int32_t Number = 0) {
  TQrnNewColumn C = QrnNewColumn(std::move(Name), Type, Number, Options);
  C.Formula = std::move(Text);
  return C;
}

class TableFormulasTest : public RulesTableTest {};

TEST_F(TableFormulasTest, ColumnsDependingOnLaterColumnsSettleInRounds) {
  for (int Level : {5, 6}) {
    SCOPED_TRACE(Level);
    // B reads C, which comes later; D reads both: the first round sees C still 0.
    ASSERT_TRUE(Make("Chain" + std::to_string(Level), Level,
                     {QrnNewColumn(u"A", qctInteger), Formula(u"B", qctInteger, u"C + 1", Calc),
                      Formula(u"C", qctInteger, u"A * 2", Calc), Formula(u"D", qctInteger, u"B + C", Calc)}));
    std::vector<std::uint8_t> R = NewRecord();
    SetInt(R, 1, 5);
    ASSERT_EQ(Table->BerechneFormeln(R.data(), QRN_CALC_ON_CHANGE), 0) << LastMessage();
    EXPECT_EQ(Int(R, 2), 11);
    EXPECT_EQ(Int(R, 3), 10);
    EXPECT_EQ(Int(R, 4), 21);

    // Appending computes them too, from whatever the caller left in them.
    SetInt(R, 1, 7);
    SetInt(R, 4, -1);
    ASSERT_EQ(Table->AppendRecord(R.data()), 1) << LastMessage();
    const std::vector<std::uint8_t> Stored = Read(1);
    EXPECT_EQ(Int(Stored, 2), 15);
    EXPECT_EQ(Int(Stored, 4), 29);
    Drop();
  }
}

TEST_F(TableFormulasTest, AFormulaCycleEndsAfterAsManyRoundsAsColumns) {
  ASSERT_TRUE(Make("Cycle", 6, {Formula(u"X", qctInteger, u"Y + 1", Calc), Formula(u"Y", qctInteger, u"X + 1", Calc)}));
  // Each computation runs two rounds: X = 1, Y = 2, then X = 3, Y = 4.
  std::vector<std::uint8_t> R = NewRecord();
  EXPECT_EQ(Int(R, 1), 3);
  EXPECT_EQ(Int(R, 2), 4);
  ASSERT_EQ(Table->BerechneFormeln(R.data(), QRN_CALC_ON_CHANGE), 0) << LastMessage();
  EXPECT_EQ(Int(R, 1), 7);
  EXPECT_EQ(Int(R, 2), 8);
}

TEST_F(TableFormulasTest, PurposesDecideWhenAFormulaRuns) {
  ASSERT_TRUE(Make("Purposes", 6,
                   {QrnNewColumn(u"A", qctInteger), Formula(u"Qty", qctInteger, u"7", 0),
                    Formula(u"Stored", qctInteger, u"A * 10", CalcOnStore), Formula(u"Live", qctInteger, u"A + 1", Calc),
                    Formula(u"Name", qctAnsiString, u"'n' || 'ew'", 0, 10)}));
  // A new record gets its default values and every computed column.
  std::vector<std::uint8_t> R = NewRecord();
  EXPECT_EQ(Int(R, 2), 7);
  EXPECT_EQ(Text(R, 5), u"new");
  EXPECT_EQ(Int(R, 3), 0);
  EXPECT_EQ(Int(R, 4), 1);

  // After a field changed only the columns computed on every change follow.
  SetInt(R, 1, 4);
  SetInt(R, 2, 3);
  ASSERT_EQ(Table->BerechneFormeln(R.data(), QRN_CALC_ON_CHANGE), 0);
  EXPECT_EQ(Int(R, 3), 0);
  EXPECT_EQ(Int(R, 4), 5);

  // Storing computes both kinds and keeps the value given to a default column.
  ASSERT_EQ(Table->AppendRecord(R.data()), 1) << LastMessage();
  std::vector<std::uint8_t> Stored = Read(1);
  EXPECT_EQ(Int(Stored, 2), 3);
  EXPECT_EQ(Int(Stored, 3), 40);
  EXPECT_EQ(Int(Stored, 4), 5);

  std::vector<std::uint8_t> Changed = Stored;
  SetInt(Changed, 1, 6);
  ASSERT_EQ(Table->ReplaceRecord(Changed.data(), Stored.data(), 1), 0) << LastMessage();
  Stored = Read(1);
  EXPECT_EQ(Int(Stored, 3), 60);
  EXPECT_EQ(Int(Stored, 4), 7);
}

TEST_F(TableFormulasTest, StringFormulasAndNullableResults) {
  ASSERT_TRUE(Make("Names", 6,
                   {QrnNewColumn(u"Given", qctWideString, 10, qcoNullable), QrnNewColumn(u"Family", qctAnsiString, 10),
                    Formula(u"Full", qctWideString, u"Given || ' ' || Family", Calc | qcoNullable, 30),
                    Formula(u"Upper", qctAnsiString, u"UPPER(Family)", Calc, 10)}))
      << LastMessage();
  std::vector<std::uint8_t> R = NewRecord();
  SetText(R, 1, u"Anna");
  SetText(R, 2, u"Kov\u00e1cs");
  ASSERT_EQ(Table->AppendRecord(R.data()), 1) << LastMessage();
  std::vector<std::uint8_t> Stored = Read(1);
  EXPECT_EQ(Text(Stored, 3), u"Anna Kov\u00e1cs");
  EXPECT_EQ(Text(Stored, 4), u"KOV\u00c1CS");
  // A NULL operand gives NULL, which a nullable column takes.
  SetNull(R, 1);
  ASSERT_EQ(Table->AppendRecord(R.data()), 2) << LastMessage();
  EXPECT_TRUE(IsNull(Read(2), 3));
}

TEST_F(TableFormulasTest, NullIntoAColumnWithoutNullsIsRefusedAndNothingIsStored) {
  ASSERT_TRUE(Make("NoNull", 6, {QrnNewColumn(u"N", qctInteger, 0, qcoNullable), Formula(u"Copy", qctInteger, u"N", Calc)}));
  // N is NULL in a new record, so preparing one fails already.
  std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
  EXPECT_EQ(Table->InitRecord(R.data(), true), -47);
  EXPECT_EQ(LastMessage(), "\"Copy\" does not accept NULL values");
  EXPECT_EQ(Table->BerechneFormeln(R.data(), QRN_CALC_ON_CHANGE), -47);
  // A blank image, as a cursor shows where it has no record, computes nothing and cannot fail.
  EXPECT_EQ(Table->InitRecord(R.data()), 0);
  EXPECT_EQ(Table->AppendRecord(R.data()), -47);
  EXPECT_EQ(Table->GetRecordCount(), 0);
  SetInt(R, 1, 9);
  ASSERT_EQ(Table->AppendRecord(R.data()), 1) << LastMessage();
  EXPECT_EQ(Int(Read(1), 2), 9);
}

// A formula in the script syntax is refused when the table is created; an SQL formula that
// cannot work fails where it is first needed, when a record is prepared or stored.
TEST_F(TableFormulasTest, FormulasThatCannotWorkAreRefused) {
  struct Case {
    const char* What;
    int Level;
    TQrnNewColumn Column;
    int Code;
    const char* Message;
  };
  const std::vector<Case> Cases = {
      {"result does not convert", 6, Formula(u"D", qctGuid, u"A + 1", Calc), 44, "Type mismatch: BigInt->Guid"},
      {"unknown column", 6, Formula(u"D", qctInteger, u"Nope + 1", Calc), 50, "Unknown identifier \"Nope\""},
      {"text after the expression", 6, Formula(u"D", qctInteger, u"A + 1 2", Calc), 25, nullptr},
      {"script formula", 6, Formula(u"D", qctInteger, u"@A + 1", Calc), 187,
       "This feature is not supported: script formula of column \"D\" in table \"Bad\""},
      {"any formula below level 5", 4, Formula(u"D", qctInteger, u"A + 1", Calc), 187, nullptr},
  };
  int Made = 0;
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string Name = C.Code == 187 ? "Bad" : "Bad" + std::to_string(++Made);
    if (C.Code == 187) {
      EXPECT_FALSE(Make(Name, C.Level, {QrnNewColumn(u"A", qctInteger), C.Column}));
      EXPECT_FALSE(Exists(Name + ".qrnt"));
      EXPECT_FALSE(Exists(Name + ".dat"));
    } else {
      ASSERT_TRUE(Make(Name, C.Level, {QrnNewColumn(u"A", qctInteger), C.Column})) << LastMessage();
      std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
      EXPECT_EQ(Table->InitRecord(R.data(), true), -C.Code);
      EXPECT_EQ(Table->AppendRecord(R.data()), -C.Code);
      EXPECT_EQ(Table->GetRecordCount(), 0);
    }
    EXPECT_EQ(Catalog->LastErrorCode(), C.Code) << LastMessage();
    if (C.Message) {
      EXPECT_EQ(LastMessage(), C.Message);
    }
  }
}

TEST_F(TableFormulasTest, ATableWithAScriptFormulaIsRefusedWhenOpened) {
  ASSERT_TRUE(Make("Script", 6, {QrnNewColumn(u"A", qctInteger), Formula(u"B", qctInteger, u"(A+1)", Calc)}));
  Drop();
  // The formula as another program may have written it: the script syntax's '@' in front.
  ASSERT_TRUE(ReplaceInFile("Script.qrnt", u"(A+1)", u"@A+1)"));
  EXPECT_EQ(Catalog->OpenTable("Script", u"", false, false, false, QRN_RIGHTS_DEFAULT), -187);
  EXPECT_EQ(Catalog->LastErrorMessage(),
            "This feature is not supported: script formula of column \"B\" in table \"Script\"");
  EXPECT_EQ(Catalog->TableCount(), 0);
}

// The dataset's path: a cursor's append shows the default values and the computed columns,
// and a record that violates a check is not posted.
TEST_F(TableFormulasTest, ACursorAppendsWithDefaultsComputedColumnsAndChecks) {
  ASSERT_TRUE(Make("Orders", 6,
                   {QrnNewColumn(u"Qty", qctInteger), Formula(u"Price", qctInteger, u"25", 0),
                    Formula(u"Total", qctInteger, u"Qty * Price", CalcOnStore)},
                   {{u"Some", u"Qty > 0"}}));
  TQrnCursor Cursor(*Table, u"Test");
  ASSERT_EQ(Cursor.Open(), 0);
  ASSERT_EQ(Cursor.Append(), 0) << LastMessage();
  std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
  ASSERT_EQ(Cursor.GetRecord(R.data()), 0);
  EXPECT_EQ(Int(R, 2), 25);
  Cursor.SetRecord(R.data());  // Qty 0
  EXPECT_EQ(Cursor.AppendConfirm(), -25);
  EXPECT_EQ(Catalog->LastErrorCode(), 167);
  SetInt(R, 1, 4);
  Cursor.SetRecord(R.data());
  ASSERT_EQ(Cursor.AppendConfirm(), 0) << LastMessage();
  EXPECT_EQ(Table->GetRecordCount(), 1);
  EXPECT_EQ(Int(Read(1), 3), 100);
}

}  // namespace
}  // namespace qrn::rules_test
