// `qrn filter` as a separate process: static and incremental filters select the same records in
// the order asked for, --count and --explain, and conditions the engine refuses.
#include <algorithm>

#include "tests/tools/qrn_read_fixture.h"

namespace qrn::tool {
namespace {

// Filter runs `qrn filter` on the table with the condition, then appends options such as --static,
// --index or --count.
class QrnFilterTest : public QrnReadFixture {
 protected:
  TRun Filter(const std::string& Table, const std::string& Condition, std::vector<std::string> Options = {}) {
    std::vector<std::string> Args = {"filter", PathOf(Table), Condition};
    Args.insert(Args.end(), Options.begin(), Options.end());
    return Run(Args);
  }
};

// Each condition runs with both filter kinds, in record order and in BYNAME order, and as a count;
// the expected rows show seven records, one of them with a null NAME.
TEST_F(QrnFilterTest, StaticAndIncrementalSelectTheSameRecords) {
  MakeFruit();
  struct TCase {
    std::string Condition;
    std::vector<std::string> Rows;  // in record order
  };
  const std::vector<TCase> Cases = {
      {"N >= 2 And N < 5", {"Alma,3", "Birs,2", "Dinnye,4"}},
      {"NAME = 'B*'", {"Barack,1", "Birs,2", "Birs,7"}},  // a joker, as in the finder
      {"N = 1 Or NAME = 'Dinnye'", {"Barack,1", "Dinnye,4"}},
      {"Not (N > 3) And NAME IS NOT NULL", {"Alma,3", "Barack,1", "Birs,2"}},
      {"NAME IS NULL", {",6"}},
      {"NAME LIKE '%s'", {"Birs,2", "Birs,7"}},
      {"N BETWEEN 2 And 4 Or N > 6", {"Alma,3", "Birs,2", "Dinnye,4", "Birs,7"}},
      {"N > 100", {}},
  };
  // The rows of BYNAME order, to check the order of the indexed output.
  const std::vector<std::string> NameOrder = {",6", "Alma,3", "Barack,1", "Birs,2", "Birs,7", "Cseresznye,5", "Dinnye,4"};
  // Ordered is the expected rows in BYNAME order, got by walking NameOrder and keeping the rows
  // the case selects. For N BETWEEN 2 And 4 Or N > 6, the record order Alma,3 Birs,2 Dinnye,4
  // Birs,7 becomes Alma,3 Birs,2 Birs,7 Dinnye,4.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Condition);
    std::vector<std::string> Ordered;
    for (const auto& Row : NameOrder)
      if (std::find(C.Rows.begin(), C.Rows.end(), Row) != C.Rows.end()) Ordered.push_back(Row);
    for (const char* Kind : {"--static", "--incremental"}) {
      SCOPED_TRACE(Kind);
      const TRun Physical = Filter("Fruit", C.Condition, {Kind});
      ASSERT_EQ(Physical.ExitCode, 0) << Physical.Err;
      // The header comes first even when nothing matches, as with N > 100.
      EXPECT_EQ(Lines(Physical.Out).front(), "NAME,N");
      EXPECT_EQ(Rows(Physical), C.Rows);
      const TRun Indexed = Filter("Fruit", C.Condition, {Kind, "--index", "BYNAME"});
      ASSERT_EQ(Indexed.ExitCode, 0) << Indexed.Err;
      EXPECT_EQ(Rows(Indexed), Ordered);
      const TRun Count = Filter("Fruit", C.Condition, {Kind, "--count"});
      ASSERT_EQ(Count.ExitCode, 0) << Count.Err;
      // --count prints only the number of matching records and a newline, here the size of the
      // expected row list.
      EXPECT_EQ(Count.Out, std::to_string(C.Rows.size()) + "\n");
    }
  }
}

TEST_F(QrnFilterTest, ExplainNamesTheIndexAndItsRange) {
  MakeFruit();
  CopyIrsz();
  // A table whose only index is descending: the range's ends come exchanged.
  ASSERT_EQ(Run({"create", PathOf("Down"), "--column", "N INTEGER NOT NULL", "--index", "DN=-N"}).ExitCode, 0);
  struct TCase {
    std::string Table, Condition, Plan;
  };
  const std::vector<TCase> Cases = {
      {"Irsz", "IRSZ >= '1000' And IRSZ < '2000'", "index IRSZ\nlower IRSZ = '1000'\nupper IRSZ = '2000'\n"},
      {"Irsz", "TELK = '52' Or TELEP = 'Buda*'", "no index\n"},
      {"Irsz", "TELEP = 'Buda*' And TELK IS NULL", "index TELEP\nlower TELEP = 'Buda'\nupper TELEP = 'Buda' + (highest)\n"},
      // One bound only: the other end is open.
      {"Fruit", "N > 3", "index BYN\nlower N = 3\nupper N = (highest)\n"},
      {"Fruit", "N <= 3", "index BYN\nlower N = (lowest)\nupper N = 3\n"},
      {"Fruit", "NAME LIKE '%s'", "no index\n"},
      {"Down", "N > 3", "index DN backwards\nlower N = (highest)\nupper N = 3\n"},
      {"Down", "N BETWEEN 2 And 4", "index DN backwards\nlower N = 4\nupper N = 2\n"},
  };
  // --explain prints the index and its direction, then the lower and upper keys, or "no index"
  // when the condition cannot use one, as with an Or across columns or a LIKE that starts with %.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Condition);
    const TRun R = Filter(C.Table, C.Condition, {"--explain"});
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, C.Plan);
  }
  // The plan and the count together, on the shipped table.
  const TRun Both = Filter("Irsz", "IRSZ >= '1000' And IRSZ < '2000'", {"--explain", "--count", "--incremental"});
  ASSERT_EQ(Both.ExitCode, 0) << Both.Err;
  const auto Out = Lines(Both.Out);
  ASSERT_EQ(Out.size(), 4u);
  EXPECT_EQ(Out[0], "index IRSZ");
  const TRun Budapest = Filter("Irsz", "IRSZ >= '1000' And IRSZ < '2000'");
  // The count must equal the rows a plain filter prints, and every such row must begin with 1, as
  // the range from 1000 up to below 2000 requires.
  EXPECT_EQ(Out[3], std::to_string(Rows(Budapest).size()));
  for (const auto& Row : Rows(Budapest)) EXPECT_EQ(Row.substr(0, 1), "1") << Row;
}

TEST_F(QrnFilterTest, RefusedConditionsGiveTheEngineCodeAndMessage) {
  MakeFruit();
  struct TCase {
    std::string Condition, Message;
  };
  const std::vector<TCase> Cases = {
      {"N x 1", "Engine error 25: \"=\" expected but \"x\" found"},
      {"NAME = Szőlő", "Engine error 25: The character \"ő\" is not allowed here"},
      {"N =", "Engine error 25: "},
      {"WEIGHT > 1", "Engine error 50: Unknown identifier \"WEIGHT\""},
      {"N = 'many'", "Engine error 46: "},
  };
  // Each refused condition must exit 1 with nothing on stdout in both modes; where a message ends
  // after the code, only the engine error number is fixed.
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Condition);
    for (const char* Kind : {"--static", "--incremental"}) {
      const TRun R = Filter("Fruit", C.Condition, {Kind});
      EXPECT_EQ(R.ExitCode, 1);
      EXPECT_EQ(R.Out, "");
      EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
    }
  }
}

}  // namespace
}  // namespace qrn::tool
