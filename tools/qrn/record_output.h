// Writing the records a command selected, in one of three forms.
//
//   csv    the header row, then one line per record, exactly as `qrn dump` writes them
//          (CRLF line ends, RFC 4180 quoting, null an empty field, an empty text "")
//   jsonl  one JSON object per record with typed values, as `qrn dump` writes them
//   table  for people: the column names and the values in aligned columns framed by
//          +---+ lines, numbers right-aligned; null is shown empty, line ends and tabs in a
//          text as \n, \r and \t, binary values as base64. Widths count characters (UTF-8
//          code points), so the frame is straight for any text in a monospaced font.
// The table form needs every row before it can print the first, so it keeps them until
// Finish; the other forms write each record at once. The header (csv, table) is written even
// when no record follows.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/qrn/column_values.h"

namespace qrn::tool {

enum class TOutputFormat { Csv, JsonLines, Table };

// "csv", "jsonl", "table"; false for any other name.
bool ParseOutputFormat(const std::string& Name, TOutputFormat& Format);

class TRecordOutput {
 public:
  // Names: the column names (UTF-8), in column order.
  TRecordOutput(std::vector<std::string> Names, TOutputFormat Format, std::ostream& Out);

  void Write(const std::vector<TColumnValue>& Values);
  // Writes what is still kept (the header when nothing was written, the table form's rows).
  void Finish();
  std::int64_t Count() const { return FCount; }

 private:
  void WriteHeader();

  std::vector<std::string> FNames;
  TOutputFormat FFormat;
  std::ostream& FOut;
  bool FHeaderDone = false;
  std::int64_t FCount = 0;
  std::vector<std::vector<std::string>> FRows;  // table form: the cells, kept until Finish
  std::vector<bool> FRightAligned;             // table form: numeric columns
};

}  // namespace qrn::tool
