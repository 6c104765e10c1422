// Test helper: one writer of the concurrent indexed-table test in its own process (own session,
// page cache and unlock thread; real lock files between the writers).
//
//   indexed_writer_helper DIR TABLE WRITER RECORDS
//   indexed_writer_helper DIR TABLE check COUNT
//
// Opens the table and answers "ready" (or "err CODE MESSAGE"). On the line "go" a writer
// appends the shared race record, then runs its plan (tests/engine/index/indexed_writer.h) and
// answers "done won" or "done lost" (whether its race append won), or "fail STEP ID CODE
// MESSAGE" for the first step whose result was not the planned one. A checker instead checks the
// table COUNT times while the writers work and answers "done checked" or "fail check PART CODE:
// MESSAGE" with the first finding. It closes the table when its standard input ends.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/session.h"
#include "tests/engine/index/indexed_writer.h"

namespace {

using namespace qrn;
using namespace qrn::indexed_test;

void Say(const std::string& Line) { std::cout << Line << '\n' << std::flush; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::cerr << "usage: indexed_writer_helper DIR TABLE WRITER|check RECORDS|COUNT\n";
    return 2;
  }
  const bool Checker = std::string(argv[3]) == "check";
  const int Writer = Checker ? 0 : std::atoi(argv[3]);
  const int Records = std::atoi(argv[4]);
  auto Session = std::make_unique<TQrnLocalSession>();
  Session->Initialize(static_cast<std::int16_t>(Writer + 1));
  Session->Database().FLocation = argv[1];
  const auto Error = [&](std::int32_t Code) {
    return std::to_string(-Code) + " " + Session->Services().FLastErrorMsg;
  };
  if (const std::int16_t Opened = Session->OpenDb(); Opened < 0) {
    Say("err " + Error(Opened));
    return 1;
  }
  const std::int16_t Slot = Session->Catalog().OpenTable(argv[2], u"", false, false, false, QRN_RIGHTS_DEFAULT);
  if (Slot < 0) {
    Say("err " + Error(Slot));
    return 1;
  }
  TQrnBaseTable& Table = *Session->Catalog().GetTable(Slot);
  TWriter W(Table);
  Say("ready");

  std::string Line;
  while (std::getline(std::cin, Line) && Line != "go") {
  }
  if (Line != "go") return 0;
  if (Checker) {
    Say(CheckRepeatedly(Table, Records));
    while (std::getline(std::cin, Line)) {
    }
    return 0;
  }

  TStep Race{TStep::Append, RACE_ID, {RACE_ID, Names()[0], "race-" + std::to_string(Writer)}, 0};
  const std::int32_t Raced = W.Run(Race);
  if (Raced != 0 && Raced != -30) {
    Say("fail race " + std::to_string(RACE_ID) + " " + Error(Raced));
  } else {
    const std::vector<TStep> Steps = Plan(Writer, Records);
    std::size_t Failed = Steps.size();
    std::int32_t Got = 0;
    for (std::size_t I = 0; I < Steps.size() && Failed == Steps.size(); ++I) {
      Got = W.Run(Steps[I]);
      if (Got != -Steps[I].Expect) Failed = I;
      std::this_thread::sleep_for(STEP_PAUSE);
    }
    if (Failed < Steps.size()) {
      Say("fail " + std::to_string(Failed) + " " + std::to_string(Steps[Failed].Id) + " " +
          (Got < 0 ? Error(Got) : std::to_string(Got) + " succeeded"));
    } else {
      Say(std::string("done ") + (Raced == 0 ? "won" : "lost"));
    }
  }
  while (std::getline(std::cin, Line)) {
  }
  Session.reset();
  return 0;
}
