// The process's cursor slots.
#include "dataset/api_cursor_table.h"

#include "dataset/api_codes.h"
#include "engine/cursor/cursor.h"

namespace qrn {

// The function-local static is built on first use, with initialisation safe across threads, and
// the whole process shares this one table.
TQrnCursorTable& TQrnCursorTable::Instance() {
  static TQrnCursorTable Table;
  return Table;
}

std::int16_t TQrnCursorTable::Create(
    std::int16_t SessionHdl, std::int16_t RelationHdl,
    const std::function<std::unique_ptr<TQrnCursor>(std::int16_t Handle, std::int16_t& Result)>& Make) {
  std::lock_guard Guard(FMutex);
  for (int I = 0; I < Capacity; ++I) {
    TQrnCursorSlot& Slot = FSlots[I];
    // A slot is free exactly when its cursor is null.
    if (Slot.Cursor) continue;
    const auto Handle = static_cast<std::int16_t>(I + 1);
    std::int16_t Result = 0;
    // Make runs under the mutex with the handle already fixed, so no other thread can take this
    // slot while the cursor is built.
    std::unique_ptr<TQrnCursor> Cursor = Make(Handle, Result);
    // When Make gives no cursor, the scan stops with Make's code, or with -100 if Result was left
    // at 0 or above. Later free slots are not tried.
    if (!Cursor) return Result < 0 ? Result : QRN_ERR_ENGINE;
    Slot.Cursor = std::move(Cursor);
    Slot.SessionHdl = SessionHdl;
    Slot.RelationHdl = RelationHdl;
    // The index state of the slot's previous cursor is reset.
    Slot.IndexName.clear();
    Slot.Descending = false;
    return Handle;
  }
  return QRN_ERR_OUT_OF_MEMORY;
}

TQrnCursorSlot* TQrnCursorTable::Get(std::int16_t Handle) {
  std::lock_guard Guard(FMutex);
  if (Handle < 1 || Handle > Capacity) return nullptr;
  TQrnCursorSlot& Slot = FSlots[Handle - 1];
  return Slot.Cursor ? &Slot : nullptr;
}

std::unique_ptr<TQrnCursor> TQrnCursorTable::Release(std::int16_t Handle) {
  std::lock_guard Guard(FMutex);
  if (Handle < 1 || Handle > Capacity) return nullptr;
  TQrnCursorSlot& Slot = FSlots[Handle - 1];
  // Releasing an empty slot still clears both handles and returns nullptr.
  Slot.SessionHdl = 0;
  Slot.RelationHdl = 0;
  // Moving the cursor out leaves Slot.Cursor null, which marks the slot free. The caller's pointer
  // owns the cursor from then on.
  return std::move(Slot.Cursor);
}

std::vector<std::unique_ptr<TQrnCursor>> TQrnCursorTable::ReleaseSession(std::int16_t SessionHdl) {
  std::vector<std::unique_ptr<TQrnCursor>> Released;
  std::lock_guard Guard(FMutex);
  for (TQrnCursorSlot& Slot : FSlots) {
    if (!Slot.Cursor || Slot.SessionHdl != SessionHdl) continue;
    // The cursors go to the caller in the vector; they are destroyed there, after the mutex is
    // released.
    Released.push_back(std::move(Slot.Cursor));
    Slot.SessionHdl = 0;
    Slot.RelationHdl = 0;
  }
  return Released;
}

bool TQrnCursorTable::Uses(std::int16_t RelationHdl) const {
  std::lock_guard Guard(FMutex);
  for (const TQrnCursorSlot& Slot : FSlots)
    if (Slot.Cursor && Slot.RelationHdl == RelationHdl) return true;
  return false;
}

int TQrnCursorTable::Count() const {
  std::lock_guard Guard(FMutex);
  int Count = 0;
  // Each live slot adds 1 through the bool-to-int conversion.
  for (const TQrnCursorSlot& Slot : FSlots) Count += Slot.Cursor != nullptr;
  return Count;
}

}  // namespace qrn
