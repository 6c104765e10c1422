// TzrLog: rotating engine log.
#include "engine/storage/log.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "engine/types/text.h"

namespace qrn {

namespace {

// Falls back to "/tmp" when the temporary directory cannot be determined. Example: a temporary
// directory "/var/tmp" gives "/var/tmp/Log.txt".
std::string DefaultLogPath() {
  std::error_code Ec;
  const std::filesystem::path Temp = std::filesystem::temp_directory_path(Ec);
  return ((Ec ? std::filesystem::path("/tmp") : Temp) / "Log.txt").string();
}

// The milliseconds are the epoch milliseconds modulo 1000, added to the local second. localtime_r
// fills the caller's own struct instead of a shared static one.
std::string TimeStamp() {
  const auto Now = std::chrono::system_clock::now();
  const std::time_t Secs = std::chrono::system_clock::to_time_t(Now);
  const auto Millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(Now.time_since_epoch()).count() % 1000;
  std::tm Local{};
  localtime_r(&Secs, &Local);
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", Local.tm_year + 1900, Local.tm_mon + 1,
                Local.tm_mday, Local.tm_hour, Local.tm_min, Local.tm_sec, static_cast<int>(Millis));
  return Buf;
}

// Any severity other than 1 or 2, including 0, gets three blanks, so the columns stay aligned.
const char* Label(int Severity) {
  if (Severity == 1) return "ERR";
  if (Severity == 2) return "War";
  return "   ";
}

}  // namespace

TzrLog::TzrLog() : FFilePath(DefaultLogPath()) {}

TzrLog::~TzrLog() { CloseFile(); }

void TzrLog::SetFormat(int Format) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FFormat = Format;
  // Any format other than 1 uses a blank. A header already written to the current file stays as it
  // is.
  FSeparator = Format == 1 ? ";" : " ";
}

// "%.4d" pads the number to four digits. Example: FFilePath "/x/Log.txt" and 12 give
// "/x/Log0012.txt".
std::string TzrLog::NumberedFileName(int Number) const {
  const std::filesystem::path Path(FFilePath);
  char Digits[16];
  std::snprintf(Digits, sizeof Digits, "%.4d", Number);
  return (Path.parent_path() / (Path.stem().string() + Digits + Path.extension().string())).string();
}

std::string TzrLog::CurrentFileName() const { return FCurrentFile; }

// Numbers of the log files present: name part + exactly four digits + extension, number > 0.
std::vector<int> TzrLog::ExistingNumbers() const {
  const std::filesystem::path Path(FFilePath);
  const std::string Stem = Path.stem().string();
  const std::string Ext = Path.extension().string();
  std::vector<int> Numbers;
  std::error_code Ec;
  // A bare file name has an empty parent path, so the current directory is searched.
  const std::filesystem::path Dir = Path.parent_path().empty() ? std::filesystem::path(".") : Path.parent_path();
  for (const auto& Entry : std::filesystem::directory_iterator(Dir, Ec)) {
    const std::string Name = Entry.path().filename().string();
    // The length is checked first so the digit slice and the extension compare stay in range.
    // Example: stem "Log" and ".txt" match only 11-byte names such as "Log0003.txt".
    if (Name.size() != Stem.size() + 4 + Ext.size() || Name.compare(0, Stem.size(), Stem) != 0 ||
        Name.compare(Stem.size() + 4, Ext.size(), Ext) != 0)
      continue;
    const std::string Digits = Name.substr(Stem.size(), 4);
    if (!std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; })) continue;
    const int Number = std::stoi(Digits);
    // A name such as "Log0000.txt" is skipped.
    if (Number > 0) Numbers.push_back(Number);
  }
  // The list is sorted ascending, so its front is the oldest file.
  std::sort(Numbers.begin(), Numbers.end());
  return Numbers;
}

void TzrLog::CloseFile() {
  FFs.CloseFile(FHandle);
  FHandle = ZR_INVALID_HANDLE;
  // After this, CurrentFileName reports that no file is open.
  FCurrentFile.clear();
}

void TzrLog::StartNewFile() {
  CloseFile();
  const std::filesystem::path Dir = std::filesystem::path(FFilePath).parent_path();
  if (!Dir.empty()) FFs.ForcePath(Dir.string());

  std::vector<int> Numbers = ExistingNumbers();
  // Oldest first; a file another process still writes cannot be deleted and is kept.
  std::size_t Keep = FLogFileCount > 0 ? static_cast<std::size_t>(FLogFileCount - 1) : 0;
  // Example: with FLogFileCount 5 and files 1..7, files 1, 2 and 3 are deleted, and the new file
  // makes five.
  while (Numbers.size() > Keep) {
    FFs.DeleteFile(NumberedFileName(Numbers.front()));
    Numbers.erase(Numbers.begin());
  }
  int Next = Numbers.empty() ? 1 : Numbers.back() + 1;
  // Example: with remaining files 9996..9999, they are renamed 1..4 in order and the new file gets
  // 5.
  if (Next > 9999) {
    int Target = 1;
    for (int Number : Numbers) {
      if (Number != Target) FFs.RenameFile(NumberedFileName(Number), NumberedFileName(Target));
      ++Target;
    }
    Next = Target;
  }

  const std::string Name = NumberedFileName(Next);
  const TzrFileHandle Created = FFs.CreateFile(Name);
  FFs.CloseFile(Created);
  // The file is created, closed, then reopened read-write with share deny write. A failed create
  // leaves the handle invalid, which leads to the throw.
  FHandle = TzrFileSystem::IsValidHandle(Created) ? FFs.OpenFile(Name, fmOpenReadWrite | fmShareDenyWrite)
                                                   : ZR_INVALID_HANDLE;
  if (!TzrFileSystem::IsValidHandle(FHandle))
    throw EzrFileSystemError("Cannot create log file \"" + Name + "\"", FFs.GetLastError());
  FCurrentFile = Name;
  FCurrentLogFileSize = 0;
  if (FFormat == 1) {
    const std::string Header = "\"SEVERITY\";\"TIMESTAMP\";\"SUBSYSTEM\";" + FHeader + "\r\n";
    // The header is written at offset 0, and its bytes count toward the rotation size.
    FCurrentLogFileSize += static_cast<std::int64_t>(FFs.FileWrite(FHandle, Header.data(), Header.size(), 0));
  }
}

void TzrLog::SetSeverityThreshold(int Threshold) {
  std::lock_guard<std::mutex> Guard(FMutex);
  FSeverityThreshold = Threshold;
  if (Threshold < 0) {
    CloseFile();
  } else if (!TzrFileSystem::IsValidHandle(FHandle)) {
    StartNewFile();
  }
}

void TzrLog::Log(int Severity, const std::string& Subsystem, const std::string& Format,
                 const std::vector<TQrnErrorArg>& Args) {
  std::lock_guard<std::mutex> Guard(FMutex);
  // Example: threshold 1 writes severity 1 and lower and drops severity 2.
  if (FSeverityThreshold < 0 || Severity > FSeverityThreshold) return;
  // Rotation is checked before writing, so a file can pass FLogFileSize by the last line written
  // to it.
  if (!TzrFileSystem::IsValidHandle(FHandle) || FCurrentLogFileSize >= FLogFileSize) StartNewFile();
  std::string Message;
  if (!QrnFormatMessage(Format, Args, Message)) Message = Format;
  std::string Line = std::string(Label(Severity)) + FSeparator + TimeStamp() + FSeparator;
  if (FFormat == 1) Line += Subsystem + FSeparator;
  Line += Message;
  // The line goes from UTF-8 through UTF-16 to the system's ANSI code page.
  const std::string Ansi = Utf16ToAnsi(Utf8ToUtf16(Line), GetSystemAnsiCodePage()) + "\r\n";
  // Each write appends at FCurrentLogFileSize, which then grows by the byte count FileWrite
  // reports.
  FCurrentLogFileSize +=
      static_cast<std::int64_t>(FFs.FileWrite(FHandle, Ansi.data(), Ansi.size(), FCurrentLogFileSize));
}

}  // namespace qrn
