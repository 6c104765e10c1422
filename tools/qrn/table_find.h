// `qrn find` and the shell's .find: the records from a key onward, in an index's order.
//
// The key is given as texts, one per leading level of the index; each is read into its
// level's column type the way a filter reads a literal opposite that column (numbers in
// decimal, Booleans True/False/Ja/Nein, dates 31.12.2020 or 2020-12-31, times 12:30[:15[.250]],
// enumerations by name or number, texts as they are). A text that does not convert, or that
// is longer than its column (43), fails with the engine's error, as do more texts than the
// index has levels (150). Fewer texts than levels search on the leading levels only.
//
// Exact: the first record whose given levels equal the key, and everything after it; without
// such a record nothing (not an error). Nearest: from the first entry whose key is not less
// than the given one, so a prefix of a text finds the first text beginning with it; past the
// last key nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qrn/cursor_view.h"

namespace qrn::tool {

struct TFindRequest {
  std::string IndexName;
  std::vector<std::string> Key;  // UTF-8 texts, one per leading level
  bool Nearest = false;
  std::int64_t Limit = -1;  // < 0: no limit
};

// Writes the records found to Out (not finished); the number written. Raises ECommandError.
std::int64_t FindRecords(TCursorView& View, const TFindRequest& Request, TRecordOutput& Out);

}  // namespace qrn::tool
