// `qrn import` as a separate process: what `qrn dump` writes imports back exactly, and a bad
// input row is reported with its line, column and the engine's message while the table stays
// as it was.
#include <algorithm>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/tools/qrn_tool_fixture.h"
#include "tools/qrn/table_dump.h"

namespace qrn::tool {
namespace {

class QrnImportTest : public QrnToolFixture {
 protected:
  std::string Dump(const std::string& Table, const std::vector<std::string>& Options = {}) {
    std::vector<std::string> Args = Options;
    Args.push_back("dump");
    Args.push_back(PathOf(Table));
    const TRun R = Run(Args);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    return R.Out;
  }
  TRun Import(const std::string& Table, const std::string& File, const std::vector<std::string>& Options = {}) {
    std::vector<std::string> Args = {"import", PathOf(Table), PathOf(File)};
    Args.insert(Args.end(), Options.begin(), Options.end());
    return Run(Args);
  }
};

// Every column type of each level, with nulls, empty and non-ASCII texts, texts with quotes,
// separators and line breaks, memo, blob and wide-memo values: a CSV dump imported into an
// empty table of the same definition dumps the same bytes again, and so does the JSON-lines
// dump.
TEST_F(QrnImportTest, DumpImportsBackExactly) {
  const TQrnGuid G{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  std::string LongBlob;
  for (int i = 0; i < 3000; ++i) LongBlob.push_back(static_cast<char>(i * 13));
  const struct {
    const char* Definition;
    int MinLevel;
    TSetter First, Second;  // the third record stays all null
  } Columns[] = {
      {"C CHAR", 2, Ansi("x"), Ansi(",")},
      {"A VARCHAR(12)", 2, Ansi("\xC1rok \"1\""), Ansi("a,b\nc")},
      {"S SMALLINT", 2, Int(-32768), Int(32767)},
      {"F DOUBLE", 2, Real(0.1 + 0.2), Real(-5e-324)},
      {"BY BYTE", 2, Int(255), Int(0)},
      {"BO BOOLEAN", 2, Int(1), Int(0)},
      {"DA DATE", 2, Date(2024, 2, 29), Date(1, 1, 1)},
      {"M LONGVARCHAR", 2, Memo("sor\nk\xC3\xA9t"), Memo(std::string(700, 'm'))},
      {"E ENUM(a,b,'c d')", 2, Int(3), Int(1)},
      {"L LINK(Other)", 2, Int(3), Int(1)},
      {"BL LONGVARBINARY", 2, Blob(std::string("\0\1\2\xFF", 4)), Blob(LongBlob)},
      {"TI TIME", 2, TimeMs(13 * 3600000 + 45 * 60000 + 7250), TimeMs(0)},
      {"I INTEGER", 3, Int(-2147483647 - 1), Int(7)},
      {"TS TIMESTAMP", 3, Stamp(2024, 2, 29, 86399999), Stamp(9999, 12, 31, 0)},
      {"W VARWCHAR(9)", 3, Text("Őrség, \"ő\""), Text("")},
      {"MW LONGVARWCHAR", 3, WideMemo("Árvíztűrő\ntükörfúrógép"), WideMemo(std::string(300, 'w'))},
      {"BI BIGINT", 3, Int(-5000000000), Int(9223372036854775807)},
      {"G GUID", 3, Guid(G), Guid({})},
      {"BN BINARY(4)", 3, Bytes({1, 2, 3, 4}), Bytes({0})},
  };
  for (int Level = 2; Level <= 6; ++Level) {
    SCOPED_TRACE(Level);
    const std::string Name = "R" + std::to_string(Level);
    std::vector<std::string> Definitions;
    TRecord First, Second;
    for (const auto& C : Columns) {
      if (Level < C.MinLevel) continue;
      Definitions.push_back(C.Definition);
      const std::string Column = std::string(C.Definition).substr(0, std::string(C.Definition).find(' '));
      First.push_back({Column, C.First});
      Second.push_back({Column, C.Second});
    }
    Create(Name, Level, Definitions);
    SetSystemAnsiCodePage(1250);
    Fill(Name, {First, Second, {}});
    SetSystemAnsiCodePage(1252);
    const std::vector<std::string> CodePage = {"--code-page", "1250"};
    const std::string Csv = Dump(Name, CodePage);
    ASSERT_NE(Csv.find("\"Árok \"\"1\"\"\""), std::string::npos) << Csv;
    // The all-null record: a CHAR column that cannot be null holds the empty character.
    EXPECT_EQ(Csv.find('\0'), std::string::npos);

    Create(Name + "c", Level, Definitions);
    WriteFile("dump.csv", Csv);
    const TRun FromCsv = Run({"--code-page", "1250", "import", PathOf(Name + "c"), PathOf("dump.csv")});
    ASSERT_EQ(FromCsv.ExitCode, 0) << FromCsv.Err;
    EXPECT_EQ(FromCsv.Err, "");  // no progress bar without a terminal
    EXPECT_EQ(Dump(Name + "c", CodePage), Csv);

    Create(Name + "j", Level, Definitions);
    const TRun Json = Run({"--code-page", "1250", "dump", PathOf(Name), "--format", "jsonl"});
    ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
    WriteFile("dump.jsonl", Json.Out);
    const TRun FromJson =
        Run({"--code-page", "1250", "import", PathOf(Name + "j"), PathOf("dump.jsonl"), "--format", "jsonl"});
    ASSERT_EQ(FromJson.ExitCode, 0) << FromJson.Err;
    EXPECT_EQ(Dump(Name + "j", CodePage), Csv);
  }
}

// Columns may come in any order or be left out; a left-out column starts as in a new record,
// a record id left out is drawn, and the next record id moves past the ids the input gave.
TEST_F(QrnImportTest, ColumnsInAnyOrderAndLeftOut) {
  Create("T", 6, {"ID RECORDID", "NAME VARWCHAR(10)", "N INTEGER NOT NULL", "D DATE NOT NULL", "X INTEGER"});
  WriteFile("a.csv", "name , X\nA,1\nB,\n");
  ASSERT_EQ(Import("T", "a.csv").ExitCode, 0);
  WriteFile("b.csv", "\xEF\xBB\xBFX;ID;NAME\r\n;10;C\r\n");
  ASSERT_EQ(Import("T", "b.csv", {"--separator", ";"}).ExitCode, 0);
  WriteFile("c.jsonl", "{\"NAME\": \"D\", \"N\": 4}\n\n{\"name\": null, \"D\": \"2000-01-02\"}\n");
  const TRun R = Import("T", "c.jsonl", {"--format", "jsonl"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  EXPECT_EQ(Dump("T"),
            "ID,NAME,N,D,X\r\n"
            "1,A,0,0001-01-01,1\r\n"
            "2,B,0,0001-01-01,\r\n"
            "10,C,0,0001-01-01,\r\n"
            "11,D,4,0001-01-01,\r\n"
            "12,,0,2000-01-02,\r\n");
}

// A bad row stops the import before anything is appended (or, for a record the engine refuses,
// everything appended is taken back): the table, its indexes and the check stay as they were.
TEST_F(QrnImportTest, BadRowNamesLineColumnAndMessageAndChangesNothing) {
  ASSERT_EQ(Run({"create", PathOf("T"), "--column", "ID INTEGER NOT NULL", "--column", "NAME VARWCHAR(5)", "--column",
                 "D DATE", "--column", "BL LONGVARBINARY", "--column", "M LONGVARWCHAR", "--index", "PK=ID UNIQUE",
                 "--index", "BYNAME=NAME,-ID"})
                .ExitCode,
            0);
  WriteFile("good.csv", "ID,NAME,D,BL,M\n1,Győr,2024-01-01,AAE=,memo\n");
  ASSERT_EQ(Import("T", "good.csv").ExitCode, 0);
  ASSERT_EQ(Run({"create", PathOf("A5"), "--level", "5", "--column", "A VARCHAR(4)"}).ExitCode, 0);

  const struct {
    const char* What;
    const char* Table;
    std::string Input;
    bool Json;
    std::string Where;  // after "<file>:"
    std::string Message;
  } Cases[] = {
      {"not a number", "T", "ID,NAME\n2,ok\nx,bad\n", false, "3: column ID: ", "\"x\" is not a valid number"},
      {"too long", "T", "ID,NAME\n2,Hatvan\n", false, "2: column NAME: ", "outside the allowed range: \"Hatvan\""},
      {"null into NOT NULL", "T", "ID,NAME\n,a\n", false, "2: column ID: ", "\"ID\" does not accept NULL values"},
      {"unknown column", "T", "ID,FOO\n2,3\n", false, "1: column FOO: ", "Data field not found: FOO"},
      {"column twice", "T", "ID,id\n2,3\n", false, "1: column id: ", "Duplicate identifier \"id\""},
      {"field count", "T", "ID,NAME\n2,a,b\n", false, "2: ", "The number of columns given does not fit"},
      {"open quote", "T", "ID,NAME\n2,\"abc\n3,d\n", false, "2: ", "without its closing quote"},
      {"no such day", "T", "ID,D\n2,2024-02-30\n", false, "2: column D: ", "\"2024-02-30\" is not a valid date"},
      {"not base64", "T", "ID,BL\n2,@@@@\n", false, "2: column BL: ", "not base64"},
      {"not UTF-8", "T", "ID,NAME\n2,\xC3\n", false, "2: column NAME: ", "not valid UTF-8"},
      {"out of range", "T", "ID\n2147483648\n", false, "2: column ID: ", "exceeds the allowed range"},
      {"unique inside the input", "T", "ID\n2\n3\n2\n", false, "4: ", "Records must be unique with respect to \"PK\""},
      {"unique against the table", "T", "ID,M\n5,x\n1,y\n", false, "3: ", "Records must be unique with respect to \"PK\""},
      {"JSON: not an object", "T", "{\"ID\": 2}\n[1]\n", true, "2: ", "not a JSON object"},
      {"JSON: not JSON", "T", "{\"ID\": 2,\n", true, "1: ", "not JSON"},
      {"JSON: array value", "T", "{\"ID\": 2, \"NAME\": [1]}\n", true, "1: column NAME: ", "arrays and objects"},
      {"ANSI code page", "A5", "A\nŐr\n", false, "2: column A: ", "code page 1252 cannot hold"},
  };
  const std::string Before = Dump("T"), BeforeA5 = Dump("A5");
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    const std::string File = C.Json ? "bad.jsonl" : "bad.csv";
    WriteFile(File, C.Input);
    const TRun R = Import(C.Table, File, C.Json ? std::vector<std::string>{"--format", "jsonl"} : std::vector<std::string>{});
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Err.rfind("qrn: " + PathOf(C.Table) + ": " + PathOf(File) + ":" + C.Where, 0), 0u) << R.Err;
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
    EXPECT_EQ(Dump("T"), Before);
    EXPECT_EQ(Dump("A5"), BeforeA5);
    const TRun Check = Run({"check", PathOf("T")});
    EXPECT_EQ(Check.ExitCode, 0) << Check.Out << Check.Err;
  }
  // The same text goes in with the code page that holds it.
  WriteFile("ok.csv", "A\nŐr\n");
  ASSERT_EQ(Run({"--code-page", "1250", "import", PathOf("A5"), PathOf("ok.csv")}).ExitCode, 0);
  EXPECT_EQ(Dump("A5", {"--code-page", "1250"}), "A\r\nŐr\r\n");
}

// Another session sees a batch whole or not at all: the import holds the table's write lock
// from its first record to its last.
TEST_F(QrnImportTest, AnotherSessionNeverSeesHalfABatch) {
  ASSERT_EQ(Run({"create", PathOf("T"), "--column", "ID INTEGER NOT NULL", "--column", "NAME VARWCHAR(20)", "--index",
                 "BYNAME=NAME", "--index", "BYID=ID UNIQUE"})
                .ExitCode,
            0);
  constexpr int kRows = 20000;
  std::string Csv = "ID,NAME\n";
  for (int i = 1; i <= kRows; ++i) Csv += std::to_string(i) + ",Település " + std::to_string(i * 7919 % kRows) + "\n";
  WriteFile("big.csv", Csv);

  TTableSession Reader(PathOf("T"));
  TQrnBaseTable& T = Reader.OpenTable();
  const pid_t Import = Start({"import", PathOf("T"), PathOf("big.csv")});
  std::set<std::int32_t> Seen;
  int Status = 0;
  while (waitpid(Import, &Status, WNOHANG) == 0) {
    ASSERT_EQ(T.BeginRead(), 0);
    Seen.insert(T.GetRecordCount());
    T.EndRead();
  }
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << ReadAll(PathOf("stderr.txt"));
  ASSERT_EQ(T.BeginRead(), 0);
  Seen.insert(T.GetRecordCount());
  T.EndRead();
  EXPECT_TRUE(std::includes(std::set<std::int32_t>{0, kRows}.begin(), std::set<std::int32_t>{0, kRows}.end(),
                            Seen.begin(), Seen.end()))
      << "counts seen: " << ::testing::PrintToString(Seen);
  EXPECT_EQ(*Seen.rbegin(), kRows);
}

TEST_F(QrnImportTest, CommandLineErrors) {
  Create("T", 6, {"A INTEGER"});
  WriteFile("a.csv", "A\n1\n");
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } Cases[] = {
      {{"import", PathOf("T"), PathOf("missing.csv")}, "File not found or access denied: \"" + PathOf("missing.csv")},
      {{"import", PathOf("Missing"), PathOf("a.csv")}, "File not found or access denied"},
      {{"import", PathOf("T"), PathOf("a.csv"), "--separator", ";;"}, "--separator takes one character"},
      {{"import", PathOf("T"), PathOf("a.csv"), "--format", "xml"}, ""},
      {{"import", PathOf("T")}, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args.back());
    const TRun R = Run(C.Args);
    EXPECT_NE(R.ExitCode, 0);
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
  }
  EXPECT_EQ(Dump("T"), "A\r\n");
}

}  // namespace
}  // namespace qrn::tool
