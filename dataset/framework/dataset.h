// TDataSet: the abstract dataset the table components derive from.
//
// States: dsInactive (closed), dsBrowse, dsEdit, dsInsert, dsSetKey (editing a search key in
// the component's key buffer), and the passing states dsCalcFields (OnCalcFields runs) and
// dsFilter (OnFilterRecord runs), which observers never hear about.
//
// The framework keeps the window of record buffers (dataset_buffers.h) and asks the component
// through the hooks below to fill a buffer with the current, next or prior record, to
// position its cursor (first, last, a buffer's record, a bookmark), and to edit, insert,
// post, cancel and delete. A record buffer's layout belongs to the component: the framework
// only asks for its size, its bookmark flag and bookmark data, and keeps the values of
// calculated fields at CalcFieldsOffset() (calc_field_codec.h).
//
// Events run in this order:
//   Open      BeforeOpen, (component opens, window filled), AfterOpen, AfterScroll
//   Close     BeforeClose, (a pending edit is cancelled), (component closes), AfterClose
//   moves     BeforeScroll, (move), AfterScroll; not at all when already at that end
//   Edit      BeforeEdit, (component edits), AfterEdit
//   Insert    BeforeInsert, BeforeScroll, (component inserts), OnNewRecord, AfterInsert, AfterScroll
//   Post      BeforePost, (required fields checked, component posts), AfterPost
//   Cancel    BeforeCancel, (component cancels), AfterCancel
//   Delete    BeforeDelete, BeforeScroll, (component deletes), AfterDelete, AfterScroll
// Calling Abort() (abort.h) in a Before event stops the operation before the component is
// asked for anything; the EAbort reaches the caller, which treats it as no error. OnEditError,
// OnPostError and OnDeleteError decide what happens when the component's step raises
// EDatabaseError: fail (raise it), abort (silently) or retry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataset/framework/database_error.h"
#include "dataset/framework/dataset_buffers.h"
#include "dataset/framework/field.h"

namespace qrn {

class TDataSource;
class TCustomConnection;

enum class TDataSetState : std::uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter };
enum class TGetMode : std::uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : std::uint8_t { grOK, grBOF, grEOF, grError };
enum class TBookmarkFlag : std::uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };
enum class TDataAction : std::uint8_t { daFail, daAbort, daRetry };
enum class TDataEvent : std::uint8_t {
  ActiveChanged, StateChanged, RecordChanged, DataSetScrolled, DataSetChanged, LayoutChanged, UpdateData
};

struct TFilterOptions {
  bool CaseInsensitive = false;   // foCaseInsensitive
  bool NoPartialCompare = false;  // foNoPartialCompare
  friend bool operator==(const TFilterOptions&, const TFilterOptions&) = default;
};

// Resync: rmExact raises when the cursor's record cannot be read; rmCenter puts it in the
// middle of the window instead of on the active row.
enum TResyncMode : unsigned { rmExact = 1, rmCenter = 2 };

// A bookmark: the component's bookmark data; empty for none.
using TBookmark = std::vector<std::uint8_t>;

class TDataSet {
 public:
  using TNotifyEvent = std::function<void(TDataSet&)>;
  using TErrorEvent = std::function<void(TDataSet&, const EDatabaseError&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& Accept)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  // The component's name, used in messages.
  std::string Name;

  // ---- Opening and state
  bool Active() const { return FState != TDataSetState::dsInactive; }
  void SetActive(bool Value);
  void Open() { SetActive(true); }
  // A derived class whose InternalClose needs its own members must call Close() in its own
  // destructor: ~TDataSet can no longer reach them.
  void Close() { SetActive(false); }
  TDataSetState State() const { return FState; }
  bool Modified() const { return FModified; }
  virtual bool CanModify() const { return true; }

  // ---- Navigation
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves by Distance records; returns how many it moved (negative backward).
  int MoveBy(int Distance);
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  bool IsEmpty() const { return FWindow.Empty(); }
  // Position and count as the component knows them; -1 when it does not.
  virtual int RecNo() const { return -1; }
  virtual void SetRecNo(int /*Value*/) {}
  virtual int RecordCount() const { return -1; }

  // ---- Bookmarks
  TBookmark GetBookmark() const;
  void GotoBookmark(const TBookmark& Bookmark);
  // <0, 0, >0 in the dataset's order; an empty bookmark sorts before any other.
  virtual int CompareBookmarks(const TBookmark& A, const TBookmark& B) const;
  virtual bool BookmarkValid(const TBookmark& Bookmark) const { return !Bookmark.empty(); }

  // ---- Changes
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  void Refresh();
  // In edit or insert state: post when modified, else cancel; in key editing: post the key.
  // Raises on a closed dataset.
  void CheckBrowseMode();
  // Asks the observers to write pending input into the fields.
  void UpdateRecord();

  // ---- Filter (the component decides what a filter text means)
  const std::u16string& Filter() const { return FFilterText; }
  virtual void SetFilter(const std::u16string& Text);
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value);
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value);

  // ---- Fields
  int FieldCount() const { return static_cast<int>(FFields.size()); }
  TField& Fields(int Index) const { return *FFields[static_cast<std::size_t>(Index)]; }
  TField* FindField(std::u16string_view Name) const;  // case-insensitive (ASCII)
  TField& FieldByName(std::u16string_view Name) const;
  // Adds an application-defined field (before open). With any such fields the dataset
  // creates no default fields, so data fields must be added too.
  TField& AddField(std::unique_ptr<TField> Field);
  const std::vector<TFieldDef>& FieldDefs() const { return FFieldDefs; }
  bool AutoCalcFields = true;

  // ---- The window, for controls
  int WindowRowCount() const { return FWindow.Count(); }
  int ActiveRow() const { return FWindow.Active(); }
  // The value of Field in window row Row, without moving the dataset.
  TFieldValue FieldValueAt(int Row, const TField& Field) const;
  TBookmarkFlag RowBookmarkFlag(int Row) const;
  int BufferCount() const { return FWindow.Capacity(); }

  // ---- Events
  TNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost;
  TNotifyEvent BeforeCancel, AfterCancel, BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TNotifyEvent OnCalcFields, OnNewRecord;
  TFilterRecordEvent OnFilterRecord;
  TErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- Hooks the component supplies
  virtual void InternalOpen() = 0;   // open the cursor, fill FieldDefs, call InitFields
  virtual void InternalClose() = 0;
  virtual int GetRecordSize() const = 0;      // bytes of one record buffer
  virtual int CalcFieldsOffset() const = 0;   // where the calculated-fields area starts
  virtual TRecordBuffer AllocRecordBuffer();  // zero-filled, GetRecordSize() bytes
  virtual void FreeRecordBuffer(TRecordBuffer& Buffer);
  // Fills Buffer with the current, next or prior record and leaves the cursor on it. With
  // DoCheck an error raises instead of returning grError.
  virtual TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) = 0;
  virtual void InternalFirst() = 0;   // before the first record
  virtual void InternalLast() = 0;    // after the last record
  virtual void InternalSetToRecord(TRecordBuffer Buffer) = 0;
  virtual void InternalGotoBookmark(const TBookmark& Bookmark) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const std::uint8_t* Buffer) const = 0;
  virtual void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Flag) = 0;
  virtual TBookmark GetBookmarkData(const std::uint8_t* Buffer) const = 0;
  virtual void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Bookmark) = 0;
  virtual void InternalInitRecord(TRecordBuffer Buffer);  // zero-fills the buffer
  virtual void InternalEdit() {}
  // The active buffer already holds a new record (InternalInitRecord, bookmark flag
  // bfInserted for Insert, bfEOF for Append).
  virtual void InternalInsert() {}
  virtual void InternalPost() = 0;
  virtual void InternalCancel() {}
  virtual void InternalDelete() = 0;
  virtual void InternalRefresh() {}
  // The component's key buffer for key editing; nullptr when it has none.
  virtual TRecordBuffer KeyBuffer() const { return nullptr; }
  // Leaving key editing: Commit true after Post, false after Cancel.
  virtual void EndKeyEdit(bool /*Commit*/) {}
  // Values of data fields in a buffer; the value handed to SetFieldData is already of the
  // field's kind (field_value.h) or null.
  virtual TFieldValue GetFieldData(const TField& Field, const std::uint8_t* Buffer) const = 0;
  virtual void SetFieldData(const TField& Field, TRecordBuffer Buffer, const TFieldValue& Value) = 0;
  // Makes a default field for a definition; components return their own field classes.
  virtual std::unique_ptr<TField> CreateField(const TFieldDef& Def);

  // ---- Services for the component
  std::vector<TFieldDef>& MutableFieldDefs() { return FFieldDefs; }
  // Creates default fields when the application defined none, binds the fields to the
  // definitions (FieldNo, size, attributes) and lays out the calculated-fields area.
  void InitFields();
  int CalcFieldsSize() const { return FCalcFieldsSize; }
  TRecordBuffer ActiveBuffer() const { return FWindow.ActiveBuffer(); }
  // Row Row of the window (0..WindowRowCount()-1), e.g. to mark records the cursor reports
  // as deleted or renumbered.
  TRecordBuffer WindowBuffer(int Row) const { return FWindow.Row(Row); }
  // The scroll events, for the component's own moves (searches).
  void DoBeforeScroll() { FireEvent(BeforeScroll); }
  void DoAfterScroll() { FireEvent(AfterScroll); }
  // Clears the calc area of Buffer and runs OnCalcFields on it.
  void GetCalcFields(TRecordBuffer Buffer);
  // Offers Buffer to OnFilterRecord when Filtered; true when kept.
  bool FilterRecordAccepted(TRecordBuffer Buffer);
  // Puts the dataset into key editing on KeyBuffer().
  void BeginKeyEdit();
  // Re-reads the window around the cursor's record (the active row keeps its place, or the
  // record is centred with rmCenter).
  void Resync(unsigned Mode);
  // The cursor moved on its own (a search): the window no longer knows where it stands.
  void CursorPosChanged() { FWindow.SetCurrent(-1); }
  // Puts the cursor on the active row's record when it is elsewhere.
  void UpdateCursorPos();
  void CheckActive() const;
  void DataEvent(TDataEvent Event, TField* Field = nullptr, int Distance = 0);

  // Filter settings; the component's setters store them here.
  std::u16string FFilterText;
  bool FFiltered = false;
  TFilterOptions FFilterOptions;

 private:
  friend class TField;
  friend class TDataSource;
  friend class TDataLink;
  friend class TCustomConnection;

  void SetState(TDataSetState Value);
  void OpenCursor();
  void CloseCursor();
  void AllocateWindow(int Capacity);
  void FreeWindow();
  void SetBufferCount(int Capacity);
  void UpdateBufferCount();
  // Runs Fill, then tells the observers the window changed, also when Fill raises.
  void Refill(const std::function<void()>& Fill);
  bool GetNextRecord();
  bool GetPriorRecord();
  int GetNextRecords();
  int GetPriorRecords();
  void BeginInsertAppend();
  void EndInsertAppend();
  void InitRecord(TRecordBuffer Buffer);
  void CheckOperation(void (TDataSet::*Operation)(), const TErrorEvent& OnError);
  void CheckRequiredFields();
  void FireEvent(const TNotifyEvent& Event) {
    if (Event) Event(*this);
  }
  TRecordBuffer StateBuffer() const;
  TFieldValue GetFieldValue(const TField& Field) const;
  void SetFieldValue(TField& Field, const TFieldValue& Value);
  void DestroyDefaultFields();

  TDataSetState FState = TDataSetState::dsInactive;
  bool FBof = true;
  bool FEof = true;
  bool FModified = false;
  TRecordBufferWindow FWindow;
  TRecordBuffer FCalcBuffer = nullptr;    // the buffer OnCalcFields computes
  TRecordBuffer FFilterBuffer = nullptr;  // the buffer OnFilterRecord judges
  std::vector<TFieldDef> FFieldDefs;
  std::vector<std::unique_ptr<TField>> FFields;
  bool FDefaultFields = false;
  int FCalcFieldsSize = 0;
  std::vector<TDataSource*> FDataSources;
};

}  // namespace qrn
