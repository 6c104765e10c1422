// The commands of `qrn shell`, one input line at a time.
//
//   .tables                     the tables of the directory, one per line
//   .schema TABLE               CREATE TABLE and CREATE INDEX texts of the table
//   .index TABLE [NAME]         the order in which .filter lists TABLE (no NAME: record order)
//   .filter TABLE CONDITION     the records that satisfy CONDITION (static filter, jokers on)
//   .find TABLE INDEX KEY...    the 20 records from the first key not less than KEY
//   .count TABLE [CONDITION]    the number of records (that satisfy CONDITION)
//   .mode csv|jsonl|table       the form of the records written (table at the start)
//   .help                       this list
//   .quit, .exit                end
// Words are separated by blanks; a word holding blanks is written in double quotes, a double
// quote inside doubled. CONDITION is the rest of the line as it is. Blank lines are ignored.
//
// A command that fails writes "qrn: " and the message (the engine's code and message, after
// the table's name where one is involved) to the error stream and changes nothing; the next
// line is read as usual.
#pragma once

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tools/qrn/record_output.h"
#include "tools/qrn/shell_database.h"

namespace qrn::tool {

// The records .find writes.
constexpr std::int64_t kShellFindRows = 20;

class TShell {
 public:
  TShell(TShellDatabase& Database, std::ostream& Out, std::ostream& Err);

  // Runs one line; false after .quit or .exit.
  bool Execute(const std::string& Line);
  // How many commands have failed so far.
  int Failures() const { return FFailures; }

  // Splits a line into words (see above).
  static std::vector<std::string> Words(const std::string& Text);

 private:
  void Run(const std::string& Command, const std::string& Rest);
  void Tables();
  void Schema(const std::string& TableName);
  void Index(const std::string& TableName, const std::string& IndexName);
  void Filter(const std::string& TableName, const std::string& Condition);
  void Find(const std::vector<std::string>& Words);
  void Count(const std::string& TableName, const std::string& Condition);
  void Mode(const std::string& Name);
  void Help();

  TShellDatabase& FDatabase;
  std::ostream& FOut;
  std::ostream& FErr;
  TOutputFormat FFormat = TOutputFormat::Table;
  std::map<std::string, std::string> FOrder;  // table name -> index name set by .index
  std::string FContext;                       // the table the running command is about
  int FFailures = 0;
};

}  // namespace qrn::tool
