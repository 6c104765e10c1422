// The process's table of 255 cursor slots; a cursor handle is its slot number + 1.
//
// A slot holds the cursor, the session and relation it was made for and what the handle
// interface keeps beside it (the name of the index the cursor was switched to). Taking a slot,
// creating the cursor in it and freeing slots happen under one mutex, so threads of different
// sessions may create and free cursors at the same time; a slot's contents are otherwise used
// only by the thread of its session.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qrn {

class TQrnCursor;

struct TQrnCursorSlot {
  std::unique_ptr<TQrnCursor> Cursor;  // empty slot: nullptr
  std::int16_t SessionHdl = 0;
  std::int16_t RelationHdl = 0;
  std::u16string IndexName;            // as the cursor was last switched ("" physical order)
  bool Descending = false;             // ... and its direction
};

class TQrnCursorTable {
 public:
  static constexpr int Capacity = 255;

  static TQrnCursorTable& Instance();

  // Under the mutex: takes the first free slot and fills it with what Make returns (a cursor,
  // or nullptr with Result set to a negative code). The new handle; -2 when every slot is taken;
  // Make's code when it made no cursor.
  std::int16_t Create(std::int16_t SessionHdl, std::int16_t RelationHdl,
                      const std::function<std::unique_ptr<TQrnCursor>(std::int16_t Handle, std::int16_t& Result)>& Make);
  // The slot of a live cursor, nullptr for a handle outside 1..255 or an empty slot.
  TQrnCursorSlot* Get(std::int16_t Handle);
  // Empties the slot and hands its cursor over (nullptr when it was empty).
  std::unique_ptr<TQrnCursor> Release(std::int16_t Handle);
  // Empties every slot of the session and hands the cursors over.
  std::vector<std::unique_ptr<TQrnCursor>> ReleaseSession(std::int16_t SessionHdl);
  // Whether a cursor of the relation is in the table.
  bool Uses(std::int16_t RelationHdl) const;
  int Count() const;

 private:
  mutable std::mutex FMutex;
  std::array<TQrnCursorSlot, Capacity> FSlots;
};

}  // namespace qrn
