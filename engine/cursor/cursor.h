// TQrnCursor: one open view of a table as the handle interface drives it.
//
// The cursor keeps what its user asked for and owns the accessor (accessor.h) that holds the
// position and does the moving:
//   order     FSortSpec, the specification text of the index order ("" = physical order) and
//             its direction; the order is identified by the definition, not the name, so of
//             two indexes with equal definitions the lower-numbered one serves
//   range     the user range (two record images and their level counts), index order only
//   filters   a user slot (what was last handed over) and an active slot (what is at work):
//               tfkIncremental  a condition evaluated on every move
//               tfkStatic       a condition evaluated once into a list of matching records
//               tfkBookmarks    an explicit list of records
//             Activating moves the user filter into the active slot and puts it to work (the
//             accessor's filter, or its bookmark list in bookmark order); deactivating moves it
//             back.
//
// Rebuilding the view (Open, SetIndex): remember the current record, reset the accessor,
// re-evaluate the static lists, choose the order, apply the range and go back to the
// remembered record (else the first, else before the first). So switching the index keeps the
// current record.
//
// Results, as the handle interface passes them on:
//   First, Last            1 done, -11 no record, -201 any other failure
//   MoveBy, Next, Prior    0 done, -11 past either end, -201
//   SetRecordNo            the record number (0 while appending), 0 for -1, else -11
//   SetIndex               -16 for a name that names no usable index
//   SetUserRange           -15 outside index order
//   Append -25; AppendConfirm, EditConfirm -57 in the wrong state, -25 when posting failed;
//   AppendCancel -57; Edit -31; DeleteRecord -20
// The engine error behind a failure is recorded through the table's OnError.
//
// After a post the static lists follow the posted record (it enters a list whose condition it
// now meets, at its place in the order, and leaves one it no longer meets); a current record
// that left the view gives way to the next one, else the previous one, else the first.
//
// The filter conditions are IQrnRecordFilter objects shared with the caller. A cursor counts as
// a user of its table (AddUse) and must be freed before the table is closed.
//
// SQL filters (SetUserSqlFilter): the text is prepared against the table as a TQrnSqlCondition
// (engine/filter/condition.h) with the options of the flags byte and handed to SetUserFilter
// with the flags' kind. The condition picks the best index and its key range (FilterPlan); a
// static filter walks only that range of that index, an incremental filter narrows the
// accessor's moves to it while the cursor's order is that index. The range only narrows: every
// record in it is still evaluated.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/accessor.h"
#include "engine/cursor/record_filter.h"

namespace qrn {

enum TQrnFilterKind { tfkNone, tfkIncremental, tfkStatic, tfkBookmarks };

// Filter modes (low four bits of the mode byte).
constexpr int QRN_FILTER_STATIC = 1;
constexpr int QRN_FILTER_REMOVE = 3;      // remove the matching records from the user list
constexpr int QRN_FILTER_INTERSECT = 6;   // keep only the matching records of the user list
constexpr int QRN_FILTER_ADD = 7;         // add the matching records the view accepts
constexpr int QRN_FILTER_INCREMENTAL = 15;

// The index and key range the last SQL filter chose (IndexNo 255: none, the whole table). The
// keys are keys of that index (record numbers 1 and 2147483647); Reverse: its first level is
// descending, so the range is read backwards.
struct TQrnFilterPlan {
  int IndexNo = 255;
  std::u16string IndexName;
  bool Reverse = false;
  std::vector<std::uint8_t> Lower, Upper;
};

class TQrnCursor {
 public:
  TQrnCursor(TQrnBaseTable& Table, std::u16string Name);
  ~TQrnCursor();
  TQrnCursor(const TQrnCursor&) = delete;
  TQrnCursor& operator=(const TQrnCursor&) = delete;

  // Opens the view (before the first record); 0 or a negative engine code.
  std::int16_t Open();
  // Cancels a pending edit, deactivates and drops the filters.
  void Close();

  TQrnAccessor& Accessor() { return FAccessor; }

  // ---- Moves and positions
  std::int16_t First();
  std::int16_t Last();
  std::int16_t MoveBy(std::int32_t Delta);
  std::int16_t Next() { return MoveBy(1); }
  std::int16_t Prior() { return MoveBy(-1); }
  std::int32_t RecordNo() const { return FAccessor.RecordNo(); }
  std::int32_t SetRecordNo(std::int32_t RecordNo);
  std::int32_t GetSequenceNo();
  std::int32_t SetSequenceNo(std::int32_t SequenceNo);
  std::int32_t RecordCount() { return FAccessor.RecordCount(); }
  std::int16_t GetRecord(void* Buffer) { return FAccessor.GetRecord(Buffer); }
  void SetRecord(const void* Buffer) { FAccessor.SetRecord(Buffer); }

  // ---- Order. An empty name selects physical order.
  std::int16_t SetIndex(const std::u16string& IndexName, bool Reverse = false);
  const std::u16string& SortSpec() const { return FSortSpec; }

  // ---- Key search on the active index: KeyRecord is a record image holding the searched
  // values in the index's columns, ValueCount how many leading levels were given (0: all).
  // The record found (its number), 0 when none; -16 in physical order.
  std::int32_t Locate(const void* KeyRecord, int ValueCount, bool Exact);

  // ---- Filters (see above). Condition may be empty: no condition.
  std::int16_t SetUserFilter(std::shared_ptr<IQrnRecordFilter> Condition, int Mode);
  std::int16_t ActivateFilter();
  std::int16_t DeactivateFilter();
  TQrnFilterKind UserFilterKind() const { return FUserKind; }
  TQrnFilterKind ActiveFilterKind() const { return FActiveKind; }
  const TQrnBookmarkList& UserBookmarks() const { return FUserBookmarks; }

  // Prepares Text as the user filter (kind and options from FilterFlags, QrnDecodeFilterFlags).
  // A text that cannot be prepared raises EQrnEngine (a parse error: 25 with the parser's
  // message) and leaves the user filter as it was; an empty text removes the condition. Other
  // failures are the codes of SetUserFilter.
  std::int16_t SetUserSqlFilter(const std::u16string& Text, std::uint8_t FilterFlags);
  const TQrnFilterPlan& FilterPlan() const { return FPlan; }

  // ---- Range: the lower / upper bound from a record image (nullptr: none) with the number of
  // leading index levels that count (0 or less: all); moves to the first record.
  std::int16_t SetUserRange(const void* Lower, const void* Upper, int FieldCountStart, int FieldCountEnd);
  std::int16_t ClearUserRange();

  // Catches up with other sessions' changes (CheckNet) and re-evaluates the static lists when
  // the table changed since: 1 when they were rebuilt, else 0.
  std::int16_t Refresh(bool CheckNet);

  // ---- Edit cycle
  std::int16_t Append();
  std::int16_t AppendConfirm();
  std::int16_t AppendCancel();
  std::int16_t Edit();
  std::int16_t EditConfirm();
  std::int16_t EditCancel();
  std::int16_t DeleteRecord();
  bool CanModify() const;

  // Called for every deleted or moved record: (deleted record, former number of the record
  // that took its place or 0).
  std::function<void(std::int32_t, std::int32_t)> OnChange;

 private:
  template <class TBody>
  std::int16_t Guard(TBody&& Body);
  // The index serving FSortSpec exactly, or 255 for physical order; raises 6 when none does.
  int SortIndexNo();
  void ApplyOrder();
  void RebuildView();
  // Every record Condition accepts, in the current order.
  void Evaluate(IQrnRecordFilter& Condition, TQrnBookmarkList& Into);
  void PutInOrder(TQrnBookmarkList& List);
  // The index and range an SQL condition chooses among the table's indexes, or only index
  // OnlyIndexNo when given (none for other conditions).
  TQrnFilterPlan PlanFor(IQrnRecordFilter* Condition, int OnlyIndexNo = 255);
  // An active incremental filter's range on the index of the order (accessor.h, filter range).
  void ApplyFilterRange();
  bool Matches(IQrnRecordFilter& Condition, std::int32_t RecordNo);
  void PutRecord(TQrnBookmarkList& List, std::int32_t RecordNo, bool Appended);
  void AfterPost(std::int32_t RecordNo, bool Appended);
  void BackIntoView();
  void ReEvaluate();

  TQrnBaseTable& FTable;
  TQrnAccessor FAccessor;
  bool FOpen = false;
  bool FDirty = false;
  std::u16string FSortSpec;
  bool FSortReverse = false;
  TQrnFilterKind FUserKind = tfkNone;
  std::shared_ptr<IQrnRecordFilter> FUserCondition;
  TQrnBookmarkList FUserBookmarks;
  TQrnFilterKind FActiveKind = tfkNone;
  std::shared_ptr<IQrnRecordFilter> FActiveCondition;
  std::vector<std::uint8_t> FRangeLower, FRangeUpper;  // empty = no bound
  TQrnFilterPlan FPlan;
  int FRangeLowerLevels = 0;
  int FRangeUpperLevels = 0;
};

}  // namespace qrn
