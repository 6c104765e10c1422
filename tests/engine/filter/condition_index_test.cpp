// Index choice of a condition: which index a filter uses and which key range it visits.
#include <gtest/gtest.h>

#include "engine/filter/condition.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_key.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"
#include "tests/engine/filter/filter_test_columns.h"

namespace qrn {
namespace {

using filter_test::Column;

struct TRow {
  const char16_t* Irsz;
  const char16_t* Telep;
  std::int64_t Num;
};

const std::vector<TRow> kRows = {
    {u"1011", u"Budapest", 1011}, {u"2040", u"Buda\u00f6rs", 2040}, {u"999", u"Csorna", 999},
    {u"7400", u"Kaposv\u00e1r", 7400}, {u"3300", u"Eger", 3300},     {u"0001", u"Buda*", 1},
    {u"2700", u"Cegl\u00e9d", 2700}, {u"5000", u"Szolnok", 5000},
};

class ConditionIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Columns.Add(Column(u"IRSZ", qctAnsiString, false, 4));
    Columns.Add(Column(u"TELEP", qctWideString, false, 38, u"Hungarian"));
    Columns.Add(Column(u"NUM", qctInteger, true));
    Columns.Add(Column(u"CITY", qctAnsiString, true, 10));  // a copy of IRSZ, of the literals' own type
    Table.Columns = &Columns;
    Table.Name = u"Irsz";
    for (const TRow& Row : kRows) {
      std::vector<std::uint8_t> R(static_cast<std::size_t>(Columns.RecordSize()), 0);
      auto Set = [&](int I, auto&& Store) {
        const TQrnDataType* T = QrnColumnDataType(Columns[I], 6);
        TQrnDataValue V;
        T->SetReference(V, R.data() + Columns[I].Position);
        Store(T, V);
      };
      Set(0, [&](auto* T, auto& V) { T->SetWideString(V, Row.Irsz); });
      Set(1, [&](auto* T, auto& V) { T->SetWideString(V, Row.Telep); });
      Set(2, [&](auto* T, auto& V) { T->SetInteger(V, Row.Num); });
      Set(3, [&](auto* T, auto& V) { T->SetWideString(V, Row.Irsz); });
      Records.push_back(std::move(R));
    }
  }

  void AddIndex(const char16_t* Spec) {
    Defs.push_back(std::make_unique<TQrnSortDef>(QrnCalcIndexDefinition(Columns, 6, Spec, false, Spec)));
  }

  std::vector<TQrnIndexCandidate> Candidates() const {
    std::vector<TQrnIndexCandidate> Result;
    for (std::size_t I = 0; I < Defs.size(); ++I) Result.push_back({static_cast<int>(I), Defs[I].get()});
    return Result;
  }

  // The IRSZ of the records whose keys of the chosen index lie in the range, in table order.
  std::vector<std::string> InRange(int IndexNo, const std::vector<std::uint8_t>& Low,
                                   const std::vector<std::uint8_t>& High) const {
    const TQrnSortDef& Def = *Defs[static_cast<std::size_t>(IndexNo)];
    std::vector<std::string> Result;
    for (std::size_t I = 0; I < Records.size(); ++I) {
      std::vector<std::uint8_t> Key(Def.FSize, 0);
      CalcIndexInfo(Records[I].data(), Def, Key.data(), static_cast<std::int32_t>(I + 1));
      bool Unique = false;
      if (!IndexLess(Key.data(), Low.data(), &Def, 0, Unique) && !IndexLess(High.data(), Key.data(), &Def, 0, Unique))
        Result.push_back(Utf16ToUtf8(kRows[I].Irsz));
    }
    return Result;
  }

  TQrnColumnDefs Columns;
  TQrnFilterTable Table;
  std::vector<std::vector<std::uint8_t>> Records;
  std::vector<std::unique_ptr<TQrnSortDef>> Defs;
};

struct IndexCase {
  std::string Text;
  int IndexNo;
  std::vector<std::string> Range;  // IRSZ of the records in the key range
  bool Reverse = false;
};

TEST_F(ConditionIndexTest, ChoosesTheBestIndexAndItsRange) {
  AddIndex(u"TELEP");       // 0
  AddIndex(u"IRSZ");        // 1
  AddIndex(u"IRSZ,TELEP");  // 2
  AddIndex(u"-NUM");        // 3
  const TQrnPrepareOptions Options = tpoLocalFormats | tpoNativeJokers | tpoUseJokers;
  const std::vector<IndexCase> Cases = {
      {"IRSZ >= '1000' AND IRSZ < '2000'", 1, {"1011"}},
      {"IRSZ >= '1000' AND IRSZ < '2000' AND TELEP LIKE 'B%'", 2, {"1011"}},
      {"IRSZ = '1011' AND TELEP = 'Budapest'", 2, {"1011"}},
      {"'2000' > IRSZ", 1, {"1011", "0001"}},
      {"NOT IRSZ < '5000'", 1, {"999", "7400", "5000"}},
      {"IRSZ BETWEEN '2000' AND '3300'", 1, {"2040", "3300", "2700"}},
      {"(IRSZ > '7000' AND TELEP <> 'x')", 1, {"999", "7400"}},
      // Partial comparison is LIKE: the range of the texts that begin with the prefix.
      {"TELEP = 'Buda*'", 0, {"1011", "2040", "0001"}},
      {"TELEP LIKE 'C%'", 0, {"999", "2700"}},
      {"TELEP LIKE 'Buda!*%' ESCAPE '!'", 0, {"0001"}},
      // A descending index is read in reverse; its range runs from the high end.
      {"NUM >= 5000", 3, {"7400", "5000"}, true},
      {"NUM BETWEEN 1000 AND 2100", 3, {"1011", "2040"}, true},
      // No index helps.
      {"TELEP = 'Eger' OR IRSZ = '999'", QRN_NO_INDEX, {}},
      {"TELEP LIKE '%pest'", QRN_NO_INDEX, {}},
      {"NOT (IRSZ = '1' AND TELEP = 'x')", QRN_NO_INDEX, {}},
      {"IRSZ <> '1011'", QRN_NO_INDEX, {}},
      {"UPPER(IRSZ) = '1011'", QRN_NO_INDEX, {}},
      {"IRSZ = TELEP", QRN_NO_INDEX, {}},
      // The bound does not fit the column: the comparison stays right, the scan covers all.
      {"NUM > 99999999999", QRN_NO_INDEX, {}},
  };
  for (const IndexCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TQrnSqlCondition Condition(Utf8ToUtf16(C.Text));
    Condition.Prepare(Table, Options);
    std::vector<std::uint8_t> Low, High;
    bool Reverse = false;
    const int No = Condition.FindBestIndexAndBounds(Candidates(), Low, High, &Reverse);
    EXPECT_EQ(No, C.IndexNo);
    if (No == QRN_NO_INDEX) continue;
    EXPECT_EQ(Reverse, C.Reverse);
    EXPECT_EQ(QrnKeyRecordNo(Low.data()), 1);
    EXPECT_EQ(QrnKeyRecordNo(High.data()), 2147483647);
    EXPECT_EQ(InRange(No, Low, High), C.Range);
    // Every record the condition accepts lies in the range.
    const std::vector<std::string> Range = InRange(No, Low, High);
    for (std::size_t I = 0; I < Records.size(); ++I) {
      if (Condition.Evaluate(Records[I].data())) {
        EXPECT_NE(std::find(Range.begin(), Range.end(), Utf16ToUtf8(kRows[I].Irsz)), Range.end()) << I;
      }
    }
  }
}

TEST_F(ConditionIndexTest, BoundsOfTheColumnsOwnTypeReachTheKeys) {
  // The literals take exactly the column's type here, so the bounds are values of that type.
  // A strict comparison keeps its bound in the range: the range only narrows the scan.
  AddIndex(u"NUM");
  AddIndex(u"CITY");
  const std::vector<IndexCase> Cases = {
      {"NUM >= 5000", 0, {"7400", "5000"}},
      {"NUM < 1011", 0, {"1011", "999", "0001"}},
      {"NUM = 2040", 0, {"2040"}},
      {"NUM > 2040 AND NUM <= 3300", 0, {"2040", "3300", "2700"}},
      {"CITY >= '5000'", 1, {"999", "7400", "5000"}},
      {"CITY = '2040'", 1, {"2040"}},
      {"CITY LIKE '20%'", 1, {"2040"}},
  };
  for (const IndexCase& C : Cases) {
    SCOPED_TRACE(C.Text);
    TQrnSqlCondition Condition(Utf8ToUtf16(C.Text));
    Condition.Prepare(Table, 0);
    std::vector<std::uint8_t> Low, High;
    ASSERT_EQ(Condition.FindBestIndexAndBounds(Candidates(), Low, High), C.IndexNo);
    EXPECT_EQ(InRange(C.IndexNo, Low, High), C.Range);
  }
}

TEST_F(ConditionIndexTest, AnIndexMustScoreAboveHalfTheIdeal) {
  AddIndex(u"NUM,IRSZ");  // first level unrated: scores 0
  AddIndex(u"TELEP");     // rated 1 (<): 100, ideal 400 + 50
  TQrnSqlCondition Condition(u"IRSZ = '1011' AND TELEP < 'C'");
  Condition.Prepare(Table, 0);
  std::vector<std::uint8_t> Low, High;
  EXPECT_EQ(Condition.FindBestIndexAndBounds(Candidates(), Low, High), QRN_NO_INDEX);
  AddIndex(u"IRSZ");
  EXPECT_EQ(Condition.FindBestIndexAndBounds(Candidates(), Low, High), 2);
  EXPECT_EQ(InRange(2, Low, High), std::vector<std::string>{"1011"});
}

}  // namespace
}  // namespace qrn
