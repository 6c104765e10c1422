// Reading the records of `qrn import` from CSV or JSON lines into a batch of record images.
//
// CSV: a header row names the columns (in any order, without regard to case, blanks around an
// unquoted name ignored; each at most once); every later row has exactly as many fields. Value
// forms and nulls: record_builder.h.
// JSON lines: one object per line, keys naming columns; blank lines are skipped. Strings are
// texts, numbers and true/false their text, null is null; arrays and objects are refused.
// Columns the input does not name start as a new record does (record_builder.h).
//
// The whole input is read and every value checked before the caller appends anything: the
// first bad row raises EImportError with its line, the column (when one is to blame) and the
// engine's message.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <stdexcept>
#include <string>

#include "tools/qrn/record_builder.h"

namespace qrn::tool {

enum class TImportFormat { Csv, JsonLines };

class EImportError : public std::runtime_error {
 public:
  EImportError(int Line, std::string Column, const std::string& Message)
      : std::runtime_error(Message), FLine(Line), FColumn(std::move(Column)) {}
  int FLine;            // input line, from 1 (0: not tied to a line)
  std::string FColumn;  // "" when no one column is to blame
};

struct TImportInput {
  TImportFormat Format = TImportFormat::Csv;
  char Separator = ',';  // CSV
  // Called now and then with the input bytes read so far.
  std::function<void(std::int64_t Bytes)> Progress;
};

// Reads every record of In for Table (open). Raises EImportError.
TRecordBatch ReadImport(TQrnBaseTable& Table, std::istream& In, const TImportInput& Input);

}  // namespace qrn::tool
