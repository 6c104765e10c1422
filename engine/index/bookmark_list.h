// TQrnBookmarkList: a list of record numbers, the stuff static filters and sorted views are made
// of.
//
// A growable array of int32 slots. A slot holds a record number (1 or more, a live entry) or 0,
// a hole left by a deletion; record numbers 0 and below are never stored as entries.
//   FSize      slots in use, holes included; the last slot in use is never a hole
//   FCount     live entries
//   FCapacity  slots allocated
// A new list has room for 1024 entries whatever capacity it is created with; an append or an
// insert that finds the list full doubles the capacity (an empty allocation grows to 1024).
// Holes stay until Compress (or Sort) squeezes them out, so positions of live entries are stable
// across deletions; Shrink cuts the allocation to FSize.
//
// Positions are 0-based slot indexes. Find, FindFirst/Last/Next/Prev answer -1 when there is no
// such entry; FindSequence counts live entries only. Operations taking a position refuse one
// outside the slots in use with std::out_of_range (InsertAt also takes FSize, the end).
// An allocation beyond 2^31 - 1 slots raises std::length_error.
#pragma once

#include <cstdint>
#include <vector>

namespace qrn {

class TQrnBookmarkList {
 public:
  static constexpr std::int32_t INITIAL_CAPACITY = 1024;

  // Capacity is accepted for the interface's sake; a new list always has INITIAL_CAPACITY slots.
  explicit TQrnBookmarkList(std::int32_t Capacity = INITIAL_CAPACITY);

  std::int32_t Size() const { return FSize; }
  std::int32_t Count() const { return FCount; }
  std::int32_t Capacity() const { return FCapacity; }

  // Sets the allocation to Capacity slots, but never below the slots in use (nothing is cut).
  void SetCapacity(std::int32_t Capacity);
  // Empties the list; the allocation stays.
  void Clear();
  // Makes this list the live entries of Source in order, without holes.
  void CopyFrom(const TQrnBookmarkList& Source);
  // Writes the live entries in order to Buffer, at most Room of them; returns how many.
  std::int32_t WriteTo(std::int32_t* Buffer, std::int32_t Room) const;

  // Adds RecNo at the end (ignored for RecNo <= 0).
  void Append(std::int32_t RecNo);
  // Makes a hole of the first entry RecNo; false when there is none.
  bool Delete(std::int32_t RecNo);
  // Deletes RecNo when present, else appends it.
  void Flip(std::int32_t RecNo);

  // The position of the first entry RecNo; -1 when absent or RecNo <= 0.
  std::int32_t Find(std::int32_t RecNo) const;
  // The 0-based position of the first entry RecNo among the live entries; -1 when absent.
  std::int32_t FindSequence(std::int32_t RecNo) const;
  // The first / last live entry's position.
  std::int32_t FindFirst() const;
  std::int32_t FindLast() const;
  // The next live entry after / the previous one before position Index (any integer: below 0
  // FindNext starts at the first slot, beyond the end FindPrev starts at the last).
  std::int32_t FindNext(std::int32_t Index) const;
  std::int32_t FindPrev(std::int32_t Index) const;

  // Makes a hole of slot Index, then drops trailing holes from FSize.
  void DeleteAt(std::int32_t Index);
  // Inserts RecNo before slot Index (Index = FSize appends); ignored for RecNo <= 0.
  void InsertAt(std::int32_t Index, std::int32_t RecNo);
  // Squeezes the holes out, keeping the order of the live entries.
  void Compress();
  // Cuts the allocation to the slots in use.
  void Shrink();
  // Compresses, then orders the entries by ascending record number.
  void Sort();

  // Slot Index: a record number or 0 for a hole.
  std::int32_t GetItem(std::int32_t Index) const;
  // Stores RecNo in slot Index; RecNo <= 0 deletes it as DeleteAt does.
  void SetItem(std::int32_t Index, std::int32_t RecNo);

 private:
  void Grow();
  void CheckSlot(std::int32_t Index) const;

  std::vector<std::int32_t> FData;  // FCapacity slots
  std::int32_t FSize = 0;
  std::int32_t FCount = 0;
  std::int32_t FCapacity = 0;
};

}  // namespace qrn
