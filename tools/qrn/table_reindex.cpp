/*
 * Rebuilds indexes of a table through its index set, resolving every requested name to an index
 * number before the first rebuild starts.
 */
#include "tools/qrn/table_reindex.h"

#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn::tool {

std::vector<std::string> ReindexTable(TQrnBaseTable& Table, const std::vector<std::string>& Names,
                                      const TReindexProgress& Progress) {
  TQrnTableIndexes* Indexes = TQrnTableIndexes::Of(Table);
  std::vector<int> Numbers;
  if (Names.empty()) {
    // Index numbers without an index file are skipped, and a table without an index set yields an
    // empty list.
    for (int No = 0; Indexes && No <= Indexes->GetLastIndexNo(); ++No)
      if (Indexes->GetIndexFile(No)) Numbers.push_back(No);
  } else {
    for (const std::string& Name : Names) {
      const int No = Indexes ? Indexes->GetIndexNo(Utf8ToUtf16(Name)) : -36;
      if (No < 0) throw EQrnEngine(36, {Name});
      Numbers.push_back(No);
    }
  }
  std::vector<std::string> Done;
  for (const int No : Numbers) {
    const std::string Name = Utf16ToUtf8(Indexes->IndexName(No));
    // A null Progress passes an empty TQrnProgress.
    Indexes->RebuildIndex(No, Progress ? Progress(Name) : TQrnProgress{});
    Done.push_back(Name);
  }
  return Done;
}

}  // namespace qrn::tool
