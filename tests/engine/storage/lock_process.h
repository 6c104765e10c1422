// Test support for the locking tests: a scratch directory and lock_helper sessions run as child
// processes. Every wait is bounded: a helper that does not answer in time yields "<timeout>".
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace qrn::locktest {

class TLockScratchDir {
 public:
  TLockScratchDir() {
    std::string Pattern = (std::filesystem::temp_directory_path() / "qrn-lock-XXXXXX").string();
    FPath = ::mkdtemp(Pattern.data()) != nullptr ? Pattern : std::string();
  }
  ~TLockScratchDir() {
    std::error_code Ec;
    std::filesystem::remove_all(FPath, Ec);
  }
  const std::string& Path() const { return FPath; }
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// One lock_helper process: a session with a lock object on one table.
class TLockSession {
 public:
  TLockSession(const std::string& Base, std::uint32_t Station, std::uint32_t TimeoutMs = 5000) {
    int In[2], Out[2];
    if (::pipe2(In, O_CLOEXEC) != 0 || ::pipe2(Out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, In[0], 0);
    posix_spawn_file_actions_adddup2(&Actions, Out[1], 1);
    std::string Program = std::string(QRN_TEST_HELPER_DIR) + "/lock_helper";
    std::vector<std::string> Args = {Program, Base, std::to_string(Station), std::to_string(TimeoutMs)};
    std::vector<char*> Argv;
    for (std::string& A : Args) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    if (::posix_spawn(&FPid, Program.c_str(), &Actions, nullptr, Argv.data(), environ) != 0) FPid = -1;
    posix_spawn_file_actions_destroy(&Actions);
    ::close(In[0]);
    ::close(Out[1]);
    FStdin = In[1];
    FStdout = Out[0];
  }
  ~TLockSession() {
    if (FStdin >= 0) ::close(FStdin);
    if (FPid > 0) {
      // Closing stdin ends the helper (it logs out); a helper that hangs is killed.
      for (int I = 0; I < 200 && ::waitpid(FPid, nullptr, WNOHANG) == 0; ++I) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (I == 199) {
          ::kill(FPid, SIGKILL);
          ::waitpid(FPid, nullptr, 0);
        }
      }
    }
    if (FStdout >= 0) ::close(FStdout);
  }
  TLockSession(const TLockSession&) = delete;
  TLockSession& operator=(const TLockSession&) = delete;

  bool Started() const { return FPid > 0; }

  void Send(const std::string& Line) {
    std::string Text = Line + "\n";
    [[maybe_unused]] ssize_t Written = ::write(FStdin, Text.data(), Text.size());
  }

  // Next output line, "<timeout>" or "<eof>".
  std::string ReadLine(std::chrono::milliseconds Timeout = std::chrono::seconds(15)) {
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
      std::size_t Nl = FBuffer.find('\n');
      if (Nl != std::string::npos) {
        std::string Line = FBuffer.substr(0, Nl);
        FBuffer.erase(0, Nl + 1);
        return Line;
      }
      auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
      if (Left.count() <= 0) return "<timeout>";
      pollfd P{FStdout, POLLIN, 0};
      if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0) continue;
      char Chunk[256];
      ssize_t N = ::read(FStdout, Chunk, sizeof Chunk);
      if (N <= 0) return "<eof>";
      FBuffer.append(Chunk, static_cast<std::size_t>(N));
    }
  }

  // Sends one command and returns its answer ("ok …" / "err …"); event lines met on the way
  // are collected in Events().
  std::string Do(const std::string& Command, std::chrono::milliseconds Timeout = std::chrono::seconds(15)) {
    Send(Command);
    return Answer(Timeout);
  }

  // The next answer line, collecting event lines.
  std::string Answer(std::chrono::milliseconds Timeout = std::chrono::seconds(15)) {
    for (;;) {
      std::string Line = ReadLine(Timeout);
      if (Line.rfind("ok ", 0) == 0 || Line.rfind("err ", 0) == 0 || Line[0] == '<') return Line;
      FEvents.push_back(Line);
    }
  }

  std::vector<std::string>& Events() { return FEvents; }

  void Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  int FStdin = -1;
  int FStdout = -1;
  std::string FBuffer;
  std::vector<std::string> FEvents;
};

}  // namespace qrn::locktest
