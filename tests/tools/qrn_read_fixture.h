// The fixture of the reading commands (find, filter, shell): a small indexed table and a copy of
// the shipped Irsz table in the test's folder.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/qrn_tool_fixture.h"

namespace qrn::tool {

class QrnReadFixture : public QrnToolFixture {
 protected:
  // Fruit(NAME VARWCHAR(20), N INTEGER NOT NULL) with the indexes BYNAME=NAME, BYN=N,
  // BYNNAME=N,NAME and DESCN=-N; one name is null. In BYNAME order: (null) 6, Alma 3, Barack 1,
  // Birs 2, Birs 7, Cseresznye 5, Dinnye 4.
  void MakeFruit() {
    const TRun Created = Run({"create", PathOf("Fruit"), "--column", "NAME VARWCHAR(20)", "--column",
                              "N INTEGER NOT NULL", "--index", "BYNAME=NAME", "--index", "BYN=N", "--index",
                              "BYNNAME=N,NAME", "--index", "DESCN=-N"});
    ASSERT_EQ(Created.ExitCode, 0) << Created.Err;
    WriteFile("fruit.csv", "NAME,N\nAlma,3\nBarack,1\nBirs,2\nCseresznye,5\nDinnye,4\nBirs,7\n,6\n");
    const TRun Imported = Run({"import", PathOf("Fruit"), PathOf("fruit.csv")});
    ASSERT_EQ(Imported.ExitCode, 0) << Imported.Err;
  }

  // A copy of the table the build makes from data/irsz.csv, so that the tests' sessions leave
  // the build's folder alone.
  void CopyIrsz() {
    for (const char* File : {"Irsz.qrnt", "Irsz!TELEP.qrni", "Irsz!IRSZ.qrni"})
      std::filesystem::copy_file(std::string(QRN_IRSZ_DIR) + "/" + File, PathOf(File));
  }

  // Runs qrn with Args and Input on its standard input (a file, not a terminal).
  TRun RunWithInput(const std::vector<std::string>& Args, const std::string& Input) {
    WriteFile("stdin.txt", Input);
    std::vector<std::string> Argv = {QRN_TOOL_PATH};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    std::vector<char*> Raw;
    for (auto& A : Argv) Raw.push_back(A.data());
    Raw.push_back(nullptr);
    const std::string InPath = PathOf("stdin.txt"), OutPath = PathOf("stdout.txt"), ErrPath = PathOf("stderr.txt");
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, 0, InPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, 1, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&Actions, 2, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t Pid = -1;
    if (posix_spawn(&Pid, Raw[0], &Actions, nullptr, Raw.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << QRN_TOOL_PATH;
      Pid = -1;
    }
    posix_spawn_file_actions_destroy(&Actions);
    return Wait(Pid);
  }

  // The lines of an output, CR LF or LF ended, without their ends.
  static std::vector<std::string> Lines(const std::string& Out) {
    std::vector<std::string> Result;
    std::istringstream In(Out);
    for (std::string Line; std::getline(In, Line);) {
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      Result.push_back(Line);
    }
    return Result;
  }

  // The CSV rows of an output, header left out.
  static std::vector<std::string> Rows(const TRun& R) {
    std::vector<std::string> All = Lines(R.Out);
    if (!All.empty()) All.erase(All.begin());
    return All;
  }
};

}  // namespace qrn::tool
