// `qrn find` as a separate process: exact and nearest key searches in an index's order, on a
// small table and on Irsz, and the keys it refuses.
#include <nlohmann/json.hpp>

#include "tests/tools/qrn_read_fixture.h"

namespace qrn::tool {
namespace {

class QrnFindTest : public QrnReadFixture {};

TEST_F(QrnFindTest, FindsFromTheKeyOnwardInIndexOrder) {
  MakeFruit();
  struct TCase {
    std::vector<std::string> Args;  // after the table path
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> Cases = {
      // Exact: the first equal key and everything after it; equal keys in record order.
      {{"--index", "BYNAME", "Birs"}, {"Birs,2", "Birs,7", "Cseresznye,5", "Dinnye,4"}},
      {{"--index", "BYNAME", "Birs", "--limit", "1"}, {"Birs,2"}},
      {{"--index", "BYNAME", "Birs", "--limit", "0"}, {}},
      // A prefix is no exact match, but the nearest search lands on the first text it begins.
      {{"--index", "BYNAME", "Bir"}, {}},
      {{"--index", "BYNAME", "Bir", "--nearest", "--limit", "2"}, {"Birs,2", "Birs,7"}},
      {{"--index", "BYNAME", "Bz", "--nearest"}, {"Cseresznye,5", "Dinnye,4"}},
      // Past the last key.
      {{"--index", "BYNAME", "Eper", "--nearest"}, {}},
      // Two levels: the given ones must all be equal for an exact match.
      {{"--index", "BYNNAME", "2", "--limit", "2"}, {"Birs,2", "Alma,3"}},
      {{"--index", "BYNNAME", "7", "Birs"}, {"Birs,7"}},
      {{"--index", "BYNNAME", "7", "Alma"}, {}},
      {{"--index", "BYNNAME", "6", "Alma", "--nearest"}, {"Birs,7"}},
      // Descending: "not less" in the index's order is a smaller number.
      {{"--index", "DESCN", "4", "--nearest", "--limit", "2"}, {"Dinnye,4", "Alma,3"}},
      {{"--index", "DESCN", "0", "--nearest"}, {}},
  };
  for (const TCase& C : Cases) {
    std::vector<std::string> Args = {"find", PathOf("Fruit")};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    const TRun R = Run(Args);
    std::string Shown;
    for (const auto& A : C.Args) Shown += A + " ";
    SCOPED_TRACE(Shown);
    ASSERT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(Lines(R.Out).front(), "NAME,N");
    EXPECT_EQ(Rows(R), C.Rows);
  }
}

TEST_F(QrnFindTest, RefusedKeysGiveTheEngineMessage) {
  MakeFruit();
  struct TCase {
    std::vector<std::string> Args;
    std::string Message;
  };
  const std::vector<TCase> Cases = {
      {{"--index", "BYNAME", "Birs", "2"}, "Engine error 150: The value list contains more items the the column list"},
      {{"--index", "BYN", "x"}, "Engine error 46: \"x\" is not a valid number"},
      {{"--index", "BYNAME", "Abcdefghijklmnopqrstu"}, "Engine error 43: The value is outside the allowed range"},
      {{"--index", "NONE", "1"}, "Engine error 36: Index \"NONE\" was not found or is invalid"},
  };
  for (const TCase& C : Cases) {
    std::vector<std::string> Args = {"find", PathOf("Fruit")};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    const TRun R = Run(Args);
    SCOPED_TRACE(C.Message);
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find(C.Message), std::string::npos) << R.Err;
  }
}

TEST_F(QrnFindTest, JsonLinesAndIrszSettlementOrder) {
  CopyIrsz();
  // The settlement index sorts by the Hungarian collation: an accented key finds its record.
  const TRun Pecs = Run({"find", PathOf("Irsz"), "--index", "TELEP", "Pécs", "--limit", "1", "--format", "jsonl"});
  ASSERT_EQ(Pecs.ExitCode, 0) << Pecs.Err;
  const auto Record = nlohmann::json::parse(Pecs.Out);
  EXPECT_EQ(Record["TELEP"], "Pécs");
  EXPECT_EQ(Record["TELK"], "72");

  // Typing a settlement's first letters lands on the first name that begins with them.
  const TRun Typed = Run({"find", PathOf("Irsz"), "--index", "TELEP", "Buda", "--nearest", "--limit", "3"});
  ASSERT_EQ(Typed.ExitCode, 0) << Typed.Err;
  const auto Rows = QrnReadFixture::Rows(Typed);
  ASSERT_EQ(Rows.size(), 3u);
  for (const auto& Row : Rows) EXPECT_NE(Row.find(",Buda"), std::string::npos) << Row;
}

}  // namespace
}  // namespace qrn::tool
