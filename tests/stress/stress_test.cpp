// The stress test: several real processes (and, in the variant for the thread checker, two
// sessions of one process) change one indexed table at once; afterwards the table holds exactly
// the rows the workers' logs of committed steps imply and the table check is clean.
//
// Sizes come from the environment so that scripts/stress can run long: QRN_STRESS_PROCESSES
// (default 4), QRN_STRESS_OPS (operations per worker; the default is smaller under the
// sanitizers), QRN_STRESS_SEED, QRN_STRESS_TIMEOUT_MS (the sessions' locking time-out).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/storage/test_process.h"
#include "tests/stress/stress_table.h"
#include "tests/stress/stress_worker.h"

namespace qrn::stress {
namespace {

using test::TChildProcess;
using test::TScratchDir;

// A stat value of a "key=value ..." line.
double Field(const std::string& Line, const std::string& Key) {
  const std::size_t At = Line.find(" " + Key + "=");
  return At == std::string::npos ? 0 : std::atof(Line.c_str() + At + Key.size() + 2);
}

class StressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Dir.Path().empty());
    TQrnLocalSession Session;
    Session.Initialize(1);
    Session.Database().FLocation = Dir.Path();
    ASSERT_EQ(Session.OpenDb(), 0);
    ASSERT_EQ(Session.Catalog().CreateTable(TableArgs("stress")), 0) << Session.Services().FLastErrorMsg;
  }

  // The table against the logs, and the table check.
  void Verify(const std::vector<std::string>& Logs) {
    std::map<std::int32_t, TRow> Expected;
    for (const std::string& Text : Logs) {
      std::istringstream Log(Text);
      const std::string Bad = ApplyLog(Log, Expected);
      ASSERT_EQ(Bad, "") << "log";
    }
    TOpenTable Open = OpenTable(Dir.Path(), "stress", 90, 20000);
    ASSERT_NE(Open.Table, nullptr) << Open.Error;
    std::vector<TRow> Rows;
    ASSERT_EQ(ReadAll(*Open.Table, Rows), 0) << Open.LastError();
    EXPECT_EQ(CompareRows(Rows, Expected), "");
    EXPECT_EQ(CheckText(*Open.Table), "");
    std::cout << "rows: " << Rows.size() << "\n";
  }

  static void Report(const std::string& What, int Ops, double Seconds, int Waits, int Timeouts, int EditRefused,
                     double MaxOpMs) {
    std::cout << What << ": " << Ops << " operations in " << Seconds << " s, " << (Seconds > 0 ? Ops / Seconds : 0)
              << " ops/s; lock waits " << Waits << ", time-outs " << Timeouts << ", edit locks refused "
              << EditRefused << ", slowest operation " << MaxOpMs << " ms\n";
  }

  TScratchDir Dir;
};

TEST_F(StressTest, ProcessesChangingOneIndexedTableLeaveWhatTheirLogsSay) {
  const int Processes = EnvInt("QRN_STRESS_PROCESSES", 4);
  const int Ops = EnvInt("QRN_STRESS_OPS", QRN_STRESS_DEFAULT_OPS);
  const int Seed = EnvInt("QRN_STRESS_SEED", 13);
  const int Timeout = EnvInt("QRN_STRESS_TIMEOUT_MS", 20000);
  std::vector<std::unique_ptr<TChildProcess>> Workers;
  for (int W = 0; W < Processes; ++W) {
    Workers.push_back(std::make_unique<TChildProcess>(
        "stress_worker", std::vector<std::string>{Dir.Path(), "stress", std::to_string(W), std::to_string(Ops),
                                                  std::to_string(Seed * 1000 + W), std::to_string(Timeout),
                                                  Dir.File("worker" + std::to_string(W) + ".log")}));
    ASSERT_TRUE(Workers.back()->Started());
    ASSERT_EQ(Workers.back()->ReadLine(), "ready") << "worker " << W;
  }
  const auto Start = std::chrono::steady_clock::now();
  for (auto& Worker : Workers) Worker->Send("go");
  // Generous: a worker that hangs shows as "<timeout>" here instead of hanging the test.
  const auto Limit = std::chrono::seconds(120) + std::chrono::milliseconds(static_cast<std::int64_t>(Ops) * Processes * 20);
  int Waits = 0, Timeouts = 0, EditRefused = 0;
  double MaxOpMs = 0;
  for (int W = 0; W < Processes; ++W) {
    std::string Line = Workers[static_cast<std::size_t>(W)]->ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(Limit));
    if (Line.rfind("timeout ", 0) == 0) {
      std::cout << "worker " << W << " lock time-out: " << Line.substr(8) << "\n";
      Line = Workers[static_cast<std::size_t>(W)]->ReadLine(std::chrono::duration_cast<std::chrono::milliseconds>(Limit));
    }
    EXPECT_EQ(Line.rfind("done ", 0), 0u) << "worker " << W << ": " << Line;
    Waits += static_cast<int>(Field(Line, "waits"));
    Timeouts += static_cast<int>(Field(Line, "timeouts"));
    EditRefused += static_cast<int>(Field(Line, "edit_refused"));
    MaxOpMs = std::max(MaxOpMs, Field(Line, "max_op_ms"));
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  for (auto& Worker : Workers) Worker->Stop();
  Report(std::to_string(Processes) + " processes", Processes * Ops, Seconds, Waits, Timeouts, EditRefused, MaxOpMs);
  std::vector<std::string> Logs;
  for (int W = 0; W < Processes; ++W) {
    std::ifstream In(Dir.File("worker" + std::to_string(W) + ".log"));
    std::stringstream Text;
    Text << In.rdbuf();
    Logs.push_back(Text.str());
  }
  Verify(Logs);
}

// Two sessions of one process share the page manager and its cache; each has its own catalog,
// table object and unlock thread.
TEST_F(StressTest, TwoSessionsOfOneProcessLeaveWhatTheirLogsSay) {
  const int Ops = EnvInt("QRN_STRESS_THREAD_OPS", QRN_STRESS_DEFAULT_THREAD_OPS);
  const int Seed = EnvInt("QRN_STRESS_SEED", 13);
  std::vector<std::string> Logs(2);
  std::vector<TStressStats> Stats(2);
  std::vector<std::string> Errors(2);
  const auto Start = std::chrono::steady_clock::now();
  std::vector<std::thread> Threads;
  for (int W = 0; W < 2; ++W) {
    Threads.emplace_back([&, W] {
      TOpenTable Open = OpenTable(Dir.Path(), "stress", static_cast<std::int16_t>(W + 1), 20000);
      if (Open.Table == nullptr) {
        Errors[static_cast<std::size_t>(W)] = Open.Error;
        return;
      }
      std::ostringstream Log;
      TStressConfig Config;
      Config.Worker = W;
      Config.Ops = Ops;
      Config.Seed = static_cast<std::uint32_t>(Seed * 1000 + 500 + W);
      Stats[static_cast<std::size_t>(W)] = RunStressWorker(*Open.Session, *Open.Table, Config, Log);
      Logs[static_cast<std::size_t>(W)] = Log.str();
    });
  }
  for (std::thread& T : Threads) T.join();
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  int Waits = 0, Timeouts = 0, EditRefused = 0;
  double MaxOpMs = 0;
  for (int W = 0; W < 2; ++W) {
    const TStressStats& S = Stats[static_cast<std::size_t>(W)];
    ASSERT_EQ(Errors[static_cast<std::size_t>(W)], "") << "session " << W;
    EXPECT_EQ(S.Fault, "") << "session " << W << ": " << S.Line();
    if (!S.FirstTimeout.empty()) std::cout << "session " << W << " lock time-out: " << S.FirstTimeout << "\n";
    Waits += S.Waits;
    Timeouts += S.Timeouts;
    EditRefused += S.EditRefused;
    MaxOpMs = std::max(MaxOpMs, S.MaxOpMs);
  }
  Report("2 sessions", 2 * Ops, Seconds, Waits, Timeouts, EditRefused, MaxOpMs);
  Verify(Logs);
}

}  // namespace
}  // namespace qrn::stress
