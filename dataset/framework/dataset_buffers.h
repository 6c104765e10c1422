// The window of record buffers a dataset keeps for the rows its controls show.
//
// The window holds Capacity() row buffers plus one spare. Rows 0..Count()-1 are filled, in the
// dataset's order; Active() is the row of the current record; Current() is the row the
// component's cursor stands on (-1 when unknown). A new record is always fetched into the
// spare first and then moved in, so a failed fetch never disturbs the rows. Moving a buffer
// in or out only permutes pointers; the buffers themselves belong to the dataset.
#pragma once

#include <cstdint>
#include <vector>

namespace qrn {

using TRecordBuffer = std::uint8_t*;

class TRecordBufferWindow {
 public:
  // Buffers holds Capacity + 1 buffers; the last one is the spare. Empties the window.
  void Assign(std::vector<TRecordBuffer> Buffers);
  // Hands every buffer back (for freeing) and leaves the window without buffers.
  std::vector<TRecordBuffer> Release();

  int Capacity() const { return static_cast<int>(FBuffers.size()) - 1; }
  int Count() const { return FCount; }
  int Active() const { return FActive; }
  int Current() const { return FCurrent; }
  void SetActive(int Row) { FActive = Row; }
  void SetCurrent(int Row) { FCurrent = Row; }
  bool Full() const { return FCount == Capacity(); }
  bool Empty() const { return FCount == 0; }

  TRecordBuffer Row(int I) const { return FBuffers[static_cast<std::size_t>(I)]; }
  TRecordBuffer Spare() const { return FBuffers.back(); }
  // The active row's buffer, or nullptr when the window is empty.
  TRecordBuffer ActiveBuffer() const { return FCount > 0 ? Row(FActive) : nullptr; }

  // No rows; active 0, current unknown.
  void Clear();
  // The spare becomes the only row, active and current.
  void StartWith();
  // The spare joins after the last row; a full window drops its first row. The active row
  // keeps its record where it can. Returns how far the rows moved up (0 or 1).
  int PushBack();
  // The spare joins before the first row; a full window drops its last row. The active row
  // keeps its record where it can. Returns how far the rows moved down (0 or 1).
  int PushFront();
  // The spare takes row Row's place and the rows from there move down; a full window drops
  // its last row.
  void InsertAt(int Row);

  // Grows to NewCapacity with the given extra buffers (empty rows), or shrinks to it,
  // dropping rows before the active one first and then rows after it; the dropped buffers
  // are returned for freeing.
  void Grow(const std::vector<TRecordBuffer>& Extra);
  std::vector<TRecordBuffer> Shrink(int NewCapacity);

 private:
  std::vector<TRecordBuffer> FBuffers;
  int FCount = 0;
  int FActive = 0;
  int FCurrent = -1;
};

}  // namespace qrn
