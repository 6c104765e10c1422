/*
 * A TzrLog writes to numbered files derived from FFilePath, so Engine.log becomes Engine0001.log.
 * It opens a file once a severity threshold of zero or more is set, and it creates missing
 * directories along the way. Each line carries a severity tag, a millisecond timestamp and the
 * formatted message; a second, semicolon-separated format adds a header row and writes text in a
 * single-byte encoding. Files rotate by size and only the newest are kept, numbering skips
 * existing files and restarts after 9999, and other writers are refused while the file is open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "engine/storage/log.h"
#include "tests/engine/storage/file_system_test_process.h"

namespace qrn {
namespace {

// Reads raw bytes so that the CRLF line ends are compared exactly as written.
std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), {});
}

class ZrLog : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Dir.Path().empty());
    Log.FFilePath = Dir.File("logs/sub/Engine.log");  // directories made on the way
  }
  test::TScratchDir Dir;
  TzrLog Log;
};

// A threshold of -1 means off. Log then writes nothing and no file is opened, so CurrentFileName
// is empty. The default name is Log.txt in the temporary directory, with a four-digit number
// inserted before the extension.
TEST_F(ZrLog, OffByDefaultInTheTemporaryDirectory) {
  TzrLog Fresh;
  EXPECT_EQ(Fresh.GetSeverityThreshold(), -1);
  EXPECT_EQ(Fresh.FFilePath, (std::filesystem::temp_directory_path() / "Log.txt").string());
  EXPECT_EQ(Fresh.NumberedFileName(7), (std::filesystem::temp_directory_path() / "Log0007.txt").string());
  EXPECT_EQ(Fresh.FLogFileCount, 5);
  EXPECT_EQ(Fresh.FLogFileSize, 20480000);
  Fresh.Log(1, "PM", "never written");
  EXPECT_EQ(Fresh.CurrentFileName(), "");
}

// Severity 1 is tagged "ERR" and 2 "War", while 3 is above the threshold of 2 and is dropped.
// Arguments that do not fit the placeholders leave the bare format line instead of raising.
TEST_F(ZrLog, LinesOfBothFormatsAndTheThreshold) {
  Log.SetSeverityThreshold(2);
  ASSERT_EQ(Log.CurrentFileName(), Dir.File("logs/sub/Engine0001.log"));
  Log.Log(1, "PM", "Storage \"%s\" opened.", {std::string("Irsz.qrnt")});
  Log.Log(2, "PM", "There are %d open storages", {std::int64_t{3}});
  Log.Log(3, "PM", "too detailed");
  Log.Log(2, "PM", "Bad %d", {std::string("args")});  // unfitting arguments: bare format
  const std::string Text = ReadFile(Log.CurrentFileName());
  const std::string Stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";
  EXPECT_TRUE(std::regex_match(Text, std::regex("ERR " + Stamp + " Storage \"Irsz.qrnt\" opened.\r\n"
                                                "War " + Stamp + " There are 3 open storages\r\n"
                                                "War " + Stamp + " Bad %d\r\n")))
      << Text;

  // Switching the log off and on again opens the next number, 0002. In format 1, FHeader is
  // appended after the three fixed header columns. Severity 4 is written as three spaces, and the
  // é of "Pécs" becomes the single byte 0xE9.
  Log.SetSeverityThreshold(-1);
  Log.SetFormat(1);
  Log.FHeader = "\"MESSAGE\"";
  Log.SetSeverityThreshold(5);
  ASSERT_EQ(Log.CurrentFileName(), Dir.File("logs/sub/Engine0002.log"));
  Log.Log(4, "Lock", "Pécs");
  const std::string Ansi = ReadFile(Log.CurrentFileName());
  EXPECT_TRUE(std::regex_match(Ansi, std::regex("\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";\"MESSAGE\"\r\n"
                                                "   ;" + Stamp + ";Lock;P\xE9" "cs\r\n")))
      << Ansi;
}

// With FLogFileCount 3, files 1 to 3 are removed as files 4 to 6 appear, and the last line, number
// 11, lands in file 6.
TEST_F(ZrLog, RotatesBySizeAndKeepsFewerThanTheCount) {
  Log.FLogFileCount = 3;
  Log.FLogFileSize = 100;
  Log.SetSeverityThreshold(3);
  for (int I = 0; I < 12; ++I) Log.Log(1, "T", "a line long enough to fill a file %d", {std::int64_t{I}});
  // 12 lines of about 70 bytes, two per file: six files made, the last three kept.
  EXPECT_EQ(Log.CurrentFileName(), Dir.File("logs/sub/Engine0006.log"));
  for (int N = 1; N <= 6; ++N)
    EXPECT_EQ(std::filesystem::exists(Log.NumberedFileName(N)), N >= 4) << N;
  EXPECT_NE(ReadFile(Log.NumberedFileName(6)).find("fill a file 11\r\n"), std::string::npos);
}

// Only Engine followed by exactly four digits from 0001 to 9999 counts as a log file. 0000, five
// digits, non-digits and other prefixes are left in place. Because 9999 is taken, the existing
// 9998 and 9999 are renumbered to 0001 and 0002, so the new file is 0003 and Engine9999.log is
// gone.
TEST_F(ZrLog, IgnoresForeignNamesAndRenumbersAfter9999) {
  std::filesystem::create_directories(Dir.File("logs/sub"));
  for (const char* Name : {"Engine9998.log", "Engine9999.log", "Engine0000.log", "Engine12345.log", "Engine12x4.log",
                           "Other0001.log"})
    std::ofstream(Dir.File(std::string("logs/sub/") + Name)) << Name;
  Log.SetSeverityThreshold(0);
  EXPECT_EQ(Log.CurrentFileName(), Dir.File("logs/sub/Engine0003.log"));
  EXPECT_EQ(ReadFile(Log.NumberedFileName(1)), "Engine9998.log");
  EXPECT_EQ(ReadFile(Log.NumberedFileName(2)), "Engine9999.log");
  EXPECT_FALSE(std::filesystem::exists(Dir.File("logs/sub/Engine9999.log")));
  for (const char* Name : {"Engine0000.log", "Engine12345.log", "Engine12x4.log", "Other0001.log"})
    EXPECT_TRUE(std::filesystem::exists(Dir.File(std::string("logs/sub/") + Name))) << Name;
}

// While the log holds its file, a second writer is refused even with deny-none sharing, but a
// reader can still open it.
TEST_F(ZrLog, OpenLogFileDeniesOtherWriters) {
  Log.SetSeverityThreshold(0);
  TzrOSFileSystem Fs;
  EXPECT_EQ(Fs.OpenFile(Log.CurrentFileName(), fmOpenWrite | fmShareDenyNone), ZR_INVALID_HANDLE);
  const TzrFileHandle Reader = Fs.OpenFile(Log.CurrentFileName(), fmOpenRead | fmShareDenyNone);
  EXPECT_GE(Reader, 0);
  Fs.CloseFile(Reader);
}

// A plain file where a directory is needed makes SetSeverityThreshold throw EzrFileSystemError,
// naming the numbered file it tried to create.
TEST_F(ZrLog, UncreatableFileRaises) {
  std::ofstream(Dir.File("plain")) << "x";
  Log.FFilePath = Dir.File("plain/Log.txt");  // a file where the directory should be
  try {
    Log.SetSeverityThreshold(0);
    FAIL() << "no exception";
  } catch (const EzrFileSystemError& E) {
    EXPECT_EQ(std::string(E.what()), "Cannot create log file \"" + Dir.File("plain/Log0001.txt") + "\"");
  }
}

}  // namespace
}  // namespace qrn
