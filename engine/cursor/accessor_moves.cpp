// The accessor's moves: raw steps per order, filtered moves, sequence numbers and counts.
//
// Sequence numbers count raw positions in the walking order: a filtered move adds or subtracts
// one for every raw step, whether the filter accepts the record or not, so a number stays the
// record's place in the unfiltered order (physical: its record number; index: its place in the
// index; bookmarks: its place among the live entries).
#include <cstdlib>

#include "engine/cursor/accessor.h"
#include "engine/cursor/cursor_internal.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"
#include "engine/index/tree_base.h"

namespace qrn {

using cursor_detail::Check;
using cursor_detail::TReadLock;

namespace {

// Tables with this many records or more are not walked to count a filtered view.
constexpr std::int32_t kCountWalkLimit = 10000;

}  // namespace

// ---- Raw steps (the caller holds the read lock)

std::int16_t TQrnAccessor::RawFirst() {
  // Puts the position on the first raw entry of the walking order and ignores the filter. An empty
  // table gives QRN_NO_RECORD before any order is tried.
  if (FTable.GetRecordCount() <= 0) return QRN_NO_RECORD;
  switch (FAccessType) {
    case tatBookmarks: {
      // FBookmarkSlot keeps the slot that was found, so that BookmarkStep can step from it without
      // searching the list again.
      const std::int32_t Slot = FBookmarks.FindFirst();
      if (Slot < 0) return QRN_NO_RECORD;
      SetCurrent(FBookmarks.GetItem(Slot));
      FBookmarkSlot = Slot;
      return 0;
    }
    case tatIndex: {
      TQrnIndexFile& File = ActiveIndex();
      // With no lower bound, Erster_Index fills this buffer from the index file. Otherwise the
      // bound's key replaces it.
      std::vector<std::uint8_t> Key = File.CreateLongIndexInfo();
      if (!FLower.Key.empty()) {
        Key = FLower.Key;
        // If the search for the lower bound's key fails, the order has no first entry.
        if (File.Suche_Index(Key.data()) != 0) return QRN_NO_RECORD;
        // Keys equal to the bound on its counted levels may sort before the bound's own key.
        for (std::vector<std::uint8_t> Prev = Key; File.Vorheriger_Index(Prev.data()) == 0 && !BelowLower(Prev.data());)
          Key = Prev;
      } else if (File.Erster_Index(Key.data()) != 0) {
        return QRN_NO_RECORD;
      }
      // A filter range starting later: its key (record number 1) is the smallest of its values.
      if (BelowFilterLower(Key.data())) {
        Key = FFilterLower.Key;
        if (File.Suche_Index(Key.data()) != 0) return QRN_NO_RECORD;
      }
      // A jump to a bound or to a filter range can land past the upper bound. That case is an
      // empty view and never a key outside the range.
      if (!InRange(Key.data())) return QRN_NO_RECORD;
      SetCurrentKey(Key);
      return 0;
    }
    default:
      // Record order starts at record 1, which exists because the count was checked above.
      SetCurrent(1);
      return 0;
  }
}

std::int16_t TQrnAccessor::RawLast() {
  const std::int32_t Count = FTable.GetRecordCount();
  if (Count <= 0) return QRN_NO_RECORD;
  switch (FAccessType) {
    case tatBookmarks: {
      const std::int32_t Slot = FBookmarks.FindLast();
      if (Slot < 0) return QRN_NO_RECORD;
      SetCurrent(FBookmarks.GetItem(Slot));
      FBookmarkSlot = Slot;
      return 0;
    }
    case tatIndex: {
      TQrnIndexFile& File = ActiveIndex();
      std::vector<std::uint8_t> Key = File.CreateLongIndexInfo();
      // The upper bound is searched first. If the search lands on a key above the bound, one step
      // back is taken. If there is nothing before it, there is no last entry.
      if (!FUpper.Key.empty()) {
        Key = FUpper.Key;
        // Not found leaves the index's last key in Key.
        if (File.Suche_Index(Key.data()) == 0 && AboveUpper(Key.data()) && File.Vorheriger_Index(Key.data()) != 0)
          return QRN_NO_RECORD;
        // Following keys that still do not pass AboveUpper belong to the range, so the walk moves
        // on to the last of them.
        for (std::vector<std::uint8_t> Next = Key; File.Naechster_Index(Next.data()) == 0 && !AboveUpper(Next.data());)
          Key = Next;
      } else if (File.Letzter_Index(Key.data()) != 0) {
        return QRN_NO_RECORD;
      }
      // A filter range ending earlier: its key (record number 2147483647) follows its values.
      if (AboveFilterUpper(Key.data())) {
        Key = FFilterUpper.Key;
        // The same step back as for the upper bound: a found key still above the filter range's
        // end is swapped for its predecessor.
        if (File.Suche_Index(Key.data()) == 0 && AboveFilterUpper(Key.data()) && File.Vorheriger_Index(Key.data()) != 0)
          return QRN_NO_RECORD;
      }
      if (!InRange(Key.data())) return QRN_NO_RECORD;
      SetCurrentKey(Key);
      return 0;
    }
    default:
      // In record order the last record number equals the record count.
      SetCurrent(Count);
      return 0;
  }
}

std::int16_t TQrnAccessor::BookmarkStep(bool Forward) {
  std::int32_t Slot = FBookmarkSlot;
  // The cached slot is used only while it still holds the current record. Otherwise Find locates
  // the record again. A record missing from the list cannot be stepped from.
  if (Slot < 0 || Slot >= FBookmarks.Size() || FBookmarks.GetItem(Slot) != FCurrentRecordNo)
    Slot = FBookmarks.Find(FCurrentRecordNo);
  if (Slot < 0) return QRN_NO_RECORD;
  const std::int32_t To = Forward ? FBookmarks.FindNext(Slot) : FBookmarks.FindPrev(Slot);
  if (To < 0) return QRN_NO_RECORD;
  SetCurrent(FBookmarks.GetItem(To));
  FBookmarkSlot = To;
  return 0;
}

std::int16_t TQrnAccessor::IndexStep(bool Forward) {
  TQrnIndexFile& File = ActiveIndex();
  // An empty current key means there is no position in the index to step from.
  if (FCurrentKey.empty()) return QRN_NO_RECORD;
  // The step works on a copy, so a failed step leaves FCurrentKey as it was.
  std::vector<std::uint8_t> Key = FCurrentKey;
  std::int16_t R = Forward ? File.Naechster_Index(Key.data()) : File.Vorheriger_Index(Key.data());
  // The retry happens only on a negative result while the current record number is still inside
  // the table.
  if (R < 0 && FCurrentRecordNo >= 1 && FCurrentRecordNo <= FTable.GetRecordCount()) {
    // The current record's key changed under us (another session replaced it): step from the
    // key it has now.
    ReadImage();
    Key = FCurrentKey;
    R = Forward ? File.Naechster_Index(Key.data()) : File.Vorheriger_Index(Key.data());
  }
  // A step that leaves the range counts as the end of the order, and the position does not move.
  if (R != 0 || !InRange(Key.data())) return QRN_NO_RECORD;
  SetCurrentKey(Key);
  return 0;
}

std::int16_t TQrnAccessor::RawNext() {
  // Position -1 lies before the first entry, so stepping forward starts the order. Position 0 is
  // the record being appended, and nothing follows it.
  if (FCurrentRecordNo == -1) return RawFirst();
  if (FCurrentRecordNo == 0) return QRN_NO_RECORD;
  std::int16_t R;
  switch (FAccessType) {
    case tatBookmarks: R = BookmarkStep(true); break;
    case tatIndex: R = IndexStep(true); break;
    default:
      // In record order a step forward is possible only while the position is below the record
      // count.
      R = FCurrentRecordNo < FTable.GetRecordCount() ? 0 : QRN_NO_RECORD;
      if (R == 0) SetCurrent(FCurrentRecordNo + 1);
  }
  // Running past the end while appending brings the new record back.
  if (R < 0 && FEditState == esAppend && FCurrentRecordNo > 0) SetCurrent(0);
  return R;
}

std::int16_t TQrnAccessor::RawPrior() {
  // Stepping back from before the first entry, or from the appended record, lands on the last
  // entry.
  if (FCurrentRecordNo <= 0) return RawLast();
  switch (FAccessType) {
    case tatBookmarks: return BookmarkStep(false);
    case tatIndex: return IndexStep(false);
    default: {
      const std::int32_t Count = FTable.GetRecordCount();
      if (FCurrentRecordNo <= 1 || Count <= 0) return QRN_NO_RECORD;
      // The target is clamped to the count. With current 12 and a count of 10, the position
      // becomes 10, not 11.
      SetCurrent(FCurrentRecordNo - 1 > Count ? Count : FCurrentRecordNo - 1);
      return 0;
    }
  }
}

// ---- Filter

int TQrnAccessor::Accepted() {
  // The result is 1 for accepted, 0 for rejected, or a negative code. With no filter every record
  // is accepted.
  if (!FFilter) return 1;
  int A;
  try {
    A = FFilter->Accept(GetRecordPtr(), FCurrentRecordNo);
  } catch (const EQrnEngine& Error) {
    // A filter error becomes its negated code. It is reported through OnError unless it is
    // internal.
    if (!QrnIsInternalError(Error) && OnError) OnError(Error.FCode, Error.what());
    return -Error.FCode;
  }
  return A > 0 ? 1 : (A < 0 ? A : 0);
}

// ---- Filtered moves

std::int16_t TQrnAccessor::First() {
  return Guard([&]() -> std::int16_t {
    TReadLock Lock(FTable);
    // Sequence counts every raw step, so a rejected record still moves it on. The number is left
    // as -1 (not known) when a filter range may have skipped leading keys.
    std::int16_t R = WalkFirst();
    // A filter range may have skipped the first keys: the index gives the number when asked.
    std::int32_t Sequence = FAccessType == tatIndex && HasFilterRange() ? -1 : 1;
    while (R == 0) {
      FCurrentSequenceNo = Sequence;
      const int A = Accepted();
      // An accepted record ends the move with 0. A negative result from the filter is passed back
      // as the move's result.
      if (A != 0) return static_cast<std::int16_t>(A > 0 ? 0 : A);
      R = WalkNext();
      if (Sequence > 0) ++Sequence;
    }
    // Nothing accepted: no record is current.
    SetCurrent(-1);
    return R;
  });
}

std::int16_t TQrnAccessor::Last() {
  return Guard([&]() -> std::int16_t {
    TReadLock Lock(FTable);
    std::int16_t R = WalkLast();
    // The number starts at the size of the whole order and falls by one per raw step. Under an
    // index range the size is not known, so it stays -1.
    std::int32_t Sequence = -1;
    if (FAccessType == tatBookmarks) Sequence = FBookmarks.Count();
    else if (FAccessType == tatRecordNo) Sequence = FTable.GetRecordCount();
    else if (!HasRange()) Sequence = ActiveIndex().ItemCount();
    while (R == 0) {
      FCurrentSequenceNo = Sequence;
      const int A = Accepted();
      if (A != 0) return static_cast<std::int16_t>(A > 0 ? 0 : A);
      R = WalkPrior();
      if (Sequence > 0) --Sequence;
    }
    SetCurrent(-1);
    return R;
  });
}

// Takes raw steps in one direction until the filter accepts a record or the walk ends.
std::int16_t TQrnAccessor::FilteredStep(bool Forward) {
  for (;;) {
    const std::int32_t From = FCurrentRecordNo;
    const std::int32_t Sequence = FCurrentSequenceNo;
    const std::int16_t R = Forward ? WalkNext() : WalkPrior();
    if (R < 0) {
      // A failed step keeps the old sequence number only when the position is unchanged.
      if (FCurrentRecordNo == From) FCurrentSequenceNo = Sequence;
      return R;
    }
    // From before the first entry, the first raw step is place 1. Otherwise a known number moves
    // by one per raw step. For example, 7 becomes 8 going forward even if that record is then
    // rejected.
    if (From == -1 && Forward) FCurrentSequenceNo = 1;
    else if (Sequence > 0) FCurrentSequenceNo = Forward ? Sequence + 1 : Sequence - 1;
    const int A = Accepted();
    if (A != 0) return static_cast<std::int16_t>(A > 0 ? 0 : A);
  }
}

std::int16_t TQrnAccessor::Next() { return MoveBy(1); }
std::int16_t TQrnAccessor::Prior() { return MoveBy(-1); }

std::int16_t TQrnAccessor::MoveBy(std::int32_t Delta) {
  // The flag is cleared before the lock is taken, so it is set only if taking the lock catches up
  // with a delete.
  FFollowedDelete = false;
  return Guard([&]() -> std::int16_t {
    TReadLock Lock(FTable);
    std::int32_t Steps = std::abs(Delta);
    if (Delta > 0 && FFollowedDelete) {
      // Taking the lock caught up with another session's delete of the current record: its
      // successor is current now and counts as the first step.
      FFollowedDelete = false;
      const int A = Accepted();
      if (A < 0) return static_cast<std::int16_t>(A);
      // For example, MoveBy(3) after such a delete, with an accepted successor, takes only two
      // more filtered steps.
      if (A > 0) --Steps;
    }
    // A zero move checks the current position again. The appended record stays. A number past the
    // count becomes before-first. A rejected record gives way to the next accepted one, or to the
    // last accepted one if there is none after it.
    if (Delta == 0) {
      if (FCurrentRecordNo == 0 && FEditState == esAppend) return 0;
      if (FCurrentRecordNo > FTable.GetRecordCount()) SetCurrent(-1);
      if (FCurrentRecordNo <= 0) return QRN_NO_RECORD;
      if (IsValidRecord(FCurrentRecordNo)) return 0;
      const std::int16_t R = FilteredStep(true);
      return R == 0 ? R : Last();
    }
    // The first failed step is returned. Steps already taken are not undone.
    for (std::int32_t I = 0; I < Steps; ++I) {
      const std::int16_t R = FilteredStep(Delta > 0);
      if (R < 0) return R;
    }
    return 0;
  });
}

std::int16_t TQrnAccessor::GotoRecord(std::int32_t RecordNo) {
  return Guard([&]() -> std::int16_t {
    // Positions -1 and 0 are set without the lock. Position 0 is allowed only while appending. No
    // number is checked against the filter here.
    if (RecordNo == -1) {
      SetCurrent(-1);
      return 0;
    }
    if (RecordNo == FCurrentRecordNo) return 0;
    if (RecordNo == 0) {
      if (FEditState != esAppend) return QRN_NO_RECORD;
      SetCurrent(0);
      return 0;
    }
    TReadLock Lock(FTable);
    if (RecordNo < -1 || RecordNo > FTable.GetRecordCount()) return QRN_NO_RECORD;
    SetCurrent(RecordNo);
    // ReadImage refreshes the current key from the record, and index steps start from that key.
    if (FAccessType == tatIndex) ReadImage();
    return 0;
  });
}

bool TQrnAccessor::IsValidRecord(std::int32_t RecordNo) {
  // The record is read into a local buffer, so the current image is untouched. Any error caught by
  // Guard gives a negative result and so false.
  const std::int16_t R = Guard([&]() -> std::int16_t {
    TReadLock Lock(FTable);
    if (RecordNo < 1 || RecordNo > FTable.GetRecordCount()) return 0;
    if (FAccessType == tatBookmarks && FBookmarks.Find(RecordNo) < 0) return 0;
    const bool CheckRange = FAccessType == tatIndex && HasRange();
    if (!CheckRange && !FFilter) return 1;
    std::vector<std::uint8_t> Record(FRecBuf.size());
    Check(FTable.ReadRecord(RecordNo, Record.data()));
    // Under an index range, the record's own key is built and tested against the bounds before the
    // filter is asked.
    if (CheckRange && !InRange(FIndexes.RecordKey(FIndexNo, Record.data(), RecordNo).data())) return 0;
    if (!FFilter) return 1;
    return static_cast<std::int16_t>(FFilter->Accept(Record.data(), RecordNo) > 0 ? 1 : 0);
  });
  return R > 0;
}

// ---- Sequence numbers and counts

std::int32_t TQrnAccessor::KeySequenceNo() {
  // A key with record number 0 is a search key, not a stored entry, so -2 (no place) is returned.
  if (FCurrentKey.empty() || QrnKeyRecordNo(FCurrentKey.data()) == 0) return -2;
  const std::int32_t S = ActiveIndex().Tree()->CalcItemSequenceNo(FCurrentKey.data());
  return S > 0 ? S : -2;
}

std::int32_t TQrnAccessor::SequenceNo() {
  // -1 means the number is not yet known. Any other cached value is returned without the lock, as
  // is the value at position -1.
  if (FCurrentSequenceNo != -1 || FCurrentRecordNo == -1) return FCurrentSequenceNo;
  return Guard([&]() -> std::int32_t {
    TReadLock Lock(FTable);
    std::int32_t S = -2;
    std::int32_t Count = 0;
    switch (FAccessType) {
      case tatBookmarks: {
        const std::int32_t Live = FBookmarks.FindSequence(FCurrentRecordNo);
        if (Live >= 0) S = Live + 1;
        Count = FBookmarks.Count();
        break;
      }
      case tatIndex:
        S = KeySequenceNo();
        Count = ActiveIndex().ItemCount();
        break;
      default:
        S = FCurrentRecordNo;
        Count = FTable.GetRecordCount();
    }
    // A reversed order mirrors the place. Place 2 of 10 becomes 9.
    if (S > 0 && FReverse) S = Count + 1 - S;
    FCurrentSequenceNo = S;
    return S;
  });
}

std::int32_t TQrnAccessor::GotoSequenceNo(std::int32_t S) {
  return Guard([&]() -> std::int32_t {
    TReadLock Lock(FTable);
    switch (FAccessType) {
      case tatRecordNo: {
        // Record order maps the number directly. Reversed with 10 records, S = 3 gives record 8.
        const std::int32_t R = FReverse ? FTable.GetRecordCount() + 1 - S : S;
        if (R < 1 || GotoRecord(R) < 0) return QRN_NO_RECORD;
        FCurrentSequenceNo = S;
        return R;
      }
      case tatBookmarks: {
        if (S < 1) return QRN_NO_RECORD;
        std::int32_t Slot = FReverse ? FBookmarks.FindLast() : FBookmarks.FindFirst();
        // Bookmark order walks S - 1 live slots from the end it starts at.
        for (std::int32_t I = 1; I < S && Slot >= 0; ++I)
          Slot = FReverse ? FBookmarks.FindPrev(Slot) : FBookmarks.FindNext(Slot);
        if (Slot < 0) return QRN_NO_RECORD;
        SetCurrent(FBookmarks.GetItem(Slot));
        FBookmarkSlot = Slot;
        FCurrentSequenceNo = S;
        return FCurrentRecordNo;
      }
      default:
        break;
    }
    std::int16_t R;
    const std::int32_t Count = RecordCount();
    if (S <= 1) {
      R = First();
    } else if (S >= Count) {
      R = Last();
    } else {
      // Start from the nearest of first, last and the current place.
      std::int32_t Current = FCurrentRecordNo > 0 ? SequenceNo() : -1;
      std::int32_t Distance = S - 1;
      int From = 0;  // 0 first, 1 last, 2 here
      // Example with Count 100 and S 90: from the first entry it is 89 steps, from the last 10, so
      // the move starts from the last with MoveBy(-10). If the current place is 85, then 5 < 10
      // and the move is MoveBy(5) from here.
      if (Count - S < Distance) {
        Distance = Count - S;
        From = 1;
      }
      if (Current > 0 && std::abs(S - Current) < Distance) From = 2;
      R = From == 0 ? First() : From == 1 ? Last() : 0;
      if (R == 0) R = MoveBy(S - (From == 0 ? 1 : From == 1 ? Count : Current));
    }
    // On success the record number is returned, not the sequence number.
    return R < 0 ? R : FCurrentRecordNo;
  });
}

std::int32_t TQrnAccessor::CountView() {
  TReadLock Lock(FTable);
  // Large tables are not walked, and -1 is returned instead of a count.
  if (FTable.GetRecordCount() >= kCountWalkLimit) return -1;
  // Push and Pop keep the caller's position around the counting walk.
  Push();
  std::int32_t N = 0;
  std::int16_t R = First();
  while (R == 0) {
    ++N;
    R = FilteredStep(true);
  }
  Pop();
  // Running off the end gives the count. Any other failure gives its code.
  return R == QRN_NO_RECORD ? N : R;
}

std::int32_t TQrnAccessor::RecordCount() {
  return Guard([&]() -> std::int32_t {
    // Without a filter the size comes straight from the bookmarks, the table or the index. A
    // filter, or a range in index order, needs a walk.
    if (!FFilter) {
      if (FAccessType == tatBookmarks) return FBookmarks.Count();
      TReadLock Lock(FTable);
      if (FAccessType == tatRecordNo) return FTable.GetRecordCount();
      if (!HasRange()) return ActiveIndex().ItemCount();
    }
    return CountView();
  });
}

}  // namespace qrn
