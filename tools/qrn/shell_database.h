// The directory database the shell looks at: one local session on the directory, and the
// tables the commands have named, each opened read-only once and kept open until the shell
// ends.
//
// A table is named by its file name without extension ("Irsz" for Irsz.qrnt); the tables of
// the directory are its files with the extensions of level 6 (.qrnt) and levels 1-5 (.dat).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/qrn/cursor_view.h"

namespace qrn {
class TQrnBaseTable;
class TQrnLocalSession;
}  // namespace qrn

namespace qrn::tool {

class TShellDatabase {
 public:
  // Opens the directory database; raises ECommandError (37 for a directory that does not exist).
  explicit TShellDatabase(const std::string& Directory);
  ~TShellDatabase();
  TShellDatabase(const TShellDatabase&) = delete;
  TShellDatabase& operator=(const TShellDatabase&) = delete;

  const std::string& Directory() const { return FDirectory; }
  TQrnLocalSession& Session() { return *FSession; }

  // The table names of the directory, sorted without regard to case.
  std::vector<std::string> TableNames() const;
  // The open table of that name, opened now when it is not yet; raises ECommandError.
  TQrnBaseTable& Table(const std::string& Name);

 private:
  std::string FDirectory;
  std::unique_ptr<TQrnLocalSession> FSession;
  std::map<std::string, TQrnBaseTable*> FTables;  // by name as given
};

}  // namespace qrn::tool
