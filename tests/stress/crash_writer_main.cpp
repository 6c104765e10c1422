// The writer of the crash test, killed with SIGKILL at a random moment.
//
//   crash_writer DIR TABLE SEED
//   crash_writer DIR TABLE half-flush NOTE
//   crash_writer DIR TABLE journal-half NOTE
//
// Opens the table (its login sweeps the slot of a writer killed before), checks it and answers
// "check ok RECORDS", "check leak RECORDS" (only memo blocks that no value owns) or "check bad
// RECORDS FINDINGS", then "ready" (or "err CODE MESSAGE" when
// the table does not open). On "go" it appends, replaces and deletes records with memo values,
// through both indexes, until it is killed or its input is closed (then it closes the table as
// any program would, which the test's last writer relies on); its ids are SEED * 1000000 + k, so no two writers
// collide. With QRN_CRASH_FLUSH=1 in the environment it flushes after every change, so that a
// kill often lands inside a flush.
//
// The half-flush form stands for a writer killed between the data file's part of a flush and
// the rest, with the data file written outside the flush journal (as a program without one
// would): under its write lock it appends the record with id 777 and the memo text NOTE ("-"
// for none), writes only the data file, answers "half" and waits to be killed. The journal-half
// form does the same through the table's flush: the journal is committed and the data file
// written when it answers "half" and waits to be killed.
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/flush_group.h"
#include "tests/stress/stress_table.h"

namespace {

using namespace qrn;
using namespace qrn::stress;

void Say(const std::string& Line) { std::cout << Line << '\n' << std::flush; }

// One random change: 0 or the negative engine code.
std::int32_t Change(TQrnBaseTable& Table, std::mt19937& Random, std::int32_t& NextId) {
  const int Pick = static_cast<int>(Random() % 100);
  const auto Rank = static_cast<std::size_t>(Random() % Names().size());
  const int Version = static_cast<int>(Random() % 1000);
  if (Table.GetRecordCount() < 20 || Pick < 45) {
    std::vector<std::uint8_t> Record = Image(Table, NextId, Names()[Rank]);
    const std::int32_t R = Table.AppendRecord(Record.data(), NoteBlobs(Note(NextId, Version)));
    ++NextId;
    return R < 0 ? R : 0;
  }
  if (const std::int16_t Locked = Table.BeginUpgrade(); Locked < 0) return Locked;
  const std::int32_t RecNo = static_cast<std::int32_t>(Random() % static_cast<std::uint32_t>(Table.GetRecordCount())) + 1;
  std::vector<std::uint8_t> Old(static_cast<std::size_t>(Table.GetRecordSize()));
  std::int32_t Result = Table.ReadRecord(RecNo, Old.data());
  if (Result == 0 && Pick < 75) {
    const std::int32_t Id = IdOf(Table, Old.data());
    std::vector<std::uint8_t> Record = Image(Table, Id, Names()[Rank]);
    Result = Table.ReplaceRecord(Record.data(), Old.data(), RecNo, NoteBlobs(Note(Id, Version)));
  } else if (Result == 0) {
    Result = Table.DeleteRecord(Old.data(), RecNo);
  }
  Table.EndUpgrade();
  return Result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: crash_writer DIR TABLE SEED | crash_writer DIR TABLE half-flush|journal-half NOTE\n";
    return 2;
  }
  const auto Seed = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
  TOpenTable Open = OpenTable(argv[1], argv[2], 1, 20000);
  if (Open.Table == nullptr) {
    Say("err " + Open.Error);
    return 1;
  }
  TQrnBaseTable& Table = *Open.Table;
  std::string Line;
  const std::string Mode = argv[3];
  if (Mode == "half-flush" || Mode == "journal-half") {
    const std::string Text = argc > 4 && std::string(argv[4]) != "-" ? argv[4] : "";
    std::vector<std::uint8_t> Record = Image(Table, 777, Names()[3]);
    if (Mode == "journal-half") {
      TQrnFlushGroup::SetAfterFileWritten([](const std::string&) {
        Say("half");
        for (;;) ::pause();
      });
    }
    if (Table.BeginWrite() < 0 || Table.AppendRecord(Record.data(), NoteBlobs(Text)) < 0 ||
        (Mode == "journal-half" ? Table.Flush() : Table.DataFile()->Flush()) < 0) {
      Say("err " + Open.LastError());
      return 1;
    }
    Say("half");
    while (std::getline(std::cin, Line)) {
    }
    return 0;
  }
  TQrnTableCheckReport Report;
  QrnCheckTable(Table, Report);
  const std::string Records = std::to_string(Report.Records);
  std::string Findings;
  bool Leaks = false;
  for (const TQrnCheckFinding& F : Report.Findings) {
    if ((F.Part == "memo" || F.Part == "blob") && F.Code == "lost-blocks") Leaks = true;
    else if (Findings.size() < 600) Findings += F.Part + " " + F.Code + ": " + F.Message + "; ";
  }
  Say(!Findings.empty() ? "check bad " + Records + " " + Findings
                        : (Leaks ? "check leak " + Records : "check ok " + Records));
  Say("ready");
  while (std::getline(std::cin, Line) && Line != "go") {
  }
  if (Line != "go") return 0;
  const char* FlushEnv = std::getenv("QRN_CRASH_FLUSH");
  const bool FlushAlways = FlushEnv != nullptr && std::string(FlushEnv) == "1";
  std::mt19937 Random(Seed);
  std::int32_t NextId = static_cast<std::int32_t>(Seed) * 1000000;
  for (;;) {
    if (const std::int32_t R = Change(Table, Random, NextId); R < 0) {
      Say("fail " + Open.LastError());
      break;
    }
    if (FlushAlways && Table.Flush() < 0) {
      Say("fail flush " + Open.LastError());
      break;
    }
    pollfd Input{0, POLLIN, 0};
    if (::poll(&Input, 1, 0) > 0) break;  // input closed: end normally
  }
  while (std::getline(std::cin, Line)) {
  }
  return 0;
}
