// Indexed tables through qrn, as separate processes: created with their indexes at every level,
// filled and added to by `qrn import`, checked by `qrn check`, rebuilt by `qrn reindex`.
#include <nlohmann/json.hpp>

#include "tests/tools/qrn_tool_fixture.h"

namespace qrn::tool {
namespace {

class QrnIndexTest : public QrnToolFixture {
 protected:
  nlohmann::json Check(const std::string& Table, int ExpectedExit) {
    const TRun R = Run({"check", PathOf(Table)});
    EXPECT_EQ(R.ExitCode, ExpectedExit) << R.Out << R.Err;
    try {
      return nlohmann::json::parse(R.Out);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << R.Out << R.Err;
      return {};
    }
  }
  // The parts named by the report's findings.
  static std::set<std::string> FindingParts(const nlohmann::json& Report) {
    std::set<std::string> Parts;
    for (const auto& F : Report["findings"]) Parts.insert(F["part"].get<std::string>());
    return Parts;
  }
  // Appends a record through the engine with the table's index set detached: the indexes no
  // longer match the records.
  void AppendBehindTheIndexes(const std::string& Table, std::int32_t Id, const std::string& Name) {
    TTableSession Session(PathOf(Table));
    TQrnBaseTable& T = Session.OpenTable(true);
    TQrnTableHooks* Hooks = T.Hooks();
    T.SetHooks(nullptr);
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(T.GetRecordSize()));
    ASSERT_EQ(T.InitRecord(Record.data()), 0);
    for (const auto& [Column, Set] : TRecord{{"ID", Int(Id)}, {"NAME", Text(Name)}}) {
      const TQrnColumnDef& C = T.ColumnDefs()[T.ColumnDefs().Find(Utf8ToUtf16(Column))];
      const TQrnDataType* Type = ColumnDataType(C, T.GetLevel());
      TQrnDataValue V;
      Type->SetReference(V, Record.data() + C.Position);
      Set(T, *Type, V, Record.data() + C.Position);
    }
    ASSERT_GT(T.AppendRecord(Record.data()), 0);
    T.SetHooks(Hooks);
    ASSERT_EQ(T.Flush(), 0);
  }
};

// Levels 2-6, an ascending, a descending, a composite and a unique index: created empty,
// filled, added to by a second import, and every key agrees with its record after each step.
TEST_F(QrnIndexTest, IndexedTablesOfEveryLevelStayConsistent) {
  for (int Level = 2; Level <= 6; ++Level) {
    SCOPED_TRACE(Level);
    // Below level 4 an index file is named after the index alone: one folder per table.
    const std::string Name = "l" + std::to_string(Level) + "/I";
    std::filesystem::create_directory(PathOf("l" + std::to_string(Level)));
    const TRun Created = Run({"create", PathOf(Name), "--level", std::to_string(Level), "--column",
                              Level == 2 ? "ID SMALLINT NOT NULL" : "ID INTEGER NOT NULL", "--column", "NAME VARCHAR(20)",
                              "--index", "BYID=ID UNIQUE", "--index", "BYNAME = NAME, -ID", "--index", "DESC=-NAME"});
    ASSERT_EQ(Created.ExitCode, 0) << Created.Err;
    auto Report = Check(Name, 0);
    EXPECT_EQ(Report["records"], 0);
    ASSERT_EQ(Report["indexes"].size(), 3u);

    std::string First = "ID,NAME\n", Second = "NAME,ID\n";
    for (int i = 1; i <= 300; ++i) First += std::to_string(i * 7 % 307) + ",n" + std::to_string(i % 17) + "\n";
    for (int i = 301; i <= 400; ++i) Second += (i % 5 ? "m" + std::to_string(i % 13) : "") + "," + std::to_string(1000 + i) + "\n";
    WriteFile("first.csv", First);
    WriteFile("second.csv", Second);
    for (const char* File : {"first.csv", "second.csv"}) {
      SCOPED_TRACE(File);
      const TRun R = Run({"import", PathOf(Name), PathOf(File)});
      ASSERT_EQ(R.ExitCode, 0) << R.Err;
      Report = Check(Name, 0);
      const int Records = File[0] == 'f' ? 300 : 400;
      EXPECT_EQ(Report["records"], Records);
      for (const auto& Index : Report["indexes"]) EXPECT_EQ(Index["items"], Records) << Index["name"];
    }
    EXPECT_EQ(Report["indexes"][0]["name"], "BYID");
    EXPECT_EQ(Report["indexes"][1]["name"], "BYNAME");
    EXPECT_EQ(Report["indexes"][2]["name"], "DESC");
    // The unique index refuses a key it holds.
    WriteFile("dup.csv", "ID\n7\n");
    EXPECT_EQ(Run({"import", PathOf(Name), PathOf("dup.csv")}).ExitCode, 1);
    EXPECT_EQ(Check(Name, 0)["records"], 400);
  }
}

// Keys that no longer match the records are found by check, named per index, and reindex
// rebuilds the indexes it is given, all of them without names.
TEST_F(QrnIndexTest, CheckNamesDamagedIndexesAndReindexRepairsThem) {
  ASSERT_EQ(Run({"create", PathOf("T"), "--column", "ID INTEGER NOT NULL", "--column", "NAME VARWCHAR(10)", "--index",
                 "BYID=ID", "--index", "BYNAME=NAME"})
                .ExitCode,
            0);
  WriteFile("a.csv", "ID,NAME\n1,Pécs\n2,Győr\n3,Eger\n");
  ASSERT_EQ(Run({"import", PathOf("T"), PathOf("a.csv")}).ExitCode, 0);
  AppendBehindTheIndexes("T", 4, "Ózd");

  auto Report = Check("T", 3);
  EXPECT_EQ(Report["ok"], false);
  EXPECT_EQ(Report["records"], 4);
  EXPECT_EQ(FindingParts(Report), (std::set<std::string>{"index BYID", "index BYNAME"})) << Report.dump(1);

  const TRun One = Run({"reindex", PathOf("T"), "BYNAME"});
  ASSERT_EQ(One.ExitCode, 0) << One.Err;
  EXPECT_EQ(FindingParts(Check("T", 3)), std::set<std::string>{"index BYID"});

  const TRun All = Run({"reindex", PathOf("T")});
  ASSERT_EQ(All.ExitCode, 0) << All.Err;
  Report = Check("T", 0);
  EXPECT_EQ(Report["ok"], true);
  EXPECT_EQ(Report["findings"], nlohmann::json::array());
  for (const auto& Index : Report["indexes"]) EXPECT_EQ(Index["items"], 4) << Index["name"];

  // A damaged index file: named by check, rebuilt by reindex.
  std::filesystem::resize_file(PathOf("T!BYID.qrni"), 100);
  EXPECT_EQ(FindingParts(Check("T", 3)), std::set<std::string>{"index BYID"});
  ASSERT_EQ(Run({"reindex", PathOf("T"), "BYID"}).ExitCode, 0);
  Check("T", 0);

  // A missing one is lost: its definition went with the file, so it cannot be rebuilt.
  std::filesystem::remove(PathOf("T!BYID.qrni"));
  Report = Check("T", 3);
  ASSERT_FALSE(Report["findings"].empty());
  EXPECT_EQ(Report["findings"][0]["part"], "index BYID");
  EXPECT_EQ(Report["findings"][0]["code"], "lost");
  const TRun Lost = Run({"reindex", PathOf("T")});
  EXPECT_EQ(Lost.ExitCode, 1);
  EXPECT_NE(Lost.Err.find("Index \"BYID\" is corrupt and must be deleted"), std::string::npos) << Lost.Err;
}

TEST_F(QrnIndexTest, RefusedIndexOptionsAndNames) {
  ASSERT_EQ(Run({"create", PathOf("T"), "--column", "ID INTEGER", "--index", "BYID=ID"}).ExitCode, 0);
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Message;
  } Cases[] = {
      {{"reindex", PathOf("T"), "BYID", "NOPE"}, 1, "Index \"NOPE\" was not found"},
      {{"create", PathOf("U"), "--column", "ID INTEGER", "--index", "BYID"}, 2, "Index \"BYID\": no \"=\""},
      {{"create", PathOf("U"), "--column", "ID INTEGER", "--index", "=ID"}, 2, "the index name is missing"},
      {{"create", PathOf("U"), "--column", "ID INTEGER", "--index", "X="}, 2, "the specification is missing"},
      {{"create", PathOf("U"), "--column", "ID INTEGER", "--index", "X=FOO"}, 1, "Invalid index specification"},
      {{"create", PathOf("U"), "--column", "ID INTEGER", "--index", "X=ID", "--index", "X=ID"}, 1, ""},
      {{"create", PathOf("U"), "--column", "M LONGVARCHAR", "--index", "X=M"}, 1, ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Args.back());
    const TRun R = Run(C.Args);
    EXPECT_EQ(R.ExitCode, C.ExitCode) << R.Err;
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
    EXPECT_FALSE(std::filesystem::exists(PathOf("U.qrnt")));
  }
  EXPECT_EQ(Run({"check", PathOf("T")}).ExitCode, 0);
  EXPECT_NE(Run({"check", PathOf("Missing")}).ExitCode, 0);
  // An index over an expression is made and checked like any other.
  ASSERT_EQ(Run({"create", PathOf("V"), "--column", "ID INTEGER", "--index", "X=(ID+1)"}).ExitCode, 0);
  EXPECT_EQ(Run({"check", PathOf("V")}).ExitCode, 0);
}

}  // namespace
}  // namespace qrn::tool
