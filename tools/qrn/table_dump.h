// `qrn dump`: every record of a table in record-number order.
//
// CSV: UTF-8, a header row of column names, CRLF line ends, RFC 4180 quoting (a field holding a
// comma, a double quote, CR or LF is quoted, its quotes doubled); null is an empty unquoted
// field, an empty text is "". Booleans are true/false, binary values base64.
// JSON lines: one object per record, keys in column order, values typed: null, numbers, true/false,
// strings; dates "YYYY-MM-DD", times "HH:MM:SS.mmm", time stamps "YYYY-MM-DDTHH:MM:SS.mmm",
// binary values as base64 strings.
#pragma once

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "tools/qrn/column_values.h"

namespace qrn {
class TQrnBaseTable;
}

namespace qrn::tool {

enum class TDumpFormat { Csv, JsonLines };

// A record could not be read; Result is the engine's negative code (its message is the
// session's last error).
class EDumpReadError : public std::runtime_error {
 public:
  explicit EDumpReadError(std::int16_t Result)
      : std::runtime_error("Cannot read a record"), FResult(Result) {}
  std::int16_t FResult;
};

void DumpTable(TQrnBaseTable& Table, TRecordReader& Reader, TDumpFormat Format, std::ostream& Out);

std::string Base64(std::string_view Bytes);
// One CSV field (without separator).
std::string CsvField(const TColumnValue& Value);
// One JSON-lines value.
nlohmann::ordered_json JsonValue(const TColumnValue& Value);

}  // namespace qrn::tool
