// `qrn reindex`: rebuilding indexes of a table from its records.
//
// Names are resolved first, so that an unknown name (36) changes nothing; then each index is
// emptied and filled again (TQrnTableIndexes::RebuildIndex, under the table's write lock).
// Without names every index of the table is rebuilt, the system indexes included.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qrn {
class TQrnBaseTable;
}

namespace qrn::tool {

// Gives the progress callback of one index rebuild (done, total), by index name.
using TReindexProgress = std::function<std::function<void(std::int64_t, std::int64_t)>(const std::string& Name)>;

// Rebuilds the named indexes of Table (open for writing), or all of them; returns the names
// rebuilt, in order. Raises EQrnEngine.
std::vector<std::string> ReindexTable(TQrnBaseTable& Table, const std::vector<std::string>& Names,
                                      const TReindexProgress& Progress = {});

}  // namespace qrn::tool
