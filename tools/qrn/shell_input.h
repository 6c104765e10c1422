// Where the shell's lines come from.
//
// On a terminal: libedit shows the prompt and edits the line, with a history that is read from
// and written back to ~/.qrn_history (kept to the last 1000 lines); without a usable HOME (unset,
// or a directory that cannot be written) there is no history file. Otherwise (a pipe or a
// file): plain lines without any prompt, so that a script of commands runs as it is.
#pragma once

#include <istream>
#include <string>

namespace qrn::tool {

class TShellInput {
 public:
  // Terminal: whether standard input is a terminal (then In is not used).
  TShellInput(std::istream& In, bool Terminal);
  ~TShellInput();
  TShellInput(const TShellInput&) = delete;
  TShellInput& operator=(const TShellInput&) = delete;

  bool Interactive() const { return FTerminal; }
  // The next line without its end; false at the end of the input.
  bool ReadLine(std::string& Line);

  // The history file for a home directory; "" when HOME is unset or not writable.
  static std::string HistoryFile(const char* Home);

 private:
  std::istream& FIn;
  bool FTerminal;
  std::string FHistory;
};

}  // namespace qrn::tool
