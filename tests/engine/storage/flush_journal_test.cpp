// The flush journal: what a writer commits parses back and replays into the files beside it; a
// journal whose flush never committed is thrown away without touching a file; one that breaks
// the rules is refused, naming it, before anything is written.
#include "engine/storage/flush_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/test_process.h"

namespace qrn {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TScratchDir;

Bytes ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), {});
}

void WriteFile(const std::string& Path, const Bytes& Content) {
  std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
}

Bytes Filled(std::size_t Count, std::uint8_t Value) { return Bytes(Count, Value); }

class FlushJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Dir.Path().empty());
    WriteFile(Dir.File("t.qrnt"), Filled(20000, 0x11));
    WriteFile(Dir.File("t.qrnm"), Filled(1024, 0x22));
  }
  std::string Journal() const { return Dir.File("t.qrnj"); }

  // Writes a journal: data file cut to 16384 with a page at 8192, one write into the memo file
  // that makes it longer. Commit only when Committed.
  void WriteJournal(bool Committed, const std::string& MemoName = "t.qrnm") {
    TQrnFlushJournalWriter Writer(Fs, Journal());
    Writer.Begin();
    Writer.AddFile("t.qrnt", true, 16384);
    const Bytes Page = Filled(8192, 0xAA);
    Writer.AddWrite(8192, Page.data(), Page.size());
    Writer.AddFile(MemoName, false, 0);
    const Bytes Block = Filled(512, 0xBB);
    Writer.AddWrite(1024, Block.data(), Block.size());
    if (Committed) Writer.Commit(true);
  }

  TScratchDir Dir;
  TzrOSFileSystem Fs;
};

TEST_F(FlushJournalTest, ACommittedJournalReplaysIntoTheFilesOnceAndIsEmptied) {
  WriteJournal(true);
  const Bytes Raw = ReadFile(Journal());
  std::vector<TQrnJournalFile> Files;
  std::string Error;
  ASSERT_EQ(QrnParseFlushJournal(Raw.data(), Raw.size(), Files, Error), TQrnJournalState::Committed) << Error;
  ASSERT_EQ(Files.size(), 2u);
  EXPECT_EQ(Files[0].Name, "t.qrnt");
  EXPECT_TRUE(Files[0].CutToSize);
  EXPECT_EQ(Files[0].Size, 16384);
  ASSERT_EQ(Files[0].Writes.size(), 1u);
  EXPECT_EQ(Files[0].Writes[0].Position, 8192);
  EXPECT_FALSE(Files[1].CutToSize);

  const std::vector<std::string> Written = QrnReplayFlushJournal(Fs, Journal());
  EXPECT_EQ(Written, (std::vector<std::string>{Dir.File("t.qrnt"), Dir.File("t.qrnm")}));
  Bytes Data = Filled(8192, 0x11);
  const Bytes Page = Filled(8192, 0xAA);
  Data.insert(Data.end(), Page.begin(), Page.end());
  EXPECT_EQ(ReadFile(Dir.File("t.qrnt")), Data);
  Bytes Memo = Filled(1024, 0x22);
  const Bytes Block = Filled(512, 0xBB);
  Memo.insert(Memo.end(), Block.begin(), Block.end());
  EXPECT_EQ(ReadFile(Dir.File("t.qrnm")), Memo);
  EXPECT_EQ(std::filesystem::file_size(Journal()), 0u);

  // Spent: a second replay has nothing to do, and the empty journal can go.
  EXPECT_TRUE(QrnReplayFlushJournal(Fs, Journal()).empty());
  QrnDeleteEmptyFlushJournal(Fs, Journal());
  EXPECT_FALSE(std::filesystem::exists(Journal()));
  EXPECT_TRUE(QrnReplayFlushJournal(Fs, Journal()).empty());
}

// A flush that stopped before or while committing its journal never touched the files.
TEST_F(FlushJournalTest, AJournalThatNeverCommittedIsThrownAwayAndNoFileChanges) {
  struct TCase {
    const char* Name;
    void (*Spoil)(Bytes& Raw);
  };
  const TCase Cases[] = {
      {"body written, header not", [](Bytes& Raw) { std::fill(Raw.begin(), Raw.begin() + QRN_JOURNAL_HEADER_SIZE, 0); }},
      {"header cut", [](Bytes& Raw) { Raw.resize(20); }},
      {"body shorter than the header says", [](Bytes& Raw) { Raw.resize(Raw.size() - 100); }},
      {"a body byte differs from its hash", [](Bytes& Raw) { Raw[Raw.size() / 2] ^= 0x40; }},
      {"a header byte differs from its hash", [](Bytes& Raw) { Raw[16] ^= 0x01; }},
  };
  WriteJournal(true);
  const Bytes Good = ReadFile(Journal());
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Bytes Raw = Good;
    Case.Spoil(Raw);
    std::vector<TQrnJournalFile> Files;
    std::string Error;
    EXPECT_EQ(QrnParseFlushJournal(Raw.data(), Raw.size(), Files, Error), TQrnJournalState::Torn);
    WriteFile(Journal(), Raw);
    EXPECT_TRUE(QrnReplayFlushJournal(Fs, Journal()).empty());
    EXPECT_EQ(ReadFile(Dir.File("t.qrnt")), Filled(20000, 0x11));
    EXPECT_EQ(std::filesystem::file_size(Journal()), 0u);
  }
  // Never committed at all: the body is there, the header is not.
  WriteJournal(false);
  EXPECT_TRUE(QrnReplayFlushJournal(Fs, Journal()).empty());
  EXPECT_EQ(ReadFile(Dir.File("t.qrnm")), Filled(1024, 0x22));
}

// A committed journal that names a file outside its folder, or one that does not exist, or whose
// records break the layout, is refused with error 2 naming the journal; no file is written (not
// even those named before the bad record) and the journal stays for a look.
TEST_F(FlushJournalTest, AJournalThatBreaksTheRulesIsRefusedBeforeAnythingIsWritten) {
  const std::string Outside = Dir.File("outside");
  WriteFile(Outside, Filled(16, 0x33));
  struct TCase {
    const char* Name;
    std::string MemoName;
  };
  const TCase Cases[] = {{"a parent folder", "../outside"},
                         {"a path", "sub/t.qrnm"},
                         {"an absolute path", Outside},
                         {"a missing file", "gone.qrnm"},
                         {"no name", ""}};
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteJournal(true, Case.MemoName);
    const Bytes Raw = ReadFile(Journal());
    try {
      QrnReplayFlushJournal(Fs, Journal());
      ADD_FAILURE() << "replayed";
    } catch (const EQrnEngine& E) {
      EXPECT_EQ(E.FCode, 2);
      EXPECT_NE(std::string(E.what()).find(Journal()), std::string::npos) << E.what();
    }
    EXPECT_EQ(ReadFile(Dir.File("t.qrnt")), Filled(20000, 0x11));
    EXPECT_EQ(ReadFile(Outside), Filled(16, 0x33));
    EXPECT_EQ(ReadFile(Journal()), Raw);
  }
  // A write before any file record.
  {
    TQrnFlushJournalWriter Writer(Fs, Journal());
    Writer.Begin();
    const Bytes Page = Filled(64, 0xAA);
    Writer.AddWrite(0, Page.data(), Page.size());
    Writer.Commit(false);
  }
  const Bytes Raw = ReadFile(Journal());
  std::vector<TQrnJournalFile> Files;
  std::string Error;
  EXPECT_EQ(QrnParseFlushJournal(Raw.data(), Raw.size(), Files, Error), TQrnJournalState::Damaged);
  EXPECT_FALSE(Error.empty());
}

TEST(FlushJournalName, FollowsTheDataFile) {
  EXPECT_EQ(QrnFlushJournalFileName("/d/irsz.qrnt"), "/d/irsz.qrnj");
  EXPECT_EQ(QrnFlushJournalFileName("/d/irsz.QRNT"), "/d/irsz.qrnj");
  EXPECT_EQ(QrnFlushJournalFileName("/d/links.rel"), "/d/links.rjn");
  EXPECT_EQ(QrnFlushJournalFileName("/d/old.dat"), "/d/old.jnl");
}

}  // namespace
}  // namespace qrn
