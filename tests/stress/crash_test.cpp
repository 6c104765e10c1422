// The crash test: a writer that appends, replaces and deletes with memo values through two
// indexes is killed with SIGKILL at a random moment, again and again on the same table. After
// each kill the next writer opens the table: the killed session's slot must be gone from the
// lock file, the table must open and its check must be clean, and the writer goes on. A kill
// loses the changes made after the last flush and nothing else: a flush goes through the
// table's flush journal, so one the kill cut short is completed by the opener (or never
// touched the files). Anything else (a damage report, memo blocks no value owns, a finding of
// the check) fails the run; the run then goes on with a new table so that its figures are whole.
//
// QRN_CRASH_KILLS (default 20) sets the number of kills, QRN_CRASH_SEED the random delays. Every
// other writer flushes after each change (QRN_CRASH_FLUSH=1), so that kills land inside flushes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/little_endian.h"
#include "tests/engine/storage/test_process.h"
#include "tests/stress/stress_table.h"

namespace qrn::stress {
namespace {

using test::TChildProcess;
using test::TScratchDir;

// SessionCount of a lock file's header (offset 28), -1 when it cannot be read.
int LockFileSessions(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::uint8_t Header[30] = {};
  if (!In.read(reinterpret_cast<char*>(Header), sizeof Header)) return -1;
  return QrnLoadLE<std::int16_t>(Header + 28);
}

struct TCrashFigures {
  int Kills = 0;
  int InFlushMode = 0;
  int CleanChecks = 0;
  std::vector<std::string> BadChecks;  // damage reports and check findings
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Dir.Path().empty());
    NewTable();
  }

  // A new table to kill writers on (the first, or after one was reported damaged).
  void NewTable() {
    Name = "crash" + std::to_string(++Generation);
    TQrnLocalSession Session;
    Session.Initialize(1);
    Session.Database().FLocation = Dir.Path();
    ASSERT_EQ(Session.OpenDb(), 0);
    ASSERT_EQ(Session.Catalog().CreateTable(TableArgs(Name)), 0) << Session.Services().FLastErrorMsg;
  }

  // Starts the writer for round Round and lets it go; nullptr when the table could not be opened
  // (a new table is made then).
  std::unique_ptr<TChildProcess> StartWriter(int Round, bool FlushAlways, TCrashFigures& Figures) {
    ::setenv("QRN_CRASH_FLUSH", FlushAlways ? "1" : "0", 1);
    auto Writer = std::make_unique<TChildProcess>(
        "crash_writer", std::vector<std::string>{Dir.Path(), Name, std::to_string(Round + 1)},
        std::chrono::seconds(20));
    ::unsetenv("QRN_CRASH_FLUSH");
    EXPECT_TRUE(Writer->Started());
    const std::string Check = Writer->ReadLine(std::chrono::seconds(60));
    const std::string Where = "round " + std::to_string(Round) + ": ";
    if (Check.rfind("err ", 0) == 0) {
      Figures.BadChecks.push_back(Where + Check);
      NewTable();
      return nullptr;
    }
    if (Check.rfind("check ok ", 0) == 0) ++Figures.CleanChecks;
    else Figures.BadChecks.push_back(Where + Check);
    EXPECT_EQ(Writer->ReadLine(std::chrono::seconds(60)), "ready") << Where;
    // The killed writer's slot was swept at this writer's login: it is the only session.
    EXPECT_EQ(LockFileSessions(Dir.File(Name + ".qrnl")), 1) << Where;
    Writer->Send("go");
    return Writer;
  }

  TScratchDir Dir;
  std::string Name;
  int Generation = 0;
};

TEST_F(CrashTest, WritersKilledAtRandomMomentsLeaveATableTheNextOneOpensAndGoesOnWith) {
  const int Kills = EnvInt("QRN_CRASH_KILLS", 20);
  std::mt19937 Random(static_cast<std::uint32_t>(EnvInt("QRN_CRASH_SEED", 7)));
  TCrashFigures Figures;
  const auto Start = std::chrono::steady_clock::now();
  for (int Round = 0; Figures.Kills < Kills && Round < 3 * Kills + 10; ++Round) {
    const bool FlushAlways = Round % 2 == 1;
    std::unique_ptr<TChildProcess> Writer = StartWriter(Round, FlushAlways, Figures);
    if (Writer == nullptr) continue;
    Figures.InFlushMode += FlushAlways ? 1 : 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + Random() % 400));
    Writer->Kill();
    ++Figures.Kills;
  }
  // The last opener: the table is whole and its writer can go on.
  std::unique_ptr<TChildProcess> Last;
  for (int Try = 0; Last == nullptr && Try < 2; ++Try) Last = StartWriter(Kills, false, Figures);
  ASSERT_NE(Last, nullptr);
  EXPECT_EQ(Figures.Kills, Kills);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  Last->Stop();
  TOpenTable Open = OpenTable(Dir.Path(), Name, 1, 20000);
  ASSERT_NE(Open.Table, nullptr) << Open.Error;
  std::vector<TRow> Rows;
  EXPECT_EQ(ReadAll(*Open.Table, Rows), 0) << Open.LastError();
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  std::cout << Figures.Kills << " kills (" << Figures.InFlushMode << " while flushing after every change) in " << Seconds
            << " s; of " << Figures.CleanChecks + static_cast<int>(Figures.BadChecks.size()) << " openings "
            << Figures.CleanChecks << " found the table clean; " << Rows.size() << " records at the end\n";
  for (const std::string& Bad : Figures.BadChecks) ADD_FAILURE() << Bad;
}

// A writer killed after the data file's part of its flush: the record it added is on disk, the
// keys and memo blocks for it are not. Through the flush journal (journal-half) the flush is
// whole again when the next session opens the table: it finds the writer dead and replays the
// journal, so the record is there with its memo text, and a session of the same process that
// had the table open before reads it too. Written past the journal (half-flush, as a program
// without one would), the opener rebuilds the indexes, or, when a memo value is lost, refuses to
// open with an error that names the memo file and `qrn check`.
TEST_F(CrashTest, AWriterKilledHalfWayThroughAFlushIsCompletedRepairedOrReported) {
  struct TCase {
    const char* Mode;
    const char* Note;
    std::int16_t OpenResult;  // 0: opens
  };
  const char* const Memo = "a memo text that never reached the memo file";
  for (const TCase& Case : {TCase{"half-flush", "-", 0}, TCase{"half-flush", Memo, -112},
                            TCase{"journal-half", "-", 0}, TCase{"journal-half", Memo, 0}}) {
    SCOPED_TRACE(std::string(Case.Mode) + " " + Case.Note);
    TScratchDir Here;
    {
      TQrnLocalSession Session;
      Session.Initialize(1);
      Session.Database().FLocation = Here.Path();
      ASSERT_EQ(Session.OpenDb(), 0);
      ASSERT_EQ(Session.Catalog().CreateTable(TableArgs("crash")), 0);
    }
    {
      TOpenTable Open = OpenTable(Here.Path(), "crash", 1, 20000);
      ASSERT_NE(Open.Table, nullptr) << Open.Error;
      for (std::int32_t Id = 1; Id <= 5; ++Id) {
        std::vector<std::uint8_t> Record = Image(*Open.Table, Id, Names()[static_cast<std::size_t>(Id)]);
        ASSERT_GT(Open.Table->AppendRecord(Record.data(), NoteBlobs(Note(Id, 1))), 0);
      }
    }
    const bool Journal = std::string(Case.Mode) == "journal-half";
    // A session of this process that has read the table before the writer came.
    TOpenTable Earlier;
    std::vector<TRow> Rows;
    if (Journal) {
      Earlier = OpenTable(Here.Path(), "crash", 2, 20000);
      ASSERT_NE(Earlier.Table, nullptr) << Earlier.Error;
      ASSERT_EQ(ReadAll(*Earlier.Table, Rows), 0);
      ASSERT_EQ(Rows.size(), 5u);
    }
    TChildProcess Writer("crash_writer", {Here.Path(), "crash", Case.Mode, Case.Note});
    ASSERT_EQ(Writer.ReadLine(), "half");
    Writer.Kill();

    TOpenTable Open = OpenTable(Here.Path(), "crash", 1, 20000);
    if (Case.OpenResult != 0) {
      ASSERT_EQ(Open.Table, nullptr);
      EXPECT_EQ(Open.Session->Services().FLastErrorCode, -Case.OpenResult);
      EXPECT_NE(Open.Error.find(".qrnm"), std::string::npos) << Open.Error;
      EXPECT_NE(Open.Error.find("qrn check"), std::string::npos) << Open.Error;
      continue;
    }
    ASSERT_NE(Open.Table, nullptr) << Open.Error;
    EXPECT_EQ(CheckText(*Open.Table), "");
    const std::string Expected = Journal && std::string(Case.Note) != "-" ? Case.Note : "";
    for (TQrnBaseTable* Table : {Open.Table, Earlier.Table}) {
      if (Table == nullptr) continue;
      ASSERT_EQ(ReadAll(*Table, Rows), 0);
      ASSERT_EQ(Rows.size(), 6u);
      EXPECT_EQ(Rows.back().Id, 777);
      if (Journal) {
        EXPECT_EQ(Rows.back().Note, Expected);
      }
    }
    if (Journal) {
      EXPECT_EQ(std::filesystem::file_size(Here.File("crash.qrnj")), 0u);
    }
  }
}

}  // namespace
}  // namespace qrn::stress
