// Test support for the locking tests: a scratch directory and lock_helper sessions run as child
// processes. Every wait is bounded: a helper that does not answer in time yields "<timeout>".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/storage/test_process.h"

namespace qrn::locktest {

using TLockScratchDir = qrn::test::TScratchDir;

// One lock_helper process: a session with a lock object on one table. Closing its input ends
// the helper (it logs out); one that hangs is killed after two seconds.
class TLockSession : public qrn::test::TChildProcess {
 public:
  TLockSession(const std::string& Base, std::uint32_t Station, std::uint32_t TimeoutMs = 5000)
      : TChildProcess("lock_helper", {Base, std::to_string(Station), std::to_string(TimeoutMs)},
                      std::chrono::seconds(2)) {}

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

 private:
  std::vector<std::string> FEvents;
};

}  // namespace qrn::locktest
