// `qrn shell` driven through its standard input, as a script of commands: every command's
// output, a failing command that leaves the next ones running, the output modes and .schema.
#include "tests/tools/qrn_read_fixture.h"
#include "tools/qrn/shell_input.h"

namespace qrn::tool {
namespace {

// Adds nothing to the read fixture. Each test builds its tables with MakeFruit or CopyIrsz in the
// fresh folder FDir and passes that folder to the shell.
class QrnShellTest : public QrnReadFixture {};

// The script's lines run in order, and a failing line only writes its message to standard error.
// The pattern 'B*' counts Barack and both Birs, giving 3. Before .index, the filter lists records
// in record order (Cseresznye, Dinnye, Birs 7, null 6). After .index Fruit BYNAME, the same filter
// lists them in BYNAME order, null first. .quit stops reading, so the last .count never writes a
// second 7.
TEST_F(QrnShellTest, ScriptRunsOnAfterAFailingCommand) {
  MakeFruit();
  const TRun R = RunWithInput({"shell", FDir},
                              ".tables\n"
                              "\n"
                              ".count Fruit\n"
                              ".filter Fruit N x 1\n"
                              ".count Fruit NAME = 'B*'\n"
                              ".mode csv\n"
                              ".filter Fruit N > 3\n"
                              ".index Fruit BYNAME\n"
                              ".filter Fruit N > 3\n"
                              ".mode jsonl\n"
                              ".find Fruit BYNAME Bir\n"
                              ".find Fruit BYNNAME 7 \"Birs\"\n"
                              ".mode table\n"
                              ".filter Fruit N < 3\n"
                              ".filter Fruit N > 100\n"
                              ".bogus\n"
                              ".find Fruit NONE x\n"
                              ".quit\n"
                              ".count Fruit\n");
  EXPECT_EQ(R.ExitCode, 1);  // a script in which a command failed
  // An empty result in table mode writes only the header frame, its widths set by the column
  // names, with no closing line.
  EXPECT_EQ(R.Out,
            "Fruit\n"
            "7\n"
            "3\n"
            "NAME,N\r\nCseresznye,5\r\nDinnye,4\r\nBirs,7\r\n,6\r\n"
            "NAME,N\r\n,6\r\nBirs,7\r\nCseresznye,5\r\nDinnye,4\r\n"
            "{\"NAME\":\"Birs\",\"N\":2}\n{\"NAME\":\"Birs\",\"N\":7}\n{\"NAME\":\"Cseresznye\",\"N\":5}\n"
            "{\"NAME\":\"Dinnye\",\"N\":4}\n"
            "{\"NAME\":\"Birs\",\"N\":7}\n"  // the last key of N, NAME order
            "+--------+---+\n"
            "| NAME   | N |\n"
            "+--------+---+\n"
            "| Barack | 1 |\n"
            "| Birs   | 2 |\n"
            "+--------+---+\n"
            "+------+---+\n"
            "| NAME | N |\n"
            "+------+---+\n");
  // Each failing command writes one line, in script order. An engine error names the table and its
  // error number; an unknown command names no table.
  EXPECT_EQ(Lines(R.Err), (std::vector<std::string>{
                              "qrn: Fruit: Engine error 25: \"=\" expected but \"x\" found",
                              "qrn: Unknown command \".bogus\"; .help lists the commands",
                              "qrn: Fruit: Engine error 36: Index \"NONE\" was not found or is invalid",
                          }));
}

// Each table comes back as CREATE TABLE with a closing comment giving its level and record count.
// Then one CREATE INDEX follows per index, in the order the indexes were made, with a descending
// part written as DESC. The INTEGER given to create comes back spelled Integer, and the Irsz copy
// shows a COLLATE clause.
TEST_F(QrnShellTest, SchemaWritesCreateTexts) {
  MakeFruit();
  CopyIrsz();
  const TRun R = RunWithInput({"shell", FDir}, ".schema Fruit\n.schema Irsz\n.schema Nope\n");
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_EQ(R.Out,
            "CREATE TABLE Fruit (\n"
            "  NAME VARWCHAR(20),\n"
            "  N Integer NOT NULL\n"
            ");  -- level 6, 7 records\n"
            "CREATE INDEX BYNAME ON Fruit (NAME);\n"
            "CREATE INDEX BYN ON Fruit (N);\n"
            "CREATE INDEX BYNNAME ON Fruit (N, NAME);\n"
            "CREATE INDEX DESCN ON Fruit (N DESC);\n"
            "CREATE TABLE Irsz (\n"
            "  IRSZ VARCHAR(4),\n"
            "  TELEP VARWCHAR(38) COLLATE Hungarian,\n"
            "  TELK VARCHAR(2)\n"
            ");  -- level 6, 3567 records\n"
            "CREATE INDEX TELEP ON Irsz (TELEP);\n"
            "CREATE INDEX IRSZ ON Irsz (IRSZ);\n");
  // A missing table gives engine error 37, the same number a missing directory gives below.
  EXPECT_NE(R.Err.find("qrn: Nope: Engine error 37: "), std::string::npos) << R.Err;
}

TEST_F(QrnShellTest, ScriptWithoutFailuresEndsWithZeroAndAMissingDirectoryWithOne) {
  CopyIrsz();
  const TRun R = RunWithInput({"shell", FDir}, ".mode csv\n.find Irsz IRSZ 1011\n");
  EXPECT_EQ(R.ExitCode, 0) << R.Err;
  const auto Rows = QrnReadFixture::Rows(R);
  // The test pins twenty rows after the header, the first of them with the key 1011.
  ASSERT_EQ(Rows.size(), 20u);
  EXPECT_EQ(Rows[0], "1011,Budapest,1");

  // The table form counts characters, not bytes: an accented name keeps the frame straight.
  const TRun Table = RunWithInput({"shell", FDir}, ".filter Irsz IRSZ = '7600'\n");
  EXPECT_EQ(Table.ExitCode, 0) << Table.Err;
  // TELEP is as wide as its five-character header. Pécs is four characters though five bytes in
  // UTF-8, so its cell gets one space of padding.
  EXPECT_EQ(Table.Out,
            "+------+-------+------+\n"
            "| IRSZ | TELEP | TELK |\n"
            "+------+-------+------+\n"
            "| 7600 | Pécs  | 72   |\n"
            "+------+-------+------+\n");

  // A directory that does not exist fails the first command with engine error 37 and exit code 1.
  const TRun Missing = RunWithInput({"shell", PathOf("nothing-here")}, ".tables\n");
  EXPECT_EQ(Missing.ExitCode, 1);
  EXPECT_NE(Missing.Err.find("Engine error 37: "), std::string::npos) << Missing.Err;
}

// The history lives in the home directory, and only where it can be written.
TEST_F(QrnShellTest, HistoryFileOnlyInAUsableHome) {
  // A home that exists gives the file name inside it; a null, empty or missing home gives the
  // empty string.
  EXPECT_EQ(TShellInput::HistoryFile(FDir.c_str()), FDir + "/.qrn_history");
  EXPECT_EQ(TShellInput::HistoryFile(nullptr), "");
  EXPECT_EQ(TShellInput::HistoryFile(""), "");
  EXPECT_EQ(TShellInput::HistoryFile(PathOf("no-such-home").c_str()), "");
}

}  // namespace
}  // namespace qrn::tool
