// One stress worker in its own process (own session, page cache and unlock thread; real lock
// files between the workers).
//
//   stress_worker DIR TABLE WORKER OPS SEED LOCKING_TIMEOUT_MS LOG
//
// Opens the table and answers "ready" (or "err CODE MESSAGE"). On the line "go" it runs its
// operations (stress_worker.h), writing the committed steps to the file LOG, and answers
// "done STATS" or "fail FAULT | STATS"; a line "timeout MESSAGE" with the engine's message of the
// first lock time-out comes before it when there was one. It closes the table when its standard
// input ends.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/stress/stress_table.h"
#include "tests/stress/stress_worker.h"

namespace {

void Say(const std::string& Line) { std::cout << Line << '\n' << std::flush; }

}  // namespace

int main(int argc, char** argv) {
  using namespace qrn::stress;
  if (argc != 8) {
    std::cerr << "usage: stress_worker DIR TABLE WORKER OPS SEED LOCKING_TIMEOUT_MS LOG\n";
    return 2;
  }
  TStressConfig Config;
  Config.Worker = std::atoi(argv[3]);
  Config.Ops = std::atoi(argv[4]);
  Config.Seed = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
  const auto Timeout = static_cast<std::uint32_t>(std::strtoul(argv[6], nullptr, 10));
  TOpenTable Open = OpenTable(argv[1], argv[2], static_cast<std::int16_t>(Config.Worker + 1), Timeout);
  if (Open.Table == nullptr) {
    Say("err " + Open.Error);
    return 1;
  }
  std::ofstream Log(argv[7]);
  Say("ready");
  std::string Line;
  while (std::getline(std::cin, Line) && Line != "go") {
  }
  if (Line != "go") return 0;
  const TStressStats Stats = RunStressWorker(*Open.Session, *Open.Table, Config, Log);
  Log.close();
  if (!Stats.FirstTimeout.empty()) Say("timeout " + Stats.FirstTimeout);
  Say(Stats.Fault.empty() ? "done " + Stats.Line() : "fail " + Stats.Fault + " | " + Stats.Line());
  while (std::getline(std::cin, Line)) {
  }
  Open.Session.reset();
  return 0;
}
