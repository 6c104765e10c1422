// `qrn filter` and the shell's .filter and .count: the records that satisfy a condition.
//
// The condition is a text of the engine's filter language (IRSZ >= '1000' And TELEP = 'Buda*'),
// prepared with jokers on: "string column = 'text*'" compares like LIKE 'text%', as in the
// finder's filter window. It is put to work on a cursor either as a static filter (evaluated
// once into the list of matching records, shown in the view's order) or as an incremental one
// (evaluated on every move); both select the same records. The condition picks an index and a
// key range where one fits (ExplainFilter shows it); the cursor uses it to read less.
//
// A text the parser refuses is the engine's error 25 with the parser's message; an unknown
// column 50, a type mismatch 44, and so on.
#pragma once

#include <string>

#include "tools/qrn/cursor_view.h"

namespace qrn::tool {

struct TFilterRequest {
  std::string Condition;   // UTF-8
  std::string IndexName;   // order of the output; "" physical order
  bool Incremental = false;
};

// The filter flags byte of a request: 1 static or 15 incremental, with the jokers option.
std::uint8_t FilterFlags(const TFilterRequest& Request);

// Puts the filter to work on the view, which then shows only the matching records from before
// the first one. Raises ECommandError.
void ApplyFilter(TCursorView& View, const TFilterRequest& Request);

// The index and key range the applied filter's condition picked, one line each:
//   index IRSZ
//   lower IRSZ = '1000'
//   upper IRSZ = '2000'
// lower and upper are the ends of the range in the index's order (so a descending level has
// its larger value in lower); a level without a bound shows (lowest) or (highest); a LIKE
// prefix as a bound shows 'Buda' + (highest); "backwards" follows the index name when a
// descending first level is read in reverse. "no index" when the whole table is read.
std::string ExplainFilter(TCursorView& View);

}  // namespace qrn::tool
