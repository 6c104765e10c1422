/*
 * Keeps a growable array of record-number slots in which a deletion leaves a zero hole, so the
 * positions of live entries stay put until Compress or Sort. FSize, FCount and FCapacity are
 * shared state that every mutator keeps in step. InsertAt grows the array through Grow and shifts
 * slots, DeleteAt zeroes a slot and trims trailing holes, and SetItem turns a non-positive value
 * into a DeleteAt. Lookups scan the slots linearly and skip holes, and position checks go through
 * CheckSlot.
 */
#include "engine/index/bookmark_list.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace qrn {

namespace {
constexpr std::int32_t MAX_SLOTS = std::numeric_limits<std::int32_t>::max();
}

// The argument is ignored: FData starts as INITIAL_CAPACITY zero slots, so FCapacity matches the
// vector's size from the start.
TQrnBookmarkList::TQrnBookmarkList(std::int32_t /*Capacity*/)
    : FData(INITIAL_CAPACITY, 0), FCapacity(INITIAL_CAPACITY) {}

void TQrnBookmarkList::SetCapacity(std::int32_t Capacity) {
  // Clamping to FSize keeps every entry when the request is below the slots in use; slots added
  // past the old size are value-initialised to 0.
  Capacity = std::max(Capacity, FSize);
  FData.resize(static_cast<std::size_t>(Capacity));
  FData.shrink_to_fit();
  FCapacity = Capacity;
}

void TQrnBookmarkList::Grow() {
  if (FCapacity == MAX_SLOTS) throw std::length_error("bookmark list of 2147483647 entries is full");
  // Doubling is done in 64 bits so the product cannot overflow int32, then clamped: 1024 becomes
  // 2048, while 1,500,000,000 doubles to 3,000,000,000 and is cut to MAX_SLOTS.
  const std::int64_t Doubled = FCapacity == 0 ? INITIAL_CAPACITY : 2 * static_cast<std::int64_t>(FCapacity);
  const auto Capacity = static_cast<std::int32_t>(std::min<std::int64_t>(Doubled, MAX_SLOTS));
  FData.resize(static_cast<std::size_t>(Capacity), 0);
  FCapacity = Capacity;
}

void TQrnBookmarkList::CheckSlot(std::int32_t Index) const {
  if (Index < 0 || Index >= FSize) {
    throw std::out_of_range("bookmark list position " + std::to_string(Index) + " outside 0.." +
                            std::to_string(FSize - 1));
  }
}

void TQrnBookmarkList::Clear() {
  FSize = 0;
  FCount = 0;
}

void TQrnBookmarkList::CopyFrom(const TQrnBookmarkList& Source) {
  // Clearing would also empty the source, so copying a list onto itself only squeezes out its
  // holes, which gives the same result.
  if (&Source == this) {
    Compress();
    return;
  }
  Clear();
  // Only live entries are copied, so Source.FCount slots are enough even when Source has holes.
  if (FCapacity < Source.FCount) SetCapacity(Source.FCount);
  for (std::int32_t I = 0; I < Source.FSize; ++I) {
    if (Source.FData[I] > 0) FData[FSize++] = Source.FData[I];
  }
  FCount = FSize;
}

std::int32_t TQrnBookmarkList::WriteTo(std::int32_t* Buffer, std::int32_t Room) const {
  std::int32_t Written = 0;
  for (std::int32_t I = 0; I < FSize && Written < Room; ++I) {
    if (FData[I] > 0) Buffer[Written++] = FData[I];
  }
  return Written;
}

void TQrnBookmarkList::Append(std::int32_t RecNo) { InsertAt(FSize, RecNo); }

bool TQrnBookmarkList::Delete(std::int32_t RecNo) {
  const std::int32_t Index = Find(RecNo);
  if (Index < 0) return false;
  DeleteAt(Index);
  return true;
}

void TQrnBookmarkList::Flip(std::int32_t RecNo) {
  if (!Delete(RecNo)) Append(RecNo);
}

std::int32_t TQrnBookmarkList::Find(std::int32_t RecNo) const {
  if (RecNo <= 0) return -1;
  const auto End = FData.begin() + FSize;
  const auto It = std::find(FData.begin(), End, RecNo);
  return It == End ? -1 : static_cast<std::int32_t>(It - FData.begin());
}

std::int32_t TQrnBookmarkList::FindSequence(std::int32_t RecNo) const {
  if (RecNo <= 0) return -1;
  std::int32_t Sequence = 0;
  for (std::int32_t I = 0; I < FSize; ++I) {
    // Sequence counts the live entries before the match: in [5, 0, 7] the entry 7 sits in slot 2
    // but gets sequence 1.
    if (FData[I] == RecNo) return Sequence;
    if (FData[I] > 0) ++Sequence;
  }
  return -1;
}

std::int32_t TQrnBookmarkList::FindFirst() const { return FindNext(-1); }

std::int32_t TQrnBookmarkList::FindLast() const { return FindPrev(FSize); }

std::int32_t TQrnBookmarkList::FindNext(std::int32_t Index) const {
  if (Index >= FSize) return -1;
  // Clamping at -1 lets any negative Index start at slot 0 without Index + 1 overflowing.
  for (std::int32_t I = std::max(Index, -1) + 1; I < FSize; ++I) {
    if (FData[I] != 0) return I;
  }
  return -1;
}

std::int32_t TQrnBookmarkList::FindPrev(std::int32_t Index) const {
  if (Index <= 0) return -1;
  for (std::int32_t I = std::min(Index, FSize) - 1; I >= 0; --I) {
    if (FData[I] != 0) return I;
  }
  return -1;
}

// Trimming trailing holes keeps the last slot in use live: deleting slot 2 of [5, 0, 7] leaves [5,
// 0, 0], and FSize drops from 3 to 1.
void TQrnBookmarkList::DeleteAt(std::int32_t Index) {
  CheckSlot(Index);
  if (FData[Index] > 0) --FCount;
  FData[Index] = 0;
  while (FSize > 0 && FData[FSize - 1] == 0) --FSize;
}

void TQrnBookmarkList::InsertAt(std::int32_t Index, std::int32_t RecNo) {
  if (Index != FSize) CheckSlot(Index);
  if (RecNo <= 0) return;
  if (FSize == FCapacity) Grow();
  // Shifts slots Index..FSize-1 one place right, holes included, into the slot that Grow
  // guaranteed. Inserting 9 at position 1 of [5, 0, 7] gives [5, 9, 0, 7].
  std::copy_backward(FData.begin() + Index, FData.begin() + FSize, FData.begin() + FSize + 1);
  FData[Index] = RecNo;
  ++FSize;
  ++FCount;
}

void TQrnBookmarkList::Compress() {
  // FCount is unchanged because holes were never counted as entries.
  const auto End = std::remove(FData.begin(), FData.begin() + FSize, 0);
  FSize = static_cast<std::int32_t>(End - FData.begin());
}

void TQrnBookmarkList::Shrink() { SetCapacity(FSize); }

void TQrnBookmarkList::Sort() {
  Compress();
  std::sort(FData.begin(), FData.begin() + FSize);
}

std::int32_t TQrnBookmarkList::GetItem(std::int32_t Index) const {
  CheckSlot(Index);
  return FData[Index];
}

void TQrnBookmarkList::SetItem(std::int32_t Index, std::int32_t RecNo) {
  CheckSlot(Index);
  if (RecNo <= 0) {
    // Going through DeleteAt keeps FCount right and keeps the last slot in use from being a hole.
    DeleteAt(Index);
    return;
  }
  // Filling a hole adds a live entry; overwriting a live one leaves FCount as it was.
  if (FData[Index] == 0) ++FCount;
  FData[Index] = RecNo;
}

}  // namespace qrn
