// Page manager under threads: no disk I/O while holding the manager's lock (a held write or read
// does not hold up other binds), tiles loaded once for several waiters, failed reads, writes
// during a flush, and two sessions hammering one storage (run under ThreadSanitizer as well).
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "engine/storage/little_endian.h"
#include "tests/engine/storage/page_test_fixture.h"

namespace qrn::test {
namespace {

using namespace std::chrono_literals;

// Far longer than any bind takes; reached only when a bind waits for the held operation.
constexpr auto Patience = 10s;

// An operating-system file system whose next read or write, once armed, is done and then held
// until the test releases it; reads can also be made to fail.
class TLatchFileSystem : public TzrOSFileSystem {
 public:
  enum TOperation { Read, Write };
  using TzrOSFileSystem::TzrOSFileSystem;

  void Arm(TOperation Operation) {
    std::lock_guard Guard(FMutex);
    FArmed[Operation] = true;
    FEntered = FReleased = false;
  }
  bool WaitEntered() {
    std::unique_lock Lock(FMutex);
    return FChanged.wait_for(Lock, Patience, [&] { return FEntered; });
  }
  void Release() {
    std::lock_guard Guard(FMutex);
    FReleased = true;
    FChanged.notify_all();
  }
  void FailReads(int Count) {
    std::lock_guard Guard(FMutex);
    FFailingReads = Count;
  }

  std::size_t FileRead(TzrFileHandle Handle, void* Buffer, std::size_t Count, std::int64_t Pos) override {
    {
      std::lock_guard Guard(FMutex);
      if (FFailingReads > 0) {
        --FFailingReads;
        return 0;
      }
    }
    const std::size_t Done = TzrOSFileSystem::FileRead(Handle, Buffer, Count, Pos);
    Hold(Read);
    return Done;
  }
  std::size_t FileWrite(TzrFileHandle Handle, const void* Buffer, std::size_t Count, std::int64_t Pos) override {
    const std::size_t Done = TzrOSFileSystem::FileWrite(Handle, Buffer, Count, Pos);
    Hold(Write);
    return Done;
  }

 private:
  void Hold(TOperation Operation) {
    std::unique_lock Lock(FMutex);
    if (!FArmed[Operation]) return;
    FArmed[Operation] = false;
    FEntered = true;
    FChanged.notify_all();
    FChanged.wait(Lock, [&] { return FReleased; });
  }

  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FArmed[2] = {false, false};
  bool FEntered = false;
  bool FReleased = false;
  int FFailingReads = 0;
};

class PageManagerThreadsTest : public PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    FLatch = std::make_shared<TLatchFileSystem>(FDir);
  }

  // Runs Work on another thread; true when it finished within the patience. A held operation is
  // released either way, so a failing test does not hang.
  template <typename F>
  bool ReturnsWhileHeld(F Work) {
    auto Done = std::async(std::launch::async, Work);
    const bool Returned = Done.wait_for(Patience) == std::future_status::ready;
    FLatch->Release();
    Done.get();
    return Returned;
  }

  std::shared_ptr<TLatchFileSystem> FLatch;
};

TEST_F(PageManagerThreadsTest, BindsDoNotWaitForAFlushWrite) {
  MakeFile("a.dat", 4 * 8192);
  MakeFile("b.dat", 2 * 8192);
  auto A = OpenedOn(FLatch, "a.dat", 1);
  auto B = OpenedOn(FLatch, "b.dat", 1);
  A->ReadPage(1);
  B->ReadPage(0);  // both cached
  A->ReadPage(0)->WriteInt32(0, 7);

  FLatch->Arm(TLatchFileSystem::Write);
  std::thread Flusher([&] { A->Flush(); });
  ASSERT_TRUE(FLatch->WaitEntered());
  const bool Returned = ReturnsWhileHeld([&] {
    EXPECT_EQ(static_cast<std::uint8_t>(B->ReadPage(0)->ReadInt8(3)), PatternByte(3));
    EXPECT_EQ(static_cast<std::uint8_t>(A->ReadPage(1)->ReadInt8(3)), PatternByte(8192 + 3));
    EXPECT_EQ(static_cast<std::uint8_t>(A->ReadPage(3)->ReadInt8(3)), PatternByte(3 * 8192 + 3)) << "from disk";
  });
  Flusher.join();
  EXPECT_TRUE(Returned) << "a bind waited for the flush's write";
  EXPECT_EQ(FileBytes("a.dat")[0], 7);
}

// While one thread reads a tile from disk, a bind elsewhere goes on; a second client wanting the
// same tile gets the same buffer, read once.
TEST_F(PageManagerThreadsTest, TileReadsRunOutsideTheLockAndOnce) {
  MakeFile("a.dat", 4 * 8192);
  MakeFile("b.dat", 2 * 8192);
  auto A1 = OpenedOn(FLatch, "a.dat", 1);
  auto A2 = OpenedOn(FLatch, "a.dat", 2);
  auto B = OpenedOn(FLatch, "b.dat", 1);

  FLatch->Arm(TLatchFileSystem::Read);
  std::unique_ptr<TQrnStoragePageSite> First, Second;
  std::thread Loader([&] { First = A1->ReadPage(2); });
  ASSERT_TRUE(FLatch->WaitEntered());
  std::thread Waiter([&] { Second = A2->ReadPage(2); });
  const bool Returned = ReturnsWhileHeld([&] {
    std::this_thread::sleep_for(20ms);  // gives the waiter time to start waiting
    EXPECT_EQ(static_cast<std::uint8_t>(B->ReadPage(1)->ReadInt8(0)), PatternByte(8192));
  });
  Loader.join();
  Waiter.join();
  EXPECT_TRUE(Returned) << "a bind of another storage waited for a tile read";
  EXPECT_EQ(First->GetMemory(), Second->GetMemory());
  EXPECT_EQ(A1->GetReadCount() + A2->GetReadCount(), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(Second->ReadInt8(5)), PatternByte(2 * 8192 + 5));
}

TEST_F(PageManagerThreadsTest, FailedReadIsReportedAndTheNextBindReadsAgain) {
  MakeFile("a.dat", 2 * 8192);
  auto A = OpenedOn(FLatch, "a.dat", 1);
  FLatch->FailReads(1);
  try {
    A->ReadPage(1);
    ADD_FAILURE() << "a failed read bound the page";
  } catch (const EQrnPageManager& E) {
    EXPECT_STREQ(E.what(), "Loading tile: Cannot read tile from storage");
  }
  EXPECT_EQ(static_cast<std::uint8_t>(A->ReadPage(1)->ReadInt8(9)), PatternByte(8192 + 9));
}

// A write through a site while the flush is writing that tile keeps the tile changed: the next
// flush writes the new bytes.
TEST_F(PageManagerThreadsTest, WriteDuringAFlushIsFlushedNextTime) {
  MakeFile("a.dat", 8192);
  auto A = OpenedOn(FLatch, "a.dat", 1);
  auto Site = A->ReadPage(0);
  Site->WriteInt8(0, 1);
  FLatch->Arm(TLatchFileSystem::Write);
  std::thread Flusher([&] { A->Flush(); });
  ASSERT_TRUE(FLatch->WaitEntered());
  Site->WriteInt8(0, 2);
  FLatch->Release();
  Flusher.join();
  EXPECT_EQ(FileBytes("a.dat")[0], 1);
  A->Flush();
  EXPECT_EQ(FileBytes("a.dat")[0], 2) << "the tile was marked clean over a newer write";
}

// Two sessions on two threads share one storage under a small cache: each writes, reads, flushes,
// undoes and invalidates while the other does the same. Neither ever sees its own changes lost
// or another session's flush, undo or invalidate touch them.
TEST_F(PageManagerThreadsTest, TwoSessionsHammerOneStorage) {
  constexpr std::int64_t PagesEach = 8;
  MakeFile("h.dat", 2 * PagesEach * 8192);
  FManager.RegisterClient(1, 6 * 8);  // 6 tiles: trims all the time
  std::mutex Mutex;
  std::condition_variable Changed;
  int Ready = 0;
  auto Session = [&](std::int32_t Handle) {
    auto C = OpenedOn(FFs, "h.dat", Handle);
    {
      // Both sessions start together, so their steps interleave.
      std::unique_lock Lock(Mutex);
      ++Ready;
      Changed.notify_all();
      Changed.wait(Lock, [&] { return Ready == 2; });
    }
    const std::int64_t First = (Handle - 1) * PagesEach;
    std::vector<std::int32_t> Current(PagesEach);
    auto Site = C->CreatePageSite();
    for (std::int64_t I = 0; I < PagesEach; ++I) {
      Site->LoadPage(First + I);
      Current[I] = Site->ReadInt32(64);
    }
    std::vector<std::int32_t> Committed = Current;
    auto Pinned = C->ReadPage(First);  // stays bound across the other's invalidations
    std::uint32_t Random = static_cast<std::uint32_t>(Handle) * 2654435761u;
    for (std::int32_t Step = 1; Step <= 3000; ++Step) {
      Random = Random * 1103515245u + 12345u;
      const std::int64_t Index = (Random >> 8) % PagesEach;
      Site->LoadPage(First + Index);
      if (Site->ReadInt32(64) != Current[Index] || Pinned->ReadInt32(64) != Current[0]) {
        ADD_FAILURE() << "session " << Handle << " lost a change before step " << Step;
        break;
      }
      Site->WriteInt32(64, Step);
      Current[Index] = Step;
      switch ((Random >> 20) % 8) {
        case 0:
          C->Flush();
          Committed = Current;
          break;
        case 1:
          Site->UnloadPage();
          C->Undo();
          Current = Committed;
          break;
        case 2:
          C->Invalidate();  // drops this session's unflushed changes as well
          Current = Committed;
          break;
        default:
          break;
      }
    }
    C->Flush();
    Committed = Current;
    Site.reset();
    Pinned.reset();
    C->Close();
    return Committed;
  };
  auto One = std::async(std::launch::async, Session, 1);
  auto Two = std::async(std::launch::async, Session, 2);
  const std::vector<std::int32_t> Expected[] = {One.get(), Two.get()};
  const auto Disk = FileBytes("h.dat");
  for (int S = 0; S < 2; ++S) {
    for (std::int64_t I = 0; I < PagesEach; ++I) {
      const std::size_t At = static_cast<std::size_t>((S * PagesEach + I) * 8192 + 64);
      EXPECT_EQ(QrnLoadLE<std::int32_t>(&Disk[At]), Expected[S][I]) << "session " << S + 1 << " page " << I;
    }
  }
}

}  // namespace
}  // namespace qrn::test
