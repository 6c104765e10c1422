/*
 * Reads the shell's input lines either from a stream or, on a terminal, through the readline
 * interface with a persistent history file. The constructor loads the history, the destructor
 * saves it, and ReadLine adds each non-empty terminal line to it.
 */
#include "tools/qrn/shell_input.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <readline.h>

namespace qrn::tool {

namespace {

constexpr const char* kPrompt = "qrn> ";
constexpr int kHistoryLines = 1000;

}  // namespace

std::string TShellInput::HistoryFile(const char* Home) {
  if (Home == nullptr || *Home == '\0' || ::access(Home, W_OK) != 0) return {};
  return std::string(Home) + "/.qrn_history";
}

TShellInput::TShellInput(std::istream& In, bool Terminal) : FIn(In), FTerminal(Terminal) {
  if (!FTerminal) return;
  FHistory = HistoryFile(std::getenv("HOME"));
  stifle_history(kHistoryLines);
  if (!FHistory.empty()) read_history(FHistory.c_str());
}

TShellInput::~TShellInput() {
  if (FTerminal && !FHistory.empty()) {
    write_history(FHistory.c_str());
    history_truncate_file(FHistory.c_str(), kHistoryLines);
  }
}

bool TShellInput::ReadLine(std::string& Line) {
  if (!FTerminal) {
    if (!std::getline(FIn, Line)) return false;
    // Drops the CR of a CRLF line end, so scripts with Windows line ends give the same commands.
    if (!Line.empty() && Line.back() == '\r') Line.pop_back();
    return true;
  }
  char* Raw = readline(kPrompt);
  if (Raw == nullptr) {
    std::fputs("\n", stdout);
    return false;
  }
  Line = Raw;
  std::free(Raw);
  if (!Line.empty()) add_history(Line.c_str());
  return true;
}

}  // namespace qrn::tool
