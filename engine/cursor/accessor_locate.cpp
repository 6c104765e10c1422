// The accessor's key search: the first entry of an index at or after a search key whose record
// belongs to the view.
#include <algorithm>
#include <cstring>

#include "engine/cursor/accessor.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"

namespace qrn {

using cursor_detail::Check;
using cursor_detail::TReadLock;

std::int32_t TQrnAccessor::LocateRecord2(int IndexNo, const void* SearchKey, int ItemCount, bool& Exact) {
  const bool ExactAsked = Exact;
  return Guard([&]() -> std::int32_t {
    TReadLock Lock(FTable);
    Check(FIndexes.CheckIndexOpen(IndexNo));
    TQrnIndexFile& File = *FIndexes.GetIndexFile(IndexNo);
    const TQrnSortDef& Def = File.IndexDef();
    const int Levels = ItemCount <= 0 ? Def.LevelCount() : std::min<int>(ItemCount, Def.LevelCount());
    std::vector<std::uint8_t> Search(File.IndSize());
    std::memcpy(Search.data(), SearchKey, Search.size());
    QrnSetKeyRecordNo(Search.data(), 0);
    std::vector<std::uint8_t> Key = Search;
    // The position changes only when a record is found, so a failed search leaves it alone.
    if (File.Suche_Index(Key.data()) != 0) return 0;
    for (;;) {
      const bool Same = FindSortKeyDiff(Key.data(), Search.data(), Def) >= Levels;
      if (ExactAsked && !Same) return 0;
      const std::int32_t RecordNo = QrnKeyRecordNo(Key.data());
      if (IsValidRecord(RecordNo)) {
        if (FAccessType == tatIndex && FIndexNo == IndexNo) {
          SetCurrentKey(Key);
        } else {
          SetCurrent(RecordNo);
          if (FAccessType == tatIndex) ReadImage();
        }
        if (!ExactAsked) Exact = Same;
        return RecordNo;
      }
      if (File.Naechster_Index(Key.data()) != 0) return 0;
    }
  });
}

}  // namespace qrn
