// The cursor's filters: the user and active slots, static lists and their upkeep after a post.
#include <algorithm>
#include <string>

#include "engine/cursor/cursor_internal.h"
#include "engine/cursor/cursor.h"
#include "engine/index/bookmark_order.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"

namespace qrn {

using cursor_detail::Check;
using cursor_detail::TReadLock;

namespace {

// Copies the entries out, clears the list and appends them back to front, so 4, 9, 2 becomes 2, 9,
// 4.
void ReverseList(TQrnBookmarkList& List) {
  std::vector<std::int32_t> Entries(static_cast<std::size_t>(List.Count()));
  List.WriteTo(Entries.data(), List.Count());
  List.Clear();
  for (auto It = Entries.rbegin(); It != Entries.rend(); ++It) List.Append(*It);
}

}  // namespace

// Reads the record under its own read lock. A negative answer becomes ERecorded, which Guard
// returns as the negated code; 0 (FALSE or UNKNOWN) counts as no match.
bool TQrnCursor::Matches(IQrnRecordFilter& Condition, std::int32_t RecordNo) {
  TReadLock Lock(FTable);
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
  Check(FTable.ReadRecord(RecordNo, Record.data()));
  const int A = Condition.Accept(Record.data(), RecordNo);
  if (A < 0) throw cursor_detail::ERecorded{static_cast<std::int16_t>(-A)};
  return A > 0;
}

void TQrnCursor::PutInOrder(TQrnBookmarkList& List) {
  // Physical order is record-number order; otherwise the list is sorted by the spec and reversed
  // for the descending direction.
  if (FSortSpec.empty()) {
    List.Sort();
    return;
  }
  SortBookmarks(FTable, FSortSpec, List);
  if (FSortReverse) ReverseList(List);
}

// Walks the table once under one read lock: the key range of the condition's index when it
// chooses one (every record in it is still evaluated), else every record.
void TQrnCursor::Evaluate(IQrnRecordFilter& Condition, TQrnBookmarkList& Into) {
  // Hits gather in Found, and Into is replaced only once the walk has finished, so a failure
  // partway through leaves Into as it was.
  TQrnBookmarkList Found;
  {
    TReadLock Lock(FTable);
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
    const auto Visit = [&](std::int32_t R) {
      Check(FTable.ReadRecord(R, Record.data()));
      const int A = Condition.Accept(Record.data(), R);
      if (A < 0) throw cursor_detail::ERecorded{static_cast<std::int16_t>(-A)};
      if (A > 0) Found.Append(R);
    };
    const TQrnFilterPlan Plan = PlanFor(&Condition);
    if (Plan.IndexNo != QRN_INDEX_NONE) {
      TQrnIndexFile& File = *FAccessor.Indexes().GetIndexFile(Plan.IndexNo);
      const TQrnSortDef& Def = File.IndexDef();
      // The lower key carries record number 1 and the upper key 2147483647. Records whose key
      // values equal either bound are therefore visited, and the walk stops at the first key above
      // Upper.
      std::vector<std::uint8_t> Key = Plan.Lower;
      bool Unique = false;
      std::int16_t R = File.Suche_Index(Key.data());
      while (R == 0 && !IndexLess(Plan.Upper.data(), Key.data(), &Def, 0, Unique)) {
        Visit(QrnKeyRecordNo(Key.data()));
        R = File.Naechster_Index(Key.data());
      }
      // Check raises only for a negative result; any other nonzero result that ended the loop
      // passes.
      Check(R);
    } else {
      const std::int32_t Count = FTable.GetRecordCount();
      for (std::int32_t R = 1; R <= Count; ++R) Visit(R);
    }
    // Still under the lock: a move replayed by the next lock would leave Found's numbers stale
    // (Into follows moves, Found does not).
    PutInOrder(Found);
    Into.CopyFrom(Found);
  }
}

void TQrnCursor::ApplyFilterRange() {
  if (FActiveKind != tfkIncremental || FAccessor.AccessType() != tatIndex) return;
  const TQrnFilterPlan Plan = PlanFor(FActiveCondition.get(), FAccessor.IndexNo());
  if (Plan.IndexNo == FAccessor.IndexNo()) Check(FAccessor.SetFilterRange(Plan.Lower, Plan.Upper));
}

std::int16_t TQrnCursor::SetUserFilter(std::shared_ptr<IQrnRecordFilter> Condition, int Mode) {
  return Guard([&]() -> std::int16_t {
    // Only the low four bits choose the mode, so option bits in the byte are ignored here.
    switch (Mode & 0x0F) {
      case QRN_FILTER_STATIC:
        // The slot is emptied first: an empty Condition leaves no filter, and a failed evaluation
        // leaves kind tfkNone with an empty list.
        FUserKind = tfkNone;
        FUserCondition.reset();
        FUserBookmarks.Clear();
        if (Condition) {
          Evaluate(*Condition, FUserBookmarks);
          FUserKind = tfkStatic;
          FUserCondition = std::move(Condition);
        }
        return 0;
      case QRN_FILTER_INCREMENTAL:
        FUserBookmarks.Clear();
        FUserKind = Condition ? tfkIncremental : tfkNone;
        FUserCondition = std::move(Condition);
        return 0;
      // The three bookmark modes edit the user list below and make it a plain bookmark list.
      case QRN_FILTER_REMOVE:
      case QRN_FILTER_INTERSECT:
      case QRN_FILTER_ADD:
        break;
      default:
        // Guard records this through OnError and returns -187.
        throw EQrnEngine(187, {"filter mode " + std::to_string(Mode & 0x0F)});
    }
    // An incremental user filter is first turned into its list so that the list modes have records
    // to work on.
    if (FUserKind == tfkIncremental && FUserCondition) Evaluate(*FUserCondition, FUserBookmarks);
    if (Condition) {
      TReadLock Lock(FTable);
      if ((Mode & 0x0F) == QRN_FILTER_ADD) {
        // Adds each record that is not yet listed, that matches, and that the accessor's view
        // accepts, then puts the whole list back in order.
        const std::int32_t Count = FTable.GetRecordCount();
        for (std::int32_t R = 1; R <= Count; ++R) {
          if (FUserBookmarks.Find(R) < 0 && Matches(*Condition, R) && FAccessor.IsValidRecord(R))
            FUserBookmarks.Append(R);
        }
        PutInOrder(FUserBookmarks);
      } else {
        // REMOVE zeroes matches and INTERSECT zeroes non-matches. With list 3, 5, 8 and a
        // condition matching 5, REMOVE leaves 3, 8 and INTERSECT leaves 5.
        const bool Remove = (Mode & 0x0F) == QRN_FILTER_REMOVE;
        for (std::int32_t Slot = FUserBookmarks.FindFirst(); Slot >= 0; Slot = FUserBookmarks.FindNext(Slot)) {
          // Slots are zeroed rather than deleted so the FindNext walk stays valid; Compress drops
          // the zeros afterwards.
          if (Matches(*Condition, FUserBookmarks.GetItem(Slot)) == Remove) FUserBookmarks.SetItem(Slot, 0);
        }
        FUserBookmarks.Compress();
      }
    }
    FUserKind = tfkBookmarks;
    // With the condition gone, the list is no longer re-evaluated; after a post it only gains
    // appended records.
    FUserCondition.reset();
    return 0;
  });
}

std::int16_t TQrnCursor::ActivateFilter() {
  return Guard([&]() -> std::int16_t {
    // A failed deactivation returns early with its code through Check.
    if (FActiveKind != tfkNone) Check(DeactivateFilter());
    FActiveKind = FUserKind;
    FActiveCondition = std::move(FUserCondition);
    if (FActiveKind == tfkStatic || FActiveKind == tfkBookmarks) FAccessor.SetBookmarks(FUserBookmarks);
    FUserKind = tfkNone;
    FUserCondition.reset();
    FUserBookmarks.Clear();
    // The list kinds read in bookmark order with no per-move condition. The others restore the
    // sort order first, because ApplyFilterRange tests the accessor's access type and index.
    if (FActiveKind == tfkStatic || FActiveKind == tfkBookmarks) {
      FAccessor.SetFilter(nullptr);
      Check(FAccessor.SetAccess(QRN_INDEX_BOOKMARK_ORDER));
    } else {
      ApplyOrder();
      FAccessor.SetFilter(FActiveKind == tfkIncremental ? FActiveCondition.get() : nullptr);
      ApplyFilterRange();
    }
    return 0;
  });
}

std::int16_t TQrnCursor::DeactivateFilter() {
  return Guard([&]() -> std::int16_t {
    // With nothing active, the user slot is left untouched.
    if (FActiveKind == tfkNone) return 0;
    FUserKind = FActiveKind;
    FUserCondition = std::move(FActiveCondition);
    FAccessor.SetFilter(nullptr);
    if (FActiveKind == tfkStatic || FActiveKind == tfkBookmarks) {
      // The accessor's list, kept up by AfterPost, returns to the user slot.
      FUserBookmarks.CopyFrom(FAccessor.Bookmarks());
      FAccessor.Bookmarks().Clear();
    }
    FActiveKind = tfkNone;
    FActiveCondition.reset();
    ApplyOrder();
    return 0;
  });
}

void TQrnCursor::ReEvaluate() {
  // Only static kinds are rebuilt; bookmark lists have no condition.
  if (FUserKind == tfkStatic && FUserCondition) Evaluate(*FUserCondition, FUserBookmarks);
  if (FActiveKind == tfkStatic && FActiveCondition) Evaluate(*FActiveCondition, FAccessor.Bookmarks());
}

// Puts a posted record into a list kept in the current order: at its place when an index
// serves the order, else at the end (an edited record already in the list stays where it is).
void TQrnCursor::PutRecord(TQrnBookmarkList& List, std::int32_t RecordNo, bool Appended) {
  int IndexNo = QRN_INDEX_NONE;
  // A reversed or physical order, or one with no serving index (SortIndexNo raises 6), appends at
  // the end.
  if (!FSortSpec.empty() && !FSortReverse) {
    try {
      IndexNo = SortIndexNo();
    } catch (const EQrnEngine&) {
      IndexNo = QRN_INDEX_NONE;
    }
  }
  if (IndexNo != QRN_INDEX_NONE) {
    // An edited record is taken out first so that it moves to the place of its new key.
    if (!Appended) List.Delete(RecordNo);
    InsertRecordIntoBookmarks(FTable, RecordNo, List, FAccessor.Indexes().GetIndexFile(IndexNo)->IndexDef());
  } else if (Appended || List.Find(RecordNo) < 0) {
    List.Append(RecordNo);
  }
}

void TQrnCursor::AfterPost(std::int32_t RecordNo, bool Appended) {
  // A static user list follows its condition: an edited record that fails it leaves, and an
  // appended one that fails never enters.
  if (FUserKind == tfkStatic && FUserCondition) {
    if (Matches(*FUserCondition, RecordNo)) PutRecord(FUserBookmarks, RecordNo, Appended);
    else if (!Appended) FUserBookmarks.Delete(RecordNo);
  } else if (FUserKind == tfkBookmarks && Appended) {
    FUserBookmarks.Append(RecordNo);
  }
  TQrnBookmarkList& Active = FAccessor.Bookmarks();
  if (FActiveKind == tfkStatic) {
    // Only a record that stops matching leaves; an active static filter without a condition keeps
    // every record.
    if (FActiveCondition && !Matches(*FActiveCondition, RecordNo)) {
      // The record leaves the view: its neighbour in the list becomes current.
      const std::int32_t Slot = Active.Find(RecordNo);
      // An unlisted record, such as an appended one that fails the condition, changes nothing in
      // the list.
      if (Slot < 0) {
        BackIntoView();
        return;
      }
      std::int32_t To = Active.FindNext(Slot);
      if (To < 0) To = Active.FindPrev(Slot);
      // The target is read before DeleteAt shifts the list; with no neighbour, -1 puts the cursor
      // before the first record.
      const std::int32_t Target = To < 0 ? -1 : Active.GetItem(To);
      Active.DeleteAt(Slot);
      FAccessor.GotoRecord(Target);
      return;
    }
    PutRecord(Active, RecordNo, Appended);
  } else if (FActiveKind == tfkBookmarks && Appended) {
    Active.Append(RecordNo);
  }
  // Reached for incremental, absent and bookmark filters, and for a static record that still
  // matches.
  BackIntoView();
}

void TQrnCursor::BackIntoView() {
  const std::int32_t Current = FAccessor.RecordNo();
  // A current record that is still in the view stays current.
  if (Current > 0 && FAccessor.IsValidRecord(Current)) return;
  std::int16_t R = FAccessor.Next();
  // Prior is tried only after running off the end; any other failure ends in the before-first
  // position.
  if (R == QRN_NO_RECORD) R = FAccessor.Prior();
  if (R == QRN_NO_RECORD) R = FAccessor.First();
  if (R < 0) FAccessor.GotoRecord(-1);
}

}  // namespace qrn
