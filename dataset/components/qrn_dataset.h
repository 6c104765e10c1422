// TQrnDataSet: an engine cursor presented as a dataset of the framework (dataset.h).
//
// The component holds a cursor handle of the handle interface (qrn_api.h), never an engine
// object. It keeps the framework's record buffers filled from the cursor, builds the fields
// from the cursor's columns, hands the filter to the cursor and maps edit, insert, post,
// cancel and delete onto the cursor's edit and append modes. TQrnTable (qrn_table.h) adds the
// named table, the index choice and the key search.
//
// Record buffer, one per window row (R = the cursor's record size, C = the calculated-fields
// size, B = R + C; every number little-endian):
//   0       R   the engine record exactly as the cursor returns it
//   R       C   calculated fields (the framework's slots, calc_field_codec.h)
//   B       4   blob cache index, -1 for none
//   B + 4   4   link-list cache reference, -1 for none
//   B + 8   4   sequence number (RecNo); 0 = not known yet, -1 = no record
//   B + 12  1   bookmark flag (TBookmarkFlag)
//   B + 13  4   record number = the bookmark (4 bytes)
//   B + 17  1   deleted mark: 1 once the cursor reported the record deleted
//   B + 18  6   not used
// A buffer is B + 24 bytes.
//
// Errors: a negative result of the handle interface raises EQuarnError (quarn_error.h) with
// a context text naming what was being done ("Fetching record", "Setting filter", ...).
//
// Filter: Filter/Filtered/FilterOptions/FilterMethod. The text is in the engine's condition
// syntax and is handed to the cursor ("prepared") only when it is in force: a bad text
// raises when Filtered is switched on (Filtered then stays false), or at once when Filtered
// is already on. OnFilterRecord is evaluated here on every fetched row, after the cursor's
// own filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dataset/framework/dataset.h"
#include "dataset/qrn_api.h"
#include "engine/types/data_type.h"

namespace qrn {

class TQrnDatabase;

// tfeIncremental evaluates the filter record by record while the cursor moves; every other
// value asks for a static filter (the matching records listed once).
enum class TQrnFilterMethod : std::uint8_t { tfeDefault, tfeAuto, tfeStatic, tfeIncremental };

// Where the cursor stands relative to the table.
enum class TOutOfTableState : std::uint8_t { ootNone, ootBOT, ootEOT };

// The filter flags byte handed to the cursor: low four bits 1 (static) or 0xF (incremental),
// 0x10 case-insensitive, 0x20 partial string comparison allowed, 0x40 always.
std::uint8_t QrnFilterFlags(TQrnFilterMethod Method, TFilterOptions Options);

// A column of the cursor as the component reads and writes it.
struct TQrnColumn {
  TQrnFieldSpec Spec;  // as QrnTableGetFieldSpec reported it
  TFieldType FieldType = TFieldType::ftUnknown;
  const TQrnDataType* DataType = nullptr;  // reads and writes the value image; nullptr for none
};

class TQrnDataSet : public TDataSet {
 public:
  TQrnDataSet();
  ~TQrnDataSet() override;

  // The name of the database component (TQrnDatabase) the table lives in; matched without
  // regard to case. Cannot change while open.
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(std::string Value);
  // The database component found at open; nullptr while closed.
  TQrnDatabase* Database() const { return FDatabase; }

  TQrnFilterMethod FilterMethod() const { return FFilterMethod; }
  void SetFilterMethod(TQrnFilterMethod Value);
  void SetFilter(const std::u16string& Text) override;
  void SetFiltered(bool Value) override;
  void SetFilterOptions(TFilterOptions Value) override;

  // "6.1.8/8.1.2": the component's version and the engine's (8102). Setting has no effect.
  std::string Version() const;
  void SetVersion(const std::string& /*Value*/) {}

  // The cursor's answer at open, false when ReadOnly (TQrnTable) is set; false while closed.
  bool CanModify() const override;

  // The sequence number of the active row (1-based, in the cursor's order); -1 when none.
  int RecNo() const override;
  // Moves to the record at that place; raises "Record %d not found" when there is none.
  void SetRecNo(int Value) override;
  // The rows the cursor sees; with an OnFilterRecord handler in force, the rows it accepts
  // (counted once per filter).
  int RecordCount() const override;
  // In the cursor's order; a missing bookmark sorts before a present one.
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) const override;
  bool BookmarkValid(const TBookmark& Bookmark) const override { return Bookmark.size() == 4; }

  // Handles of the handle interface; 0 while closed.
  std::int16_t SessionHandle() const { return FSessionHandle; }
  std::int16_t CursorHandle() const { return FCursorHandle; }
  TOutOfTableState OutOfTableState() const { return FOutOfTable; }

  // The cursor reports that record Deleted is gone and that record Moved (0: none) now has the
  // number Deleted. Buffers holding Deleted get the deleted mark; buffers holding Moved take
  // the number Deleted.
  void CursorChanged(std::int32_t Deleted, std::int32_t Moved);

 protected:
  // ---- For TQrnTable's open step
  // Steps after the cursor exists: can-modify, change callback, registration with Database,
  // field definitions and fields, buffer layout, the filter prepared.
  void OpenOnCursor(TQrnDatabase* Database, std::int16_t SessionHandle, std::int16_t CursorHandle);
  // Closes and frees the cursor, unregisters from the database.
  void CloseCursorHandle();
  // Raises EQuarnError for a negative Result with the context text; returns Result otherwise.
  std::int32_t Check(std::int32_t Result, const std::string& Context) const;
  bool FCanModify = false;
  // The columns, by field number - 1.
  const std::vector<TQrnColumn>& Columns() const { return FColumns; }
  int EngineRecordSize() const { return FRecordSize; }
  // Moves the cursor to the record the active row shows and re-reads the window around it.
  void ResyncOnCursor(unsigned Mode);
  void SetOutOfTable(TOutOfTableState Value) { FOutOfTable = Value; }
  // The filter is handed to the cursor again at the next chance (a text or option changed).
  void UnprepareFilter() { FFilterPrepared = false; }

  // ---- TDataSet hooks
  void InternalClose() override;
  int GetRecordSize() const override { return FRecordSize + CalcFieldsSize() + 24; }
  int CalcFieldsOffset() const override { return FRecordSize; }
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalSetToRecord(TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const TBookmark& Bookmark) override;
  TBookmarkFlag GetBookmarkFlag(const std::uint8_t* Buffer) const override;
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Flag) override;
  TBookmark GetBookmarkData(const std::uint8_t* Buffer) const override;
  void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Bookmark) override;
  void InternalInitRecord(TRecordBuffer Buffer) override;
  void InternalEdit() override;
  void InternalInsert() override;
  void InternalPost() override;
  void InternalCancel() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  TFieldValue GetFieldData(const TField& Field, const std::uint8_t* Buffer) const override;
  void SetFieldData(const TField& Field, TRecordBuffer Buffer, const TFieldValue& Value) override;
  std::unique_ptr<TField> CreateField(const TFieldDef& Def) override;

  // ---- Buffer items (offsets from B = record size + calculated-fields size)
  int BlobCacheOffset() const { return FRecordSize + CalcFieldsSize(); }
  int SequenceOffset() const { return BlobCacheOffset() + 8; }
  int FlagOffset() const { return BlobCacheOffset() + 12; }
  int RecordNoOffset() const { return BlobCacheOffset() + 13; }
  int DeletedOffset() const { return BlobCacheOffset() + 17; }
  std::int32_t BufferRecordNo(const std::uint8_t* Buffer) const;
  std::int32_t BufferSequenceNo(const std::uint8_t* Buffer) const;
  bool BufferDeleted(const std::uint8_t* Buffer) const { return Buffer[DeletedOffset()] != 0; }

 private:
  void BuildFieldDefs();
  // Hands Text with Options to the cursor; raises "Setting filter" when the cursor refuses it.
  void PrepareFilter(const std::u16string& Text, TFilterOptions Options);
  void ActivateCursorFilter(bool Active);
  void FillBuffer(TRecordBuffer Buffer);
  void ClearBuffer(TRecordBuffer Buffer);
  void RefreshSequenceNumbers() const;
  int CountFilteredRecords() const;

  std::string FDatabaseName;
  TQrnDatabase* FDatabase = nullptr;
  std::int16_t FSessionHandle = 0;
  std::int16_t FCursorHandle = 0;
  int FRecordSize = 0;
  int FTableLevel = 6;
  TOutOfTableState FOutOfTable = TOutOfTableState::ootBOT;
  std::vector<TQrnColumn> FColumns;
  std::vector<std::uint8_t> FFieldBuffer;  // 512-byte scratch buffer while open
  TQrnFilterMethod FFilterMethod = TQrnFilterMethod::tfeDefault;
  bool FFilterPrepared = false;
  mutable int FFilteredRecordCount = -1;
};

}  // namespace qrn
