// The cursor's life, order, moves, range, key search and edit cycle.
#include "engine/cursor/cursor.h"

#include "engine/cursor/cursor_internal.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/table_lock.h"
#include "engine/types/text.h"

namespace qrn {

using cursor_detail::Check;

namespace {

// These are the results the cursor's moves report in place of the accessor's QRN_NO_RECORD and its
// other failures.
constexpr std::int16_t kNoRecord = -11;
constexpr std::int16_t kFailed = -201;

}  // namespace

TQrnCursor::TQrnCursor(TQrnBaseTable& Table, std::u16string Name) : FTable(Table), FAccessor(Table, std::move(Name)) {
  // The entry for the deleted record R is dropped. Any entry for M is renumbered to R, which keeps
  // the user list in step with the table.
  FAccessor.OnRecordDeleted = [this](std::int32_t R, std::int32_t M) {
    FUserBookmarks.Delete(R);
    if (M > 0) {
      const std::int32_t Slot = FUserBookmarks.Find(M);
      if (Slot >= 0) FUserBookmarks.SetItem(Slot, R);
    }
    // FDirty makes the next Refresh evaluate the view again.
    FDirty = true;
    if (OnChange) OnChange(R, M);
  };
  FAccessor.OnRelationChanged = [this]() { FDirty = true; };
  FAccessor.OnRelationEmptied = [this]() { FUserBookmarks.Clear(); };
  // The use taken here is released in the destructor.
  FTable.AddUse();
}

TQrnCursor::~TQrnCursor() {
  Close();
  FTable.ReleaseUse();
}

std::int16_t TQrnCursor::Open() {
  return Guard([&]() -> std::int16_t {
    FOpen = true;
    RebuildView();
    // A freshly opened cursor sits before the first record.
    FAccessor.GotoRecord(-1);
    return 0;
  });
}

void TQrnCursor::Close() {
  if (!FOpen) return;
  // A pending edit or append is cancelled before the filters and the user list are dropped.
  FAccessor.Cancel();
  DeactivateFilter();
  FUserKind = tfkNone;
  FUserCondition.reset();
  FUserBookmarks.Clear();
  FOpen = false;
}

// ---- Order

int TQrnCursor::SortIndexNo() {
  // The first open index whose specification text equals FSortSpec wins. If none matches, error 6
  // is thrown with the spec. An empty spec means record order.
  if (FSortSpec.empty()) return QRN_INDEX_NONE;
  TQrnTableIndexes& Indexes = FAccessor.Indexes();
  for (int No = 0; No <= Indexes.GetLastIndexNo(); ++No) {
    if (Indexes.GetIndexFile(No) == nullptr || Indexes.CheckIndexOpen(No) < 0) continue;
    if (QrnIndexSpecificationText(Indexes.GetIndexFile(No)->IndexDef(), FTable.ColumnDefs()) == FSortSpec) return No;
  }
  throw EQrnEngine(6, {Utf16ToUtf8(FSortSpec)});
}

void TQrnCursor::ApplyOrder() {
  const int No = SortIndexNo();
  Check(FAccessor.SetAccess(No == QRN_INDEX_NONE ? QRN_INDEX_RECORD_ORDER : No, FSortReverse));
}

void TQrnCursor::RebuildView() {
  const std::int32_t Remembered = FAccessor.RecordNo();
  TQrnBookmarkList Explicit;  // an explicit list survives the reset, in the new order
  if (FActiveKind == tfkBookmarks) Explicit.CopyFrom(FAccessor.Bookmarks());
  FAccessor.Reset();
  // Static conditions are evaluated again into their bookmark lists, because the reset has emptied
  // them.
  if (FUserKind == tfkStatic && FUserCondition) Evaluate(*FUserCondition, FUserBookmarks);
  if (FActiveKind == tfkStatic && FActiveCondition) Evaluate(*FActiveCondition, FAccessor.Bookmarks());
  if (FActiveKind == tfkStatic || FActiveKind == tfkBookmarks) {
    if (FActiveKind == tfkBookmarks) {
      PutInOrder(Explicit);
      FAccessor.SetBookmarks(Explicit);
    }
    Check(FAccessor.SetAccess(QRN_INDEX_BOOKMARK_ORDER));
  } else {
    ApplyOrder();
    if (FActiveKind == tfkIncremental) FAccessor.SetFilter(FActiveCondition.get());
    ApplyFilterRange();
  }
  // A range applies only in index order. In bookmark order it stays stored but is not set.
  if (FAccessor.AccessType() == tatIndex && (!FRangeLower.empty() || !FRangeUpper.empty())) {
    Check(FAccessor.SetRange(FRangeLower.empty() ? nullptr : FRangeLower.data(), FRangeLowerLevels,
                             FRangeUpper.empty() ? nullptr : FRangeUpper.data(), FRangeUpperLevels));
  }
  FAccessor.First();
  // The remembered record is taken again if possible. Otherwise the first record is used, and
  // failing that the position is before-first.
  if (FAccessor.GotoRecord(Remembered) < 0 && FAccessor.First() < 0) FAccessor.GotoRecord(-1);
  FDirty = false;
}

std::int16_t TQrnCursor::SetIndex(const std::u16string& IndexName, bool Reverse) {
  std::u16string Spec;
  if (!IndexName.empty()) {
    TQrnTableIndexes& Indexes = FAccessor.Indexes();
    const int No = Indexes.GetIndexNo(IndexName);
    if (No < 0 || Indexes.CheckIndexOpen(No) < 0) return -16;
    Spec = QrnIndexSpecificationText(Indexes.GetIndexFile(No)->IndexDef(), FTable.ColumnDefs());
  }
  // An unchanged order returns without a rebuild. In record order Reverse is ignored, and
  // FSortReverse is stored as false.
  if (Spec == FSortSpec && (Spec.empty() || Reverse == FSortReverse)) return 0;
  FSortSpec = Spec;
  FSortReverse = !Spec.empty() && Reverse;
  return Guard([&]() -> std::int16_t {
    RebuildView();
    return 0;
  });
}

// ---- Moves

std::int16_t TQrnCursor::First() {
  // First and Last refresh before moving, so other sessions' changes are seen. Unlike MoveBy, they
  // return 1 on success.
  Refresh(true);
  const std::int16_t R = FAccessor.First();
  return R == 0 ? 1 : R == QRN_NO_RECORD ? kNoRecord : kFailed;
}

std::int16_t TQrnCursor::Last() {
  Refresh(true);
  const std::int16_t R = FAccessor.Last();
  return R == 0 ? 1 : R == QRN_NO_RECORD ? kNoRecord : kFailed;
}

std::int16_t TQrnCursor::MoveBy(std::int32_t Delta) {
  const std::int16_t R = FAccessor.MoveBy(Delta);
  return R == 0 ? 0 : R == QRN_NO_RECORD ? kNoRecord : kFailed;
}

std::int32_t TQrnCursor::SetRecordNo(std::int32_t RecordNo) {
  if (RecordNo < -1) return kNoRecord;
  if (RecordNo == -1) return FAccessor.GotoRecord(-1) == 0 ? 0 : kNoRecord;
  const std::int32_t Previous = FAccessor.RecordNo();
  if (FAccessor.GotoRecord(RecordNo) < 0) return kNoRecord;
  // Position 0 (the appended record) is not checked. Any other record outside the view sends the
  // cursor back to its previous position.
  if (RecordNo == 0 || FAccessor.IsValidRecord(RecordNo)) return RecordNo;
  FAccessor.GotoRecord(Previous);
  return kNoRecord;
}

std::int32_t TQrnCursor::GetSequenceNo() { return FAccessor.SequenceNo(); }

std::int32_t TQrnCursor::SetSequenceNo(std::int32_t SequenceNo) {
  if (FAccessor.GotoSequenceNo(SequenceNo) < 0) return kNoRecord;
  // The result is the sequence number of the position reached, not the record number.
  return FAccessor.SequenceNo();
}

std::int32_t TQrnCursor::Locate(const void* KeyRecord, int ValueCount, bool Exact) {
  // The index of the cursor's order, also while a static filter shows bookmark order.
  int IndexNo = QRN_INDEX_NONE;
  std::vector<std::uint8_t> Key;
  const std::int16_t Built = Guard([&]() -> std::int16_t {
    IndexNo = FAccessor.AccessType() == tatIndex ? FAccessor.IndexNo() : SortIndexNo();
    // Record number 0 in the built key makes it a search key. Without an index order the result is
    // -16.
    if (IndexNo != QRN_INDEX_NONE) Key = FAccessor.Indexes().RecordKey(IndexNo, KeyRecord, 0);
    return 0;
  });
  if (Built < 0) return Built;
  if (IndexNo == QRN_INDEX_NONE) return -16;
  // LocateRecord2 writes to its flag, so a local copy is passed.
  bool Same = Exact;
  return FAccessor.LocateRecord2(IndexNo, Key.data(), ValueCount, Same);
}

// ---- Range

std::int16_t TQrnCursor::SetUserRange(const void* Lower, const void* Upper, int FieldCountStart, int FieldCountEnd) {
  // Ranges need index order, and any other order gives -15. Each bound is copied at record size so
  // that RebuildView can set it again. A null bound leaves that end open.
  if (FAccessor.AccessType() != tatIndex) return -15;
  const std::size_t Size = static_cast<std::size_t>(FTable.GetRecordSize());
  const auto* L = static_cast<const std::uint8_t*>(Lower);
  const auto* U = static_cast<const std::uint8_t*>(Upper);
  FRangeLower = L ? std::vector<std::uint8_t>(L, L + Size) : std::vector<std::uint8_t>{};
  FRangeUpper = U ? std::vector<std::uint8_t>(U, U + Size) : std::vector<std::uint8_t>{};
  FRangeLowerLevels = FieldCountStart;
  FRangeUpperLevels = FieldCountEnd;
  const std::int16_t R = FAccessor.SetRange(Lower, FieldCountStart, Upper, FieldCountEnd);
  if (R < 0) return R;
  FAccessor.First();
  return 0;
}

std::int16_t TQrnCursor::ClearUserRange() {
  FRangeLower.clear();
  FRangeUpper.clear();
  // Clearing the range does not move the position.
  FAccessor.ClearRange();
  return 0;
}

// ---- Refresh

std::int16_t TQrnCursor::Refresh(bool CheckNet) {
  return Guard([&]() -> std::int16_t {
    // With CheckNet, the table's lock checks for changes from others before the record buffer is
    // dropped. Evaluation runs again only when the view is dirty, and that case returns 1.
    if (CheckNet && FTable.TableLock() && FTable.TableLock()->CheckUpdate()) FTable.TableLock()->UpdateTable();
    FAccessor.InvalidateRecBuf();
    if (!FDirty) return 0;
    ReEvaluate();
    FDirty = false;
    return 1;
  });
}

// ---- Edit cycle

std::int16_t TQrnCursor::Append() { return FAccessor.Append() < 0 ? -25 : 0; }

std::int16_t TQrnCursor::AppendConfirm() {
  // Confirming outside append state gives -57. A post result of 0 or less gives -25 before
  // AfterPost runs.
  if (FAccessor.EditState() != esAppend) return -57;
  const std::int32_t R = FAccessor.Post();
  if (R <= 0) return -25;
  return Guard([&]() -> std::int16_t {
    AfterPost(R, true);
    return 0;
  });
}

std::int16_t TQrnCursor::AppendCancel() {
  if (FAccessor.EditState() != esAppend) return -57;
  return FAccessor.Cancel();
}

std::int16_t TQrnCursor::Edit() { return FAccessor.Edit() < 0 ? -31 : 0; }

std::int16_t TQrnCursor::EditConfirm() {
  if (FAccessor.EditState() != esEdit) return -57;
  const std::int32_t R = FAccessor.Post();
  if (R <= 0) return -25;
  return Guard([&]() -> std::int16_t {
    AfterPost(R, false);
    return 0;
  });
}

std::int16_t TQrnCursor::EditCancel() {
  // Cancelling always reports success, also when no edit is open.
  if (FAccessor.EditState() == esEdit) FAccessor.Cancel();
  return 0;
}

std::int16_t TQrnCursor::DeleteRecord() { return FAccessor.DeleteRecord() < 0 ? -20 : 0; }

bool TQrnCursor::CanModify() const {
  // Any one of the listed rights bits is enough to count as modifiable.
  return (FTable.GetRights() & (QRN_RIGHTS_INSERT | QRN_RIGHTS_CHANGE | 0x04)) != 0;
}

}  // namespace qrn
