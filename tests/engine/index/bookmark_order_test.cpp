// Putting bookmark lists into index order and inserting into an ordered list, on a small table
// whose place names need the Hungarian collation ("cs" is a letter of its own, after "c") and
// whose orders mix ascending and descending levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/index/bookmark_order.h"
#include "engine/index/index_definition.h"
#include "engine/storage/base_table.h"
#include "engine/storage/table_lock.h"
#include "tests/engine/index/index_test_table.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn {
namespace {

using TRecNos = std::vector<std::int32_t>;

struct TRow {
  std::string Irsz;
  std::u16string Telep;  // empty: null
};

// Record numbers from 1. Byte order would put Csepel before Cún; Hungarian puts every "cs" after
// every other "c".
const std::vector<TRow> ROWS = {
    {"2700", u"Cegléd"},    // 1
    {"1211", u"Csepel"},    // 2
    {"7813", u"Cún"},       // 3
    {"4000", u"Debrecen"},  // 4
    {"2701", u"Cegléd"},    // 5
    {"1212", u"Csepel"},    // 6
    {"9999", u""},          // 7
};

constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

TQrnBookmarkList ListOf(const TRecNos& Entries) {
  TQrnBookmarkList List;
  for (std::int32_t R : Entries) List.Append(R);
  return List;
}

TRecNos Slots(const TQrnBookmarkList& List) {
  TRecNos Result;
  for (std::int32_t I = 0; I < List.Size(); ++I) Result.push_back(List.GetItem(I));
  return Result;
}

class BookmarkOrderTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Level = 6;
    A.Columns = {Col(u"IRSZ", qctAnsiString, 4, 0), Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
    ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
    const std::int16_t Slot = Catalog->OpenTable("Irsz", u"", true, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog->LastErrorMessage();
    Table = Catalog->GetTable(Slot);
    Table->OnError = [this](std::int16_t Code, const std::string&) { Reported.push_back(Code); };
    for (const TRow& Row : ROWS) Append(Row);
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  void Append(const TRow& Row) {
    index_test::TRecordWriter W(Table->ColumnDefs(), 6);
    W.Ansi(1, Row.Irsz);
    if (Row.Telep.empty()) W.Null(2);
    else W.Wide(2, Row.Telep);
    std::vector<std::uint8_t> Record = W.Record();
    ASSERT_GT(Table->AppendRecord(Record.data()), 0);
  }
  TQrnSortDef Definition(const std::u16string& Spec) {
    return QrnCalcIndexDefinition(Table->ColumnDefs(), 6, Spec, false, Spec);
  }
  // Runs Body, which must raise Code, and checks that the read lock was given back.
  template <class TBody>
  void ExpectError(std::int16_t Code, TBody&& Body) {
    try {
      Body();
      ADD_FAILURE() << "no error, expected " << Code;
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, Code) << E.what();
    }
    EXPECT_EQ(Table->TableLock()->CountReadLocks(), 0);
  }

  std::unique_ptr<TQrnCatalog> Catalog;
  TQrnBaseTable* Table = nullptr;
  std::vector<std::int16_t> Reported;
};

TEST_F(BookmarkOrderTest, SortsByTheSpecificationTextUnderTheColumnsCollation) {
  struct TCase {
    std::u16string Spec;
    TRecNos Expected;
  };
  const std::vector<TCase> Cases = {
      // Null first at level 6; equal names keep ascending record numbers.
      {u"TELEP", {7, 1, 5, 3, 2, 6, 4}},
      // A descending level turns the names round, but equal keys still go by record number.
      {u"-TELEP", {4, 2, 6, 3, 1, 5, 7}},
      {u"telep,-irsz", {7, 5, 1, 3, 6, 2, 4}},
      {u"IRSZ", {2, 6, 1, 5, 4, 3, 7}},
      {u"2,1", {7, 1, 5, 3, 2, 6, 4}},
      {u"", {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(std::string(Case.Spec.begin(), Case.Spec.end()));
    // Scrambled, with holes between the entries.
    TQrnBookmarkList List = ListOf({3, 9, 6, 1, 9, 4, 7, 2, 5, 9});
    for (int Hole : {9, 4, 1}) List.DeleteAt(Hole);
    ASSERT_EQ(List.Size(), 9);
    SortBookmarks(*Table, Case.Spec, List);
    EXPECT_EQ(Slots(List), Case.Expected);
    EXPECT_EQ(List.Count(), 7);
  }
  EXPECT_EQ(Table->TableLock()->CountReadLocks(), 0);
  EXPECT_TRUE(Reported.empty());
}

TEST_F(BookmarkOrderTest, SortsAPartOfTheTableAndRepeatedEntries) {
  TQrnBookmarkList List = ListOf({6, 3, 1, 3});
  SortBookmarks(*Table, u"TELEP", List);
  EXPECT_EQ(Slots(List), (TRecNos{1, 3, 3, 6}));
  TQrnBookmarkList Empty;
  SortBookmarks(*Table, u"TELEP", Empty);
  EXPECT_EQ(Empty.Size(), 0);
}

TEST_F(BookmarkOrderTest, InsertingEachRecordBuildsTheSortedOrder) {
  for (const std::u16string Spec : {u"TELEP", u"-TELEP", u"TELEP,-IRSZ", u"-IRSZ"}) {
    SCOPED_TRACE(std::string(Spec.begin(), Spec.end()));
    const TQrnSortDef Def = Definition(Spec);
    TQrnBookmarkList Sorted = ListOf({1, 2, 3, 4, 5, 6, 7});
    SortBookmarks(*Table, Spec, Sorted);

    TRecNos Insertion = {5, 2, 7, 1, 4, 6, 3};
    std::mt19937 Random(7);
    for (int Round = 0; Round < 5; ++Round) {
      TQrnBookmarkList List;
      for (std::int32_t R : Insertion) InsertRecordIntoBookmarks(*Table, R, List, Def);
      EXPECT_EQ(Slots(List), Slots(Sorted));
      std::shuffle(Insertion.begin(), Insertion.end(), Random);
    }
  }
  EXPECT_EQ(Table->TableLock()->CountReadLocks(), 0);
}

TEST_F(BookmarkOrderTest, InsertGoesAfterEqualKeysWithLowerNumbersAndSqueezesHoles) {
  Append({"2700", u"Cegléd"});  // 8: the same key parts as record 1
  const TQrnSortDef Def = Definition(u"TELEP");
  // The TELEP order of records 1..7 with holes where 3 and 4 were.
  TQrnBookmarkList List = ListOf({7, 1, 5, 3, 2, 6, 4});
  List.DeleteAt(3);
  List.DeleteAt(6);
  InsertRecordIntoBookmarks(*Table, 8, List, Def);
  EXPECT_EQ(Slots(List), (TRecNos{7, 1, 5, 8, 2, 6}));
  InsertRecordIntoBookmarks(*Table, 4, List, Def);  // after everything
  InsertRecordIntoBookmarks(*Table, 7, List, Def);  // a repeated entry: no search for it
  EXPECT_EQ(Slots(List), (TRecNos{7, 7, 1, 5, 8, 2, 6, 4}));
}

TEST_F(BookmarkOrderTest, FailuresLeaveTheListAsItWas) {
  const TQrnSortDef Def = Definition(u"TELEP");
  // Bound to a table of another layout: its key parts lie outside this table's records.
  const TQrnColumnDefs Wider = index_test::PostalColumns();
  const TQrnSortDef Foreign = QrnCalcIndexDefinition(Wider, 6, u"LEIRAS", false, u"LEIRAS");
  struct TCase {
    const char* Name;
    std::int16_t Code;
    TRecNos Slots;  // the list, before and after: 0 a hole, 42 no record of the table
    std::function<void(TQrnBookmarkList&)> Run;
  };
  const std::vector<TCase> Cases = {
      {"an entry names no record", 19, {3, 0, 42, 1}, [&](TQrnBookmarkList& L) { SortBookmarks(*Table, u"IRSZ", L); }},
      {"an unknown column", 98, {3, 0, 1}, [&](TQrnBookmarkList& L) { SortBookmarks(*Table, u"IRSZ,ORT", L); }},
      {"a calculated order in the script syntax", 187, {3, 0, 1},
       [&](TQrnBookmarkList& L) { SortBookmarks(*Table, u"(@IRSZ)", L); }},
      {"a record beyond the table", 19, {3, 0, 1},
       [&](TQrnBookmarkList& L) { InsertRecordIntoBookmarks(*Table, 8, L, Def); }},
      {"record number 0", 19, {3, 0, 1}, [&](TQrnBookmarkList& L) { InsertRecordIntoBookmarks(*Table, 0, L, Def); }},
      // The null record 7 goes in front, so the search meets 42.
      {"a listed entry names no record", 19, {0, 0, 42, 1},
       [&](TQrnBookmarkList& L) { InsertRecordIntoBookmarks(*Table, 7, L, Def); }},
      {"a definition of another table", 28, {3, 0, 1},
       [&](TQrnBookmarkList& L) { InsertRecordIntoBookmarks(*Table, 2, L, Foreign); }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TQrnBookmarkList List;
    for (std::int32_t R : Case.Slots) List.Append(R == 0 ? 8 : R);
    for (std::int32_t I = 0; I < List.Size(); ++I) {
      if (Case.Slots[static_cast<std::size_t>(I)] == 0) List.DeleteAt(I);
    }
    ASSERT_EQ(Slots(List), Case.Slots);
    ExpectError(Case.Code, [&] { Case.Run(List); });
    EXPECT_EQ(Slots(List), Case.Slots);
  }
  // The table's own error handler is back in place.
  Reported.clear();
  std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(Table->GetRecordSize()));
  EXPECT_EQ(Table->ReadRecord(99, Buffer.data()), -19);
  EXPECT_EQ(Reported, (std::vector<std::int16_t>{19}));
}

}  // namespace
}  // namespace qrn
