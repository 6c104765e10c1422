// The street-level table Utca the build makes from data/utcak.csv: it passes the check, holds
// the CSV's rows, answers qrn find and qrn filter like any table, and qrn address reads the
// codes of addresses from it.
#include <nlohmann/json.hpp>

#include <sstream>

#include "tests/tools/qrn_tool_fixture.h"

namespace qrn::tool {
namespace {

// Each test works on its own copies of the built table and its three index files, placed where
// PathOf points, and reaches the tool only through Run or the Address wrapper.
class UtcaTableTest : public QrnToolFixture {
 protected:
  // std::filesystem::copy_file with default options throws when the target already exists, so a
  // file left in the test folder fails SetUp instead of being silently reused.
  void SetUp() override {
    QrnToolFixture::SetUp();
    // A copy, so that the test's sessions leave the build's folder alone.
    for (const char* File : {"Utca.qrnt", "Utca!UTCA.qrni", "Utca!KERULET.qrni", "Utca!IRSZ.qrni"})
      std::filesystem::copy_file(std::string(QRN_UTCA_DIR) + "/" + File, PathOf(File));
  }

  // Turns a case such as {"Debrecen", "Piac utca", "20"} into address Debrecen "Piac utca" 20
  // --table <copy>/Utca, so callers give only the address and its options.
  TRun Address(std::vector<std::string> Args) {
    Args.insert(Args.begin(), "address");
    Args.push_back("--table");
    Args.push_back(PathOf("Utca"));
    return Run(Args);
  }
};

// The check's JSON report has to list the indexes in the order UTCA, KERULET, IRSZ, the same three
// whose files SetUp copies.
TEST_F(UtcaTableTest, BuiltTableHoldsTheCsvRowsAndPassesTheCheck) {
  const TRun Check = Run({"check", PathOf("Utca")});
  ASSERT_EQ(Check.ExitCode, 0) << Check.Out << Check.Err;
  const auto Report = nlohmann::json::parse(Check.Out);
  EXPECT_EQ(Report["records"], 17293);
  ASSERT_EQ(Report["indexes"].size(), 3u);
  EXPECT_EQ(Report["indexes"][0]["name"], "UTCA");
  EXPECT_EQ(Report["indexes"][1]["name"], "KERULET");
  EXPECT_EQ(Report["indexes"][2]["name"], "IRSZ");

  const TRun Info = Run({"info", PathOf("Utca")});
  ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
  const auto Columns = nlohmann::json::parse(Info.Out)["columns"];
  ASSERT_EQ(Columns.size(), 9u);
  // By the header that find prints (IRSZ, TELEP, KERULET, UTCA, JELLEG, SZAMTOL, SZAMIG, PAROS,
  // VAROSRESZ), these are TELEP, UTCA, JELLEG and VAROSRESZ; rfind with position 0 tests that the
  // type name starts with VARWCHAR.
  for (int Name : {1, 3, 4, 8}) {
    EXPECT_EQ(Columns[Name]["collation"], "Hungarian") << Columns[Name]["name"];
    EXPECT_EQ(Columns[Name]["type_name"].get<std::string>().rfind("VARWCHAR", 0), 0u) << Columns[Name]["name"];
  }
  // KERULET, JELLEG, SZAMTOL, SZAMIG and VAROSRESZ may be null, which is why rows outside Budapest
  // show an empty KERULET.
  for (int Nullable : {2, 4, 5, 6, 8}) EXPECT_EQ(Columns[Nullable]["nullable"], true) << Columns[Nullable]["name"];

  // The dump is the CSV with ',' and CRLF (a field holding ',' quoted): an empty field is null
  // in both. Compared line by line, so that a difference shows as one line.
  std::vector<std::string> Expected;
  // Rewrites the CSV one character at a time, with ';' ending a field and '\n' ending a row; for
  // example "6720;Szeged;;Széchenyi;tér;;;mind;\n" becomes "6720,Szeged,,Széchenyi,tér,,,mind,\r".
  // Only rows that end in '\n' reach Expected.
  std::string Line, Field;
  for (char C : ReadAll(QRN_UTCAK_CSV)) {
    if (C != ';' && C != '\n') {
      Field += C;
      continue;
    }
    Line += Field.find(',') == std::string::npos ? Field : "\"" + Field + "\"";
    Field.clear();
    if (C == ';') {
      Line += ',';
      continue;
    }
    // The trailing '\r' is there because getline splits the dump at '\n' and leaves the CR of each
    // CRLF on the line.
    Expected.push_back(Line + "\r");
    Line.clear();
  }
  const TRun Dump = Run({"dump", PathOf("Utca")});
  ASSERT_EQ(Dump.ExitCode, 0) << Dump.Err;
  std::vector<std::string> Got;
  std::istringstream In(Dump.Out);
  while (std::getline(In, Line)) Got.push_back(Line);
  // The sizes are compared first, so a missing or extra row fails as a count; after that the first
  // differing line stops the test and is reported by its 1-based number.
  ASSERT_EQ(Got.size(), Expected.size());
  for (std::size_t i = 0; i < Got.size(); ++i) ASSERT_EQ(Got[i], Expected[i]) << "line " << i + 1;
}

// The key parts name the index's leading fields; with --nearest the search starts at the first key
// not below Budapest, VI, Andr, so the three rows are the first VI streets from Andrássy on, even
// though "Andr" is only a prefix.
TEST_F(UtcaTableTest, FindAndFilterWorkOnIt) {
  const TRun Find = Run({"find", PathOf("Utca"), "--index", "KERULET", "Budapest", "VI", "Andr", "--nearest",
                         "--limit", "3"});
  ASSERT_EQ(Find.ExitCode, 0) << Find.Err;
  EXPECT_EQ(Find.Out,
            "IRSZ,TELEP,KERULET,UTCA,JELLEG,SZAMTOL,SZAMIG,PAROS,VAROSRESZ\r\n"
            "1061,Budapest,VI,Andrássy,út,1,49,paratlan,\r\n"
            "1061,Budapest,VI,Andrássy,út,2,50,paros,\r\n"
            "1062,Budapest,VI,Andrássy,út,,,tobbi,\r\n");

  const TRun Filter = Run({"filter", PathOf("Utca"), "TELEP = 'Szeged' AND UTCA = 'Széchenyi' AND JELLEG = 'tér'"});
  ASSERT_EQ(Filter.ExitCode, 0) << Filter.Err;
  EXPECT_EQ(Filter.Out,
            "IRSZ,TELEP,KERULET,UTCA,JELLEG,SZAMTOL,SZAMIG,PAROS,VAROSRESZ\r\n"
            "6720,Szeged,,Széchenyi,tér,,,mind,\r\n");
  // Only a lower bound is checked, so the count can change when the CSV does without breaking the
  // test.
  const TRun Count = Run({"filter", PathOf("Utca"), "IRSZ = '1061'", "--index", "IRSZ", "--count"});
  ASSERT_EQ(Count.ExitCode, 0) << Count.Err;
  EXPECT_GT(std::stoi(Count.Out), 10);
}

TEST_F(UtcaTableTest, AddressWritesOneLinePerCandidate) {
  const std::string Header = "IRSZ,KERULET,UTCA,JELLEG,HAZSZAM,VAROSRESZ\r\n";
  struct TCase {
    std::vector<std::string> Args;
    std::string Lines;
  };
  // The output replaces SZAMTOL, SZAMIG and PAROS with one HAZSZAM field. The second case uses an
  // unaccented name and an Arabic district number and still finds the VI row. The Bem rakpart case
  // expects only the header and exit code 0.
  const TCase Cases[] = {
      {{"Budapest", "Andrássy út", "22", "--district", "VI"}, "1061,VI,Andrássy,út,2-50 paros,\r\n"},
      {{"Budapest", "andrassy ut", "60", "--district", "6"}, "1062,VI,Andrássy,út,tobbi,\r\n"},
      {{"Budapest", "Bajcsy-Zsilinszky út", "31"},
       "1055,V,Bajcsy-Zsilinszky,út,tobbi,\r\n"
       "1065,VI,Bajcsy-Zsilinszky,út,paratlan,\r\n"
       "1185,XVIII,Bajcsy-Zsilinszky,út,mind,\r\n"
       "1215,XXI,Bajcsy-Zsilinszky,út,1-55 paratlan,\r\n"},
      {{"Debrecen", "Piac utca", "20"}, "4024,,Piac,utca,tobbi,\r\n"},
      {{"Miskolc", "Pesti út", "11"}, "3516,,Pesti,út,tobbi,Görömböly\r\n"},
      {{"Budapest", "Bem rakpart", "5", "--district", "II"}, ""},  // 5 is in district I
      // A street's rows: whole sides first, then the ranges by their start.
      {{"Budapest", "Teréz körút"}, "1066,VI,Teréz,körút,paros,\r\n"
                                    "1067,VI,Teréz,körút,1-49 paratlan,\r\n"
                                    "1062,VI,Teréz,körút,51- paratlan,\r\n"},
  };
  for (const TCase& C : Cases) {
    const TRun R = Address(C.Args);
    EXPECT_EQ(R.ExitCode, 0) << R.Err;
    EXPECT_EQ(R.Out, Header + C.Lines) << C.Args[0] << " " << C.Args[1];
  }
  // jsonl prints one object per candidate, so parsing the whole output works only because this
  // address has exactly one match; empty fields come out as null.
  const TRun Json = Address({"Szeged", "Széchenyi tér", "10", "--format", "jsonl"});
  ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
  EXPECT_EQ(nlohmann::json::parse(Json.Out),
            nlohmann::json::parse(R"({"IRSZ":"6720","KERULET":null,"UTCA":"Széchenyi","JELLEG":"tér",)"
                                  R"("HAZSZAM":"mind","VAROSRESZ":null})"));
}

// For each refusal the exit code must be 1, stdout must stay empty, and the reason must appear on
// stderr.
TEST_F(UtcaTableTest, AddressRefusesWhatItCannotUse) {
  const std::pair<std::vector<std::string>, std::string> Cases[] = {
      {{"Eger", "Dobó tér", "1"}, "No street-level postal codes for \"Eger\""},
      {{"Budapest", "Andrássy", "1", "--district", "XXIV"}, "\"XXIV\" is not a Budapest district"},
      {{"Budapest", "Andrássy", "egy"}, "\"egy\" is not a house number"},
  };
  for (const auto& [Args, Message] : Cases) {
    const TRun R = Address(Args);
    EXPECT_EQ(R.ExitCode, 1) << Message;
    EXPECT_EQ(R.Out, "");
    EXPECT_NE(R.Err.find(Message), std::string::npos) << R.Err;
  }
  // A table path that does not exist also gives exit code 1, and the error has to name the path.
  const TRun Missing = Run({"address", "Budapest", "Andrássy", "--table", PathOf("Nincs")});
  EXPECT_EQ(Missing.ExitCode, 1);
  EXPECT_NE(Missing.Err.find("Nincs"), std::string::npos) << Missing.Err;
}

}  // namespace
}  // namespace qrn::tool
