// Several writers append, replace and delete on one indexed table at the same time: writers in
// separate processes (real lock files, separate page caches) and two sessions on threads of one
// process sharing a page manager. Each writer follows a fixed plan over ids of its own, so the
// final records are known; afterwards the table check is clean, the records are exactly the
// planned ones, and the Hungarian index orders them as a dictionary does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_check.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "tests/engine/index/indexed_writer.h"
#include "tests/engine/storage/table_test_fixture.h"
#include "tests/engine/storage/test_process.h"

namespace qrn {
namespace {

using namespace indexed_test;

constexpr int RECORDS = 30;
constexpr int CHECKS = 20;

class IndexedTableProcessTest : public TableDirTest {
 protected:
  void SetUp() override {
    TableDirTest::SetUp();
    TQrnCatalog Creator(Context());
    ASSERT_EQ(Creator.CreateTable(TableArgs("Orte")), 0) << Creator.LastErrorMessage();
  }

  // The check is clean; the records are the planned ones plus the race record of Winner; the
  // NAME index lists them in dictionary order.
  void ExpectFinalTable(int Writers, int Winner) {
    TQrnCatalog Catalog(Context());
    const std::int16_t Slot = Catalog.OpenTable("Orte", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalog.LastErrorMessage();
    TQrnBaseTable& Table = *Catalog.GetTable(Slot);

    TQrnTableCheckReport Report;
    ASSERT_EQ(QrnCheckTable(Table, Report), 0);
    for (const TQrnCheckFinding& F : Report.Findings) ADD_FAILURE() << F.Part << " " << F.Code << ": " << F.Message;

    std::vector<TRow> Stored;
    ASSERT_EQ(TWriter(Table).ReadAll(Stored), 0) << Catalog.LastErrorMessage();
    std::multiset<TRow> Actual(Stored.begin(), Stored.end());
    const TRow Race{RACE_ID, Names()[0], "race-" + std::to_string(Winner)};
    ASSERT_EQ(Actual.count(Race), 1u) << "the race record of writer " << Winner;
    Actual.erase(Race);
    const std::multiset<TRow> Expected = ExpectedRows(Writers, RECORDS);
    for (const TRow& R : Expected) {
      if (Actual.count(R) < Expected.count(R)) ADD_FAILURE() << "missing " << Describe(R);
    }
    for (const TRow& R : Actual) {
      if (Expected.count(R) < Actual.count(R)) ADD_FAILURE() << "unexpected " << Describe(R);
    }
    EXPECT_EQ(Report.Records, static_cast<std::int32_t>(Expected.size() + 1));

    TQrnTableIndexes* Set = TQrnTableIndexes::Of(Table);
    ASSERT_NE(Set, nullptr);
    TQrnIndexFile* ByName = Set->GetIndexFile(Set->GetIndexNo(u"NAME"));
    ASSERT_NE(ByName, nullptr);
    std::vector<std::uint8_t> Key(ByName->IndSize());
    std::vector<int> Ranks;
    ASSERT_EQ(Table.BeginRead(), 0);
    for (std::int16_t Step = ByName->Erster_Index(Key.data()); Step == 0; Step = ByName->Naechster_Index(Key.data())) {
      Ranks.push_back(NameRank(Stored.at(static_cast<std::size_t>(QrnKeyRecordNo(Key.data()) - 1)).Name));
    }
    Table.EndRead();
    EXPECT_EQ(Ranks.size(), Stored.size());
    EXPECT_TRUE(std::is_sorted(Ranks.begin(), Ranks.end()));
  }
};

TEST_F(IndexedTableProcessTest, WritersInSeveralProcessesLeaveExactlyThePlannedRecords) {
  constexpr int Writers = 4;
  std::vector<std::unique_ptr<test::TChildProcess>> Children;
  for (int W = 0; W < Writers; ++W) {
    Children.push_back(std::make_unique<test::TChildProcess>(
        "indexed_writer_helper", std::vector<std::string>{Dir, "Orte", std::to_string(W), std::to_string(RECORDS)}));
    ASSERT_TRUE(Children.back()->Started());
  }
  Children.push_back(std::make_unique<test::TChildProcess>(
      "indexed_writer_helper", std::vector<std::string>{Dir, "Orte", "check", std::to_string(CHECKS)}));
  for (auto& Child : Children) ASSERT_EQ(Child->ReadLine(), "ready");
  for (auto& Child : Children) Child->Send("go");
  std::vector<int> Winners;
  for (int W = 0; W < Writers; ++W) {
    const std::string Line = Children[static_cast<std::size_t>(W)]->ReadLine(std::chrono::seconds(120));
    EXPECT_TRUE(Line == "done won" || Line == "done lost") << "writer " << W << ": " << Line;
    if (Line == "done won") Winners.push_back(W);
  }
  EXPECT_EQ(Children.back()->ReadLine(std::chrono::seconds(120)), "done checked");
  for (auto& Child : Children) Child->Stop();
  ASSERT_EQ(Winners.size(), 1u) << "exactly one append of the shared id succeeds";
  ExpectFinalTable(Writers, Winners.front());
}

// Two writing sessions and a checking one in one process: their catalogs share the page manager
// (one cache, three clients) and meet in the lock file as three users.
TEST_F(IndexedTableProcessTest, TwoSessionsOnThreadsLeaveExactlyThePlannedRecords) {
  constexpr int Writers = 2;
  std::vector<std::unique_ptr<TQrnCatalog>> Catalogs;
  std::vector<TQrnBaseTable*> Tables;
  for (int W = 0; W <= Writers; ++W) {  // the last one checks
    TQrnCatalogContext C = Context();
    C.ClientHdl = W + 1;
    C.Station = static_cast<std::uint32_t>(4711 + W);
    C.IDName = "writer" + std::to_string(W);
    Catalogs.push_back(std::make_unique<TQrnCatalog>(C));
    const std::int16_t Slot = Catalogs.back()->OpenTable("Orte", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Catalogs.back()->LastErrorMessage();
    Tables.push_back(Catalogs.back()->GetTable(Slot));
  }

  std::vector<std::string> Outcome(Writers);
  std::vector<std::thread> Threads;
  for (int W = 0; W < Writers; ++W) {
    Threads.emplace_back([&, W] {
      TWriter Writer(*Tables[static_cast<std::size_t>(W)]);
      const std::int32_t Raced =
          Writer.Run({TStep::Append, RACE_ID, {RACE_ID, Names()[0], "race-" + std::to_string(W)}, 0});
      std::string& Out = Outcome[static_cast<std::size_t>(W)];
      if (Raced != 0 && Raced != -30) {
        Out = "race failed with " + std::to_string(Raced);
        return;
      }
      const std::vector<TStep> Steps = Plan(W, RECORDS);
      for (std::size_t I = 0; I < Steps.size(); ++I) {
        const std::int32_t Got = Writer.Run(Steps[I]);
        if (Got != -Steps[I].Expect) {
          Out = "step " + std::to_string(I) + " (id " + std::to_string(Steps[I].Id) + ") gave " + std::to_string(Got) +
                ": " + Catalogs[static_cast<std::size_t>(W)]->LastErrorMessage();
          return;
        }
        std::this_thread::sleep_for(STEP_PAUSE);
      }
      Out = Raced == 0 ? "won" : "lost";
    });
  }
  std::string Checked;
  Threads.emplace_back([&] { Checked = CheckRepeatedly(*Tables.back(), CHECKS); });
  for (std::thread& T : Threads) T.join();
  Catalogs.clear();
  EXPECT_EQ(Checked, "done checked");

  std::vector<int> Winners;
  for (int W = 0; W < Writers; ++W) {
    const std::string& Out = Outcome[static_cast<std::size_t>(W)];
    EXPECT_TRUE(Out == "won" || Out == "lost") << "writer " << W << ": " << Out;
    if (Out == "won") Winners.push_back(W);
  }
  ASSERT_EQ(Winners.size(), 1u) << "exactly one append of the shared id succeeds";
  ExpectFinalTable(Writers, Winners.front());
}

}  // namespace
}  // namespace qrn
