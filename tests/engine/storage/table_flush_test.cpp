// The table's flush points seen from another process: after each one the data, memo and blob
// files on disk hold the writer's change. Also: flush failures are reported to the writer's
// session (never recorded from the unlock thread), a failed creation leaves nothing behind, and a
// busy reader lets a waiting writer in. Every session is a table_helper process.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/storage/test_process.h"

namespace qrn {
namespace {

using namespace std::chrono_literals;
using test::TChildProcess;
using test::TScratchDir;

class TableFlushTest : public ::testing::Test {
 protected:
  std::unique_ptr<TChildProcess> Session() {
    auto Child = std::make_unique<TChildProcess>("table_helper", std::vector<std::string>{FDir.Path()});
    EXPECT_TRUE(Child->Started());
    return Child;
  }
  static std::string Ask(TChildProcess& Child, const std::string& Command,
                         std::chrono::milliseconds Timeout = 30s) {
    Child.Send(Command);
    return Child.ReadLine(Timeout);
  }
  // Runs the commands; each must answer "ok...".
  static void Script(TChildProcess& Child, const std::vector<std::string>& Commands) {
    for (const std::string& Command : Commands) {
      const std::string Answer = Ask(Child, Command);
      ASSERT_EQ(Answer.substr(0, 2), "ok") << Command << ": " << Answer;
    }
  }
  bool Exists(const std::string& Name) const { return std::filesystem::exists(FDir.File(Name)); }

  TScratchDir FDir;
};

// One process appends a record with memo and blob values and gives up its write lock; another
// reads them and writes; the first writes again. Nothing of either may get lost.
TEST_F(TableFlushTest, MemoAndBlobValuesPassBetweenProcesses) {
  auto A = Session();
  auto B = Session();
  Script(*A, {"create T", "open T", "append 1 alpha", "release"});
  Script(*B, {"open T"});
  EXPECT_EQ(Ask(*B, "read"), "ok 1:alpha:b-alpha");
  Script(*B, {"append 2 beta", "release"});
  Script(*A, {"append 3 gamma", "release"});
  EXPECT_EQ(Ask(*A, "read"), "ok 1:alpha:b-alpha 2:beta:b-beta 3:gamma:b-gamma");
  Script(*A, {"close"});
  Script(*B, {"close"});

  auto C = Session();
  Script(*C, {"open T"});
  EXPECT_EQ(Ask(*C, "read"), "ok 1:alpha:b-alpha 2:beta:b-beta 3:gamma:b-gamma");
}

// Each flush point on its own: the writer keeps an outer lock where needed so that no other
// flush point can run, and a reader without locks (shared read-only) then looks at the files.
TEST_F(TableFlushTest, EveryFlushPointWritesDataMemoAndBlobFiles) {
  struct Case {
    const char* Point;
    std::vector<std::string> Writer;
  };
  const Case Cases[] = {
      {"lazy release by the unlock thread", {"upgrade", "append 1 alpha", "waitreleased"}},
      {"immediate release", {"odds 1", "upgrade", "append 1 alpha"}},
      {"end of an exclusive section", {"excl", "write", "append 1 alpha", "endexcl"}},
      {"explicit flush", {"write", "append 1 alpha", "flush"}},
      {"close", {"append 1 alpha", "close"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Point);
    auto Writer = Session();
    Script(*Writer, {"create T", "open T"});
    Script(*Writer, C.Writer);
    auto Reader = Session();
    Script(*Reader, {"open T ro"});
    EXPECT_EQ(Ask(*Reader, "read"), "ok 1:alpha:b-alpha");
    Reader->Stop();
    Writer->Stop();
    std::filesystem::remove_all(FDir.Path());
    std::filesystem::create_directory(FDir.Path());
  }
}

// The unlock thread's flush fails (file-size limit): the session's last error stays untouched,
// the next write lock reports error 3 naming the file that could not be written (the flush
// journal, written first), and once the disk takes the data again writing goes on.
TEST_F(TableFlushTest, LazyFlushFailureIsReportedByTheNextWriteLockOnly) {
  auto A = Session();
  Script(*A, {"create T", "open T", "fsize 17000", "append 1 alpha", "waitreleased"});
  EXPECT_EQ(Ask(*A, "lasterror"), "ok 0") << "the unlock thread recorded a session error";
  const std::string Refused = Ask(*A, "write");
  EXPECT_EQ(Refused.substr(0, 6), "err 3 ") << Refused;
  EXPECT_NE(Refused.find("T.qrnj"), std::string::npos) << Refused;
  Script(*A, {"fsize -1", "write", "endwrite", "flush"});
}

// The final flush of a creation fails: the creation fails with it, leaves no file, and a retry
// succeeds. Closing reports its flush failure as well.
TEST_F(TableFlushTest, FailedFinalFlushFailsCreationAndClose) {
  auto A = Session();
  Script(*A, {"fsize 10000"});
  const std::string Created = Ask(*A, "create T");
  EXPECT_EQ(Created.substr(0, 6), "err 3 ") << Created;
  EXPECT_FALSE(Exists("T.qrnt"));
  EXPECT_FALSE(Exists("T.qrnm"));
  EXPECT_FALSE(Exists("T.qrnb"));
  Script(*A, {"fsize -1", "create T", "open T", "write", "append 1 alpha", "fsize 17000"});
  const std::string Closed = Ask(*A, "close");
  EXPECT_EQ(Closed.substr(0, 6), "err 3 ") << Closed;
}

// A reader that reads every 2 ms never lets its lazily held read lock go by itself; a writer
// waiting for the table must still get in again and again. The writer gives the table up after
// each write and pauses, so the reader holds it again before every write.
TEST_F(TableFlushTest, BusyReaderYieldsToWaitingWriter) {
  auto Setup = Session();
  Script(*Setup, {"create T", "open T", "append 1 alpha", "close"});
  Setup->Stop();
  auto Reader = Session();
  auto Writer = Session();
  Script(*Reader, {"open T"});
  Script(*Writer, {"open T"});
  Reader->Send("readloop 2 8000");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(Ask(*Writer, "writeloop 20 30", 7s), "ok writes 20");
  const std::string Reads = Reader->ReadLine(30s);
  EXPECT_EQ(Reads.substr(0, 8), "ok reads") << Reads;
}

}  // namespace
}  // namespace qrn
