// TQrnAccessor: a position in one open table and the moves from it.
//
// Order (access type):
//   tatRecordNo   physical order, by record number (access id 100)
//   tatBookmarks  the order of the accessor's bookmark list (access id 101)
//   tatIndex      the order of one of the table's indexes (access id = its index number)
// Any order can be walked backwards (Reverse): First then takes the last record, Next the
// previous one, and sequence numbers count from the end that First reaches.
//
// Position (FCurrentRecordNo): -1 before the first record, a record number (1..count), or 0 for
// the new record while one is being appended (its image is then the work image). In index
// order the accessor also keeps the current key (record number + key parts): the steps through
// the index start from it. The sequence number is the 1-based place in the order; -1 = not
// known yet (computed when asked), -2 = cannot be determined.
//
// Raw moves look only at order and range; First/Last/Next/Prior/MoveBy also skip records the
// filter refuses. Every move takes the table's read lock for its step, so another session's
// changes are caught up with (and reach this accessor as notifications) before the step looks
// at the position. Results are 0 or a negative engine code; -19 means "no such record" (an
// end reached); it is a position answer and not recorded as an error.
//
// Range (index order only): a lower and an upper bound, each a record image and the number of
// leading index levels that count (0 or less: all). A key lies inside when its leading levels
// do not sort before the lower bound's nor after the upper bound's, so both ends are inclusive
// and levels after the counted ones never matter. Changing the order clears the range.
//
// Filter range (index order): a second pair of bounds, whole keys of the active index (every
// level counts, both ends inclusive), that a filter whose condition can only hold inside it
// sets so that moves do not visit the keys outside. The view's range is the intersection of the
// user range and the filter range. A filter range does not change which records the view
// shows; sequence numbers of a move that started inside it are computed from the index when
// asked. Changing the order clears it; ClearRange leaves it.
//
// Filter: an IQrnRecordFilter (not owned) asked for every record a filtered move stops on.
//
// Notifications: the accessor registers with the table's listeners (relation_listeners.h) and
// follows deletes and moves: a deleted current record gives way to its successor in the order,
// a record that moved keeps being current under its new number, bookmark entries are
// renumbered. The events On… tell the owner (the cursor) afterwards.
//
// Edit cycle: Edit locks the current record (record lock of the table, waiting up to the edit
// lock timeout with 100 ms pauses), Append prepares a new record; the work image is changed by
// SetRecord and written by Post through the table's record operations (which take the upgrade
// and write locks); Cancel gives the lock or the reserved record id back. DeleteRecord deletes
// the current record; the table's notification then repositions the accessor.
//
// Life: an accessor must be freed before its table is closed (it stays in the table's listener
// list until then).
//
// Errors: operations returning a code record failures through OnError (by default the table's
// OnError); errors the table or the index set already recorded are not recorded twice.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cursor/record_filter.h"
#include "engine/index/bookmark_list.h"
#include "engine/index/relation_listeners.h"
#include "engine/storage/base_table.h"

namespace qrn {

class TQrnTableIndexes;
class TQrnIndexFile;

enum TQrnAccessType { tatRecordNo = 0, tatBookmarks = 1, tatIndex = 2, tatNone = 3 };
enum TQrnEditState { esBrowse, esAppend, esEdit };

// The "no such record" answer of moves and searches.
constexpr std::int16_t QRN_NO_RECORD = -19;

class TQrnAccessor final : public IRelationListener {
 public:
  // An accessor on Table (which must have its index set, TQrnTableIndexes::Of): physical order,
  // before the first record, registered as a listener.
  TQrnAccessor(TQrnBaseTable& Table, std::u16string Tag);
  // Cancels a pending edit and leaves the listeners.
  ~TQrnAccessor();
  TQrnAccessor(const TQrnAccessor&) = delete;
  TQrnAccessor& operator=(const TQrnAccessor&) = delete;

  TQrnBaseTable& Table() const { return FTable; }
  TQrnTableIndexes& Indexes() const { return FIndexes; }

  // ---- Order
  // 100 physical order, 101 bookmark order, else an index number (-95 / -36 when unusable).
  // Keeps the current record (bookmark order: First when it is not in the list, else before
  // the first record) and clears the range.
  std::int16_t SetAccess(int AccessId, bool Reverse = false);
  TQrnAccessType AccessType() const { return FAccessType; }
  int IndexNo() const { return FIndexNo; }  // 255 unless in index order
  bool Reverse() const { return FReverse; }
  // Physical order, before the first record, no filter, empty bookmark list, no range.
  void Reset();

  // ---- Filter and bookmarks
  void SetFilter(IQrnRecordFilter* Filter) { FFilter = Filter; }
  IQrnRecordFilter* Filter() const { return FFilter; }
  TQrnBookmarkList& Bookmarks() { return FBookmarks; }
  void SetBookmarks(const TQrnBookmarkList& List) { FBookmarks.CopyFrom(List); }

  // ---- Range (index order). Bounds are record images; nullptr = no bound. -15 outside index
  // order. The position is not changed.
  std::int16_t SetRange(const void* LowerRecord, int LowerLevels, const void* UpperRecord, int UpperLevels);
  void ClearRange();
  // Whether a user or a filter range is set.
  bool HasRange() const { return !FLower.Key.empty() || !FUpper.Key.empty() || HasFilterRange(); }
  // Keys of the active index (IndSize bytes each; empty: no bound); -15 outside index order.
  std::int16_t SetFilterRange(std::vector<std::uint8_t> LowerKey, std::vector<std::uint8_t> UpperKey);
  void ClearFilterRange();
  bool HasFilterRange() const { return !FFilterLower.Key.empty() || !FFilterUpper.Key.empty(); }

  // ---- Moves
  std::int16_t First();
  std::int16_t Last();
  std::int16_t Next();
  std::int16_t Prior();
  std::int16_t MoveBy(std::int32_t Delta);
  // Makes RecordNo current regardless of order, range and filter (sequence unknown): -1 before
  // the first record; 0 the new record while appending (else -19); outside 1..count -19.
  std::int16_t GotoRecord(std::int32_t RecordNo);
  // Whether RecordNo belongs to the view: a record of the table, in the bookmark list
  // (bookmark order), inside the range (index order), accepted by the filter.
  bool IsValidRecord(std::int32_t RecordNo);

  // ---- Key search on index IndexNo. SearchKey is a key of that index (record number 0).
  // The first entry not less than it whose record belongs to the view becomes current: its
  // record number; 0 when there is none (the position is then unchanged) or when Exact is asked
  // and fewer than ItemCount leading levels are equal. Without Exact asked, Exact answers
  // whether ItemCount leading levels are equal. A negative code for an unusable index or lock.
  std::int32_t LocateRecord2(int IndexNo, const void* SearchKey, int ItemCount, bool& Exact);

  // ---- Positions and counts
  std::int32_t RecordNo() const { return FCurrentRecordNo; }
  std::int32_t SequenceNo();
  // The record reached, or a negative code.
  std::int32_t GotoSequenceNo(std::int32_t SequenceNo);
  // The records of the view; -1 when a filter or an index range would have to be counted on a
  // table of 10000 records or more.
  std::int32_t RecordCount();

  // ---- Record image
  // Copies the current image (the work image while it is being edited or appended).
  std::int16_t GetRecord(void* Buffer);
  // Copies Buffer into the current image (the work image while editing).
  void SetRecord(const void* Buffer);
  // The current image (raises EQrnEngine when it cannot be read).
  const std::uint8_t* GetRecordPtr();
  void InvalidateRecBuf() { FRecBufValid = false; }

  // ---- Edit cycle
  std::int16_t Edit();
  std::int16_t Append();
  // Post answers the posted record's number.
  std::int32_t Post();
  std::int16_t Cancel();
  std::int16_t DeleteRecord();
  TQrnEditState EditState() const { return FEditState; }
  std::int32_t WorkRecordNo() const { return FWorkRecordNo; }
  // Memo and blob values to write with the next Post.
  void SetPendingBlobs(TQrnBlobList Blobs) { FPendingBlobs = std::move(Blobs); }
  void SetEditLockTimeout(std::chrono::milliseconds Timeout) { FEditLockTimeout = Timeout; }

  // ---- Saving the position: Push saves order, position and range; Pop restores the last saved
  // (false when nothing is saved) with the image invalid.
  void Push();
  bool Pop();

  // ---- Events for the owner, after the accessor has followed the change.
  std::function<void(std::int32_t DeletedRecordNo, std::int32_t MovedRecordNo)> OnRecordDeleted;
  std::function<void()> OnRelationChanged;
  std::function<void()> OnRelationEmptied;
  std::function<void(std::int16_t, const std::string&)> OnError;

  // ---- IRelationListener
  void GetTag(std::u16string& Name) override { Name = FTag; }
  void RecordDeleted(std::int32_t DeletedRecordNo, std::int32_t MovedRecordNo) override;
  void RecordChanged(std::int32_t RecordNo) override;
  void RelationChanged() override;
  void RelationEmptied() override;
  void CanRemoveIndex(int IndexNo, bool& Allowed) override;
  void IndexRemoved(int IndexNo) override;
  bool IsEditingRecord(std::int32_t RecordNo) override;

 private:
  struct TBound {
    std::vector<std::uint8_t> Key;  // empty = no bound
    int Levels = 0;                 // leading levels that count
  };
  struct TSaved {
    TQrnAccessType AccessType;
    int IndexNo;
    bool Reverse;
    TBound Lower, Upper, FilterLower, FilterUpper;
    std::vector<std::uint8_t> Key;
    std::int32_t RecordNo, SequenceNo;
  };

  template <class TBody>
  auto Guard(TBody&& Body) -> decltype(Body());
  TQrnIndexFile& ActiveIndex() const;

  // accessor_moves.cpp: raw steps in the un-reversed order (caller holds the read lock)
  std::int16_t RawFirst();
  std::int16_t RawLast();
  std::int16_t RawNext();
  std::int16_t RawPrior();
  // In walking order (reversed when FReverse).
  std::int16_t WalkFirst() { return FReverse ? RawLast() : RawFirst(); }
  std::int16_t WalkLast() { return FReverse ? RawFirst() : RawLast(); }
  std::int16_t WalkNext() { return FReverse ? RawPrior() : RawNext(); }
  std::int16_t WalkPrior() { return FReverse ? RawNext() : RawPrior(); }
  std::int16_t IndexStep(bool Forward);
  std::int16_t BookmarkStep(bool Forward);
  void SetCurrent(std::int32_t RecordNo);
  void SetCurrentKey(const std::vector<std::uint8_t>& Key);
  // 1 accepted, 0 refused, < 0 an evaluation error.
  int Accepted();
  std::int16_t FilteredStep(bool Forward);
  std::int32_t CountView();
  std::int32_t KeySequenceNo();

  // accessor.cpp
  void ReadImage();
  void RebuildKey();
  // Compares the Levels leading levels of key X with bound Y, directions applied: -1, 0, 1.
  int CompareBound(const std::uint8_t* X, const TBound& Y) const;
  bool InRange(const std::uint8_t* Key) const;
  bool BelowLower(const std::uint8_t* Key) const;
  bool AboveUpper(const std::uint8_t* Key) const;
  bool BelowFilterLower(const std::uint8_t* Key) const;
  bool AboveFilterUpper(const std::uint8_t* Key) const;
  void FollowDeletedCurrent(std::int32_t DeletedRecordNo);

  TQrnBaseTable& FTable;
  TQrnTableIndexes& FIndexes;
  std::u16string FTag;
  TQrnAccessType FAccessType = tatRecordNo;
  int FIndexNo = 255;
  bool FReverse = false;
  IQrnRecordFilter* FFilter = nullptr;
  TQrnBookmarkList FBookmarks;
  std::int32_t FBookmarkSlot = -1;  // slot of the current entry when it still holds it
  TBound FLower, FUpper;
  TBound FFilterLower, FFilterUpper;  // whole keys (Levels 0)
  std::int32_t FCurrentRecordNo = -1;
  std::int32_t FCurrentSequenceNo = -1;
  bool FRecBufValid = false;
  std::vector<std::uint8_t> FRecBuf;
  std::vector<std::uint8_t> FCurrentKey;  // index order: the current record's key
  TQrnEditState FEditState = esBrowse;
  std::int32_t FWorkRecordNo = -1;
  std::uint32_t FWorkRecordId = 0;
  std::vector<std::uint8_t> FWorkRecBuf;
  TQrnBlobList FPendingBlobs;
  std::int32_t FSavedRecordNo = -1;
  std::chrono::milliseconds FEditLockTimeout{20000};
  // The current record was deleted and its successor took its place: a forward move that
  // catches up with this (another session's delete) lands on that successor.
  bool FFollowedDelete = false;
  std::vector<TSaved> FStack;
};

}  // namespace qrn
