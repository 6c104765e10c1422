// TzrLog: the engine's rotating log (off by default).
//
// Entries go to numbered files next to FFilePath: the name part, four digits and the extension
// ("Log.txt" -> "Log0001.txt", "Log0002.txt", ...). A new file is started when logging is switched
// on (the threshold set to 0 or more while no file is open) and whenever the current file has
// reached FLogFileSize bytes. Starting a file: create the directory path, delete the oldest log
// files until fewer than FLogFileCount remain, take the highest number + 1 (renumbering the
// remaining files 1, 2, ... when that would pass 9999), create the file and keep it open
// read-write with sharing deny write; in format 1 the first line is the column header.
//
// Lines (CR LF ended, in the system ANSI code page):
//   format 0: LABEL SEP yyyy-mm-dd hh:nn:ss.zzz SEP message           (SEP = FSeparator, " ")
//   format 1: LABEL;yyyy-mm-dd hh:nn:ss.zzz;SUBSYSTEM;message
// LABEL is "ERR" for severity 1, "War" for 2 and three blanks otherwise. An entry is written only
// when its severity is at most FSeverityThreshold (-1 = off). A log object may be used from
// several threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/storage/os_file_system.h"

namespace qrn {

class TzrLog {
 public:
  TzrLog();
  ~TzrLog();
  TzrLog(const TzrLog&) = delete;
  TzrLog& operator=(const TzrLog&) = delete;

  // Switching on (>= 0 while no file is open) starts a log file; may raise EzrFileSystemError
  // "Cannot create log file "%s"". A negative value switches off and closes the file.
  void SetSeverityThreshold(int Threshold);
  int GetSeverityThreshold() const { return FSeverityThreshold; }
  // Format 0 (separator " ") or 1 (separator ";", with the subsystem column).
  void SetFormat(int Format);

  // Message = Format with "%s"/"%d" filled from Args (the bare format when they do not fit).
  void Log(int Severity, const std::string& Subsystem, const std::string& Format,
           const std::vector<TQrnErrorArg>& Args = {});

  // Name of the log file with the given number.
  std::string NumberedFileName(int Number) const;
  // Name of the file being written ("" when none is open).
  std::string CurrentFileName() const;

  std::string FFilePath;          // default: the temporary directory's "Log.txt"
  int FFormat = 0;
  std::string FSeparator = " ";
  int FLogFileCount = 5;
  std::int64_t FLogFileSize = 20480000;
  std::string FHeader;
  std::int64_t FCurrentLogFileSize = 0;

 private:
  void StartNewFile();  // with FMutex held
  void CloseFile();
  std::vector<int> ExistingNumbers() const;

  int FSeverityThreshold = -1;
  std::mutex FMutex;
  TzrOSFileSystem FFs;
  TzrFileHandle FHandle = ZR_INVALID_HANDLE;
  std::string FCurrentFile;
};

}  // namespace qrn
