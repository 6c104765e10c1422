// Two sessions of one process, each on its own thread with its own unlock thread, share one
// page manager and work on one table: appends with memo values, reads of each other's records,
// replacements, lazy releases and the refreshes they cause. In the end every record and memo is
// as last written. Built with -fsanitize=thread this is the table's data-race test.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/unlock_thread.h"
#include "table_test_fixture.h"

namespace qrn {
namespace {

constexpr int kMemo = 2;

class TableThreadsTest : public TableDirTest {
 protected:
  // One session: its own catalog (ClientHdl, Station) and unlock thread on the shared page
  // manager, as two sessions of a program have them.
  struct TSession {
    TQrnUnlockThread UnlockThread;
    std::unique_ptr<TQrnCatalog> Catalog;
    TQrnBaseTable* Table = nullptr;
  };

  void Start(TSession& S, std::int32_t Client) {
    TQrnCatalogContext C = Context();
    C.ClientHdl = Client;
    C.Station = 1000 + static_cast<std::uint32_t>(Client);
    C.IDName = "s" + std::to_string(Client);
    C.UnlockThread = &S.UnlockThread;
    S.Catalog = std::make_unique<TQrnCatalog>(C);
    S.UnlockThread.Start();
  }

  static std::string Memo(std::int32_t N, int Version) { return "m" + std::to_string(N) + "-" + std::to_string(Version); }

  // Appends Count records keyed Base + i with memo values, replaces every third one, reads
  // records of both sessions in between and pauses now and then so the lock goes lazily.
  // Returns the failures it saw; Expected receives record number -> memo of its own records.
  static std::vector<std::string> Work(TQrnBaseTable& T, std::int32_t Base, int Count,
                                       std::map<std::int32_t, std::pair<std::int32_t, std::string>>& Expected) {
    std::vector<std::string> Failures;
    std::minstd_rand Random(static_cast<unsigned>(Base));
    std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
    std::vector<std::uint8_t> Old(R.size());
    for (int i = 1; i <= Count && Failures.size() < 5; ++i) {
      const std::int32_t N = Base + i;
      T.InitRecord(R.data());
      QrnStoreLE<std::int32_t>(R.data(), N);
      const std::int32_t RecNo = T.AppendRecord(R.data(), {{kMemo, Memo(N, 0), {}}});
      if (RecNo <= 0) {
        Failures.push_back("append " + std::to_string(N) + ": " + std::to_string(RecNo));
        continue;
      }
      Expected[RecNo] = {N, Memo(N, 0)};
      if (i % 3 == 0) {
        const auto Mine = std::next(Expected.begin(), static_cast<long>(Random() % Expected.size()));
        if (T.ReadRecord(Mine->first, Old.data()) < 0 || QrnLoadLE<std::int32_t>(Old.data()) != Mine->second.first) {
          Failures.push_back("own record " + std::to_string(Mine->first) + " changed");
          continue;
        }
        const std::string Next = Memo(Mine->second.first, i);
        if (T.ReplaceRecord(Old.data(), Old.data(), Mine->first, {{kMemo, Next, {}}}) < 0)
          Failures.push_back("replace " + std::to_string(Mine->first));
        else
          Mine->second.second = Next;
      }
      // Any record, of either session: its memo must belong to it.
      const std::int32_t Count = T.GetRecordCount();
      const std::int32_t Any = Count > 0 ? 1 + static_cast<std::int32_t>(Random() % static_cast<unsigned>(Count)) : 1;
      if (T.BeginRead() == 0) {
        std::string Text;
        if (T.ReadRecord(Any, R.data()) < 0 || T.ReadMemoString(kMemo, R.data(), Text) < 0 ||
            Text.rfind("m" + std::to_string(QrnLoadLE<std::int32_t>(R.data())) + "-", 0) != 0)
          Failures.push_back("record " + std::to_string(Any) + " reads '" + Text + "'");
        T.EndRead();
      }
      if (Random() % 8 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    return Failures;
  }
};

TEST_F(TableThreadsTest, TwoSessionsOnTwoThreadsKeepEveryRecordAndMemo) {
  {
    TQrnCatalog Creator(Context());
    TQrnCreateTableArgs A;
    A.StoragePath = "T";
    TQrnNewColumn N, M;
    N.Name = u"N";
    N.ColumnType = qctInteger;
    M.Name = u"M";
    M.ColumnType = qctAnsiMemo;
    A.Columns = {N, M};
    ASSERT_EQ(Creator.CreateTable(A), 0) << Creator.LastErrorMessage();
  }
  TSession Sessions[2];
  std::map<std::int32_t, std::pair<std::int32_t, std::string>> Expected[2];
  std::vector<std::string> Failures[2];
  for (int i = 0; i < 2; ++i) {
    Start(Sessions[i], i + 1);
    const std::int16_t Slot = Sessions[i].Catalog->OpenTable("T", u"", false, false, false, QRN_RIGHTS_DEFAULT);
    ASSERT_GT(Slot, 0) << Sessions[i].Catalog->LastErrorMessage();
    Sessions[i].Table = Sessions[i].Catalog->GetTable(Slot);
  }
  std::thread Threads[2];
  for (int i = 0; i < 2; ++i)
    Threads[i] = std::thread([&, i] { Failures[i] = Work(*Sessions[i].Table, (i + 1) * 100000, 150, Expected[i]); });
  for (auto& Thread : Threads) Thread.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(Failures[i].empty()) << "session " << i + 1 << ": " << Failures[i].front();
    Sessions[i].UnlockThread.Stop();
    EXPECT_EQ(Sessions[i].Catalog->CloseAllTables(), 0) << Sessions[i].Catalog->LastErrorMessage();
  }

  TQrnCatalog Check(Context());
  const std::int16_t Slot = Check.OpenTable("T", u"", false, false, false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Slot, 0) << Check.LastErrorMessage();
  TQrnBaseTable& T = *Check.GetTable(Slot);
  EXPECT_EQ(T.GetRecordCount(), static_cast<std::int32_t>(Expected[0].size() + Expected[1].size()));
  std::vector<std::uint8_t> R(static_cast<std::size_t>(T.GetRecordSize()));
  for (const auto& Mine : Expected) {
    for (const auto& [RecNo, Value] : Mine) {
      std::string Text;
      ASSERT_EQ(T.ReadRecord(RecNo, R.data()), 0);
      EXPECT_EQ(QrnLoadLE<std::int32_t>(R.data()), Value.first) << RecNo;
      ASSERT_EQ(T.ReadMemoString(kMemo, R.data(), Text), 0);
      EXPECT_EQ(Text, Value.second) << RecNo;
    }
  }
}

}  // namespace
}  // namespace qrn
