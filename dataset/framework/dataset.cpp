/*
 * Implements the framework side of TDataSet: opening and closing, the window of record buffers,
 * navigation, bookmarks, edits, filtering and field access. Records reach the window only through
 * the component's GetRecord hook, which fills the window's Spare() buffer inside GetNextRecord and
 * GetPriorRecord; every move or re-read then tells the attached data sources through DataEvent.
 * FState decides which buffer field reads and writes reach (StateBuffer): the active row, the key
 * buffer, or the buffer being calculated or filtered. InternalOpen has to fill the field
 * definitions and call InitFields before the window is allocated. Every change first goes through
 * CheckBrowseMode, so a pending edit is posted or cancelled before the cursor moves.
 */
#include "dataset/framework/dataset.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "dataset/framework/abort.h"
#include "dataset/framework/calc_field_codec.h"
#include "dataset/framework/data_source.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Only a to z are shifted, so non-ASCII letters must match exactly: u'é' and u'É' differ.
char16_t AsciiUpper(char16_t C) { return C >= u'a' && C <= u'z' ? static_cast<char16_t>(C - 32) : C; }

bool SameName(std::u16string_view A, std::u16string_view B) {
  // The size check comes first, so std::equal never reads past the end of B.
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(), [](char16_t X, char16_t Y) { return AsciiUpper(X) == AsciiUpper(Y); });
}

bool IsEditing(TDataSetState State) { return State == TDataSetState::dsEdit || State == TDataSetState::dsInsert; }

}  // namespace

TDataSet::TDataSet() = default;

// During destruction, virtual calls made here reach TDataSet's own FreeRecordBuffer. Each attached
// source is then told that the dataset is going away.
TDataSet::~TDataSet() {
  FreeWindow();
  for (TDataSource* Source : FDataSources) Source->DataSetDestroyed();
}

// ---- Opening and closing ---------------------------------------------------------------------

void TDataSet::SetActive(bool Value) {
  // Opening an open dataset, or closing a closed one, fires no events at all.
  if (Value == Active()) return;
  if (Value) {
    // If BeforeOpen raises (for example through Abort), the cursor is never opened.
    FireEvent(BeforeOpen);
    OpenCursor();
    FireEvent(AfterOpen);
    FireEvent(AfterScroll);
    return;
  }
  FireEvent(BeforeClose);
  // A pending edit is discarded, never posted, and key editing ends with Commit false.
  if (IsEditing(FState)) InternalCancel();
  if (FState == TDataSetState::dsSetKey) EndKeyEdit(false);
  CloseCursor();
  FireEvent(AfterClose);
}

void TDataSet::OpenCursor() {
  // The definitions are cleared so that InternalOpen rebuilds them from scratch on each open.
  FFieldDefs.clear();
  try {
    InternalOpen();
  } catch (...) {
    // Fields that InitFields created during this failed open are removed again.
    DestroyDefaultFields();
    throw;
  }
  try {
    // The window holds as many rows as the greediest link needs, and at least 1. With links
    // wanting 10 and 1, it gets 10.
    int Count = 1;
    for (TDataSource* Source : FDataSources)
      for (TDataLink* Link : Source->Links()) Count = std::max(Count, Link->BufferCount());
    AllocateWindow(Count);
    // The cursor goes before the first record, then rows are read until the window is full or the
    // data ends.
    InternalFirst();
    GetNextRecords();
  } catch (...) {
    FreeWindow();
    try {
      // A second failure while closing is swallowed, so the caller sees the error from the open.
      InternalClose();
    } catch (...) {
      // the open's own error is the one to report
    }
    DestroyDefaultFields();
    throw;
  }
  // Bof is always true right after opening. Eof is true only when no row could be read.
  FBof = true;
  FEof = FWindow.Empty();
  FModified = false;
  FState = TDataSetState::dsBrowse;
  DataEvent(TDataEvent::ActiveChanged);
}

void TDataSet::CloseCursor() {
  // The state becomes inactive first, so Active() is already false while InternalClose runs.
  FState = TDataSetState::dsInactive;
  FModified = false;
  FBof = FEof = true;
  // The dataset is closed whatever the component's step reports; its error comes last.
  std::exception_ptr Failure;
  try {
    InternalClose();
  } catch (...) {
    Failure = std::current_exception();
  }
  // Buffers and default fields are released even when InternalClose raised.
  FreeWindow();
  DestroyDefaultFields();
  DataEvent(TDataEvent::ActiveChanged);
  if (Failure) std::rethrow_exception(Failure);
}

void TDataSet::DestroyDefaultFields() {
  // Only fields the dataset made itself are deleted. Application fields stay, but their FieldNo is
  // reset so that the next InitFields binds them again.
  if (FDefaultFields) FFields.clear();
  FDefaultFields = false;
  for (auto& Field : FFields) Field->FFieldNo = 0;
  FCalcFieldsSize = 0;
}

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError(SDataSetClosed);
}

void TDataSet::SetState(TDataSetState Value) {
  // Setting the same state again keeps FModified and sends no event. Any real change resets
  // FModified.
  if (FState == Value) return;
  FState = Value;
  FModified = false;
  DataEvent(TDataEvent::StateChanged);
}

void TDataSet::DataEvent(TDataEvent Event, TField* Field, int Distance) {
  // The list is copied because a source's handler may detach sources. The find check skips any
  // source removed while the loop runs.
  std::vector<TDataSource*> Sources = FDataSources;
  for (TDataSource* Source : Sources)
    if (std::find(FDataSources.begin(), FDataSources.end(), Source) != FDataSources.end())
      Source->DataEvent(Event, Field, Distance);
}

// ---- The window ------------------------------------------------------------------------------

TRecordBuffer TDataSet::AllocRecordBuffer() {
  auto* Buffer = new std::uint8_t[static_cast<std::size_t>(GetRecordSize())];
  // The buffer is zero-filled here, so a component that overrides InternalInitRecord still starts
  // from zeros.
  std::memset(Buffer, 0, static_cast<std::size_t>(GetRecordSize()));
  return Buffer;
}

void TDataSet::FreeRecordBuffer(TRecordBuffer& Buffer) {
  delete[] Buffer;
  // The caller's pointer is nulled, so a second free of the same variable deletes nothing.
  Buffer = nullptr;
}

void TDataSet::AllocateWindow(int Capacity) {
  std::vector<TRecordBuffer> Buffers;
  try {
    // Allocates Capacity + 1 buffers (11 for a capacity of 10). If one allocation fails, those
    // already made are freed before the window owns any of them.
    for (int I = 0; I <= Capacity; ++I) Buffers.push_back(AllocRecordBuffer());
  } catch (...) {
    for (TRecordBuffer& Buffer : Buffers) FreeRecordBuffer(Buffer);
    throw;
  }
  FWindow.Assign(std::move(Buffers));
}

void TDataSet::FreeWindow() {
  for (TRecordBuffer Buffer : FWindow.Release()) FreeRecordBuffer(Buffer);
}

void TDataSet::UpdateBufferCount() {
  // Uses the same rule as OpenCursor. A closed dataset only applies it at its next open.
  int Count = 1;
  for (TDataSource* Source : FDataSources)
    for (TDataLink* Link : Source->Links()) Count = std::max(Count, Link->BufferCount());
  if (Active()) SetBufferCount(Count);
}

void TDataSet::SetBufferCount(int Capacity) {
  // An unchanged capacity allocates nothing and sends no event.
  if (Capacity == FWindow.Capacity()) return;
  if (Capacity > FWindow.Capacity()) {
    std::vector<TRecordBuffer> Extra;
    try {
      for (int I = FWindow.Capacity(); I < Capacity; ++I) Extra.push_back(AllocRecordBuffer());
    } catch (...) {
      for (TRecordBuffer& Buffer : Extra) FreeRecordBuffer(Buffer);
      throw;
    }
    FWindow.Grow(Extra);
    // New rows are filled only in browse state: while editing, the cursor is busy with the
    // active record.
    if (FState == TDataSetState::dsBrowse) {
      // Rows are filled after the records first, then before them. Near the end of the data, the
      // rows still missing come from earlier records.
      GetNextRecords();
      GetPriorRecords();
    }
  } else {
    // Shrink hands back the buffers it removed, and each one is freed here.
    for (TRecordBuffer Buffer : FWindow.Shrink(Capacity)) FreeRecordBuffer(Buffer);
  }
  DataEvent(TDataEvent::DataSetChanged);
}

bool TDataSet::GetNextRecord() {
  // A fetch of the next record works from the last row. If the cursor stands on another row, it is
  // first placed on the last row's record.
  if (!FWindow.Empty() && FWindow.Current() != FWindow.Count() - 1) {
    InternalSetToRecord(FWindow.Row(FWindow.Count() - 1));
  }
  // The cursor leaves the row it stood on, whether or not the fetch succeeds.
  FWindow.SetCurrent(-1);
  if (GetRecord(FWindow.Spare(), TGetMode::gmNext, true) != TGetResult::grOK) return false;
  // The filled spare becomes the new last row, and the cursor is known to stand on it.
  FWindow.PushBack();
  FWindow.SetCurrent(FWindow.Count() - 1);
  return true;
}

bool TDataSet::GetPriorRecord() {
  // Mirrors GetNextRecord: the cursor must stand on row 0 before the prior record is fetched.
  if (!FWindow.Empty() && FWindow.Current() != 0) {
    InternalSetToRecord(FWindow.Row(0));
  }
  FWindow.SetCurrent(-1);
  if (GetRecord(FWindow.Spare(), TGetMode::gmPrior, true) != TGetResult::grOK) return false;
  FWindow.PushFront();
  FWindow.SetCurrent(0);
  return true;
}

int TDataSet::GetNextRecords() {
  int Count = 0;
  while (!FWindow.Full() && GetNextRecord()) ++Count;
  return Count;
}

int TDataSet::GetPriorRecords() {
  int Count = 0;
  while (!FWindow.Full() && GetPriorRecord()) ++Count;
  return Count;
}

void TDataSet::UpdateCursorPos() {
  // Current() -1 means the cursor position is unknown, so it always differs from the active row
  // and forces a repositioning.
  if (!FWindow.Empty() && FWindow.Current() != FWindow.Active()) {
    InternalSetToRecord(FWindow.ActiveBuffer());
    FWindow.SetCurrent(FWindow.Active());
  }
}

void TDataSet::Resync(unsigned Mode) {
  TRecordBuffer Spare = FWindow.Spare();
  // rmExact reads only the cursor's own record and raises SRecordNotFound when it is gone.
  if (Mode & rmExact) {
    CursorPosChanged();
    if (GetRecord(Spare, TGetMode::gmCurrent, true) != TGetResult::grOK) DatabaseError(SRecordNotFound);
  } else if (GetRecord(Spare, TGetMode::gmCurrent, false) != TGetResult::grOK &&
             GetRecord(Spare, TGetMode::gmNext, false) != TGetResult::grOK &&
             GetRecord(Spare, TGetMode::gmPrior, false) != TGetResult::grOK) {
    FWindow.Clear();
    FBof = FEof = true;
    DataEvent(TDataEvent::DataSetChanged);
    return;
  }
  // This is the number of rows to keep above the record. Centred with capacity 10 it is (10-1)/2 =
  // 4. Otherwise it is the old active index, so an active row of 3 stays on row 3.
  int Before = (Mode & rmCenter) ? (FWindow.Capacity() - 1) / 2 : std::min(FWindow.Active(), FWindow.Capacity() - 1);
  FWindow.StartWith();
  Refill([&] {
    while (Before > 0 && GetPriorRecord()) --Before;
    GetNextRecords();
    GetPriorRecords();
  });
  // Both ends are cleared; only a later move that runs out of records sets them again.
  FBof = FEof = false;
}

void TDataSet::Refill(const std::function<void()>& Fill) {
  try {
    Fill();
  } catch (...) {
    DataEvent(TDataEvent::DataSetChanged);
    throw;
  }
  DataEvent(TDataEvent::DataSetChanged);
}

// ---- Navigation ------------------------------------------------------------------------------

void TDataSet::First() {
  CheckBrowseMode();
  FireEvent(BeforeScroll);
  // The old rows are dropped before the re-read, so the window never mixes old and new records.
  FWindow.Clear();
  // The ends are known before the observers hear of the new rows.
  Refill([&] {
    InternalFirst();
    GetNextRecords();
    FBof = true;
    FEof = FWindow.Empty();
  });
  FireEvent(AfterScroll);
}

void TDataSet::Last() {
  CheckBrowseMode();
  FireEvent(BeforeScroll);
  FWindow.Clear();
  Refill([&] {
    InternalLast();
    GetPriorRecords();
    // GetPriorRecords leaves the last record at the bottom, so that row becomes active (row 0 when
    // the dataset is empty).
    FWindow.SetActive(std::max(FWindow.Count() - 1, 0));
    FEof = true;
    FBof = FWindow.Empty();
  });
  FireEvent(AfterScroll);
}

int TDataSet::MoveBy(int Distance) {
  CheckBrowseMode();
  // A move that cannot happen returns 0 and fires no scroll events. For example, Next at Eof.
  if (Distance == 0 || (Distance > 0 && FEof) || (Distance < 0 && FBof)) return 0;
  FireEvent(BeforeScroll);
  FBof = FEof = false;
  int OldCount = FWindow.Count();
  int Scrolled = 0;
  int Moved = 0;
  try {
    for (; Distance > 0; --Distance, ++Moved) {
      // A target row already in the window only moves the active index, without a fetch.
      if (FWindow.Active() < FWindow.Count() - 1) {
        FWindow.SetActive(FWindow.Active() + 1);
        continue;
      }
      // Fetching into a full window counts as one row scrolled. Fetching into a window that is not
      // full changes Count, so observers get DataSetChanged instead.
      bool WasFull = FWindow.Full();
      if (!GetNextRecord()) {
        FEof = true;
        break;
      }
      if (WasFull) ++Scrolled;
      FWindow.SetActive(FWindow.Count() - 1);
    }
    for (; Distance < 0; ++Distance, --Moved) {
      if (FWindow.Active() > 0) {
        FWindow.SetActive(FWindow.Active() - 1);
        continue;
      }
      if (!GetPriorRecord()) {
        FBof = true;
        break;
      }
      // Every successful backward fetch counts as a scroll of -1.
      --Scrolled;
      FWindow.SetActive(0);
    }
  } catch (...) {
    DataEvent(TDataEvent::DataSetChanged);
    throw;
  }
  // After a change in row count, observers redraw everything. Otherwise they get the net rows
  // shifted, for example 2 after two fetches below a full window.
  if (FWindow.Count() != OldCount)
    DataEvent(TDataEvent::DataSetChanged);
  else
    DataEvent(TDataEvent::DataSetScrolled, nullptr, Scrolled);
  FireEvent(AfterScroll);
  // MoveBy(5) with only 3 records ahead returns 3 and sets Eof: the fourth fetch fails before
  // Moved is incremented.
  return Moved;
}

// ---- Bookmarks -------------------------------------------------------------------------------

TBookmark TDataSet::GetBookmark() const {
  if (!Active() || FWindow.Empty()) return {};
  // Only rows flagged bfCurrent hold a stored record. Inserted, appended, BOF and EOF rows yield
  // an empty bookmark.
  if (GetBookmarkFlag(FWindow.ActiveBuffer()) != TBookmarkFlag::bfCurrent) return {};
  return GetBookmarkData(FWindow.ActiveBuffer());
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  // An empty bookmark is ignored, with no events.
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  FireEvent(BeforeScroll);
  InternalGotoBookmark(Bookmark);
  // Raises if the bookmarked record no longer exists. Otherwise the record is shown in the middle
  // of the window.
  Resync(rmExact | rmCenter);
  FireEvent(AfterScroll);
}

int TDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) const {
  // Two empty bookmarks give 0; an empty A gives 0-1 = -1; an empty B gives 1. Others are compared
  // byte by byte.
  if (A.empty() || B.empty()) return static_cast<int>(!A.empty()) - static_cast<int>(!B.empty());
  if (A < B) return -1;
  return A == B ? 0 : 1;
}

// ---- Changes ---------------------------------------------------------------------------------

void TDataSet::CheckOperation(void (TDataSet::*Operation)(), const TErrorEvent& OnError) {
  for (;;) {
    try {
      (this->*Operation)();
      return;
    } catch (const EDatabaseError& E) {
      TDataAction Action = TDataAction::daFail;
      if (OnError) OnError(*this, E, Action);
      if (Action == TDataAction::daFail) throw;
      if (Action == TDataAction::daAbort) Abort();
    }
  }
}

void TDataSet::CheckBrowseMode() {
  CheckActive();
  switch (FState) {
    case TDataSetState::dsEdit:
    case TDataSetState::dsInsert:
      // Observers write pending input first, so that input counts toward FModified.
      UpdateRecord();
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case TDataSetState::dsSetKey:
      // In key editing the key is always committed.
      Post();
      break;
    default:
      break;
  }
}

void TDataSet::UpdateRecord() {
  if (!IsEditing(FState) && FState != TDataSetState::dsSetKey) DatabaseError(SNotEditing);
  DataEvent(TDataEvent::UpdateData);
}

void TDataSet::Edit() {
  // Editing an already edited record does nothing and fires no events.
  if (IsEditing(FState)) return;
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly);
  // On an empty dataset, Edit inserts a new record instead.
  if (FWindow.Empty()) {
    Insert();
    return;
  }
  FireEvent(BeforeEdit);
  // The cursor is placed on the active record so that the component edits that record.
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  FWindow.SetCurrent(FWindow.Active());
  // Calculated fields are recomputed so that the edit starts from current values.
  GetCalcFields(FWindow.ActiveBuffer());
  SetState(TDataSetState::dsEdit);
  DataEvent(TDataEvent::RecordChanged);
  FireEvent(AfterEdit);
}

void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  if (!CanModify()) DatabaseError(SDataSetReadOnly);
  FireEvent(BeforeInsert);
  FireEvent(BeforeScroll);
}

void TDataSet::InitRecord(TRecordBuffer Buffer) {
  InternalInitRecord(Buffer);
  // The calculated-fields area is zeroed here as well, because a component's InternalInitRecord
  // may not cover it.
  if (FCalcFieldsSize > 0) std::memset(Buffer + CalcFieldsOffset(), 0, static_cast<std::size_t>(FCalcFieldsSize));
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfInserted);
}

void TDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  std::memset(Buffer, 0, static_cast<std::size_t>(GetRecordSize()));
}

void TDataSet::Insert() {
  BeginInsertAppend();
  // The bookmark is taken before the new row goes in; after that the active row is the new,
  // unbookmarked record.
  TBookmark Old = GetBookmark();
  bool WasEmpty = FWindow.Empty();
  // The new row takes the active position, and the current record moves down one row.
  FWindow.InsertAt(WasEmpty ? 0 : FWindow.Active());
  FWindow.SetCurrent(-1);
  TRecordBuffer Buffer = FWindow.ActiveBuffer();
  try {
    InitRecord(Buffer);
    // In an empty window the new row is flagged bfBOF. Otherwise it carries the bookmark of the
    // record that was active.
    if (WasEmpty)
      SetBookmarkFlag(Buffer, TBookmarkFlag::bfBOF);
    else if (!Old.empty())
      SetBookmarkData(Buffer, Old);
    InternalInsert();
  } catch (...) {
    // Take the new row out again: back to the record that was current.
    try {
      // Rollback: the cursor returns to the old record and the window is re-read around it.
      if (!Old.empty()) InternalGotoBookmark(Old);
      Resync(0);
    } catch (...) {
      // If the rollback also fails, the window is emptied and observers are told.
      FWindow.Clear();
      DataEvent(TDataEvent::DataSetChanged);
    }
    throw;
  }
  FWindow.SetCurrent(FWindow.Active());
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  FWindow.Clear();
  try {
    InternalLast();
    // Reads up to Capacity - 1 rows before the end, leaving room for the new row at the bottom.
    // With capacity 10, that is 9 records plus the new one.
    while (FWindow.Count() < FWindow.Capacity() - 1 && GetPriorRecord()) {
    }
    FWindow.PushBack();
    FWindow.SetActive(FWindow.Count() - 1);
    FWindow.SetCurrent(-1);
    TRecordBuffer Buffer = FWindow.ActiveBuffer();
    InitRecord(Buffer);
    SetBookmarkFlag(Buffer, TBookmarkFlag::bfEOF);
    InternalInsert();
  } catch (...) {
    try {
      // Rollback rebuilds the window the same way Last() would.
      FWindow.Clear();
      InternalLast();
      GetPriorRecords();
      FWindow.SetActive(std::max(FWindow.Count() - 1, 0));
    } catch (...) {
      FWindow.Clear();
    }
    DataEvent(TDataEvent::DataSetChanged);
    throw;
  }
  FWindow.SetCurrent(FWindow.Active());
  EndInsertAppend();
}

void TDataSet::EndInsertAppend() {
  // The insert state is set before OnNewRecord, so the handler's field writes pass SetFieldValue's
  // editing check.
  SetState(TDataSetState::dsInsert);
  try {
    FireEvent(OnNewRecord);
  } catch (...) {
    // A failing OnNewRecord undoes the insert and returns to browsing.
    InternalCancel();
    SetState(TDataSetState::dsBrowse);
    Resync(0);
    throw;
  }
  // Values set in OnNewRecord do not count as changes, so CheckBrowseMode cancels a new record
  // nobody touched.
  FModified = false;
  DataEvent(TDataEvent::DataSetChanged);
  FireEvent(AfterInsert);
  FireEvent(AfterScroll);
}

void TDataSet::CheckRequiredFields() {
  // Calculated and read-only fields are skipped. The first null required field, in field order,
  // raises.
  for (auto& Field : FFields)
    if (!Field->Calculated() && Field->Required() && !Field->ReadOnly() && IsNullValue(GetFieldValue(*Field)))
      DatabaseErrorFmt(SFieldRequired, Utf16ToUtf8(Field->DisplayName()));
}

void TDataSet::Post() {
  CheckActive();
  UpdateRecord();
  if (FState == TDataSetState::dsSetKey) {
    // Posting a key commits it to the component, without any Post events.
    EndKeyEdit(true);
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::RecordChanged);
    return;
  }
  FireEvent(BeforePost);
  CheckRequiredFields();
  CheckOperation(&TDataSet::InternalPost, OnPostError);
  // Mode 0 re-reads around the cursor's record, which is wherever InternalPost left it.
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  FireEvent(AfterPost);
}

void TDataSet::Cancel() {
  if (FState == TDataSetState::dsSetKey) {
    EndKeyEdit(false);
    SetState(TDataSetState::dsBrowse);
    DataEvent(TDataEvent::RecordChanged);
    return;
  }
  // Outside edit or insert state, Cancel does nothing.
  if (!IsEditing(FState)) return;
  FireEvent(BeforeCancel);
  InternalCancel();
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  FireEvent(AfterCancel);
}

void TDataSet::Delete() {
  CheckActive();
  // In insert state, Delete discards the unposted row instead of deleting a stored record.
  if (FState == TDataSetState::dsInsert || FState == TDataSetState::dsSetKey) {
    Cancel();
    return;
  }
  if (FWindow.Empty()) DatabaseError(SDataSetEmpty);
  if (!CanModify()) DatabaseError(SDataSetReadOnly);
  FireEvent(BeforeDelete);
  FireEvent(BeforeScroll);
  // The cursor is placed on the active record so that the component deletes that one.
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  SetState(TDataSetState::dsBrowse);
  Resync(0);
  FireEvent(AfterDelete);
  FireEvent(AfterScroll);
}

void TDataSet::Refresh() {
  CheckBrowseMode();
  UpdateCursorPos();
  // The component re-reads its data, then the window is rebuilt around the cursor.
  InternalRefresh();
  Resync(0);
}

void TDataSet::BeginKeyEdit() {
  CheckBrowseMode();
  // Key editing needs the component's key buffer, so without one it raises before the state
  // changes.
  if (KeyBuffer() == nullptr) DatabaseError(SNoKeyBuffer);
  SetState(TDataSetState::dsSetKey);
  DataEvent(TDataEvent::RecordChanged);
}

// ---- Filter ----------------------------------------------------------------------------------

void TDataSet::SetFilter(const std::u16string& Text) {
  // A pending edit is flushed before the filter changes what is visible.
  if (Active()) CheckBrowseMode();
  FFilterText = Text;
  // The new text is applied to the rows only while filtering is on.
  if (Active() && FFiltered) First();
}

void TDataSet::SetFiltered(bool Value) {
  // While closed, the flag is only stored, and the next open reads with it.
  if (!Active()) {
    FFiltered = Value;
    return;
  }
  CheckBrowseMode();
  if (FFiltered == Value) return;
  FFiltered = Value;
  First();
}

void TDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) CheckBrowseMode();
  FFilterOptions = Value;
  if (Active() && FFiltered) First();
}

bool TDataSet::FilterRecordAccepted(TRecordBuffer Buffer) {
  // When unfiltered or with no handler, every record is accepted.
  if (!FFiltered || !OnFilterRecord) return true;
  TDataSetState Saved = FState;
  TRecordBuffer SavedBuffer = FFilterBuffer;
  // In dsFilter, field reads reach Buffer and observers hear nothing. The saved values are
  // restored on both paths, so nested calls unwind correctly.
  FState = TDataSetState::dsFilter;
  FFilterBuffer = Buffer;
  bool Accept = true;
  try {
    OnFilterRecord(*this, Accept);
  } catch (...) {
    FState = Saved;
    FFilterBuffer = SavedBuffer;
    throw;
  }
  FState = Saved;
  FFilterBuffer = SavedBuffer;
  return Accept;
}

// ---- Fields ----------------------------------------------------------------------------------

TField* TDataSet::FindField(std::u16string_view Name) const {
  // Linear search; the first field whose name matches wins.
  for (auto& Field : FFields)
    if (SameName(Field->FieldName(), Name)) return Field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::u16string_view Name) const {
  TField* Field = FindField(Name);
  if (Field == nullptr) DatabaseErrorFmt(SFieldNotFound, Utf16ToUtf8(Name));
  return *Field;
}

TField& TDataSet::AddField(std::unique_ptr<TField> Field) {
  // Fields can only be added while the dataset is closed.
  if (Active()) DatabaseError(SDataSetOpen);
  Field->FDataSet = this;
  Field->FIndex = static_cast<int>(FFields.size());
  FFields.push_back(std::move(Field));
  return *FFields.back();
}

std::unique_ptr<TField> TDataSet::CreateField(const TFieldDef& Def) {
  return std::make_unique<TField>(Def.Name, Def.DataType, Def.Size);
}

void TDataSet::InitFields() {
  // Default fields are created only when there are no fields at all, so any application field
  // suppresses them.
  if (FFields.empty()) {
    for (const TFieldDef& Def : FFieldDefs) {
      std::unique_ptr<TField> Field = CreateField(Def);
      Field->SetRequired(Def.Required);
      Field->SetReadOnly(Def.ReadOnly);
      Field->SetPrecision(Def.Precision);
      Field->FDataSet = this;
      Field->FIndex = static_cast<int>(FFields.size());
      FFields.push_back(std::move(Field));
    }
    FDefaultFields = true;
  }
  int CalcOffset = 0;
  for (auto& Field : FFields) {
    // Calculated fields get consecutive slots. If their slot sizes were 9 and 17, the offsets
    // would be 0 and 9 and the area 26 bytes.
    if (Field->Calculated()) {
      Field->FFieldNo = 0;
      Field->FCalcOffset = CalcOffset;
      CalcOffset += CalcSlotSize(*Field);
      continue;
    }
    // Each data field is bound to the definition with the same name. A missing name or a different
    // value kind raises, and inside InternalOpen that fails the open.
    auto Def = std::find_if(FFieldDefs.begin(), FFieldDefs.end(),
                            [&](const TFieldDef& D) { return SameName(D.Name, Field->FieldName()); });
    if (Def == FFieldDefs.end()) DatabaseErrorFmt(SFieldNotFound, Utf16ToUtf8(Field->FieldName()));
    if (FieldValueKind(Def->DataType) != FieldValueKind(Field->DataType()))
      DatabaseErrorFmt(SFieldTypeMismatch, Utf16ToUtf8(Field->FieldName()));
    Field->FFieldNo = Def->FieldNo;
  }
  FCalcFieldsSize = CalcOffset;
}

TRecordBuffer TDataSet::StateBuffer() const {
  switch (FState) {
    case TDataSetState::dsInactive:
      return nullptr;
    case TDataSetState::dsCalcFields:
      return FCalcBuffer;
    case TDataSetState::dsFilter:
      return FFilterBuffer;
    case TDataSetState::dsSetKey:
      return KeyBuffer();
    default:
      // In browse, edit and insert states, field access goes to the active row.
      return FWindow.ActiveBuffer();
  }
}

TFieldValue TDataSet::GetFieldValue(const TField& Field) const {
  TRecordBuffer Buffer = StateBuffer();
  if (Buffer == nullptr) return {};
  if (Field.Calculated()) {
    // Calculated fields have no value in the key buffer.
    if (FState == TDataSetState::dsSetKey) return {};
    return ReadCalcValue(Field, Buffer + CalcFieldsOffset() + Field.CalcOffset());
  }
  return GetFieldData(Field, Buffer);
}

void TDataSet::SetFieldValue(TField& Field, const TFieldValue& NewValue) {
  // In edit and insert states, any field can be written. In key and filter states only data fields
  // can, and in dsCalcFields only calculated ones.
  bool KeyOrFilter = FState == TDataSetState::dsSetKey || FState == TDataSetState::dsFilter;
  bool Writable = IsEditing(FState) || (KeyOrFilter && !Field.Calculated()) ||
                  (FState == TDataSetState::dsCalcFields && Field.Calculated());
  if (!Writable) DatabaseError(SNotEditing);
  std::string Name = Utf16ToUtf8(Field.DisplayName());
  // The value is converted first, so the checks and OnValidate see the field's own kind. Errors
  // name the field by its display name.
  TFieldValue Value = CoerceFieldValue(NewValue, Field.DataType(), Name);
  // A null in a required field is rejected only while editing.
  if (IsEditing(FState) && Field.Required() && IsNullValue(Value)) DatabaseErrorFmt(SFieldRequired, Name);
  if (!KeyOrFilter && Field.ReadOnly()) DatabaseErrorFmt(SFieldReadOnly, Name);
  // If OnValidate raises, the buffer is left untouched.
  if (Field.OnValidate) Field.OnValidate(Field, Value);
  TRecordBuffer Buffer = StateBuffer();
  if (Buffer == nullptr) DatabaseError(SNotEditing);
  if (Field.Calculated()) {
    WriteCalcValue(Field, Buffer + CalcFieldsOffset() + Field.CalcOffset(), Value);
  } else {
    SetFieldData(Field, Buffer, Value);
  }
  if (IsEditing(FState)) {
    bool Recalculated = false;
    if (!Field.Calculated()) {
      // Only writes to data fields mark the record modified. With AutoCalcFields, all calculated
      // fields are then recomputed, and the event carries nullptr to mean the whole record.
      FModified = true;
      if (AutoCalcFields && FCalcFieldsSize > 0 && OnCalcFields) {
        GetCalcFields(Buffer);
        Recalculated = true;
      }
    }
    DataEvent(TDataEvent::RecordChanged, Recalculated ? nullptr : &Field);
  } else if (FState == TDataSetState::dsSetKey) {
    DataEvent(TDataEvent::RecordChanged, &Field);
  }
  // OnChange also fires for writes in key, filter and calc-fields states.
  if (Field.OnChange) Field.OnChange(Field);
}

void TDataSet::GetCalcFields(TRecordBuffer Buffer) {
  if (FCalcFieldsSize == 0) return;
  // The handler starts from a zeroed area, so calculated fields it does not set read as zero
  // bytes.
  std::memset(Buffer + CalcFieldsOffset(), 0, static_cast<std::size_t>(FCalcFieldsSize));
  if (!OnCalcFields) return;
  TDataSetState Saved = FState;
  TRecordBuffer SavedBuffer = FCalcBuffer;
  FState = TDataSetState::dsCalcFields;
  FCalcBuffer = Buffer;
  try {
    OnCalcFields(*this);
  } catch (...) {
    FState = Saved;
    FCalcBuffer = SavedBuffer;
    throw;
  }
  FState = Saved;
  FCalcBuffer = SavedBuffer;
}

TFieldValue TDataSet::FieldValueAt(int Row, const TField& Field) const {
  // Rows outside the window read as a null value.
  if (Row < 0 || Row >= FWindow.Count()) return {};
  TRecordBuffer Buffer = FWindow.Row(Row);
  if (Field.Calculated()) return ReadCalcValue(Field, Buffer + CalcFieldsOffset() + Field.CalcOffset());
  return GetFieldData(Field, Buffer);
}

TBookmarkFlag TDataSet::RowBookmarkFlag(int Row) const {
  // Rows outside the window are reported as bfEOF.
  if (Row < 0 || Row >= FWindow.Count()) return TBookmarkFlag::bfEOF;
  return GetBookmarkFlag(FWindow.Row(Row));
}

}  // namespace qrn
