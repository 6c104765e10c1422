// Local sessions: station numbers, the process's session list, opening databases with error
// recording, and tables of two sessions sharing one lock file.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/session.h"
#include "engine/storage/table_lock.h"
#include "tests/engine/storage/lock_process.h"

namespace qrn {
namespace {

using locktest::TLockScratchDir;

// Five sessions are each initialised with handle 7. Because at least two of the five stations must
// differ, the station is drawn anew at each initialisation. The name is always the station's
// decimal text.
TEST(SessionTest, StationNumberAndNameAreDrawnAtInitialisation) {
  std::set<std::uint32_t> Stations;
  for (int I = 0; I < 5; ++I) {
    TQrnLocalSession Session;
    EXPECT_EQ(Session.Initialize(7), 0);
    std::uint32_t Station = Session.Services().FStation;
    EXPECT_GE(Station, 1u);
    EXPECT_LE(Station, 0x7FFFFFFFu);
    EXPECT_EQ(Session.Services().FIDName, std::to_string(Station));
    EXPECT_EQ(Session.Services().FSessionHdl, 7);
    Stations.insert(Station);
  }
  EXPECT_GT(Stations.size(), 1u);
}

TEST(SessionTest, ListHoldsAtMostHundredSessionsAndReusesHandles) {
  TQrnSessionList& List = TQrnSessionList::Instance();
  std::vector<std::int16_t> Added;
  for (;;) {
    // A return of 0 means the list is full. The ASSERT_LE stops the loop if Add never returns 0.
    std::int16_t Handle = List.Add(std::make_unique<TQrnLocalSession>());
    if (Handle == 0) break;
    ASSERT_LE(Added.size(), 100u);
    Added.push_back(Handle);
  }
  EXPECT_EQ(List.Count(), TQrnSessionList::MaxSessions);
  ASSERT_FALSE(Added.empty());
  // Once a middle handle is freed, it is the only free slot, so the next Add must return that same
  // handle and store it in the session's services.
  std::int16_t Freed = Added[Added.size() / 2];
  List.Remove(Freed);
  EXPECT_EQ(List.Get(Freed), nullptr);
  EXPECT_EQ(List.Add(std::make_unique<TQrnLocalSession>()), Freed);
  TQrnLocalSession* Session = List.Get(Freed);
  ASSERT_NE(Session, nullptr);
  EXPECT_EQ(Session->Services().FSessionHdl, Freed);
  // Removes every session, including the re-added one, so the process-wide list is empty again for
  // later tests.
  for (std::int16_t Handle : Added) List.Remove(Handle);
  EXPECT_EQ(List.Get(0), nullptr);
  EXPECT_EQ(List.Get(101), nullptr);
}

TEST(SessionTest, FailedOpenIsRecordedAsLastError) {
  TLockScratchDir Dir;
  struct {
    std::string Location;
    std::int16_t Result;
  } Cases[] = {{Dir.File("none.dat"), -37}, {Dir.File("none"), -187}};
  for (const auto& C : Cases) {
    TQrnPageManager Manager;
    TQrnLocalSession Session(&Manager);
    Session.Initialize(1);
    Session.Database().FLocation = C.Location;
    EXPECT_EQ(Session.OpenDb(), C.Result);
    EXPECT_EQ(Session.Services().FLastErrorCode, -C.Result);
    EXPECT_FALSE(Session.Services().FLastErrorMsg.empty());
    EXPECT_FALSE(Session.IsOpen());
    EXPECT_EQ(Manager.GetCacheLimit(), 0);
  }
}

TEST(SessionTest, TransactionsAreRefused) {
  TQrnLocalSession Session;
  Session.Initialize(1);
  // Each isolation level except tilNone must throw EQrnEngine with code 187 and a message
  // containing "transactions".
  for (TQrnIsolationLevel Level : {tilDirtyRead, tilReadCommited, tilRepeatableRead}) {
    try {
      Session.SetIsolationLevel(Level);
      ADD_FAILURE() << "isolation level " << Level << " accepted";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, 187);
      EXPECT_NE(std::string(Error.what()).find("transactions"), std::string::npos);
    }
  }
  EXPECT_NO_THROW(Session.SetIsolationLevel(tilNone));
}

class SessionTableTest : public ::testing::Test {
 protected:
  // The creating session is a local and is destroyed when SetUp returns. Tests therefore start
  // with table T on disk and no session holding it.
  void SetUp() override {
    TQrnLocalSession Creator(&FManager);
    Creator.Initialize(1);
    Creator.Database().FLocation = FDir.Path();
    ASSERT_EQ(Creator.OpenDb(), 0);
    TQrnCreateTableArgs Args;
    Args.StoragePath = "T";
    TQrnNewColumn Column;
    Column.Name = u"A";
    Column.ColumnType = qctInteger;
    Args.Columns.push_back(Column);
    ASSERT_EQ(Creator.Catalog().CreateTable(Args), 0) << Creator.Services().FLastErrorMsg;
  }
  // Each session shares FManager and the scratch directory. Flags go to the database before
  // OpenDb, because they decide how tables are opened.
  std::unique_ptr<TQrnLocalSession> Open(std::int16_t Handle, std::uint32_t Flags = 0) {
    auto Session = std::make_unique<TQrnLocalSession>(&FManager);
    Session->Initialize(Handle);
    Session->Database().FLocation = FDir.Path();
    Session->Database().SetOpenFlags(Flags);
    EXPECT_EQ(Session->OpenDb(), 0);
    return Session;
  }
  std::string LockFile() const { return FDir.File("T.qrnl"); }

  TLockScratchDir FDir;
  TQrnPageManager FManager;
};

TEST_F(SessionTableTest, TablesOfTwoSessionsShareTheLockFileUntilTheLastCloses) {
  auto A = Open(1);
  auto B = Open(2);
  std::int16_t Ra = A->Catalog().AddTable("T", u"", false, QRN_RIGHTS_DEFAULT);
  std::int16_t Rb = B->Catalog().AddTable("T", u"", false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(Ra, 0) << A->Services().FLastErrorMsg;
  ASSERT_GT(Rb, 0) << B->Services().FLastErrorMsg;
  TQrnTableLock* LockA = A->Catalog().GetTable(Ra)->TableLock();
  ASSERT_NE(LockA, nullptr);
  EXPECT_TRUE(LockA->UsesLockFile());
  // Both tables share one lock, counted as two network users, and A's unlock thread has one entry.
  EXPECT_EQ(LockA->NetUsers(), 2);
  EXPECT_EQ(A->Database().UnlockThread().Count(), 1u);

  // With a 250 ms timeout, B's read next to A's write lock fails with code 104 instead of
  // blocking.
  B->SetLockingTimeout(250);
  LockA->BeginWrite();
  TQrnTableLock* LockB = B->Catalog().GetTable(Rb)->TableLock();
  try {
    LockB->BeginRead();
    ADD_FAILURE() << "read next to a write lock";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 104);
  }
  LockA->EndWrite();

  // Closing A keeps the lock file, since B still uses it. Closing B, the last user, removes it
  // along with T.qrnv, and the cache limit goes back to 0.
  A->CloseDb();
  EXPECT_TRUE(std::filesystem::exists(LockFile()));
  EXPECT_FALSE(A->IsOpen());
  B->CloseDb();
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  EXPECT_FALSE(std::filesystem::exists(FDir.File("T.qrnv")));
  EXPECT_EQ(FManager.GetCacheLimit(), 0);
}

TEST_F(SessionTableTest, ExclusiveDatabaseOpensTablesWithoutLockFile) {
  // With QRN_OPEN_EXCLUSIVE, adding the table creates no lock file.
  auto Session = Open(1, QRN_OPEN_EXCLUSIVE);
  std::int16_t R = Session->Catalog().AddTable("T", u"", false, QRN_RIGHTS_DEFAULT);
  ASSERT_GT(R, 0) << Session->Services().FLastErrorMsg;
  EXPECT_FALSE(std::filesystem::exists(LockFile()));
  Session->CloseDb();
}

}  // namespace
}  // namespace qrn
