// Record ids of a table: handing out, giving back, raising past an id that arrives with a record,
// recalculating from the records, their errors, and the next id as a later open and another
// session find it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/table_lock.h"
#include "table_test_fixture.h"

namespace qrn {
namespace {

constexpr auto Col = [](auto&&... Args) { return QrnNewColumn(std::forward<decltype(Args)>(Args)...); };

class TableRecordIdsTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    Catalog = std::make_unique<TQrnCatalog>(Context());
  }
  void TearDown() override {
    Catalog.reset();
    TableDirTest::TearDown();
  }

  // Table Name: N integer, then (WithId) Id, a record-id column whose first id is 7.
  void Create(const std::string& Name, bool WithId = true) {
    TQrnCreateTableArgs A;
    A.StoragePath = Name;
    A.Columns = {Col(u"N", qctInteger)};
    if (WithId) A.Columns.push_back(Col(u"Id", qctRecordId, 7));
    ASSERT_EQ(Catalog->CreateTable(A), 0) << Catalog->LastErrorMessage();
  }
  static TQrnBaseTable& Open(TQrnCatalog& In, const std::string& Name, std::uint16_t Rights = QRN_RIGHTS_DEFAULT) {
    const std::int16_t Slot = In.OpenTable(Name, u"", true, false, false, Rights);
    EXPECT_GT(Slot, 0) << In.LastErrorMessage();
    return *In.GetTable(Slot);
  }
  // A record of T whose record id is Id.
  static std::vector<std::uint8_t> WithId(TQrnBaseTable& T, std::int32_t Id) {
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()), 0);
    QrnStoreLE<std::int32_t>(&R[T.ColumnDefs()[1].Position], Id);
    return R;
  }
  static std::int32_t IdOf(TQrnBaseTable& T, const std::vector<std::uint8_t>& R) {
    return QrnLoadLE<std::int32_t>(&R[T.ColumnDefs()[1].Position]);
  }
  std::int32_t DrawId(TQrnBaseTable& T) {
    std::vector<std::uint8_t> R = WithId(T, 0);
    EXPECT_EQ(T.SetAutoNum(R.data()), 0) << Catalog->LastErrorMessage();
    return IdOf(T, R);
  }

  std::unique_ptr<TQrnCatalog> Catalog;
};

// Each step changes the next id or leaves it as it is.
TEST_F(TableRecordIdsTest, NextIdFollowsEveryOperation) {
  Create("T");
  TQrnBaseTable& T = Open(*Catalog, "T");
  EXPECT_EQ(T.ReadNextRecordId(), 7u);
  EXPECT_EQ(DrawId(T), 7);
  EXPECT_EQ(DrawId(T), 8);
  struct Step {
    const char* What;
    std::function<std::int16_t()> Call;
    std::uint32_t Next;
  };
  const std::vector<Step> Steps = {
      {"give back an older id", [&] { return T.CancelAutoNum(7); }, 9},
      {"give back the last id", [&] { return T.CancelAutoNum(8); }, 8},
      {"give back the same id again", [&] { return T.CancelAutoNum(8); }, 8},
      {"adjust to an id below the next", [&] { auto R = WithId(T, 5); return T.AdjustRecordId(R.data()); }, 8},
      {"adjust to the next id itself", [&] { auto R = WithId(T, 8); return T.AdjustRecordId(R.data()); }, 9},
      {"adjust to a higher id", [&] { auto R = WithId(T, 20); return T.AdjustRecordId(R.data()); }, 21},
      {"adjust to no id", [&] { auto R = WithId(T, 0); return T.AdjustRecordId(R.data()); }, 21},
      {"adjust to a negative id", [&] { auto R = WithId(T, -4); return T.AdjustRecordId(R.data()); }, 21},
      {"set the next id", [&] { return T.SetNextRecordId(100); }, 100},
      {"set it lower again", [&] { return T.SetNextRecordId(3); }, 3},
  };
  for (const Step& S : Steps) {
    SCOPED_TRACE(S.What);
    EXPECT_EQ(S.Call(), 0) << Catalog->LastErrorMessage();
    EXPECT_EQ(T.ReadNextRecordId(), S.Next);
  }
  EXPECT_EQ(DrawId(T), 3);
  EXPECT_EQ(T.TableLock()->CountWriteLocks(), 0);
}

// The highest id any record holds, wherever it stands, + 1; records without an id do not count;
// a table without ids starts at 1.
TEST_F(TableRecordIdsTest, RecalcAutoIncTakesTheHighestIdOfTheRecords) {
  Create("T");
  TQrnBaseTable& T = Open(*Catalog, "T");
  EXPECT_EQ(T.RecalcAutoInc(), 0);
  EXPECT_EQ(T.ReadNextRecordId(), 1u) << "an empty table";
  for (std::int32_t Id : {3, 42, 0, 17, -5}) {
    std::vector<std::uint8_t> R = WithId(T, Id);
    ASSERT_GT(T.AppendRecord(R.data()), 0) << Catalog->LastErrorMessage();
  }
  ASSERT_EQ(T.SetNextRecordId(5), 0);
  EXPECT_EQ(T.RecalcAutoInc(), 0);
  EXPECT_EQ(T.ReadNextRecordId(), 43u);
  std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
  ASSERT_EQ(T.ReadRecord(2, R.data()), 0);
  ASSERT_EQ(T.DeleteRecord(R.data(), 2), 0);
  ASSERT_EQ(T.SetNextRecordId(1000), 0);
  EXPECT_EQ(T.RecalcAutoInc(), 0);
  EXPECT_EQ(T.ReadNextRecordId(), 18u) << "after the record with id 42 is gone";
}

TEST_F(TableRecordIdsTest, ChangesNeedARecordIdColumnAndTheInsertRight) {
  Create("Plain", false);
  Create("T");
  TQrnBaseTable& Plain = Open(*Catalog, "Plain");
  // The change right alone is not enough: ids are drawn for new records.
  TQrnBaseTable& NoInsert = Open(*Catalog, "T", QRN_RIGHTS_DEFAULT & ~QRN_RIGHTS_INSERT);
  std::vector<std::uint8_t> R(static_cast<std::size_t>(NoInsert.GetRecordSize()), 0);
  struct Case {
    const char* What;
    std::function<std::int16_t(TQrnBaseTable&)> Call;
  };
  const std::vector<Case> Cases = {
      {"SetAutoNum", [&](TQrnBaseTable& T) { return T.SetAutoNum(R.data()); }},
      {"CancelAutoNum", [](TQrnBaseTable& T) { return T.CancelAutoNum(6); }},
      {"AdjustRecordId", [&](TQrnBaseTable& T) { return T.AdjustRecordId(R.data()); }},
      {"RecalcAutoInc", [](TQrnBaseTable& T) { return T.RecalcAutoInc(); }},
      {"SetNextRecordId", [](TQrnBaseTable& T) { return T.SetNextRecordId(50); }},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Call(Plain), -64);
    EXPECT_NE(Catalog->LastErrorMessage().find("\"Plain\""), std::string::npos) << Catalog->LastErrorMessage();
    EXPECT_EQ(C.Call(NoInsert), -160);
    EXPECT_EQ(NoInsert.ReadNextRecordId(), 7u);
  }
}

// The next id is in the file: a later open finds it, and a session with its own page cache (as
// another process has) sees each change at its next lock, so two sessions never draw one id
// twice.
TEST_F(TableRecordIdsTest, NextIdIsSharedBySessionsAndSurvivesReopen) {
  Create("T");
  TQrnBaseTable& T = Open(*Catalog, "T");
  TQrnPageManager OtherCache;
  TQrnCatalogContext Other = Context();
  Other.PageManager = &OtherCache;
  Other.ClientHdl = 2;
  Other.Station = 4712;
  auto Second = std::make_unique<TQrnCatalog>(Other);
  TQrnBaseTable& U = Open(*Second, "T");
  EXPECT_EQ(U.ReadNextRecordId(), 7u);

  std::vector<std::int32_t> Drawn;
  for (int Round = 0; Round < 3; ++Round) {
    Drawn.push_back(DrawId(T));
    T.TableLock()->ReleaseNow();
    Drawn.push_back(DrawId(U));
    U.TableLock()->ReleaseNow();
  }
  EXPECT_EQ(Drawn, (std::vector<std::int32_t>{7, 8, 9, 10, 11, 12}));
  ASSERT_EQ(T.SetNextRecordId(40), 0);
  T.TableLock()->ReleaseNow();
  EXPECT_EQ(U.ReadNextRecordId(), 40u);
  std::vector<std::uint8_t> R = WithId(U, 60);
  ASSERT_EQ(U.AdjustRecordId(R.data()), 0);
  ASSERT_EQ(U.CancelAutoNum(60), 0);
  U.TableLock()->ReleaseNow();
  EXPECT_EQ(T.ReadNextRecordId(), 60u);

  Second.reset();
  Catalog->CloseAllTables();
  TQrnBaseTable& Again = Open(*Catalog, "T");
  EXPECT_EQ(Again.ReadNextRecordId(), 60u);
  EXPECT_EQ(DrawId(Again), 60);
}

}  // namespace
}  // namespace qrn
