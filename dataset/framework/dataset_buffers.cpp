#include "dataset/framework/dataset_buffers.h"

#include <algorithm>
#include <utility>

namespace qrn {

void TRecordBufferWindow::Assign(std::vector<TRecordBuffer> Buffers) {
  FBuffers = std::move(Buffers);
  Clear();
}

std::vector<TRecordBuffer> TRecordBufferWindow::Release() {
  std::vector<TRecordBuffer> Out = std::move(FBuffers);
  FBuffers.clear();
  FCount = 0;
  FActive = 0;
  FCurrent = -1;
  return Out;
}

void TRecordBufferWindow::Clear() {
  FCount = 0;
  FActive = 0;
  FCurrent = -1;
}

void TRecordBufferWindow::StartWith() {
  std::swap(FBuffers.front(), FBuffers.back());
  FCount = 1;
  FActive = 0;
  FCurrent = 0;
}

int TRecordBufferWindow::PushBack() {
  if (!Full()) {
    std::swap(FBuffers[static_cast<std::size_t>(FCount)], FBuffers.back());
    ++FCount;
    return 0;
  }
  // Rows 1..Capacity-1 move up, the spare becomes the last row, row 0 becomes the spare.
  std::rotate(FBuffers.begin(), FBuffers.begin() + 1, FBuffers.end());
  FActive = std::max(FActive - 1, 0);
  return 1;
}

int TRecordBufferWindow::PushFront() {
  bool WasFull = Full();
  // Everything moves down one place and the spare comes to the front; the buffer pushed out
  // of the end becomes the new spare: the old last row when full, else an unused buffer.
  std::rotate(FBuffers.begin(), FBuffers.end() - 1, FBuffers.end());
  if (WasFull) {
    FActive = std::min(FActive + 1, FCount - 1);
    return 1;
  }
  if (FCount > 0) ++FActive;
  ++FCount;
  return 1;
}

void TRecordBufferWindow::InsertAt(int Row) {
  auto At = FBuffers.begin() + Row;
  if (Full()) {
    // Rows Row..last move down by one, the last row falls into the spare slot.
    std::rotate(At, FBuffers.end() - 1, FBuffers.end());
    return;
  }
  std::swap(FBuffers[static_cast<std::size_t>(FCount)], FBuffers.back());
  std::rotate(At, FBuffers.begin() + FCount, FBuffers.begin() + FCount + 1);
  ++FCount;
}

void TRecordBufferWindow::Grow(const std::vector<TRecordBuffer>& Extra) {
  FBuffers.insert(FBuffers.end() - 1, Extra.begin(), Extra.end());
}

std::vector<TRecordBuffer> TRecordBufferWindow::Shrink(int NewCapacity) {
  std::vector<TRecordBuffer> Dropped;
  while (Capacity() > NewCapacity) {
    std::size_t Victim;
    if (FCount > NewCapacity && FActive > 0) {
      Victim = 0;  // a row before the active one
      --FActive;
      if (FCurrent >= 0) --FCurrent;
      --FCount;
    } else if (FCount > NewCapacity) {
      Victim = static_cast<std::size_t>(FCount - 1);  // a row after the active one
      if (FCurrent == FCount - 1) FCurrent = -1;
      --FCount;
    } else {
      Victim = static_cast<std::size_t>(Capacity() - 1);  // an unused buffer
    }
    Dropped.push_back(FBuffers[Victim]);
    FBuffers.erase(FBuffers.begin() + static_cast<std::ptrdiff_t>(Victim));
  }
  return Dropped;
}

}  // namespace qrn
