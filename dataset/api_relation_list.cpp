// The process's relation list.
#include "dataset/api_relation_list.h"

#include <limits>

#include "engine/storage/catalog.h"

namespace qrn {

// A function-local static is built on the first call, and the language makes that first
// construction thread-safe.
TQrnRelationList& TQrnRelationList::Instance() {
  static TQrnRelationList List;
  return List;
}

// One pass does two jobs. It looks for an entry with the same session, slot and table, which is
// returned unchanged, so registering twice yields one handle. It also remembers the first free
// entry (SessionHdl 0). For example, entries [used, free, used] with no match reuse position 1 and
// return handle 2.
std::int16_t TQrnRelationList::Register(std::int16_t SessionHdl, int Slot, TQrnBaseTable* Table) {
  std::lock_guard Guard(FMutex);
  std::size_t Free = FEntries.size();
  for (std::size_t I = 0; I < FEntries.size(); ++I) {
    const TQrnRelationEntry& E = FEntries[I];
    if (E.SessionHdl == SessionHdl && E.Slot == Slot && E.Table == Table) return static_cast<std::int16_t>(I + 1);
    if (E.SessionHdl == 0 && Free == FEntries.size()) Free = I;
  }
  if (Free == FEntries.size()) {
    // Handles are int16, so the list grows to at most 32767 entries; past that, 0 means no room.
    if (FEntries.size() >= static_cast<std::size_t>(std::numeric_limits<std::int16_t>::max())) return 0;
    FEntries.emplace_back();
  }
  FEntries[Free] = {SessionHdl, Slot, Table};
  return static_cast<std::int16_t>(Free + 1);
}

TQrnRelationEntry TQrnRelationList::Get(std::int16_t Handle) const {
  std::lock_guard Guard(FMutex);
  // Handle 0, negative handles and handles past the end all return a default entry, which reads as
  // free.
  if (Handle < 1 || static_cast<std::size_t>(Handle) > FEntries.size()) return {};
  return FEntries[Handle - 1];
}

std::int16_t TQrnRelationList::Find(std::int16_t SessionHdl, int Slot, const TQrnBaseTable* Table) const {
  std::lock_guard Guard(FMutex);
  for (std::size_t I = 0; I < FEntries.size(); ++I) {
    const TQrnRelationEntry& E = FEntries[I];
    if (E.SessionHdl == SessionHdl && E.Slot == Slot && E.Table == Table) return static_cast<std::int16_t>(I + 1);
  }
  return 0;
}

void TQrnRelationList::Drop(std::int16_t Handle) {
  std::lock_guard Guard(FMutex);
  if (Handle < 1 || static_cast<std::size_t>(Handle) > FEntries.size()) return;
  // The position stays in the vector as a free entry, so other handles keep their numbers and
  // Register can reuse it.
  FEntries[Handle - 1] = {};
}

void TQrnRelationList::DropClosed(std::int16_t SessionHdl, const TQrnCatalog& Catalog) {
  std::lock_guard Guard(FMutex);
  // Comparing with the table the catalog now holds in the slot catches both a closed slot and a
  // slot reused by another table.
  for (TQrnRelationEntry& E : FEntries)
    if (E.SessionHdl == SessionHdl && Catalog.GetTable(E.Slot) != E.Table) E = {};
}

void TQrnRelationList::DropSession(std::int16_t SessionHdl) {
  std::lock_guard Guard(FMutex);
  for (TQrnRelationEntry& E : FEntries)
    if (E.SessionHdl == SessionHdl) E = {};
}

}  // namespace qrn
