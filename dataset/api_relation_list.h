// The process's relation list: relation handle -> the session and the catalog slot of an open
// table.
//
// A handle is the entry's position + 1; freed positions are reused. An entry also keeps the
// table object it was made for, so a handle whose table has been closed (and whose catalog slot
// may hold another table by now) is no longer found. The list is guarded by its own mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace qrn {

class TQrnBaseTable;
class TQrnCatalog;

struct TQrnRelationEntry {
  std::int16_t SessionHdl = 0;  // 0: free entry
  int Slot = 0;                 // the table's slot in the session's catalog (1..255)
  TQrnBaseTable* Table = nullptr;
};

class TQrnRelationList {
 public:
  static TQrnRelationList& Instance();

  // The handle of the table in catalog slot Slot of the session, made when there is none yet;
  // 0 when the list has no room left.
  std::int16_t Register(std::int16_t SessionHdl, int Slot, TQrnBaseTable* Table);
  // The entry of a handle, or a free entry (SessionHdl 0) for an unknown handle.
  TQrnRelationEntry Get(std::int16_t Handle) const;
  // The handle of the session's entry for catalog slot Slot holding Table, or 0.
  std::int16_t Find(std::int16_t SessionHdl, int Slot, const TQrnBaseTable* Table) const;
  void Drop(std::int16_t Handle);
  // Drops the session's entries whose table the catalog no longer holds in their slot.
  void DropClosed(std::int16_t SessionHdl, const TQrnCatalog& Catalog);
  void DropSession(std::int16_t SessionHdl);

 private:
  mutable std::mutex FMutex;
  std::vector<TQrnRelationEntry> FEntries;
};

}  // namespace qrn
