// The per-table lock object: lazy release, flushing when the write lock goes, flush errors,
// edit locks and tables without lock file. Lazy release is driven by hand (TryLazyRelease with
// a chosen clock) except where the unlock thread itself is under test.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/storage/engine_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/table_lock.h"
#include "engine/storage/unlock_thread.h"
#include "tests/engine/storage/lock_process.h"

namespace qrn {
namespace {

using namespace std::chrono_literals;
using locktest::TLockScratchDir;

class TableLockTest : public ::testing::Test {
 protected:
  // Builds a lock for session Station on table "T" with LockingTimeout 200. Without Thread it
  // registers with FIdle, which never runs, so nothing is released unless a test calls
  // TryLazyRelease. With LogIn false the lock has no lock file.
  std::unique_ptr<TQrnTableLock> Open(std::uint32_t Station, TQrnTableLockEvents Events = {},
                                      TQrnUnlockThread* Thread = nullptr, bool LogIn = true) {
    TQrnLockIdentity Identity;
    Identity.LockFileSystem = &FFs;
    Identity.Station = Station;
    Identity.SessionName = "s" + std::to_string(Station);
    Identity.LockingTimeout = 200;
    Identity.UnlockThread = Thread ? Thread : &FIdle;
    auto Lock = std::make_unique<TQrnTableLock>(Identity, "T", std::move(Events));
    if (LogIn) Lock->LogIn(FDir.File("T"), 6, false);
    return Lock;
  }
  // What the unlock thread does once the grace period is over.
  static void LazyRelease(TQrnTableLock& Lock) { Lock.TryLazyRelease(std::chrono::steady_clock::now() + 1s, 10ms); }

  TLockScratchDir FDir;
  TzrOSFileSystem FFs;
  TQrnUnlockThread FIdle;  // registered with, never started
};

TEST_F(TableLockTest, LocksStayInTheFileUntilTheGracePeriodIsOver) {
  auto Lock = Open(1);
  Lock->BeginRead();
  Lock->BeginRead();
  Lock->EndRead();
  // EndRead ended only the inner level. LazyRelease passes a time 1 s ahead with a 10 ms grace,
  // yet the lock stays while the outer read is open.
  LazyRelease(*Lock);
  EXPECT_EQ(Lock->GetUnlockAction(), tltRead) << "still needed by the outer read";
  Lock->EndRead();
  // At the current time with a 1 h grace, the grace period is not over, so the read lock stays
  // counted in the file header.
  Lock->TryLazyRelease(std::chrono::steady_clock::now(), 1h);
  EXPECT_EQ(Lock->GetUnlockAction(), tltRead) << "released before the grace period";
  EXPECT_EQ(Lock->GetLockFile()->ReadHeader().ReadLocks, 1);
  // A time 1 s ahead with a 10 ms grace ends the grace period. The lock leaves the file and the
  // unlock action drops to tltNone.
  LazyRelease(*Lock);
  EXPECT_EQ(Lock->GetUnlockAction(), tltNone);
  EXPECT_EQ(Lock->GetLockFile()->ReadHeader().ReadLocks, 0);
}

TEST_F(TableLockTest, GivingUpTheWriteLockFlushesOnce) {
  int Flushes = 0;
  TQrnTableLockEvents Events;
  Events.OnFlush = [&] { ++Flushes; };
  auto Lock = Open(1, Events);
  // The upgrade lock is held around both writes, so after the lazy release it is still the unlock
  // action.
  Lock->BeginUpgrade();
  Lock->BeginWrite();
  Lock->EndWrite();
  Lock->BeginWrite();  // a burst of writes takes the file lock once
  Lock->EndWrite();
  // EndWrite alone does not flush; the flush waits for the lazy release of the write lock.
  EXPECT_EQ(Flushes, 0);
  LazyRelease(*Lock);
  EXPECT_EQ(Flushes, 1);
  EXPECT_EQ(Lock->GetUnlockAction(), tltUpgrade);
  Lock->EndUpgrade();
  LazyRelease(*Lock);
  // Releasing the upgrade lock afterwards causes no further flush.
  EXPECT_EQ(Flushes, 1);
  EXPECT_EQ(Lock->GetUnlockAction(), tltNone);
  EXPECT_EQ(Lock->GetLockFile()->GetTableChangeCount(), 2) << "write and upgrade releases announce changes";
}

TEST_F(TableLockTest, FailedFlushIsReportedByTheNextBeginWriteOnly) {
  bool Fail = true;
  TQrnTableLockEvents Events;
  Events.OnFlush = [&] {
    // The flush fails with engine error 3, naming the table file.
    if (Fail) throw EQrnEngine(3, {"T.qrnt"});
  };
  auto Lock = Open(1, Events);
  Lock->BeginWrite();
  Lock->EndWrite();
  // LazyRelease does not throw; the failure is kept instead.
  LazyRelease(*Lock);
  EXPECT_EQ(Lock->GetUnlockAction(), tltNone) << "the lock goes even when the flush failed";
  Fail = false;
  // A read does not report the kept error; only the next write does.
  Lock->BeginRead();
  Lock->EndRead();
  try {
    Lock->BeginWrite();
    ADD_FAILURE() << "the flush error was lost";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 3);
    EXPECT_NE(std::string(Error.what()).find("T.qrnt"), std::string::npos);
  }
  // The failed BeginWrite left no write lock counted.
  EXPECT_EQ(Lock->CountWriteLocks(), 0);
  // The error is reported once: the next BeginWrite goes through.
  EXPECT_NO_THROW(Lock->BeginWrite());
  Lock->EndWrite();
}

TEST_F(TableLockTest, UpgradeOrWriteInsideAReadIsRefused) {
  auto Lock = Open(1);
  Lock->BeginRead();
  // Both begin methods take a bool, so one loop calls each of them through a member pointer,
  // passing true.
  for (auto Begin : {&TQrnTableLock::BeginUpgrade, &TQrnTableLock::BeginWrite}) {
    try {
      (Lock.get()->*Begin)(true);
      ADD_FAILURE() << "upgraded inside a read";
    } catch (const EQrnEngine& Error) {
      EXPECT_EQ(Error.FCode, 104);
    }
  }
  Lock->EndRead();
  // The refused attempts leave no upgrade or write lock counted.
  EXPECT_EQ(Lock->CountUpgradeLocks(), 0);
  EXPECT_EQ(Lock->CountWriteLocks(), 0);
}

TEST_F(TableLockTest, ImmediateWriteFailsWhileAnotherSessionReads) {
  auto Reader = Open(1);
  auto Writer = Open(2);
  Reader->BeginRead();
  // Writer's read ends, but its lock stays lazily in the file next to Reader's.
  Writer->BeginRead();
  Writer->EndRead();
  try {
    // Called with false, the write fails at once with 104 while Reader holds its read.
    Writer->BeginWrite(false);
    ADD_FAILURE() << "write granted next to a reader";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 104);
  }
  EXPECT_EQ(Writer->GetUnlockAction(), tltNone) << "the unneeded read lock was dropped";
  Reader->EndRead();
  // The write can go through only after Reader's lazy release.
  LazyRelease(*Reader);
  EXPECT_NO_THROW(Writer->BeginWrite(false));
  Writer->EndWrite();
}

TEST_F(TableLockTest, AcquiringNoticesOtherSessionsChanges) {
  int Refreshes = 0;
  std::vector<std::pair<int, int>> Moves;
  TQrnTableLockEvents Events;
  Events.OnRefresh = [&](int) { ++Refreshes; };
  Events.OnRecordMove = [&](std::int32_t New, std::int32_t Old) { Moves.emplace_back(New, Old); };
  // The lock is told that the table has 2 indexes.
  Events.GetIndexCount = [] { return 2; };
  auto Viewer = Open(1, Events);
  auto Writer = Open(2);

  Viewer->BeginRead();
  Viewer->EndRead();
  LazyRelease(*Viewer);
  // The session's first lock triggers no refresh.
  EXPECT_EQ(Refreshes, 0);

  Writer->BeginWrite();
  Writer->AddRecordMove(7, 2);
  Writer->EndWrite();
  LazyRelease(*Writer);
  Viewer->BeginRead();
  // Viewer's next read sees another session's change: one refresh and one move, which reaches
  // OnRecordMove as (2, 7).
  EXPECT_EQ(Refreshes, 1);
  EXPECT_EQ(Moves, (std::vector<std::pair<int, int>>{{2, 7}}));
  Viewer->EndRead();
  LazyRelease(*Viewer);

  Writer->WriteIndexCount(3);  // a new index announced without any other change
  Viewer->BeginRead();
  // A differing index count alone makes the next read refresh.
  EXPECT_EQ(Refreshes, 2);
  Viewer->EndRead();
  EXPECT_EQ(Viewer->CountReadLocks(), 0) << "the refresh left no read lock counted";
}

TEST_F(TableLockTest, EditLocks) {
  const void* Editing = nullptr;
  TQrnTableLockEvents Events;
  // Record 4 counts as edited when Editing is set and differs from the accessor being checked.
  Events.IsEditedByOther = [&](std::int32_t RecNo, const void* Skip) {
    return RecNo == 4 && Editing != nullptr && Editing != Skip;
  };
  auto A = Open(1, Events);
  auto B = Open(2);
  int Accessor1 = 0, Accessor2 = 0;
  Editing = &Accessor1;
  EXPECT_NO_THROW(A->CheckEdit(4, &Accessor1)) << "the editing accessor itself is skipped";
  A->EndEdit(4);
  // Accessor2 is not the editing one, so record 4 counts as edited and the check throws.
  EXPECT_THROW(A->CheckEdit(4, &Accessor2), EQrnEngine);
  Editing = nullptr;

  A->CheckEdit(4);
  // With Editing cleared, A's edit lock in the file refuses B until A ends it.
  EXPECT_THROW(B->CheckEdit(4), EQrnEngine);
  A->EndEdit(4);
  EXPECT_NO_THROW(B->CheckEdit(4));
  B->EndEdit(4);

  // With edit locks off, B ignores A's lock in the file but still counts its own edit.
  B->SetUseEditLocks(false);
  A->CheckEdit(4);
  EXPECT_NO_THROW(B->CheckEdit(4)) << "without edit locks records are not locked in the file";
  EXPECT_EQ(B->CountEditLocks(), 1);
  B->EndEdit(4);
  A->EndEdit(4);
}

TEST_F(TableLockTest, WithoutLockFileCountersAndFlushesStillWork) {
  int Flushes = 0;
  TQrnTableLockEvents Events;
  Events.OnFlush = [&] { ++Flushes; };
  // LogIn false leaves this lock without a lock file.
  auto Lock = Open(1, Events, nullptr, false);
  EXPECT_FALSE(Lock->UsesLockFile());
  Lock->BeginExclusive();
  Lock->BeginWrite();
  Lock->EndWrite();
  Lock->EndExclusive();
  // By the time EndExclusive returns, the write inside it has been flushed once.
  EXPECT_EQ(Flushes, 1);
  Lock->BeginWrite();
  Lock->EndWrite();
  // Without a lock file the write is still released lazily and flushed at that point.
  LazyRelease(*Lock);
  EXPECT_EQ(Flushes, 2);
  // With no lock file, NetUsers reports 1.
  EXPECT_EQ(Lock->NetUsers(), 1);
}

TEST_F(TableLockTest, ExclusiveIsRefusedWhileAnotherSessionIsLoggedIn) {
  auto A = Open(1);
  auto B = Open(2);
  try {
    A->BeginExclusive();
    ADD_FAILURE() << "exclusive lock next to another session";
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 103);
    // The message names the table in double quotes.
    EXPECT_NE(std::string(Error.what()).find("\"T\""), std::string::npos);
  }
  B->LogOut();
  A->BeginExclusive();
  // Unlocking is inactive while the lock is exclusive and resumes after EndExclusive.
  EXPECT_FALSE(A->GetUnlockActive());
  A->EndExclusive();
  EXPECT_TRUE(A->GetUnlockActive());
}

TEST_F(TableLockTest, StationZeroCannotLogIn) {
  // The lock is opened without logging in, so that LogIn itself can be called and fail with 107
  // for station 0.
  auto Lock = Open(0, {}, nullptr, false);
  try {
    Lock->LogIn(FDir.File("T"), 6, false);
    ADD_FAILURE();
  } catch (const EQrnEngine& Error) {
    EXPECT_EQ(Error.FCode, 107);
  }
}

TEST_F(TableLockTest, UnlockThreadReleasesAndFlushesOnItsOwn) {
  for (bool LogIn : {true, false}) {  // false: an exclusive table without lock file
    SCOPED_TRACE(LogIn ? "with lock file" : "without lock file");
    // Each pass uses a real running thread, and Open registers the lock with it, so Count is 1.
    TQrnUnlockThread Thread;
    Thread.Start();
    // Atomic, because OnFlush runs on the unlock thread while the test reads the count.
    std::atomic<int> Flushes{0};
    TQrnTableLockEvents Events;
    Events.OnFlush = [&] { ++Flushes; };
    auto Lock = Open(1, Events, &Thread, LogIn);
    EXPECT_EQ(Thread.Count(), 1u);
    Lock->BeginWrite();
    Lock->EndWrite();
    auto Deadline = std::chrono::steady_clock::now() + 5s;
    // Polls for up to 5 s while the thread releases the write lock on its own.
    while (Lock->GetUnlockAction() != tltNone && std::chrono::steady_clock::now() < Deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(Lock->GetUnlockAction(), tltNone);
    EXPECT_EQ(Flushes, 1);
    // Destroying the lock unregisters it from the thread, so Count drops to 0.
    Lock.reset();
    EXPECT_EQ(Thread.Count(), 0u) << "a destroyed table is no longer visited";
    Thread.Stop();
    EXPECT_FALSE(Thread.Running());
  }
}

TEST_F(TableLockTest, WithoutUnlockThreadEndReleasesAtOnce) {
  // The identity has no UnlockThread and no SessionName. EndRead then releases at once, and the
  // slot gets a default name starting with "Conn".
  TQrnLockIdentity Identity;
  Identity.LockFileSystem = &FFs;
  Identity.Station = 5;
  TQrnTableLock Lock(Identity, "T");
  Lock.LogIn(FDir.File("T"), 6, false);
  Lock.BeginRead();
  Lock.EndRead();
  EXPECT_EQ(Lock.GetUnlockAction(), tltNone);
  EXPECT_EQ(Lock.GetLockFile()->ReadSlots()[0].Name.substr(0, 4), "Conn") << "a session without name";
}

}  // namespace
}  // namespace qrn
