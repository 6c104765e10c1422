// The qrn tool as a separate process: tables created by `qrn create`, filled through the engine,
// then described by `qrn info` and written out by `qrn dump`.
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/tools/qrn_tool_fixture.h"
#include "tools/qrn/table_dump.h"

namespace qrn::tool {
namespace {

// Fixture on QrnToolFixture, whose Create, Fill and Run are used throughout; MakeSampleTable gives
// several tests the same ten-column table.
class QrnCommandTest : public QrnToolFixture {
 protected:
  // A level-6 table with one column of most kinds and three records.
  void MakeSampleTable() {
    // Ten columns, so info reports ten and the dump header has ten names; ID is the only NOT NULL
    // column.
    Create("T", 6,
           {"ID INTEGER NOT NULL", "NAME VARWCHAR(20) COLLATE Hungarian", "CODE VARCHAR(4)", "D DATE", "T TIME(4)",
            "TS TIMESTAMP", "F DOUBLE", "E ENUM(piros,kék)", "B BOOLEAN", "BIN BINARY(3)"});
    // Three records: the first sets every column, the second leaves D through BIN unset so they
    // dump as empty CSV fields and JSON null, the third sets ID, NAME, F, E and B. The time
    // 13*3600000 + 45*60000 + 7250 = 49507250 ms prints as 13:45:07.250, and 86399999 ms into the
    // day prints as 23:59:59.999.
    Fill("T", {
                  {{"ID", Int(1)},
                   {"NAME", Text("Győr")},
                   {"CODE", Text("9000")},
                   {"D", Date(2024, 2, 29)},
                   {"T", TimeMs(13 * 3600000 + 45 * 60000 + 7250)},
                   {"TS", Stamp(2024, 2, 29, 86399999)},
                   {"F", Real(1.5)},
                   {"E", Int(2)},
                   {"B", Int(1)},
                   {"BIN", Bytes({0x00, 0xFF, 0x10})}},
                  {{"ID", Int(2)}, {"NAME", Text("")}, {"CODE", Text("a,\"b")}},
                  {{"ID", Int(-7)}, {"NAME", Text("two\nlines")}, {"F", Real(-0.25)}, {"E", Int(1)}, {"B", Int(0)}},
              });
  }

};

TEST_F(QrnCommandTest, InfoDescribesHeaderAndColumns) {
  MakeSampleTable();
  // Run starts qrn as a separate process and returns its exit code, stdout and stderr; info writes
  // one JSON object.
  const TRun R = Run({"info", PathOf("T")});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  const auto Info = nlohmann::json::parse(R.Out);
  EXPECT_EQ(Info["file"], PathOf("T.qrnt"));
  EXPECT_EQ(Info["level"], 6);
  EXPECT_EQ(Info["record_count"], 3);
  // Capacity, an empty table collation and a zero next_record_id are expected even after three
  // records were added.
  EXPECT_EQ(Info["capacity"], 10000);
  EXPECT_EQ(Info["collation"], "");
  EXPECT_EQ(Info["next_record_id"], 0);
  EXPECT_EQ(Info["indexes"], nlohmann::json::array());
  const auto& Columns = Info["columns"];
  ASSERT_EQ(Columns.size(), 10u);
  // Columns must lie without gaps: each starts where the previous one ended, from 0, so the sum of
  // all sizes must then equal record_size.
  std::int64_t Position = 0;
  for (const auto& C : Columns) {
    EXPECT_EQ(C["position"], Position) << C["name"];
    Position += C["size"].get<std::int64_t>();
  }
  EXPECT_EQ(Info["record_size"], Position);
  EXPECT_EQ(Columns[0]["name"], "ID");
  // type_code is the numeric type and type_name its text; ID shows "Integer", while sized types
  // show their definition, such as VARWCHAR(20).
  EXPECT_EQ(Columns[0]["type_code"], 16);
  EXPECT_EQ(Columns[0]["type_name"], "Integer");
  EXPECT_EQ(Columns[0]["nullable"], false);
  EXPECT_EQ(Columns[1]["type_code"], 18);
  EXPECT_EQ(Columns[1]["type_name"], "VARWCHAR(20)");
  EXPECT_EQ(Columns[1]["collation"], "Hungarian");
  EXPECT_EQ(Columns[1]["nullable"], true);
  EXPECT_EQ(Columns[1]["options"].get<std::uint32_t>() & 0x28u, 0x28u);  // nullable, null byte
  // Column 7 is the ENUM, whose code 8 matches the per-type table in EveryColumnTypeAtEveryLevel.
  EXPECT_EQ(Columns[7]["type_code"], 8);
}

TEST_F(QrnCommandTest, DumpCsv) {
  MakeSampleTable();
  const TRun R = Run({"dump", PathOf("T")});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  // Rows end in CR LF. Empty text, a separator, a quote or a line break makes a field quoted, with
  // inner quotes doubled, so a,"b becomes "a,""b"; unset values are bare empty fields, which keeps
  // null apart from empty text. ENUM values 2 and 1 print as kék and piros, BOOLEAN as true or
  // false, and the bytes 00 FF 10 as the Base64 text AP8Q.
  EXPECT_EQ(R.Out,
            "ID,NAME,CODE,D,T,TS,F,E,B,BIN\r\n"
            "1,Győr,9000,2024-02-29,13:45:07.250,2024-02-29T23:59:59.999,1.5,kék,true,AP8Q\r\n"
            "2,\"\",\"a,\"\"b\",,,,,,,\r\n"
            "-7,\"two\nlines\",,,,,-0.25,piros,false,\r\n");
}

TEST_F(QrnCommandTest, DumpJsonLines) {
  MakeSampleTable();
  const TRun R = Run({"dump", PathOf("T"), "--format", "jsonl"});
  ASSERT_EQ(R.ExitCode, 0) << R.Err;
  std::istringstream Lines(R.Out);
  std::vector<nlohmann::json> Records;
  // Each jsonl line is one record and is parsed on its own; getline drops the newline.
  for (std::string Line; std::getline(Lines, Line);) Records.push_back(nlohmann::json::parse(Line));
  ASSERT_EQ(Records.size(), 3u);
  // Parsed JSON values compare without regard to whitespace or key order; the key order is checked
  // separately at the end.
  EXPECT_EQ(Records[0], nlohmann::json::parse(R"({"ID":1,"NAME":"Győr","CODE":"9000","D":"2024-02-29",
      "T":"13:45:07.250","TS":"2024-02-29T23:59:59.999","F":1.5,"E":"kék","B":true,"BIN":"AP8Q"})"));
  // Unset columns come out as JSON null, while the set but empty NAME stays "".
  EXPECT_EQ(Records[1], nlohmann::json::parse(R"({"ID":2,"NAME":"","CODE":"a,\"b","D":null,"T":null,"TS":null,
      "F":null,"E":null,"B":null,"BIN":null})"));
  EXPECT_EQ(Records[2]["NAME"], "two\nlines");
  EXPECT_EQ(Records[2]["F"], -0.25);
  EXPECT_EQ(Records[2]["B"], false);
  // Keys keep the column order.
  EXPECT_EQ(R.Out.rfind("{\"ID\":1,\"NAME\":", 0), 0u);
}

TEST_F(QrnCommandTest, DumpReadsMemoAndBlobFiles) {
  // LONGVAR columns, whose contents the dump must read outside the record itself; M is NOT NULL,
  // while W and BL are nullable.
  Create("M", 6, {"ID INTEGER NOT NULL", "M LONGVARCHAR NOT NULL", "W LONGVARWCHAR", "BL LONGVARBINARY"});
  std::string Long;
  // The cast wraps modulo 256; since 7 is odd, i from 0 to 255 gives every byte value once (i = 37
  // gives 259, stored as 3), and the rest repeat that pattern.
  for (int i = 0; i < 2000; ++i) Long.push_back(static_cast<char>(i * 7));
  Fill("M", {
                {{"ID", Int(1)}, {"M", Memo("Ünnep\nvége")}, {"W", WideMemo("Árvíztűrő")}, {"BL", Blob(std::string("\0\1\2\xFF", 4))}},
                {{"ID", Int(2)}, {"M", Memo("")}},
                {{"ID", Int(3)}, {"M", Memo(std::string(600, 'x'))}, {"BL", Blob(Long)}},
            });
  const TRun Csv = Run({"dump", PathOf("M")});
  ASSERT_EQ(Csv.ExitCode, 0) << Csv.Err;
  // Stored line breaks read back as CR LF; an empty memo of a NOT NULL column is "", a missing
  // value of a nullable one is null.
  EXPECT_EQ(Csv.Out.substr(0, Csv.Out.find("\r\n3,")),
            "ID,M,W,BL\r\n"
            "1,\"Ünnep\r\nvége\",Árvíztűrő,AAEC/w==\r\n"
            "2,\"\",,");
  const TRun Json = Run({"dump", PathOf("M"), "--format", "jsonl"});
  ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
  std::istringstream Lines(Json.Out);
  std::vector<nlohmann::json> Records;
  for (std::string Line; std::getline(Lines, Line);) Records.push_back(nlohmann::json::parse(Line));
  ASSERT_EQ(Records.size(), 3u);
  EXPECT_EQ(Records[1], nlohmann::json::parse(R"({"ID":2,"M":"","W":null,"BL":null})"));
  EXPECT_EQ(Records[2]["M"], std::string(600, 'x'));
  // The 2000-byte blob must come back in full, compared in its Base64 form.
  EXPECT_EQ(Records[2]["BL"], Base64(Long));
}

// ANSI texts are stored in the system code page; --code-page says which one to read them with.
TEST_F(QrnCommandTest, LevelsAndAnsiCodePage) {
  const struct {
    int Level;
    const char* Extension;
    // Levels 2 to 5 keep the table in a .dat file and level 6 in .qrnt.
    const char* Number;  // level 2 has no INTEGER
  } Cases[] = {{2, ".dat", "N SMALLINT"}, {3, ".dat", "N INTEGER"}, {4, ".dat", "N INTEGER"},
               {5, ".dat", "N INTEGER"}, {6, ".qrnt", "N INTEGER"}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Level);
    const std::string Name = "L" + std::to_string(C.Level);
    // Each level gets its own table, L2 to L6, so the cases do not collide.
    Create(Name, C.Level, {"TELEP VARCHAR(10) NOT NULL", C.Number});
    // "Őr" is written while the system code page is 1250; switching to 1252 before the dumps shows
    // that the output follows --code-page and not the system setting.
    SetSystemAnsiCodePage(1250);
    Fill(Name, {{{"TELEP", Text("Őr")}, {"N", Int(5)}}});
    SetSystemAnsiCodePage(1252);
    const TRun Info = Run({"info", PathOf(Name)});
    ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
    const auto J = nlohmann::json::parse(Info.Out);
    EXPECT_EQ(J["level"], C.Level);
    EXPECT_EQ(J["file"], PathOf(Name + C.Extension));
    EXPECT_EQ(J["columns"][0]["type_name"], "VARCHAR(10)");
    // With 1250 the stored text reads back as written; with 1252 the same stored byte turns into a
    // different letter, Õ.
    EXPECT_EQ(Run({"--code-page", "1250", "dump", PathOf(Name)}).Out, "TELEP,N\r\nŐr,5\r\n");
    EXPECT_EQ(Run({"--code-page", "1252", "dump", PathOf(Name)}).Out, "TELEP,N\r\nÕr,5\r\n");
  }
}

// The cases show exit code 2 for definitions the parser cannot read (an unknown type, a missing
// bracket) and 1 for readable ones that are refused, such as a zero size or a feature the level
// lacks.
TEST_F(QrnCommandTest, RefusedDefinitionsCreateNothing) {
  const struct {
    int Level;
    const char* Column;
    int ExitCode;
    const char* Message;
  } Cases[] = {
      {6, "X FOO", 2, "Column definition \"X FOO\": unknown type \"FOO\""},
      {6, "X VARCHAR(", 2, "\")\" is missing"},
      {6, "X VARCHAR(0)", 1, "Field size of field \"X\" is zero"},
      {5, "X VARCHAR(5) COLLATE Hungarian", 1, "uses a feature that is not supported by tables of this level: Collation"},
      {6, "X VARCHAR(5) COLLATE Klingon", 1, "Collation \"Klingon\" does not exist"},
      {6, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNO INTEGER", 1,
       "\"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNO\" is not a valid identifier"},
      {6, "ID RECORDID NULL", 1, "not supported by tables of this level: Nullable"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Column);
    const TRun R = Run({"create", PathOf("Bad"), "--level", std::to_string(C.Level), "--column", C.Column});
    EXPECT_EQ(R.ExitCode, C.ExitCode);
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
    // Both file names are checked, so no table file may be left at any level.
    EXPECT_FALSE(std::filesystem::exists(PathOf("Bad.qrnt")));
    EXPECT_FALSE(std::filesystem::exists(PathOf("Bad.dat")));
  }
}

TEST_F(QrnCommandTest, CommandLineErrors) {
  Create("T", 6, {"A INTEGER"});
  const struct {
    std::vector<std::string> Args;
    std::string Message;  // in stderr after the table path; "" = only a non-zero exit
  } Cases[] = {
      {{"info", PathOf("Missing")}, "File not found or access denied"},
      {{"dump", PathOf("Missing")}, "File not found or access denied"},
      // Not taken for a single-file database.
      {{"info", PathOf("NoDir/T")}, "File not found or access denied: \"" + PathOf("NoDir") + "\""},
      {{"create", PathOf("NoDir/T"), "--column", "A INTEGER"}, "File not found or access denied"},
      {{"create", PathOf("T"), "--column", "A INTEGER"}, "already exists"},
      {{"create", PathOf("U")}, ""},
      {{"create", PathOf("U"), "--level", "7", "--column", "A INTEGER"}, ""},
      {{"dump", PathOf("T"), "--format", "xml"}, ""},
      {{}, ""},
  };
  for (const auto& C : Cases) {
    // The trace shows the first and last argument, or (none) for the empty command line.
    SCOPED_TRACE(C.Args.empty() ? std::string("(none)") : C.Args[0] + " " + C.Args.back());
    const TRun R = Run(C.Args);
    // find of an empty Message always succeeds, so for those cases only the non-zero exit and the
    // empty stdout are checked.
    EXPECT_NE(R.ExitCode, 0);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
    if (!C.Message.empty()) {
      // In every case with a message, Args[1] is the table path, so stderr must begin with "qrn: "
      // and that path.
      EXPECT_EQ(R.Err.rfind("qrn: " + C.Args[1] + ": ", 0), 0u) << R.Err;
    }
  }
  // U is named by both failed creates, one with no column and one with level 7; neither may leave
  // a table file.
  EXPECT_FALSE(std::filesystem::exists(PathOf("U.qrnt")));
}

// Every column type a level has, written through the engine and read back by `qrn info` and
// `qrn dump`: the record images, memo and blob files of each level.
TEST_F(QrnCommandTest, EveryColumnTypeAtEveryLevel) {
  // The GUID's three numeric parts and eight bytes must print in brace form, as the expected text
  // of column G shows.
  const TQrnGuid G{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  const struct {
    const char* Definition;
    int MinLevel;
    int TypeCode;
    TSetter Set;
    nlohmann::json Expected;
  } Columns[] = {
      {"C CHAR", 2, 0, Ansi("x"), "x"},
      {"A VARCHAR(10)", 2, 1, Ansi("\xC1rok"), "Árok"},
      {"S SMALLINT", 2, 2, Int(-300), -300},
      {"F DOUBLE", 2, 3, Real(2.25), 2.25},
      {"BY BYTE", 2, 4, Int(200), 200},
      {"BO BOOLEAN", 2, 5, Int(1), true},
      {"DA DATE", 2, 6, Date(2024, 2, 29), "2024-02-29"},
      {"M LONGVARCHAR", 2, 7, Memo("sor\nk\xC3\xA9t"), "sor\r\nkét"},
      {"E ENUM(a,b,c)", 2, 8, Int(2), "b"},
      {"R RECORDID", 2, 9, Int(42), 42},
      {"L LINK(Other)", 2, 10, Int(3), 3},
      {"BL LONGVARBINARY", 2, 11, Blob(std::string("\0\1\2\xFF", 4)), "AAEC/w=="},
      {"TI TIME", 2, 13, TimeMs(13 * 3600000 + 45 * 60000), "13:45:00.000"},
      {"I INTEGER", 3, 16, Int(-7), -7},
      {"TS TIMESTAMP", 3, 17, Stamp(2024, 2, 29, 86399999), "2024-02-29T23:59:59.999"},
      {"W VARWCHAR(5)", 3, 18, Text("Győr"), "Győr"},
      {"MW LONGVARWCHAR", 3, 19, WideMemo("Őrség"), "Őrség"},
      {"BI BIGINT", 3, 20, Int(5000000000), 5000000000},
      {"G GUID", 3, 21, Guid(G), "{12345678-9ABC-DEF0-0102-030405060708}"},
      {"BN BINARY(4)", 3, 22, Bytes({1, 2, 3, 4}), "AQIDBA=="},
  };
  // Each level has its own table, A2 to A6, holding only the columns its MinLevel allows: 13
  // columns at level 2 and all 20 from level 3 on.
  for (int Level = 2; Level <= 6; ++Level) {
    SCOPED_TRACE(Level);
    const std::string Name = "A" + std::to_string(Level);
    std::vector<std::string> Definitions;
    TRecord Record;
    nlohmann::json Expected = nlohmann::json::object();
    std::vector<int> Codes;
    for (const auto& C : Columns) {
      if (Level < C.MinLevel) continue;
      Definitions.push_back(C.Definition);
      // The column name is the definition up to its first space ("L LINK(Other)" gives "L"); it
      // keys both the record and the expected JSON.
      const std::string Column = std::string(C.Definition).substr(0, std::string(C.Definition).find(' '));
      Record.push_back({Column, C.Set});
      Expected[Column] = C.Expected;
      Codes.push_back(C.TypeCode);
    }
    Create(Name, Level, Definitions);
    // One record only, so the jsonl dump below is a single JSON line.
    Fill(Name, {Record});

    const TRun Info = Run({"info", PathOf(Name)});
    ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
    const auto J = nlohmann::json::parse(Info.Out);
    ASSERT_EQ(J["columns"].size(), Codes.size());
    // Type codes are compared in column order, which must follow the definition order.
    for (std::size_t i = 0; i < Codes.size(); ++i) EXPECT_EQ(J["columns"][i]["type_code"], Codes[i]) << i;

    const TRun Json = Run({"dump", PathOf(Name), "--format", "jsonl"});
    ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
    // Expected is a JSON object, so this compares the values key by key.
    EXPECT_EQ(nlohmann::json::parse(Json.Out), Expected);
    const TRun Csv = Run({"dump", PathOf(Name)});
    ASSERT_EQ(Csv.ExitCode, 0) << Csv.Err;
    // M, E, R, L, BL and TI sit next to each other at every level, so one substring checks them
    // all: the memo quoted with CR LF, ENUM 2 as b, and the blob in Base64.
    EXPECT_NE(Csv.Out.find(",\"sor\r\nkét\",b,42,3,AAEC/w==,13:45:00.000"), std::string::npos) << Csv.Out;
  }
}

// Damaged files end a command with exit code 1 and a message naming the table, never a crash.
TEST_F(QrnCommandTest, DamagedFilesFailNamingTheTable) {
  using TPatch = std::function<void(const std::string& Dir)>;
  // Patches run on the table's directory after the fill; Truncate cuts File to Size bytes.
  auto Truncate = [](const char* File, std::uintmax_t Size) -> TPatch {
    return [=](const std::string& Dir) { std::filesystem::resize_file(Dir + "/" + File, Size); };
  };
  // Writes Value lowest byte first at Offset; opening with in and out keeps the file's other
  // bytes, because out alone would truncate the file.
  auto PutInt32 = [](const char* File, std::int64_t Offset, std::int32_t Value) -> TPatch {
    return [=](const std::string& Dir) {
      std::fstream F(Dir + "/" + File, std::ios::binary | std::ios::in | std::ios::out);
      F.seekp(Offset);
      const auto V = static_cast<std::uint32_t>(Value);
      // Lowest byte first: -5 is 0xFFFFFFFB and is written as FB FF FF FF.
      const char B[4] = {static_cast<char>(V), static_cast<char>(V >> 8), static_cast<char>(V >> 16),
                         static_cast<char>(V >> 24)};
      F.write(B, 4);
    };
  };
  // When InfoFails is false, info must still exit 0 and only the two dumps must fail; an empty
  // Message checks just the exit code and the stderr prefix.
  const struct {
    const char* What;
    TPatch Patch;
    bool InfoFails;
    const char* Message;
  } Cases[] = {
      {"data file cut inside the header", Truncate("D.qrnt", 3000), true, "table file header is corrupt"},
      {"data file empty", Truncate("D.qrnt", 0), true, ""},
      {"level above 6", PutInt32("D.qrnt", 4, 0x7F7F7F7F), true, ""},
      {"memo chain past the last block", PutInt32("D.qrnm", 256, 999), false, "Memo storage of tables \"D\" is damaged"},
      {"negative blob byte count", PutInt32("D.qrnb", 512 + 4, -5), false, "Blob storage of table \"D\" is damaged"},
      {"blob block size out of range", PutInt32("D.qrnb", 8, 70000), false, "Blob storage of table \"D\" is damaged"},
      {"blob file cut to nothing", Truncate("D.qrnb", 0), true, "Cannot open blob storage of table \"D\""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    // A fresh directory for each case, so the previous case's damage is gone before the table is
    // made again.
    std::filesystem::remove_all(PathOf("d"));
    std::filesystem::create_directory(PathOf("d"));
    const std::string Table = PathOf("d/D");
    Create("d/D", 6, {"ID INTEGER", "M LONGVARCHAR", "BL LONGVARBINARY"});
    // 600 characters in M and in BL give the memo and blob files content for the patches to
    // damage.
    Fill("d/D", {{{"ID", Int(1)}, {"M", Memo(std::string(600, 'm'))}, {"BL", Blob(std::string(600, 'b'))}}});
    C.Patch(PathOf("d"));
    for (const std::vector<std::string>& Command :
         {std::vector<std::string>{"info"}, {"dump"}, {"dump", "--format", "jsonl"}}) {
      std::vector<std::string> Args = Command;
      // The table path goes right after the command word, before any --format option.
      Args.insert(Args.begin() + 1, Table);
      SCOPED_TRACE(Command.size() > 1 ? "dump jsonl" : Command[0]);
      const TRun R = Run(Args);
      if (Command[0] == "info" && !C.InfoFails) {
        EXPECT_EQ(R.ExitCode, 0) << R.Err;
        continue;
      }
      EXPECT_EQ(R.ExitCode, 1) << R.Err;
      // stderr must begin with "qrn: ", the table path as given, and a colon.
      EXPECT_EQ(R.Err.rfind("qrn: " + Table + ": ", 0), 0u) << R.Err;
      EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
    }
  }
}

// Numbers come out exactly: both formats read back as the stored doubles.
TEST_F(QrnCommandTest, DoublesReadBackExactly) {
  // Values with long shortest forms, such as 0.1 + 0.2 and 1.0 / 3, and extremes down to the
  // smallest subnormal, -5e-324.
  const double Values[] = {0.1 + 0.2, 1.0 / 3, 1e300, -5e-324, 123456789.123, 5e15, -0.25};
  Create("N", 6, {"F DOUBLE"});
  std::vector<TRecord> Records;
  for (double V : Values) Records.push_back({{"F", Real(V)}});
  Fill("N", Records);
  const TRun Csv = Run({"dump", PathOf("N")});
  const TRun Json = Run({"dump", PathOf("N"), "--format", "jsonl"});
  ASSERT_EQ(Csv.ExitCode, 0) << Csv.Err;
  ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
  std::istringstream CsvLines(Csv.Out), JsonLines(Json.Out);
  std::string Line;
  // The one-column CSV has a header and then one value per line in fill order, as the jsonl lines
  // do.
  std::getline(CsvLines, Line);  // header
  for (double V : Values) {
    SCOPED_TRACE(V);
    ASSERT_TRUE(std::getline(CsvLines, Line));
    // Equality is exact: strtod of the printed text must give the very same double, so rounded
    // output fails.
    EXPECT_EQ(std::strtod(Line.c_str(), nullptr), V) << Line;
    ASSERT_TRUE(std::getline(JsonLines, Line));
    EXPECT_EQ(nlohmann::json::parse(Line)["F"].get<double>(), V) << Line;
  }
}

}  // namespace
}  // namespace qrn::tool
