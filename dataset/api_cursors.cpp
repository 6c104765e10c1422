// Cursor functions of the handle interface: creating, describing, moving, reading records.
#include <string>

#include "dataset/api_internal.h"
#include "dataset/qrn_api.h"
#include "engine/storage/little_endian.h"

namespace qrn {

using api_detail::Engine;
using api_detail::TCursorRef;
using api_detail::TRelationRef;
using api_detail::WithCursor;
using api_detail::WithRelation;

namespace {

// The specification text of a column, as the dataset's field definitions take it.
std::u16string ColumnSpec(const TQrnColumnDef& Column) {
  switch (Column.ColumnType) {
    case qctEnum: {
      std::u16string Names;
      // Enum names are joined with ';' and no trailing separator. For example, {"a","b"} gives
      // "a;b", and an empty list gives "".
      for (const std::u16string& Name : Column.EnumNames) Names += (Names.empty() ? u"" : u";") + Name;
      return Names;
    }
    case qctLink:
    case qctRelation:
      // Link and relation columns give the name of the linked table.
      return Column.LinkedTable;
    case qctRecordId:
      return Column.IndexSpec;
    default:
      // String and memo columns give their collation name; every other type gives an empty text.
      return QrnIsStringType(Column.ColumnType) || QrnIsMemoType(Column.ColumnType) ? Column.CollationName
                                                                                     : std::u16string{};
  }
}

}  // namespace

std::int16_t QrnTableCreate(std::int16_t RelationHdl, const std::u16string& CursorName) {
  return WithRelation(RelationHdl, [&](TRelationRef& R) -> std::int16_t {
    // The cursor is built inside Create, so a slot stays taken only when Open succeeds. Make
    // ignores the handle argument.
    return TQrnCursorTable::Instance().Create(
        R.SessionHdl, RelationHdl, [&](std::int16_t, std::int16_t& Result) -> std::unique_ptr<TQrnCursor> {
          auto Cursor = std::make_unique<TQrnCursor>(R.Table, CursorName);
          // No Open code is kept: any failure becomes -100, which Create returns.
          Result = Engine(Cursor->Open());
          if (Result < 0) return nullptr;
          return Cursor;
        });
  });
}

std::int16_t QrnTableDelete(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    // The unique_ptr that Release returns is a discarded temporary, so the cursor is destroyed at
    // the end of this statement. C then refers to the freed slot and must not be used after this
    // line.
    TQrnCursorTable::Instance().Release(C.Handle);  // the cursor is freed here
    return QRN_OK;
  });
}

std::int16_t QrnTableCanModify(std::int16_t TableHdl) {
  // The answer is 1 or 0, a count-like result and not an error code.
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t { return C.Cursor.CanModify() ? 1 : 0; });
}

std::int16_t QrnTableGetNumFields(std::int16_t TableHdl) {
  return WithCursor(TableHdl,
                    [&](TCursorRef& C) -> std::int16_t { return static_cast<std::int16_t>(C.Table.ColumnDefs().Count()); });
}

std::int16_t QrnTableGetFieldSpec(std::int16_t TableHdl, std::int16_t FieldNo, TQrnFieldSpec& Spec) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    const TQrnColumnDefs& Columns = C.Table.ColumnDefs();
    // FieldNo is 1-based; 0 or a number past the last column gives -10.
    if (FieldNo < 1 || FieldNo > Columns.Count()) return QRN_ERR_UNKNOWN_COLUMN;
    const TQrnColumnDef& Column = Columns[FieldNo - 1];
    Spec = TQrnFieldSpec{};
    Spec.Name = Column.Name;
    Spec.ColumnType = Column.ColumnType;
    // Size is the maximum length, and only for string types; all other types give 0.
    Spec.Size = QrnIsStringType(Column.ColumnType) ? Column.GetMaxLen() : 0;
    // Precision carries the scale for float columns and the precision for time columns; all other
    // types give 0.
    Spec.Precision = Column.ColumnType == qctFloat ? Column.Scale : Column.ColumnType == qctTime ? Column.Precision : 0;
    Spec.Flags = Column.Options;
    Spec.Offset = Column.Position;
    // RecordSize is the column's Size, while Offset is its Position in the record image.
    Spec.RecordSize = Column.Size;
    Spec.Spec = ColumnSpec(Column);
    return QRN_OK;
  });
}

std::int16_t QrnTableGetRltnVersion(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t { return static_cast<std::int16_t>(C.Table.GetLevel()); });
}

std::int32_t QrnTableGetRecordSize(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int32_t { return C.Table.GetRecordSize(); });
}

std::int16_t QrnTableSetOnChange(std::int16_t TableHdl, TQrnChangeCallback Callback) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    // A null callback removes any handler set earlier.
    if (!Callback) {
      C.Cursor.OnChange = nullptr;
      return QRN_OK;
    }
    const std::int16_t SessionHdl = C.Slot.SessionHdl;
    // The callback and both handles are captured by value, so the handler stays valid after this
    // call returns.
    C.Cursor.OnChange = [Callback = std::move(Callback), SessionHdl, TableHdl](std::int32_t Deleted, std::int32_t Moved) {
      Callback(SessionHdl, TableHdl, Deleted, Moved);
    };
    return QRN_OK;
  });
}

// ---- Moves and records

std::int16_t QrnTableFirst(std::int16_t TableHdl) {
  // -11 and -201 pass unchanged, and other negatives become -100, so the caller can tell these two
  // cases from an engine failure.
  return WithCursor(TableHdl, [&](TCursorRef& C) { return Engine(C.Cursor.First(), {QRN_ERR_NO_RECORD, QRN_ERR_READ_TABLE}); });
}

std::int16_t QrnTableLast(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return Engine(C.Cursor.Last(), {QRN_ERR_NO_RECORD, QRN_ERR_READ_TABLE}); });
}

std::int16_t QrnTableMoveBy(std::int16_t TableHdl, std::int32_t Delta) {
  return WithCursor(TableHdl,
                    [&](TCursorRef& C) { return Engine(C.Cursor.MoveBy(Delta), {QRN_ERR_NO_RECORD, QRN_ERR_READ_TABLE}); });
}

std::int16_t QrnTableGetRecord(std::int16_t TableHdl, void* Buffer) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return Engine(C.Cursor.GetRecord(Buffer)); });
}

std::int16_t QrnTableSetRecord(std::int16_t TableHdl, const void* Buffer) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    // This returns 0 for any live cursor.
    C.Cursor.SetRecord(Buffer);
    return QRN_OK;
  });
}

std::int16_t QrnTableReadBlob(std::int16_t TableHdl, std::int16_t FieldNo, const void* Record, std::string& Bytes,
                              bool& Null) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    const TQrnColumnDefs& Columns = C.Table.ColumnDefs();
    if (FieldNo < 1 || FieldNo > Columns.Count()) return QRN_ERR_UNKNOWN_COLUMN;
    const TQrnColumnDef& Column = Columns[FieldNo - 1];
    // Only memo types hold a reference to separate data; any other type gives -23.
    if (!QrnIsMemoType(Column.ColumnType)) return QRN_ERR_COLUMN_TYPE;
    Bytes.clear();
    // A reference of 0 is no value.
    Null = Column.GetNullable() && QrnLoadLE<std::int32_t>(static_cast<const std::uint8_t*>(Record) + Column.Position) == 0;
    if (Null) return QRN_OK;
    // Ansi memos are read as a string; every other memo type is read as raw blob bytes.
    if (Column.ColumnType == qctAnsiMemo) return Engine(C.Table.ReadMemoString(FieldNo, Record, Bytes));
    return Engine(C.Table.ReadBlobData(FieldNo, Record, Bytes));
  });
}

std::int32_t QrnTableGetRecordNo(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int32_t { return C.Cursor.RecordNo(); });
}

std::int32_t QrnTableSetRecNo(std::int16_t TableHdl, std::int32_t RecordNo) {
  // -11 passes unchanged; other negatives become -100.
  return WithCursor(TableHdl, [&](TCursorRef& C) { return Engine(C.Cursor.SetRecordNo(RecordNo), {QRN_ERR_NO_RECORD}); });
}

std::int32_t QrnTableGetSequenceNo(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int32_t {
    const std::int32_t Sequence = C.Cursor.GetSequenceNo();
    if (Sequence == -1 || Sequence == -2) return 0;  // no record, or no place that can be told
    return Engine(Sequence);
  });
}

std::int32_t QrnTableSetSequenceNo(std::int16_t TableHdl, std::int32_t SequenceNo) {
  return WithCursor(TableHdl,
                    [&](TCursorRef& C) { return Engine(C.Cursor.SetSequenceNo(SequenceNo), {QRN_ERR_NO_RECORD}); });
}

std::int16_t QrnTableIsSequenced(std::int16_t TableHdl) {
  // Only an incremental filter gives 0; every other filter state gives 1.
  return WithCursor(TableHdl,
                    [&](TCursorRef& C) -> std::int16_t { return C.Cursor.ActiveFilterKind() == tfkIncremental ? 0 : 1; });
}

std::int16_t QrnTableGetRowCount(std::int16_t TableHdl, std::int32_t& Count) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    const std::int32_t Rows = C.Cursor.RecordCount();
    // A count of -1 is handed to the caller as it is; only values below -1 fail.
    if (Rows < -1) return QRN_ERR_ENGINE;
    Count = Rows;
    return QRN_OK;
  });
}

}  // namespace qrn
