// Reading CSV records: RFC 4180 with a chosen separator.
//
// A record is one line, or several when a quoted field holds line ends. A field is quoted when
// its first character is '"'; inside it a doubled '"' stands for one, and the separator, CR and
// LF are plain characters. CRLF and LF both end a line (a CR of a CRLF inside a quoted field is
// kept as it stands). A UTF-8 byte-order mark before the first record is skipped. An empty line
// is a record with one empty field; a last line without line end is a record too.
//
// The reader tells a quoted empty field ("") from an unquoted one: the dump writes null as the
// second and an empty text as the first.
#pragma once

#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrn::tool {

struct TCsvField {
  std::string Text;
  bool Quoted = false;
};

struct TCsvRecord {
  int Line = 0;  // line number (from 1) where the record starts
  std::vector<TCsvField> Fields;
};

// A record that is not CSV: a quoted field without its closing quote, or text after one.
class ECsvError : public std::runtime_error {
 public:
  ECsvError(int Line, const std::string& Message) : std::runtime_error(Message), FLine(Line) {}
  int FLine;
};

class TCsvReader {
 public:
  TCsvReader(std::istream& In, char Separator = ',');
  // The next record; false at the end of the input. Raises ECsvError.
  bool Next(TCsvRecord& Record);
  // Lines read so far.
  int Line() const { return FLine; }

 private:
  bool Get(char& C);
  int Peek();

  std::istream& FIn;
  char FSeparator;
  int FLine = 0;
  bool FStarted = false;
  std::string FPending;  // bytes read ahead while looking for the byte-order mark
  std::size_t FPendingAt = 0;
};

}  // namespace qrn::tool
