// Test support shared by the storage tests: a scratch directory and a helper program run as a
// child process that talks over its standard input and output. Every wait is bounded: a helper
// that does not answer in time yields "<timeout>", one that ended yields "<eof>".
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qrn::test {

// A fresh directory under the temporary directory, removed with the object.
class TScratchDir {
 public:
  TScratchDir() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "qrn-test-XXXXXX").string();
    FPath = ::mkdtemp(Pattern.data()) != nullptr ? Pattern : std::string();
  }
  ~TScratchDir() {
    std::error_code Ec;
    std::filesystem::remove_all(FPath, Ec);
  }
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// A program of QRN_TEST_HELPER_DIR run as a child process. Closing its standard input (Stop)
// lets it release what it holds and end; one that does not end within the grace time is killed.
class TChildProcess {
 public:
  TChildProcess(const std::string& HelperName, const std::vector<std::string>& Args,
                std::chrono::milliseconds StopGrace = std::chrono::seconds(10))
      : FStopGrace(StopGrace) {
    int In[2], Out[2];
    if (::pipe2(In, O_CLOEXEC) != 0) return;
    if (::pipe2(Out, O_CLOEXEC) != 0) {
      ::close(In[0]);
      ::close(In[1]);
      return;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    std::string Program = std::string(QRN_TEST_HELPER_DIR) + "/" + HelperName;
    std::vector<std::string> Copy = Args;
    std::vector<char*> Argv{Program.data()};
    for (std::string& A : Copy) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    if (::posix_spawn(&FPid, Program.c_str(), &Actions, nullptr, Argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&Actions);
    ::close(In[0]);
    ::close(Out[1]);
    FStdin = In[1];
    FStdout = Out[0];
  }
  ~TChildProcess() { Stop(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  bool Started() const { return FPid > 0; }

  void Send(const std::string& Line) {
    const std::string Text = Line + "\n";
    [[maybe_unused]] const ssize_t Written = ::write(FStdin, Text.data(), Text.size());
  }

  // Next line of output, or "<timeout>" / "<eof>".
  std::string ReadLine(std::chrono::milliseconds Timeout = std::chrono::seconds(30)) {
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
      const std::size_t Nl = FBuffer.find('\n');
      if (Nl != std::string::npos) {
        std::string Line = FBuffer.substr(0, Nl);
        FBuffer.erase(0, Nl + 1);
        return Line;
      }
      const auto Left =
          std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
      if (Left.count() <= 0) return "<timeout>";
      pollfd P{FStdout, POLLIN, 0};
      if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0) continue;
      char Chunk[256];
      const ssize_t Got = ::read(FStdout, Chunk, sizeof Chunk);
      if (Got <= 0) return "<eof>";
      FBuffer.append(Chunk, static_cast<std::size_t>(Got));
    }
  }

  // Closes the helper's input and waits for it to end (killed after the grace time).
  void Stop() {
    if (FStdin >= 0) ::close(FStdin);
    FStdin = -1;
    if (FPid > 0) {
      const auto Deadline = std::chrono::steady_clock::now() + FStopGrace;
      while (::waitpid(FPid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= Deadline) {
          Kill();
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      FPid = -1;
    }
    if (FStdout >= 0) ::close(FStdout);
    FStdout = -1;
  }

  // Ends the helper at once, as a crash would.
  void Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  std::chrono::milliseconds FStopGrace;
  pid_t FPid = -1;
  int FStdin = -1;
  int FStdout = -1;
  std::string FBuffer;
};

}  // namespace qrn::test
