// The accessor's order, range, record image, saved positions and its side of the table's
// notifications.
#include "engine/cursor/accessor.h"

#include <algorithm>
#include <stdexcept>

#include "engine/cursor/cursor_internal.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/table_lock.h"

namespace qrn {

using cursor_detail::Check;
using cursor_detail::TReadLock;

namespace {

TQrnTableIndexes& IndexSetOf(TQrnBaseTable& Table) {
  TQrnTableIndexes* Set = TQrnTableIndexes::Of(Table);
  if (!Set) throw std::invalid_argument("an accessor needs a table opened with its index set");
  return *Set;
}

}  // namespace

// Both image buffers are sized to the table's record size and zero-filled. IndexSetOf runs in the
// initializer list, so a table without an index set throws before the accessor is added to the
// listeners.
TQrnAccessor::TQrnAccessor(TQrnBaseTable& Table, std::u16string Tag)
    : FTable(Table),
      FIndexes(IndexSetOf(Table)),
      FTag(std::move(Tag)),
      FRecBuf(static_cast<std::size_t>(Table.GetRecordSize()), 0),
      FWorkRecBuf(static_cast<std::size_t>(Table.GetRecordSize()), 0) {
  OnError = Table.OnError;
  FIndexes.Listeners().AddAccessor(this);
}

TQrnAccessor::~TQrnAccessor() {
  // Cancel runs while the accessor is still a listener, so a pending edit's record lock or
  // reserved record id is given back first.
  Cancel();
  FIndexes.Listeners().RemoveAccessor(this);
}

// Only meaningful in index order; the callers in this file reach it only while FAccessType is
// tatIndex.
TQrnIndexFile& TQrnAccessor::ActiveIndex() const { return *FIndexes.GetIndexFile(FIndexNo); }

// ---- Order

std::int16_t TQrnAccessor::SetAccess(int AccessId, bool Reverse) {
  return Guard([&]() -> std::int16_t {
    // The two pseudo-orders 100 and 101 skip CheckIndexOpen. For any other id, Check turns a
    // closed or unusable index into the Guard's result before any state changes.
    if (AccessId != QRN_INDEX_RECORD_ORDER && AccessId != QRN_INDEX_BOOKMARK_ORDER) {
      Check(FIndexes.CheckIndexOpen(AccessId));
    }
    // A change of order clears both ranges, the key and the known sequence number, but keeps the
    // current record number.
    ClearRange();
    ClearFilterRange();
    FReverse = Reverse;
    FCurrentSequenceNo = -1;
    FCurrentKey.clear();
    FBookmarkSlot = -1;
    if (AccessId == QRN_INDEX_RECORD_ORDER) {
      FAccessType = tatRecordNo;
      FIndexNo = QRN_INDEX_NONE;
      return 0;
    }
    if (AccessId == QRN_INDEX_BOOKMARK_ORDER) {
      FAccessType = tatBookmarks;
      FIndexNo = QRN_INDEX_NONE;
      // In bookmark order, a current record missing from the list moves to First, and to before
      // the first record when First fails. For example, current 7 with list {3,5} goes to First.
      if (FCurrentRecordNo > 0 && FBookmarks.Find(FCurrentRecordNo) < 0 && First() < 0) SetCurrent(-1);
      return 0;
    }
    FAccessType = tatIndex;
    FIndexNo = AccessId;
    FCurrentKey = ActiveIndex().CreateLongIndexInfo();
    if (FCurrentRecordNo > 0) {
      TReadLock Lock(FTable);
      // If the table shrank below the kept record number, the position goes back to before the
      // first record.
      if (FCurrentRecordNo > FTable.GetRecordCount()) {
        SetCurrent(-1);
      } else {
        // Invalidating the image forces ReadImage to read the record and, now that the access type
        // is tatIndex, rebuild FCurrentKey for the new index.
        FRecBufValid = false;
        ReadImage();
      }
    }
    return 0;
  });
}

// Edit state, work image and saved positions are left as they are.
void TQrnAccessor::Reset() {
  FAccessType = tatRecordNo;
  FIndexNo = QRN_INDEX_NONE;
  FReverse = false;
  FFilter = nullptr;
  FBookmarks.Clear();
  ClearRange();
  ClearFilterRange();
  FCurrentKey.clear();
  SetCurrent(-1);
}

void TQrnAccessor::SetCurrent(std::int32_t RecordNo) {
  FCurrentRecordNo = RecordNo;
  // Record 0, the append position, gets sequence -2 (cannot be determined); every other position
  // gets -1 (computed when asked).
  FCurrentSequenceNo = RecordNo == 0 ? -2 : -1;
  FRecBufValid = false;
  FBookmarkSlot = -1;
}

void TQrnAccessor::SetCurrentKey(const std::vector<std::uint8_t>& Key) {
  FCurrentKey = Key;
  SetCurrent(QrnKeyRecordNo(Key.data()));
}

// ---- Range

std::int16_t TQrnAccessor::SetRange(const void* LowerRecord, int LowerLevels, const void* UpperRecord,
                                    int UpperLevels) {
  // The check is outside Guard, so -15 is returned without going through it.
  if (FAccessType != tatIndex) return -15;
  return Guard([&]() -> std::int16_t {
    ClearRange();
    // CompareBound skips a key's first 4 bytes, so the record numbers 1 and 2147483647 given here
    // take no part in bound comparisons.
    if (LowerRecord) FLower = {FIndexes.RecordKey(FIndexNo, LowerRecord, 1), LowerLevels};
    if (UpperRecord) FUpper = {FIndexes.RecordKey(FIndexNo, UpperRecord, 2147483647), UpperLevels};
    return 0;
  });
}

void TQrnAccessor::ClearRange() {
  FLower = {};
  FUpper = {};
}

std::int16_t TQrnAccessor::SetFilterRange(std::vector<std::uint8_t> LowerKey, std::vector<std::uint8_t> UpperKey) {
  if (FAccessType != tatIndex) return -15;
  const std::size_t Size = ActiveIndex().IndSize();
  // A filter range key must be empty or exactly IndSize bytes; any other length throws instead of
  // returning a code.
  if ((!LowerKey.empty() && LowerKey.size() != Size) || (!UpperKey.empty() && UpperKey.size() != Size))
    throw std::invalid_argument("a filter range key of another index");
  FFilterLower = {std::move(LowerKey), 0};
  FFilterUpper = {std::move(UpperKey), 0};
  return 0;
}

void TQrnAccessor::ClearFilterRange() {
  FFilterLower = {};
  FFilterUpper = {};
}

int TQrnAccessor::CompareBound(const std::uint8_t* X, const TBound& Y) const {
  const TQrnSortDef& Def = ActiveIndex().IndexDef();
  // Levels of 0 or less means every level counts; more than the index has is capped. With a
  // 3-level index, Levels 2 compares two parts and ignores the third, and Levels 5 compares all
  // three.
  const int Levels = Y.Levels <= 0 ? Def.LevelCount() : std::min<int>(Y.Levels, Def.LevelCount());
  const std::uint8_t* XPart = X + 4;
  const std::uint8_t* YPart = Y.Key.data() + 4;
  for (int I = 0; I < Levels; ++I) {
    const TQrnSortLevel& Level = Def.Items[static_cast<std::size_t>(I)];
    // Key parts can differ in length, so each side's part length is measured before both pointers
    // advance past it.
    const std::uint32_t XLength = QrnKeyPartLength(Def, Level, XPart);
    const std::uint32_t YLength = QrnKeyPartLength(Def, Level, YPart);
    int R = CompareFields(Def, Level, XPart, XLength, YPart, YLength, 0);
    // Negating on a descending level makes the result follow the index's own order.
    if (Level.Descending) R = -R;
    if (R != 0) return R < 0 ? -1 : 1;
    XPart += XLength;
    YPart += YLength;
  }
  return 0;
}

bool TQrnAccessor::BelowLower(const std::uint8_t* Key) const {
  // Either bound can exclude a key, so the view's range is the intersection of the user range and
  // the filter range.
  return (!FLower.Key.empty() && CompareBound(Key, FLower) < 0) || BelowFilterLower(Key);
}
bool TQrnAccessor::AboveUpper(const std::uint8_t* Key) const {
  return (!FUpper.Key.empty() && CompareBound(Key, FUpper) > 0) || AboveFilterUpper(Key);
}
bool TQrnAccessor::BelowFilterLower(const std::uint8_t* Key) const {
  return !FFilterLower.Key.empty() && CompareBound(Key, FFilterLower) < 0;
}
bool TQrnAccessor::AboveFilterUpper(const std::uint8_t* Key) const {
  return !FFilterUpper.Key.empty() && CompareBound(Key, FFilterUpper) > 0;
}
bool TQrnAccessor::InRange(const std::uint8_t* Key) const { return !BelowLower(Key) && !AboveUpper(Key); }

// ---- Record image

void TQrnAccessor::ReadImage() {
  // Taking the lock replays other sessions' moves: the current number is read after it.
  TReadLock Lock(FTable);
  // Before the first record or while appending, the image is the table's blank record from
  // InitRecord; no key is rebuilt.
  if (FCurrentRecordNo < 1) {
    Check(FTable.InitRecord(FRecBuf.data()));
  } else {
    Check(FTable.ReadRecord(FCurrentRecordNo, FRecBuf.data()));
    if (FAccessType == tatIndex) RebuildKey();
  }
  FRecBufValid = true;
}

void TQrnAccessor::RebuildKey() { FCurrentKey = FIndexes.RecordKey(FIndexNo, FRecBuf.data(), FCurrentRecordNo); }

const std::uint8_t* TQrnAccessor::GetRecordPtr() {
  // The work image shadows the read image only while the current record is the one being edited or
  // appended.
  if (FEditState != esBrowse && FCurrentRecordNo == FWorkRecordNo) return FWorkRecBuf.data();
  if (!FRecBufValid) {
    try {
      ReadImage();
    } catch (const cursor_detail::ERecorded&) {
      throw QrnInternalError();  // the table recorded it
    }
  }
  return FRecBuf.data();
}

std::int16_t TQrnAccessor::GetRecord(void* Buffer) {
  return Guard([&]() -> std::int16_t {
    if (FEditState != esBrowse && FCurrentRecordNo == FWorkRecordNo) {
      std::copy(FWorkRecBuf.begin(), FWorkRecBuf.end(), static_cast<std::uint8_t*>(Buffer));
      return 0;
    }
    if (!FRecBufValid) ReadImage();
    std::copy(FRecBuf.begin(), FRecBuf.end(), static_cast<std::uint8_t*>(Buffer));
    return 0;
  });
}

void TQrnAccessor::SetRecord(const void* Buffer) {
  const auto* Bytes = static_cast<const std::uint8_t*>(Buffer);
  if (FEditState != esBrowse && FCurrentRecordNo == FWorkRecordNo) {
    std::copy_n(Bytes, FWorkRecBuf.size(), FWorkRecBuf.begin());
  } else {
    std::copy_n(Bytes, FRecBuf.size(), FRecBuf.begin());
    // Outside the edit cycle, the copy marks the image valid, so later reads return these bytes
    // until something invalidates it.
    FRecBufValid = true;
  }
}

// ---- Saved positions

void TQrnAccessor::Push() {
  // Filter, bookmark list, edit state and image are not saved.
  FStack.push_back({FAccessType, FIndexNo, FReverse, FLower, FUpper, FFilterLower, FFilterUpper, FCurrentKey,
                    FCurrentRecordNo, FCurrentSequenceNo});
}

bool TQrnAccessor::Pop() {
  if (FStack.empty()) return false;
  TSaved S = std::move(FStack.back());
  FStack.pop_back();
  FAccessType = S.AccessType;
  FIndexNo = S.IndexNo;
  FReverse = S.Reverse;
  FLower = std::move(S.Lower);
  FUpper = std::move(S.Upper);
  FFilterLower = std::move(S.FilterLower);
  FFilterUpper = std::move(S.FilterUpper);
  FCurrentKey = std::move(S.Key);
  FCurrentRecordNo = S.RecordNo;
  FCurrentSequenceNo = S.SequenceNo;
  // The record may have changed while the position was saved, so the image is invalidated and
  // re-read on the next access.
  FBookmarkSlot = -1;
  FRecBufValid = false;
  return true;
}

// ---- Notifications

// The current record r was deleted; the relation has already removed its keys and re-keyed the
// moved record under r. Runs inside the table's lock (the deleting operation or the catch-up
// with another session), so it takes none.
void TQrnAccessor::FollowDeletedCurrent(std::int32_t R) {
  // The count is taken after the delete.
  const std::int32_t Count = FTable.GetRecordCount();
  switch (FAccessType) {
    case tatBookmarks: {
      const std::int32_t Slot = FBookmarks.Find(R);
      // In bookmark order, the entry after the deleted one becomes current, else the one before,
      // else the position is before the first record. For example, with list {4,9,12} and 9
      // deleted, the current record becomes 12.
      std::int32_t To = Slot < 0 ? -1 : FBookmarks.FindNext(Slot);
      if (To < 0 && Slot >= 0) To = FBookmarks.FindPrev(Slot);
      SetCurrent(To < 0 ? -1 : FBookmarks.GetItem(To));
      return;
    }
    case tatIndex: {
      if (Count == 0 || FCurrentKey.empty()) break;
      std::vector<std::uint8_t> Key = FCurrentKey;
      // A copy of the current key with record number 0 is searched; SetCurrentKey then takes the
      // record number from Key.
      QrnSetKeyRecordNo(Key.data(), 0);
      if (ActiveIndex().Suche_Index(Key.data()) == 0 && !AboveUpper(Key.data())) {
        SetCurrentKey(Key);
        return;
      }
      SetCurrent(-1);
      // When nothing qualifies, the accessor falls back to the last record in walking order, and
      // to before the first record when there is none.
      if (WalkLast() < 0) SetCurrent(-1);
      return;
    }
    default:
      if (Count == 0) break;
      // In physical order the position moves to R + 1, capped at the new count. With 10 records
      // left, R = 4 gives 5 and R = 10 gives 10.
      SetCurrent(std::min(R + 1, Count));
      return;
  }
  SetCurrent(-1);
}

void TQrnAccessor::RecordDeleted(std::int32_t R, std::int32_t M) {
  try {
    if (R == FCurrentRecordNo) {
      FollowDeletedCurrent(R);
      FFollowedDelete = FCurrentRecordNo > 0;
    }
  } catch (...) {
    // A failure while following loses only the position; the renumbering and the event below still
    // run.
    SetCurrent(-1);  // the position is lost, not the notification
  }
  if (M > 0) {
    if (FCurrentRecordNo == M) {
      FCurrentRecordNo = R;
      FCurrentSequenceNo = -1;
      FRecBufValid = false;
      // The key's record-number field follows the move, so index steps start from the renumbered
      // entry.
      if (FAccessType == tatIndex && !FCurrentKey.empty()) QrnSetKeyRecordNo(FCurrentKey.data(), R);
    }
    if (FWorkRecordNo == M) FWorkRecordNo = R;
  }
  // R is removed from the bookmarks before M's entry is renamed to R; in the other order,
  // Delete(R) would remove the renamed entry.
  FBookmarks.Delete(R);
  if (M > 0) {
    const std::int32_t Slot = FBookmarks.Find(M);
    if (Slot >= 0) FBookmarks.SetItem(Slot, R);
  }
  FBookmarkSlot = -1;
  if (OnRecordDeleted) OnRecordDeleted(R, M);
}

void TQrnAccessor::RecordChanged(std::int32_t RecordNo) {
  // The image is invalidated only when the changed record is the current one.
  if (RecordNo == FCurrentRecordNo) FRecBufValid = false;
  if (OnRelationChanged) OnRelationChanged();
}

void TQrnAccessor::RelationChanged() {
  FRecBufValid = false;
  if (OnRelationChanged) OnRelationChanged();
}

void TQrnAccessor::RelationEmptied() {
  if (OnRelationEmptied) OnRelationEmptied();
  // The owner's event fires before the position and the bookmarks are cleared.
  SetCurrent(-1);
  FBookmarks.Clear();
}

void TQrnAccessor::CanRemoveIndex(int IndexNo, bool& Allowed) {
  // This only ever refuses, and only for the active index, so another listener's refusal is never
  // overridden.
  if (FAccessType == tatIndex && FIndexNo == IndexNo) Allowed = false;
}

void TQrnAccessor::IndexRemoved(int IndexNo) {
  if (FAccessType != tatIndex) return;
  if (FIndexNo == IndexNo) {
    FAccessType = tatRecordNo;
    FIndexNo = QRN_INDEX_NONE;
    FCurrentKey.clear();
    ClearRange();
    ClearFilterRange();
    FCurrentSequenceNo = -1;
  } else if (FIndexNo > IndexNo) {
    // Index numbers above the removed one shift down by one. For example, active index 3 with
    // index 1 removed becomes 2.
    --FIndexNo;
  }
}

bool TQrnAccessor::IsEditingRecord(std::int32_t RecordNo) {
  // Only an edit of an existing record counts; an append does not.
  return FEditState == esEdit && FWorkRecordNo == RecordNo;
}

}  // namespace qrn
