// The Irsz table the build makes from data/irsz.csv: it passes the check, has the indexes the
// finder selects, and dumps back the rows of the CSV.
#include <nlohmann/json.hpp>

#include "tests/tools/qrn_tool_fixture.h"

namespace qrn::tool {
namespace {

class IrszTableTest : public QrnToolFixture {};

TEST_F(IrszTableTest, BuiltTableHoldsTheCsvRowsAndPassesTheCheck) {
  // A copy, so that the test's sessions leave the build's folder alone.
  for (const char* File : {"Irsz.qrnt", "Irsz!TELEP.qrni", "Irsz!IRSZ.qrni"})
    std::filesystem::copy_file(std::string(QRN_IRSZ_DIR) + "/" + File, PathOf(File));

  const TRun Check = Run({"check", PathOf("Irsz")});
  ASSERT_EQ(Check.ExitCode, 0) << Check.Out << Check.Err;
  const auto Report = nlohmann::json::parse(Check.Out);
  EXPECT_EQ(Report["records"], 3567);
  ASSERT_EQ(Report["indexes"].size(), 2u);
  EXPECT_EQ(Report["indexes"][0]["name"], "TELEP");
  EXPECT_EQ(Report["indexes"][1]["name"], "IRSZ");

  const TRun Info = Run({"info", PathOf("Irsz")});
  ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
  const auto Columns = nlohmann::json::parse(Info.Out)["columns"];
  ASSERT_EQ(Columns.size(), 3u);
  EXPECT_EQ(Columns[0]["type_name"], "VARCHAR(4)");
  EXPECT_EQ(Columns[1]["type_name"], "VARWCHAR(38)");
  EXPECT_EQ(Columns[1]["collation"], "Hungarian");
  EXPECT_EQ(Columns[2]["nullable"], true);

  // The CSV is ';'-separated with LF line ends and no quoting; the dump is ','-separated with
  // CRLF, and an empty TELK is null (an empty field) in both.
  std::string Expected;
  for (char C : ReadAll(QRN_IRSZ_CSV)) {
    if (C == '\n') Expected += "\r\n";
    else Expected += C == ';' ? ',' : C;
  }
  const TRun Dump = Run({"dump", PathOf("Irsz")});
  ASSERT_EQ(Dump.ExitCode, 0) << Dump.Err;
  EXPECT_EQ(Dump.Out, Expected);
}

}  // namespace
}  // namespace qrn::tool
