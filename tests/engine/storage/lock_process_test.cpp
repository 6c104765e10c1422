// Table locking between processes: each session is a lock_helper process on the same lock file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "tests/engine/storage/lock_process.h"

namespace qrn::locktest {
namespace {

using namespace std::chrono_literals;

// Fields follow the order of the numbers in a "header" answer: read, upgrade and write locks,
// waiters, write waiters, sessions, items, then the change count. Each field starts at -1.
struct THeader {
  int Read = -1, Upgrade = -1, Write = -1, Waiters = -1, WriteWaiters = -1, Sessions = -1, Items = -1;
  long long Changes = -1;
};

// Asks Session for its header and reads the counts that follow "ok header". The first two tokens
// go into Ok and Verb and are not checked, so callers only compare the counts.
THeader Header(TLockSession& Session) {
  std::istringstream In(Session.Do("header"));
  std::string Ok, Verb;
  THeader H;
  In >> Ok >> Verb >> H.Read >> H.Upgrade >> H.Write >> H.Waiters >> H.WriteWaiters >> H.Sessions >> H.Items >>
      H.Changes;
  return H;
}

// Polls the header through Session until Pred holds (at most 10 s).
template <class Pred>
bool WaitForHeader(TLockSession& Session, Pred P) {
  // Polls every 5 ms against a steady clock. Returning false after 10 s lets the caller's ASSERT
  // fail instead of the test hanging. Each Header call can itself wait up to 15 s for an answer.
  auto Deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < Deadline) {
    if (P(Header(Session))) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Each test gets a fresh scratch directory. Base() is the table path "T" inside it, which every
// helper is given, and the lock and move files appear next to it as Base() + ".qrnl" and ".qrnv".
class LockProcessTest : public ::testing::Test {
 protected:
  std::string Base() const { return FDir.File("T"); }
  TLockScratchDir FDir;
};

TEST_F(LockProcessTest, WaitingWriterKeepsNewReadersOutUntilReadersRelease) {
  TLockSession A(Base(), 11), B(Base(), 12), Writer(Base(), 13), Late(Base(), 14);
  for (TLockSession* S : {&A, &B, &Writer, &Late}) ASSERT_EQ(S->Do("login"), "ok login");

  ASSERT_EQ(A.Do("read"), "ok read");
  ASSERT_EQ(B.Do("read"), "ok read");
  // Send without reading the answer leaves Writer waiting inside its helper while the test goes on
  // through the other sessions. Late is used only to look at the header and to try a read.
  Writer.Send("write");
  // WriteWaiters reaching 1 shows that the writer has registered its wait. Without this, Late's
  // tryread could run before the writer waits at all.
  ASSERT_TRUE(WaitForHeader(Late, [](const THeader& H) { return H.WriteWaiters == 1; }));
  EXPECT_EQ(Header(Late).Read, 2);

  // Only read locks are held, yet Late is refused with err 104 because a writer is waiting.
  EXPECT_EQ(Late.Do("tryread").substr(0, 7), "err 104");
  // A 100 ms read that yields no line shows the writer has had no answer yet.
  EXPECT_EQ(Writer.ReadLine(100ms), "<timeout>") << "the writer must still wait";

  ASSERT_EQ(A.Do("endread"), "ok endread");
  ASSERT_EQ(B.Do("endread"), "ok endread");
  // Once both readers have released, the pending answer arrives. Answer waits up to 15 s for it.
  EXPECT_EQ(Writer.Answer(), "ok write");
  THeader H = Header(Late);
  EXPECT_EQ(H.Read, 0);
  EXPECT_EQ(H.Write, 1);
  EXPECT_EQ(H.Waiters, 0);
  EXPECT_EQ(H.WriteWaiters, 0);
}

TEST_F(LockProcessTest, ReadToWriteWaitsForTheOtherReadersLazyRelease) {
  TLockSession A(Base(), 21), B(Base(), 22);
  ASSERT_EQ(A.Do("login"), "ok login");
  ASSERT_EQ(B.Do("login"), "ok login");
  ASSERT_EQ(B.Do("read"), "ok read");

  // A's read lock is still held in the file (lazily) when it asks for the write lock.
  A.Send("read;endread;write");
  // Three commands joined by ';' give one answer each, read in order. The write gets no answer
  // while B still reads.
  ASSERT_EQ(A.Answer(), "ok read");
  ASSERT_EQ(A.Answer(), "ok endread");
  ASSERT_TRUE(WaitForHeader(B, [](const THeader& H) { return H.WriteWaiters == 1; }));
  EXPECT_EQ(Header(B).Read, 1) << "the waiting session dropped its own read lock";

  ASSERT_EQ(B.Do("endread"), "ok endread");  // released by B's unlock thread 10-20 ms later
  EXPECT_EQ(A.Answer(), "ok write");
  EXPECT_EQ(B.Do("held"), "ok held 0");
}

TEST_F(LockProcessTest, AWaitThatFailsWithdrawsItsWishForTheWriteLock) {
  TLockSession Reader(Base(), 111), Writer(Base(), 112), Other(Base(), 113);
  for (TLockSession* S : {&Reader, &Writer, &Other}) ASSERT_EQ(S->Do("login"), "ok login");
  ASSERT_EQ(Reader.Do("read"), "ok read");

  // The writer waits behind the read lock until entering the file mutex fails inside the wait.
  EXPECT_EQ(Writer.Do("failmutex 150;write").substr(0, 13), "ok failmutex");
  // The waiting write ends with err 110 once the injected mutex failure hits inside its wait.
  EXPECT_EQ(Writer.Answer().substr(0, 7), "err 110");
  THeader H = Header(Other);
  EXPECT_EQ(H.Waiters, 0);
  EXPECT_EQ(H.WriteWaiters, 0) << "no writer waits any more";
  EXPECT_EQ(Other.Do("tryread"), "ok tryread") << "readers are not kept out by a writer that gave up";

  // A session logging in now recounts the waiters from the slots.
  TLockSession Late(Base(), 114);
  // Late's login recounts the waiters from the slots. The count stays 0 and its tryread succeeds,
  // so no stale waiter is left in the header.
  ASSERT_EQ(Late.Do("login"), "ok login");
  EXPECT_EQ(Header(Late).WriteWaiters, 0);
  EXPECT_EQ(Late.Do("tryread"), "ok tryread");
}

TEST_F(LockProcessTest, UpgradeInsideAReadIsRefused) {
  TLockSession A(Base(), 31);
  ASSERT_EQ(A.Do("login"), "ok login");
  ASSERT_EQ(A.Do("read"), "ok read");
  // Inside the session's own read, both upgrade and write are refused with err 104.
  EXPECT_EQ(A.Do("upgrade").substr(0, 7), "err 104");
  EXPECT_EQ(A.Do("write").substr(0, 7), "err 104");
}

TEST_F(LockProcessTest, WaitEndsWithTheLockingTimeout) {
  // The third constructor argument sets Waiter's locking timeout to 300 ms, so its read gives up
  // long before the 15 s limit of Do.
  TLockSession Holder(Base(), 41), Waiter(Base(), 42, 300);
  ASSERT_EQ(Holder.Do("login"), "ok login");
  ASSERT_EQ(Waiter.Do("login"), "ok login");
  ASSERT_EQ(Holder.Do("write"), "ok write");
  auto Start = std::chrono::steady_clock::now();
  EXPECT_EQ(Waiter.Do("read").substr(0, 7), "err 104");
  // The measured time shows that the read waited out the whole timeout before failing.
  EXPECT_GE(std::chrono::steady_clock::now() - Start, 300ms);
  THeader H = Header(Holder);
  EXPECT_EQ(H.Waiters, 0) << "a session that gave up waiting no longer counts as waiter";
}

TEST_F(LockProcessTest, KilledSessionIsSweptAtTheNextLogin) {
  {
    // Crash lives in a block, so its object is destroyed right after Kill. The lock file is left
    // with the dead session's slot, its write lock and its edit lock on record 5.
    TLockSession Crash(Base(), 51);
    ASSERT_EQ(Crash.Do("login"), "ok login");
    ASSERT_EQ(Crash.Do("write"), "ok write");
    ASSERT_EQ(Crash.Do("edit 5"), "ok edit");
    Crash.Kill();
  }
  // The killed session never logged out, so the lock file must still be there for the sweep to act
  // on.
  ASSERT_TRUE(std::filesystem::exists(Base() + ".qrnl"));
  TLockSession Next(Base(), 52);
  // Next's login sweeps the dead slot. No write lock remains, Sessions counts only Next, and
  // record 5 can be edited again.
  ASSERT_EQ(Next.Do("login"), "ok login");
  THeader H = Header(Next);
  EXPECT_EQ(H.Write, 0);
  EXPECT_EQ(H.Sessions, 1);
  EXPECT_EQ(Next.Do("trywrite"), "ok trywrite");
  EXPECT_EQ(Next.Do("edit 5"), "ok edit");
}

TEST_F(LockProcessTest, KilledWriterIsSweptWhenAWaiterTimesOut) {
  // Waiter logs in before Crash takes the write lock, so no later login exists to do the sweep.
  // Only Waiter's 300 ms timeout can clear the dead writer.
  TLockSession Waiter(Base(), 61, 300);
  ASSERT_EQ(Waiter.Do("login"), "ok login");
  {
    TLockSession Crash(Base(), 62);
    ASSERT_EQ(Crash.Do("login"), "ok login");
    ASSERT_EQ(Crash.Do("write"), "ok write");
    Crash.Kill();
  }
  // The read succeeds instead of failing with err 104: when the wait times out, the dead writer is
  // swept and the read lock is granted.
  EXPECT_EQ(Waiter.Do("read"), "ok read");
  THeader H = Header(Waiter);
  EXPECT_EQ(H.Write, 0);
  EXPECT_EQ(H.Read, 1);
  EXPECT_EQ(H.Sessions, 1);
}

TEST_F(LockProcessTest, LastLogoutDeletesLockAndMoveFiles) {
  TLockSession A(Base(), 71), B(Base(), 72);
  ASSERT_EQ(A.Do("login"), "ok login");
  ASSERT_EQ(B.Do("login"), "ok login");
  ASSERT_EQ(A.Do("logout"), "ok logout");
  // While B is still logged in, both files stay. Only the last logout removes them.
  EXPECT_TRUE(std::filesystem::exists(Base() + ".qrnl"));
  EXPECT_TRUE(std::filesystem::exists(Base() + ".qrnv"));
  ASSERT_EQ(B.Do("logout"), "ok logout");
  EXPECT_FALSE(std::filesystem::exists(Base() + ".qrnl"));
  EXPECT_FALSE(std::filesystem::exists(Base() + ".qrnv"));
}

TEST_F(LockProcessTest, RecordMoveIsFollowedByTheOtherSession) {
  TLockSession Deleter(Base(), 81), Viewer(Base(), 82);
  ASSERT_EQ(Deleter.Do("login"), "ok login");
  ASSERT_EQ(Viewer.Do("login"), "ok login");
  // Viewer takes and drops a read lock first, so its view of the table is current before the move.
  // The chained command gives two answers.
  ASSERT_EQ(Viewer.Do("read;endread"), "ok read");
  ASSERT_EQ(Viewer.Answer(), "ok endread");

  ASSERT_EQ(Deleter.Do("write"), "ok write");
  // Other sessions receive this move as "moved 3 5", with the two numbers swapped.
  ASSERT_EQ(Deleter.Do("move 5 3"), "ok move");
  ASSERT_EQ(Deleter.Do("endwrite"), "ok endwrite");
  // Waiting for Write 0 through Viewer covers the lazy release of Deleter's write lock, which is
  // when the flush event is printed.
  ASSERT_TRUE(WaitForHeader(Viewer, [](const THeader& H) { return H.Write == 0; }));
  // The answer is ignored. The command only makes Answer collect the event lines Deleter printed
  // since its last answer.
  Deleter.Do("held");
  EXPECT_NE(std::find(Deleter.Events().begin(), Deleter.Events().end(), "flush"), Deleter.Events().end())
      << "giving up the write lock flushes the table";

  // Clearing keeps only the events of the next read.
  Viewer.Events().clear();
  EXPECT_EQ(Viewer.Do("read"), "ok read");
  // Viewer's read first refreshes, then reports the move.
  EXPECT_EQ(Viewer.Events(), (std::vector<std::string>{"refresh 0", "moved 3 5"}));

  // Caught up: the next lock neither refreshes nor reports the move again; the deleter never
  // reports its own move.
  Viewer.Events().clear();
  // release drops the lazily held lock, so the next read takes the lock in the file again.
  ASSERT_EQ(Viewer.Do("endread;release"), "ok endread");
  ASSERT_EQ(Viewer.Answer(), "ok release");
  EXPECT_EQ(Viewer.Do("read"), "ok read");
  EXPECT_TRUE(Viewer.Events().empty());
  EXPECT_EQ(std::count(Deleter.Events().begin(), Deleter.Events().end(), "moved 3 5"), 0);
}

TEST_F(LockProcessTest, EditLocksExcludeOtherSessionsAndFollowSwitches) {
  TLockSession A(Base(), 91), B(Base(), 92);
  ASSERT_EQ(A.Do("login"), "ok login");
  ASSERT_EQ(B.Do("login"), "ok login");
  ASSERT_EQ(A.Do("edit 5"), "ok edit");
  // A's edit lock on record 5 refuses B with err 105, while record 6 is free.
  EXPECT_EQ(B.Do("edit 5").substr(0, 7), "err 105");
  EXPECT_EQ(B.Do("edit 6"), "ok edit");
  EXPECT_EQ(A.Do("edit 7").substr(0, 7), "err 105") << "a session edits one record of a table at a time";
  EXPECT_EQ(A.Do("edit 5"), "ok edit") << "the same record again nests";

  // switch carries A's edit lock, taken twice on record 5, over to record 3. Afterwards 3 is
  // locked and 5 is free.
  ASSERT_EQ(A.Do("switch 5 3"), "ok switch");
  EXPECT_EQ(B.Do("endedit 6;edit 3").substr(0, 10), "ok endedit");
  EXPECT_EQ(B.Answer().substr(0, 7), "err 105");
  EXPECT_EQ(B.Do("edit 5"), "ok edit");
  EXPECT_EQ(B.Do("endedit 5"), "ok endedit");

  // Two endedits on record 3 match the two nested edits that the switch carried over. Only then
  // can B take record 3.
  ASSERT_EQ(A.Do("endedit 3;endedit 3").substr(0, 10), "ok endedit");
  ASSERT_EQ(A.Answer(), "ok endedit");
  EXPECT_EQ(B.Do("edit 3"), "ok edit");
}

TEST_F(LockProcessTest, ExclusiveLockNeedsTheOnlySessionAndBlocksOthers) {
  TLockSession A(Base(), 101), B(Base(), 102);
  ASSERT_EQ(A.Do("login"), "ok login");
  ASSERT_EQ(B.Do("login"), "ok login");
  // excl is refused with err 103 while B is also logged in.
  EXPECT_EQ(A.Do("excl").substr(0, 7), "err 103");
  ASSERT_EQ(B.Do("logout"), "ok logout");
  ASSERT_EQ(A.Do("excl"), "ok excl");

  B.Send("login");  // blocked on the file mutex while A is exclusive
  // 150 ms without an answer shows that B's login is blocked.
  EXPECT_EQ(B.ReadLine(150ms), "<timeout>");
  ASSERT_EQ(A.Do("endexcl"), "ok endexcl");
  EXPECT_EQ(B.Answer(), "ok login");
}

}  // namespace
}  // namespace qrn::locktest
