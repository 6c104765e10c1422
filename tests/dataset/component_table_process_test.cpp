// Two table components in two processes on one table: a record one of them edits is locked for
// the other. The other process is this test program again, running only the disabled child
// test below, which the parent drives over its standard input and output.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iostream>

#include "tests/dataset/component_table_fixture.h"

extern char** environ;

namespace qrn::component_test {
namespace {

constexpr const char* ChildDirVariable = "QRN_TABLE_CHILD_DIR";

// This program run as a child with only the child test, its standard input and output piped.
class TChild {
 public:
  explicit TChild(const std::string& Dir) {
    int In[2], Out[2];
    if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    std::string Program = "/proc/self/exe";
    std::string Filter = "--gtest_filter=TableChild.DISABLED_EditsEgerUntilToldToStop";
    std::string AlsoDisabled = "--gtest_also_run_disabled_tests";
    char* Argv[] = {Program.data(), Filter.data(), AlsoDisabled.data(), nullptr};
    ::setenv(ChildDirVariable, Dir.c_str(), 1);
    if (::posix_spawn(&FPid, Program.c_str(), &Actions, nullptr, Argv, environ) != 0) FPid = -1;
    ::unsetenv(ChildDirVariable);
    posix_spawn_file_actions_destroy(&Actions);
    ::close(In[0]);
    ::close(Out[1]);
    FStdin = In[1];
    FStdout = Out[0];
  }
  ~TChild() { Stop(); }

  // Lines of output until one equals Line; false after 20 s or at its end.
  bool WaitFor(const std::string& Line) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string Pending;
    for (;;) {
      for (std::size_t End; (End = Pending.find('\n')) != std::string::npos; Pending.erase(0, End + 1))
        if (Pending.substr(0, End) == Line) return true;
      const auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
      pollfd P{FStdout, POLLIN, 0};
      if (Left.count() <= 0 || ::poll(&P, 1, static_cast<int>(Left.count())) <= 0) return false;
      char Buffer[256];
      const ssize_t N = ::read(FStdout, Buffer, sizeof Buffer);
      if (N <= 0) return false;
      Pending.append(Buffer, static_cast<std::size_t>(N));
    }
  }
  // Closes its input (the child cancels its edit and ends) and waits for it: its exit status.
  int Stop() {
    if (FStdin >= 0) ::close(FStdin);
    FStdin = -1;
    int Status = -1;
    if (FPid > 0) ::waitpid(FPid, &Status, 0);
    FPid = -1;
    if (FStdout >= 0) ::close(FStdout);
    FStdout = -1;
    return Status;
  }

 private:
  pid_t FPid = -1;
  int FStdin = -1;
  int FStdout = -1;
};

TEST_F(TableTest, ARecordEditedInAnotherProcessIsLocked) {
  MakeIrsz();
  TChild Child(Dir);
  ASSERT_TRUE(Child.WaitFor("editing"));
  Database().SetLockingTimeout(300);
  TQrnTable& T = OpenTable1();
  T.FindNearest({u"Eger"});
  const std::string Message = ErrorOf([&] { T.Edit(); });
  EXPECT_EQ(Message.rfind("Entering record: Table access not possible at this time", 0), 0u) << Message;
  EXPECT_EQ(T.State(), TDataSetState::dsBrowse);
  T.Next();  // other records are free
  T.Edit();
  T.Cancel();
  EXPECT_EQ(Child.Stop(), 0);
  T.Prior();
  T.Edit();  // the child cancelled its edit and ended
  T.FieldByName(u"TELK").SetAsString(u"37");
  T.Post();
  EXPECT_EQ(Text(T, u"TELK"), "37");
}

// The child: edits Eger and holds the edit until its input closes.
TEST(TableChild, DISABLED_EditsEgerUntilToldToStop) {
  const char* Dir = std::getenv(ChildDirVariable);
  ASSERT_NE(Dir, nullptr);
  TQrnDatabase Db("QrnDatabase1");
  Db.SetLocation(Dir);
  TQrnTable T;
  T.Name = "Table1";
  T.SetDatabaseName("QrnDatabase1");
  T.SetTableName("Irsz");
  T.SetIndexName(u"TELEP");
  T.Open();
  T.FindNearest({u"Eger"});
  T.Edit();
  std::cout << "editing" << std::endl;
  std::string Line;
  std::getline(std::cin, Line);
  T.Cancel();
  T.Close();
}

}  // namespace
}  // namespace qrn::component_test
