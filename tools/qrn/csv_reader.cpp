/*
 * Splits a character stream into CSV records one at a time. Next reads through Get and Peek, which
 * serve any bytes held back by the byte-order-mark check before reading from the stream. FLine
 * advances with every line end, including those inside quoted fields.
 */
#include "tools/qrn/csv_reader.h"

namespace qrn::tool {

TCsvReader::TCsvReader(std::istream& In, char Separator) : FIn(In), FSeparator(Separator) {}

bool TCsvReader::Get(char& C) {
  if (FPendingAt < FPending.size()) {
    C = FPending[FPendingAt++];
    return true;
  }
  return static_cast<bool>(FIn.get(C));
}

int TCsvReader::Peek() {
  // Returned as unsigned char so that a byte such as 0xEF compares like the stream's peek and
  // never equals eof.
  if (FPendingAt < FPending.size()) return static_cast<unsigned char>(FPending[FPendingAt]);
  return FIn.peek();
}

bool TCsvReader::Next(TCsvRecord& Record) {
  if (!FStarted) {
    FStarted = true;
    // Bytes that only begin like a mark are read again as text (the input may be a pipe).
    static const std::string kBom = "\xEF\xBB\xBF";
    char C;
    while (FPending.size() < kBom.size() && FIn.peek() == static_cast<unsigned char>(kBom[FPending.size()]) && FIn.get(C))
      FPending.push_back(C);
    if (FPending == kBom) FPending.clear();
  }
  // At the end of input no record is made, so a final line end does not add an empty record.
  if (Peek() == std::char_traits<char>::eof()) return false;
  Record.Fields.clear();
  Record.Line = ++FLine;
  TCsvField Field;
  bool AfterQuote = false;  // a quoted field ended; only a separator or the line end may follow
  char C;
  while (Get(C)) {
    if (C == '\n' || (C == '\r' && Peek() == '\n')) {
      if (C == '\r') Get(C);
      Record.Fields.push_back(std::move(Field));
      return true;
    }
    if (C == FSeparator) {
      Record.Fields.push_back(std::move(Field));
      Field = {};
      AfterQuote = false;
      continue;
    }
    if (AfterQuote) throw ECsvError(FLine, "text after the closing quote of a field");
    // A quote opens a quoted field only as its first character; a"b keeps the quote as text.
    if (C == '"' && Field.Text.empty() && !Field.Quoted) {
      Field.Quoted = true;
      const int Start = FLine;
      for (;;) {
        if (!Get(C)) throw ECsvError(Start, "quoted field without its closing quote");
        if (C == '"') {
          if (Peek() != '"') break;
          Get(C);
        } else if (C == '\n') {
          ++FLine;
        }
        Field.Text.push_back(C);
      }
      AfterQuote = true;
      continue;
    }
    Field.Text.push_back(C);
  }
  Record.Fields.push_back(std::move(Field));
  return true;
}

}  // namespace qrn::tool
