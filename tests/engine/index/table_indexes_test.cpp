// The index set of a table kept in step by the table's record operations: appends, replaces and
// deletes (the last record moving into the freed place), unique violations, and the indexes as
// another process finds them after close and reopen.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/index_names.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/little_endian.h"
#include "engine/types/text.h"
#include "tests/engine/index/index_test_table.h"
#include "tests/engine/storage/table_test_fixture.h"

namespace qrn {
namespace {

using index_test::TRecordWriter;

struct TRow {
  std::string Irsz;
  std::u16string Telep;
};

// Hungarian dictionary order of the place names used here.
const std::vector<std::u16string> ORDER = {u"Budapest", u"Cegléd", u"Csepel", u"Ózd", u"Ozora", u"Zalaegerszeg"};

int Rank(const std::u16string& Name) {
  return static_cast<int>(std::find(ORDER.begin(), ORDER.end(), Name) - ORDER.begin());
}

constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

class TableIndexesTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
    TQrnCreateTableArgs A;
    A.StoragePath = "Irsz";
    A.Level = 6;
    A.Columns = {Col(u"IRSZ", qctAnsiString, 4, 0),
                 Col(u"TELEP", qctWideString, 38, qcoNullable, u"Hungarian")};
    A.Indexes = {{u"IRSZ", u"IRSZ", true}, {u"TELEP", u"TELEP", false}};
    ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
    Table = &OpenTable(*Catalog);
    Indexes = TQrnTableIndexes::Of(*Table);
    ASSERT_NE(Indexes, nullptr);
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  TQrnBaseTable& OpenTable(TQrnCatalog& C) {
    const std::int16_t Slot = C.OpenTable("Irsz", u"", true, false, false, QRN_RIGHTS_DEFAULT);
    EXPECT_GT(Slot, 0) << C.LastErrorMessage();
    TQrnBaseTable& T = *C.GetTable(Slot);
    T.OnError = [this](std::int16_t Code, const std::string& Message) {
      LastCode = Code;
      LastMessage = Message;
    };
    return T;
  }

  std::vector<std::uint8_t> Image(const TRow& Row) const {
    TRecordWriter W(Table->ColumnDefs(), 6);
    W.Ansi(1, Row.Irsz).Wide(2, Row.Telep);
    return W.Record();
  }
  std::int32_t Append(const TRow& Row) {
    std::vector<std::uint8_t> R = Image(Row);
    return Table->AppendRecord(R.data());
  }
  std::int16_t Replace(std::int32_t RecNo, const TRow& Row) {
    std::vector<std::uint8_t> Old(static_cast<std::size_t>(Table->GetRecordSize()));
    EXPECT_EQ(Table->ReadRecord(RecNo, Old.data()), 0);
    std::vector<std::uint8_t> R = Image(Row);
    return Table->ReplaceRecord(R.data(), Old.data(), RecNo);
  }
  std::int16_t Delete(std::int32_t RecNo) {
    std::vector<std::uint8_t> Old(static_cast<std::size_t>(Table->GetRecordSize()));
    EXPECT_EQ(Table->ReadRecord(RecNo, Old.data()), 0);
    return Table->DeleteRecord(Old.data(), RecNo);
  }

  // The rows as stored, by record number.
  std::vector<TRow> Rows() {
    std::vector<TRow> Result;
    const TQrnColumnDef& I = Table->ColumnDefs()[0];
    const TQrnColumnDef& T = Table->ColumnDefs()[1];
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
    for (std::int32_t N = 1; N <= Table->GetRecordCount(); ++N) {
      EXPECT_EQ(Table->ReadRecord(N, R.data()), 0);
      const std::uint8_t* A = R.data() + I.Position + (I.GetHasNullByte() ? 1 : 0);
      const std::uint8_t* W = R.data() + T.Position + (T.GetHasNullByte() ? 1 : 0);
      TRow Row;
      Row.Irsz.assign(reinterpret_cast<const char*>(A + 1), A[0]);
      for (std::uint16_t K = 0; K < QrnLoadLE<std::uint16_t>(W); ++K)
        Row.Telep.push_back(QrnLoadLE<std::uint16_t>(W + 2 + 2 * K));
      Result.push_back(Row);
    }
    return Result;
  }

  // Checks that every index of Set holds exactly one key per record of the table, each equal to
  // the key built from the stored record, and returns the record numbers in index order.
  std::map<std::u16string, std::vector<std::int32_t>> CheckIndexes(TQrnTableIndexes& Set) {
    std::map<std::u16string, std::vector<std::int32_t>> Orders;
    const std::int32_t Count = Table->GetRecordCount();
    std::vector<std::uint8_t> R(static_cast<std::size_t>(Table->GetRecordSize()));
    for (int X = 0; X < Set.GetIndexCount(); ++X) {
      TQrnIndexFile& File = *Set.GetIndexFile(X);
      SCOPED_TRACE(Utf16ToUtf8(File.Name()));
      std::vector<std::uint8_t> Key(File.IndSize()), Built(File.IndSize());
      std::vector<std::int32_t>& Order = Orders[File.Name()];
      std::int16_t Step = File.Erster_Index(Key.data());
      while (Step == 0 && static_cast<std::int32_t>(Order.size()) <= Count) {
        const std::int32_t RecNo = QrnKeyRecordNo(Key.data());
        Order.push_back(RecNo);
        if (RecNo < 1 || RecNo > Count) {
          ADD_FAILURE() << "key points at record " << RecNo << " of " << Count;
        } else {
          EXPECT_EQ(Table->ReadRecord(RecNo, R.data()), 0);
          // Byte for byte: a key the collation calls equal (another letter case) is still stale.
          const int Length = 4 + CalcIndexInfo(R.data(), File.IndexDef(), Built.data(), RecNo);
          EXPECT_TRUE(std::equal(Key.begin(), Key.begin() + Length, Built.begin())) << "key of record " << RecNo;
        }
        Step = File.Naechster_Index(Key.data());
      }
      EXPECT_EQ(Step, 1);
      std::vector<std::int32_t> Sorted = Order;
      std::sort(Sorted.begin(), Sorted.end());
      std::vector<std::int32_t> All(static_cast<std::size_t>(Count));
      for (std::int32_t N = 1; N <= Count; ++N) All[static_cast<std::size_t>(N - 1)] = N;
      EXPECT_EQ(Sorted, All) << "one key per record";
      EXPECT_EQ(File.ItemCount(), Count);
    }
    return Orders;
  }

  // Checks the indexes and that their order is the postal codes' byte order and the place
  // names' Hungarian order.
  void ExpectIndexesRight(TQrnTableIndexes& Set) {
    const std::vector<TRow> Stored = Rows();
    auto Orders = CheckIndexes(Set);
    std::vector<std::string> ByIrsz, ExpectedIrsz;
    for (const std::int32_t N : Orders[u"IRSZ"]) ByIrsz.push_back(Stored.at(static_cast<std::size_t>(N - 1)).Irsz);
    for (const TRow& Row : Stored) ExpectedIrsz.push_back(Row.Irsz);
    std::sort(ExpectedIrsz.begin(), ExpectedIrsz.end());
    EXPECT_EQ(ByIrsz, ExpectedIrsz);
    std::vector<int> ByTelep;
    for (const std::int32_t N : Orders[u"TELEP"])
      ByTelep.push_back(Rank(Stored.at(static_cast<std::size_t>(N - 1)).Telep));
    EXPECT_TRUE(std::is_sorted(ByTelep.begin(), ByTelep.end()));
    EXPECT_EQ(ByTelep.size(), Stored.size());
  }

  std::unique_ptr<TQrnCatalog> Catalog;
  TQrnBaseTable* Table = nullptr;
  TQrnTableIndexes* Indexes = nullptr;
  std::int16_t LastCode = 0;
  std::string LastMessage;
};

const std::vector<TRow> FIVE = {
    {"1011", u"Ozora"}, {"2700", u"Cegléd"}, {"3600", u"Ózd"}, {"1211", u"Csepel"}, {"8900", u"Budapest"}};

TEST_F(TableIndexesTest, AppendsReplacesAndDeletesKeepEveryIndexExact) {
  ASSERT_EQ(Indexes->GetIndexCount(), 2);
  for (std::size_t I = 0; I < FIVE.size(); ++I) ASSERT_EQ(Append(FIVE[I]), static_cast<std::int32_t>(I + 1));
  ExpectIndexesRight(*Indexes);

  // Only the place name changes; then only the postal code; then a duplicate place name.
  ASSERT_EQ(Replace(2, {"2700", u"Zalaegerszeg"}), 0);
  ASSERT_EQ(Replace(4, {"1000", u"Csepel"}), 0);
  ASSERT_EQ(Replace(5, {"8901", u"Ozora"}), 0);
  ExpectIndexesRight(*Indexes);

  // Delete 3 of 5: record 5 moves to number 3.
  ASSERT_EQ(Delete(3), 0) << LastMessage;
  ASSERT_EQ(Table->GetRecordCount(), 4);
  EXPECT_EQ(Rows()[2].Irsz, "8901");
  ExpectIndexesRight(*Indexes);
  // Delete the last: nothing moves.
  ASSERT_EQ(Delete(4), 0) << LastMessage;
  ExpectIndexesRight(*Indexes);
  ASSERT_EQ(Delete(1), 0) << LastMessage;
  ASSERT_EQ(Table->GetRecordCount(), 2);
  ExpectIndexesRight(*Indexes);
  // A code freed by a delete can be used again.
  ASSERT_EQ(Append({"1011", u"Budapest"}), 3) << LastMessage;
  ExpectIndexesRight(*Indexes);
}

TEST_F(TableIndexesTest, UniqueViolationLeavesTableAndIndexesUnchanged) {
  for (const TRow& Row : FIVE) ASSERT_GT(Append(Row), 0);
  const std::vector<TRow> Before = Rows();

  EXPECT_EQ(Append({"3600", u"Budapest"}), -30);
  EXPECT_EQ(LastCode, 30);
  EXPECT_NE(LastMessage.find("IRSZ"), std::string::npos) << LastMessage;
  EXPECT_EQ(Replace(1, {"2700", u"Ozora"}), -30);

  ASSERT_EQ(Table->GetRecordCount(), 5);
  const std::vector<TRow> After = Rows();
  for (std::size_t I = 0; I < Before.size(); ++I) {
    EXPECT_EQ(After[I].Irsz, Before[I].Irsz);
    EXPECT_TRUE(After[I].Telep == Before[I].Telep);
  }
  ExpectIndexesRight(*Indexes);

  // The record's own key is no clash; a non-unique index takes equal keys.
  EXPECT_EQ(Replace(1, {"1011", u"Budapest"}), 0) << LastMessage;
  EXPECT_EQ(Append({"9999", u"Budapest"}), 6) << LastMessage;
  ExpectIndexesRight(*Indexes);
  // Only the letter case of the code changes.
  ASSERT_EQ(Append({"12ab", u"Ózd"}), 7) << LastMessage;
  EXPECT_EQ(Replace(7, {"12AB", u"Ózd"}), 0) << LastMessage;
  ExpectIndexesRight(*Indexes);
}

// An index that refuses a key (here: it already holds that key with that record number)
// makes the operation fail with 4 naming it, and no index keeps a key of the failed change.
TEST_F(TableIndexesTest, RefusedKeyUndoesTheOperationsIndexChanges) {
  for (const TRow& Row : FIVE) ASSERT_GT(Append(Row), 0);
  TQrnIndexFile& Telep = *Indexes->GetIndexFile(1);
  ASSERT_EQ(Telep.Name(), u"TELEP");
  const auto Plant = [&](const TRow& Row, std::int32_t RecNo) {
    std::vector<std::uint8_t> Key(Telep.IndSize());
    CalcIndexInfo(Image(Row).data(), Telep.IndexDef(), Key.data(), RecNo);
    EXPECT_EQ(Telep.Add_Index(Key.data(), Key.size()), 0);
    return Key;
  };

  std::vector<std::uint8_t> Planted = Plant({"4000", u"Cegléd"}, 6);
  EXPECT_EQ(Append({"4000", u"Cegléd"}), -4);
  EXPECT_NE(LastMessage.find("TELEP"), std::string::npos) << LastMessage;
  ASSERT_EQ(Telep.Loesche_Index(Planted.data()), 0);
  ASSERT_EQ(Table->GetRecordCount(), 5);
  ExpectIndexesRight(*Indexes);

  // A replace changing both keys: the postal code was re-keyed before the place name failed.
  Planted = Plant({"4000", u"Budapest"}, 2);
  EXPECT_EQ(Replace(2, {"4000", u"Budapest"}), -4);
  EXPECT_NE(LastMessage.find("TELEP"), std::string::npos) << LastMessage;
  ASSERT_EQ(Telep.Loesche_Index(Planted.data()), 0);
  EXPECT_EQ(Rows()[1].Irsz, "2700");
  ExpectIndexesRight(*Indexes);
}

// Two sessions with their own page managers change one indexed table in turns: each finds the
// other's keys before it changes the indexes itself.
TEST_F(TableIndexesTest, SessionsTakingTurnsSeeEachOthersKeys) {
  ASSERT_EQ(Table->Flush(), 0);
  TQrnPageManager Other;
  TQrnCatalogContext C = Context();
  C.PageManager = &Other;
  C.Station = 4712;
  TQrnCatalog Second(C);
  TQrnBaseTable* First = Table;
  TQrnBaseTable& SecondTable = OpenTable(Second);
  TQrnTableIndexes& SecondIndexes = *TQrnTableIndexes::Of(SecondTable);
  ASSERT_EQ(SecondIndexes.GetIndexCount(), 2);

  for (std::size_t I = 0; I < FIVE.size(); ++I) {
    Table = I % 2 == 0 ? First : &SecondTable;
    ASSERT_EQ(Append(FIVE[I]), static_cast<std::int32_t>(I + 1)) << LastMessage;
  }
  Table = First;
  EXPECT_EQ(Append({"1211", u"Ózd"}), -30) << "the other session's key";
  ASSERT_EQ(Delete(1), 0) << LastMessage;
  Table = &SecondTable;
  ASSERT_EQ(Replace(1, {"1212", u"Budapest"}), 0) << LastMessage;
  ExpectIndexesRight(SecondIndexes);
  Table = First;
  ASSERT_EQ(Table->BeginRead(), 0);
  ExpectIndexesRight(*Indexes);
  ASSERT_EQ(Table->EndRead(), 0);
}

TEST_F(TableIndexesTest, IndexesAreRightAfterReopenByAnotherProcess) {
  for (const TRow& Row : FIVE) ASSERT_GT(Append(Row), 0);
  ASSERT_EQ(Delete(2), 0);
  ASSERT_EQ(Replace(1, {"1012", u"Zalaegerszeg"}), 0);
  Catalog.reset();

  // Another page manager reads only what reached the files.
  TQrnPageManager Other;
  TQrnCatalogContext C = Context();
  C.PageManager = &Other;
  TQrnCatalog Second(C);
  Table = &OpenTable(Second);
  ASSERT_EQ(Table->GetRecordCount(), 4);
  TQrnTableIndexes& Reopened = *TQrnTableIndexes::Of(*Table);
  ASSERT_EQ(Reopened.GetIndexCount(), 2);
  EXPECT_TRUE(Reopened.GetIndexFile(0)->MustBeUnique());
  EXPECT_FALSE(Reopened.GetIndexFile(1)->MustBeUnique());
  ExpectIndexesRight(Reopened);
  EXPECT_EQ(Append({"1012", u"Ózd"}), -30);
  ASSERT_EQ(Append({"7200", u"Cegléd"}), 5) << LastMessage;
  ASSERT_EQ(Delete(1), 0);
  ExpectIndexesRight(Reopened);
}

}  // namespace
}  // namespace qrn
