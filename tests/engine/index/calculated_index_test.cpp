// Calculated indexes on real tables: keyed by the value of an expression over each record,
// created through the index set, kept right through appends, replaces and deletes, searched,
// and found again by a second catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/filter/condition.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_check.h"
#include "engine/index/table_indexes.h"
#include "engine/types/text.h"
#include "tests/engine/filter/rules_test_table.h"
#include "tests/engine/index/index_test_table.h"

namespace qrn::rules_test {
namespace {

// Every table made by MakePeople gets two calculated indexes. The helpers read the table back in
// index order, so the tests can compare that order after each change.
class CalculatedIndexTest : public RulesTableTest {
 protected:
  // 1 Name VARWCHAR(20) NULL, 2 A INTEGER, 3 B INTEGER; "UP" on UPPER(Name), "SUM" on A + B.
  void MakePeople(int Level) {
    // Each level gets its own table name, so the level-5 and level-6 tables in one test do not
    // meet.
    const std::string Name = "People" + std::to_string(Level);
    ASSERT_TRUE(Make(Name, Level,
                     {QrnNewColumn(u"Name", qctWideString, 20, qcoNullable), QrnNewColumn(u"A", qctInteger),
                      QrnNewColumn(u"B", qctInteger)}))
        << LastMessage();
    Indexes = TQrnTableIndexes::Of(*Table);
    ASSERT_NE(Indexes, nullptr);
    // A specification in parentheses makes an expression index, keyed by the expression's value
    // rather than by a column.
    for (const auto& [Index, Spec] : {std::pair{u"UP", u"(UPPER(Name))"}, std::pair{u"SUM", u"(A + B)"}}) {
      try {
        // A refused definition throws EQrnEngine, and that is turned into a test failure carrying
        // its message.
        Indexes->CreateIndex({Index, Spec, false});
      } catch (const EQrnEngine& Error) {
        FAIL() << Error.what();
      }
    }
  }
  // Returns what AppendRecord returns: the new record number, or a negative error code, as the
  // unique test shows with -30.
  std::int32_t Append(const std::u16string& Name, std::int64_t A, std::int64_t B) {
    std::vector<std::uint8_t> R = NewRecord();
    // An empty name is stored as null.
    if (Name.empty()) SetNull(R, 1);
    else SetText(R, 1, Name);
    SetInt(R, 2, A);
    SetInt(R, 3, B);
    return Table->AppendRecord(R.data());
  }
  // The records in the order of index IndexName, as Name or A + B.
  std::vector<std::u16string> Names(const std::u16string& IndexName) {
    std::vector<std::u16string> Result;
    for (std::int32_t RecNo : Order(IndexName)) {
      const std::vector<std::uint8_t> R = Read(RecNo);
      // A null name is shown as "-", which sorts first in the UP order.
      Result.push_back(IsNull(R, 1) ? u"-" : Text(R, 1));
    }
    return Result;
  }
  std::vector<std::int64_t> Sums() {
    std::vector<std::int64_t> Result;
    for (std::int32_t RecNo : Order(u"SUM")) {
      const std::vector<std::uint8_t> R = Read(RecNo);
      Result.push_back(Int(R, 2) + Int(R, 3));
    }
    return Result;
  }
  std::vector<std::int32_t> Order(const std::u16string& IndexName) {
    // The index number comes from the name, and the key buffer is sized to the file's key.
    TQrnIndexFile& File = *Indexes->GetIndexFile(Indexes->GetIndexNo(IndexName));
    std::vector<std::uint8_t> Key(File.IndSize());
    std::vector<std::int32_t> Result;
    // Erster_Index and Naechster_Index return 0 while a key was read. The limit of 1000 ends the
    // loop if a damaged index never stops returning keys.
    for (std::int16_t Step = File.Erster_Index(Key.data()); Step == 0 && Result.size() <= 1000;
         Step = File.Naechster_Index(Key.data()))
      Result.push_back(QrnKeyRecordNo(Key.data()));
    return Result;
  }
  void ExpectChecked() {
    TQrnTableCheckReport Report;
    ASSERT_EQ(QrnCheckTable(*Table, Report), 0);
    // Each finding of the table check becomes its own failure, so one broken part shows every
    // detail.
    for (const TQrnCheckFinding& F : Report.Findings) ADD_FAILURE() << F.Part << " " << F.Code << ": " << F.Message;
  }

  TQrnTableIndexes* Indexes = nullptr;
};

TEST_F(CalculatedIndexTest, KeysFollowAppendsReplacesAndDeletes) {
  for (int Level : {5, 6}) {
    SCOPED_TRACE(Level);
    MakePeople(Level);
    const TQrnSortDef& Def = Indexes->GetIndexFile(Indexes->GetIndexNo(u"SUM"))->IndexDef();
    EXPECT_TRUE(Def.IsCalculated);
    // A calculated level is tied to no column, so its column number is 0. A + B over two integers
    // is keyed as a big integer.
    EXPECT_EQ(Def.Items[0].ColumnNo, 0);
    EXPECT_EQ(Def.Items[0].ColumnType, qctBigInt);
    // The key size is the level's part plus 4, and that part is 9 bytes at level 6 and 256 at
    // level 5.
    EXPECT_EQ(Def.FSize, Level == 6 ? 4u + 9u : 4u + 256u);

    ASSERT_EQ(Append(u"\u00e9va", 5, 5), 1) << LastMessage();
    ASSERT_EQ(Append(u"Bence", 1, 2), 2);
    ASSERT_EQ(Append(u"", 0, -4), 3);
    ASSERT_EQ(Append(u"adam", 7, 0), 4);
    EXPECT_EQ(Names(u"UP"), (std::vector<std::u16string>{u"-", u"adam", u"Bence", u"\u00e9va"}));
    // The sums in record order are 10, 3, -4 and 7, so the SUM index reads them back sorted as -4,
    // 3, 7, 10.
    EXPECT_EQ(Sums(), (std::vector<std::int64_t>{-4, 3, 7, 10}));
    ExpectChecked();

    // A replace re-keys the record; one that keeps the keys changes nothing in the indexes.
    std::vector<std::uint8_t> Old = Read(2);
    std::vector<std::uint8_t> New = Old;
    SetText(New, 1, u"Zoltan");
    SetInt(New, 2, 100);
    // ReplaceRecord takes the new bytes, the old bytes and the record number. Record 2 becomes
    // Zoltan with A = 100 and B = 2, a sum of 102.
    ASSERT_EQ(Table->ReplaceRecord(New.data(), Old.data(), 2), 0) << LastMessage();
    EXPECT_EQ(Names(u"UP"), (std::vector<std::u16string>{u"-", u"adam", u"\u00e9va", u"Zoltan"}));
    EXPECT_EQ(Sums(), (std::vector<std::int64_t>{-4, 7, 10, 102}));
    ExpectChecked();

    // A delete moves the last record into the gap; both indexes follow it.
    ASSERT_EQ(Table->DeleteRecord(nullptr, 1), 0) << LastMessage();
    // Record 1 (éva, sum 10) goes, and both orders lose exactly that entry.
    EXPECT_EQ(Names(u"UP"), (std::vector<std::u16string>{u"-", u"adam", u"Zoltan"}));
    EXPECT_EQ(Sums(), (std::vector<std::int64_t>{-4, 7, 102}));
    ExpectChecked();
  }
}

TEST_F(CalculatedIndexTest, ASecondCatalogFindsAndSearchesTheIndex) {
  MakePeople(6);
  for (int I = 0; I < 50; ++I) ASSERT_GT(Append(u"n" + Utf8ToUtf16(std::to_string(I)), I, 2 * I), 0);
  Drop();
  TQrnCatalog Other(Context());
  const std::int16_t Slot = Other.OpenTable("People6", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Other.LastErrorMessage();
  TQrnBaseTable& T = *Other.GetTable(Slot);
  TQrnTableIndexes& Set = *TQrnTableIndexes::Of(T);
  const int Sum = Set.GetIndexNo(u"SUM");
  // The second catalog opens the index file through CheckIndexOpen before any search.
  ASSERT_EQ(Set.CheckIndexOpen(Sum), 0) << Other.LastErrorMessage();
  TQrnIndexFile& File = *Set.GetIndexFile(Sum);

  // The nearest key at or above A + B = 100: record 35 (35 + 70 = 105).
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(T.GetRecordSize()));
  // Record 1 has A = 0 and B = 0, so after A is set to 100 the key expression evaluates to 100.
  ASSERT_EQ(T.ReadRecord(1, Record.data()), 0);
  const TQrnDataType* IntType = QrnColumnDataType(T.ColumnDefs()[1], 6);
  TQrnDataValue A;
  // SetReference points the value at A's bytes inside Record, so SetInteger writes straight into
  // that record buffer.
  IntType->SetReference(A, Record.data() + T.ColumnDefs()[1].Position);
  IntType->SetInteger(A, 100);  // A = 100, B = 0
  std::vector<std::uint8_t> Key(File.IndSize());
  // The key is computed from the edited buffer with record number 0. Suche_Index then leaves the
  // key it found in the same buffer, and the record number is read from there.
  CalcIndexInfo(Record.data(), File.IndexDef(), Key.data(), 0);
  ASSERT_EQ(File.Suche_Index(Key.data()), 0);
  EXPECT_EQ(QrnKeyRecordNo(Key.data()), 35);

  // Changes through the second catalog keep the index right.
  ASSERT_EQ(T.DeleteRecord(nullptr, 35), 0) << Other.LastErrorMessage();
  TQrnTableCheckReport Report;
  ASSERT_EQ(QrnCheckTable(T, Report), 0);
  for (const TQrnCheckFinding& F : Report.Findings) ADD_FAILURE() << F.Part << " " << F.Code << ": " << F.Message;
  Other.CloseTable(Slot);
}

TEST_F(CalculatedIndexTest, UniqueCalculatedKeysRefuseDuplicates) {
  MakePeople(6);
  try {
    Indexes->CreateIndex({u"USUM", u"(A + B)", true});
  } catch (const EQrnEngine& Error) {
    FAIL() << Error.what();
  }
  // The x record sums to 3. The y record, with A = 2 and B = 1, sums to 3 too, so it is refused
  // with -30 and the table keeps one record.
  ASSERT_EQ(Append(u"x", 1, 2), 1);
  EXPECT_EQ(Append(u"y", 2, 1), -30);
  EXPECT_EQ(Table->GetRecordCount(), 1);
  ExpectChecked();
}

TEST_F(CalculatedIndexTest, ExpressionsThatCannotKeyAreRefused) {
  MakePeople(6);
  struct Case {
    std::u16string Spec;
    int Code;
  };
  // Each case maps to an error code: an unknown name is 50, a broken expression is 25, a bare NULL
  // is 98 and the script syntax is 187.
  const std::vector<Case> Cases = {
      {u"(Nope + 1)", 50},
      {u"(A +)", 25},
      {u"(NULL)", 98},
      {u"(@A + B)", 187},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(Utf16ToUtf8(C.Spec));
    try {
      Indexes->CreateIndex({u"BAD", C.Spec, false});
      ADD_FAILURE() << "created";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, C.Code) << Error.what();
    }
    // A refused index leaves no file named after the table and the index.
    EXPECT_FALSE(Exists("People6!BAD.qrni"));
  }
}

TEST_F(CalculatedIndexTest, TheFilterIndexChoiceLeavesCalculatedIndexesOut) {
  MakePeople(6);
  // QrnIndexCandidates never offers a calculated index.
  for (const TQrnIndexCandidate& C : QrnIndexCandidates(*Indexes)) EXPECT_FALSE(C.Def->IsCalculated);
}

// A definition read from a B+ tree file is variable-size: its string key part ends with the
// characters in use, and the order is the same as with the fixed-size part.
TEST(CalculatedKey, AVariableSizeDefinitionKeysStringsByTheirCharactersInUse) {
  const TQrnColumnDefs Columns = index_test::PostalColumns();
  const TQrnSortDef Fixed = QrnCalcIndexDefinition(Columns, 6, u"(UPPER(TELEP))", false, u"CV");
  TQrnSortDef Var = Fixed;
  // The copy is made variable-size and then checked again, which binds it to the columns for that
  // form.
  Var.IsVarSize = true;
  QrnCheckIndexDefinition(Var, Columns, 6);
  const std::vector<std::u16string> Names = {u"b\u00e1lint", u"", u"Anna", u"abc"};
  std::vector<std::vector<std::uint8_t>> FixedKeys, VarKeys;
  for (std::size_t I = 0; I < Names.size(); ++I) {
    index_test::TRecordWriter Row(Columns, 6);
    if (Names[I].empty()) Row.Null(2);
    else Row.Wide(2, Names[I]);
    std::vector<std::uint8_t> F(Fixed.FSize), V(Var.FSize);
    // The fixed form always returns FSize - 4, whatever the name's length.
    EXPECT_EQ(CalcIndexInfo(Row.Data(), Fixed, F.data(), static_cast<std::int32_t>(I + 1)), static_cast<int>(Fixed.FSize - 4));
    const int Length = CalcIndexInfo(Row.Data(), Var, V.data(), static_cast<std::int32_t>(I + 1));
    // flag, 2-byte length, the characters; a null takes its flag only
    EXPECT_EQ(Length, Names[I].empty() ? 1 : static_cast<int>(3 + 2 * Names[I].size()));
    FixedKeys.push_back(F);
    VarKeys.push_back(V);
  }
  // Sorts the positions 0 to 3 by comparing their keys with IndexLess. The Unique flag is an out
  // value here and is not read.
  auto Sorted = [](const TQrnSortDef& Def, const std::vector<std::vector<std::uint8_t>>& Keys) {
    std::vector<std::size_t> Order = {0, 1, 2, 3};
    std::sort(Order.begin(), Order.end(), [&](std::size_t X, std::size_t Y) {
      bool Unique = false;
      return IndexLess(Keys[X].data(), Keys[Y].data(), &Def, 0, Unique);
    });
    return Order;
  };
  // Both forms give the same order: the null first, then ABC, ANNA and BÁLINT.
  EXPECT_EQ(Sorted(Fixed, FixedKeys), (std::vector<std::size_t>{1, 3, 2, 0}));
  EXPECT_EQ(Sorted(Var, VarKeys), (std::vector<std::size_t>{1, 3, 2, 0}));
  // Below level 6 a variable-size definition is refused.
  TQrnSortDef Five = QrnCalcIndexDefinition(Columns, 5, u"(UPPER(TELEP))", false, u"CV");
  Five.IsVarSize = true;
  try {
    QrnCheckIndexDefinition(Five, Columns, 5);
    ADD_FAILURE() << "accepted";
  } catch (const EQrnEngine& Error) {
    // Code 117 refuses a feature the table's level does not have.
    EXPECT_EQ(Error.FCode, 117) << Error.what();
  }
}

}  // namespace
}  // namespace qrn::rules_test
