// TQrnDataSet: edit, insert, post, cancel, delete and refresh on the cursor's edit and append
// modes, field values from and into record buffers, and the cursor's change notification.
//
// The cursor's edit mode holds the record's edit lock from InternalEdit to the confirm or
// cancel in InternalPost or InternalCancel; its append mode holds the new record (number 0).
#include <cstring>

#include "dataset/components/qrn_dataset.h"
#include "dataset/components/qrn_fields.h"
#include "dataset/components/quarn_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/table_definition.h"

namespace qrn {

namespace {

constexpr const char* SRecordDeleted = "This record has been deleted";

}  // namespace

// Memo columns hold only a reference in the record. Their contents therefore come through the
// cursor with QrnTableReadBlob and are turned into a value by QrnBlobValue. Every other column is
// decoded from Buffer by QrnReadColumn. A field number outside 1..column count yields a null value
// rather than an error.
TFieldValue TQrnDataSet::GetFieldData(const TField& Field, const std::uint8_t* Buffer) const {
  const int No = Field.FieldNo();
  if (No < 1 || No > static_cast<int>(FColumns.size())) return {};
  const TQrnColumn& Column = FColumns[static_cast<std::size_t>(No - 1)];
  if (Column.DataType != nullptr && QrnIsMemoType(Column.Spec.ColumnType)) {
    std::string Bytes;
    bool Null = false;
    Check(QrnTableReadBlob(FCursorHandle, static_cast<std::int16_t>(No), Buffer, Bytes, Null), "Reading Data");
    return Null ? TFieldValue{} : QrnBlobValue(Column, Bytes);
  }
  return QrnReadColumn(Column, Buffer);
}

// Unlike GetFieldData, an out-of-range field number raises SFieldNotFound here. The value goes
// only into Buffer; it reaches the table when InternalPost hands that buffer to the cursor.
void TQrnDataSet::SetFieldData(const TField& Field, TRecordBuffer Buffer, const TFieldValue& Value) {
  const int No = Field.FieldNo();
  if (No < 1 || No > static_cast<int>(FColumns.size())) DatabaseErrorFmt(SFieldNotFound, "");
  QrnWriteColumn(FColumns[static_cast<std::size_t>(No - 1)], Buffer, Value);
}

void TQrnDataSet::InternalEdit() {
  TRecordBuffer Buffer = ActiveBuffer();
  if (BufferDeleted(Buffer)) DatabaseError(SRecordDeleted);
  // The cursor must stand on the buffer's record before QrnTableEdit takes that record's lock.
  // FOutOfTable is reset because the cursor now sits on a real record.
  Check(QrnTableSetRecNo(FCursorHandle, BufferRecordNo(Buffer)), "Entering record");
  FOutOfTable = TOutOfTableState::ootNone;
  Check(QrnTableEdit(FCursorHandle), "Entering record");
  try {
    // The record as it is now under the lock, which may differ from what the row showed.
    FillBuffer(Buffer);
  } catch (...) {
    // If refilling fails, the lock QrnTableEdit just took is released before the exception
    // propagates, so the record is not left locked.
    QrnTableEditCancel(FCursorHandle);
    throw;
  }
}

void TQrnDataSet::InternalInsert() {
  TRecordBuffer Buffer = ActiveBuffer();
  // QrnTableAppend puts the cursor into append mode. QrnTableGetRecord then copies the new
  // record's image into the active buffer.
  Check(QrnTableAppend(FCursorHandle), "Inserting record into dataset " + Name);
  try {
    Check(QrnTableGetRecord(FCursorHandle, Buffer), "Fetching records");
  } catch (...) {
    // A failed fetch leaves append mode again before rethrowing.
    QrnTableAppendCancel(FCursorHandle);
    throw;
  }
  // This is the bookkeeping that follows the record image. The two 32-bit values at
  // BlobCacheOffset become -1, and sequence and record number become 0. The deleted flag is
  // cleared. InternalCancel relies on record number 0 to tell that there is no bookmark to return
  // to.
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset(), -1);
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset() + 4, -1);
  QrnStoreLE<std::int32_t>(Buffer + SequenceOffset(), 0);
  QrnStoreLE<std::int32_t>(Buffer + RecordNoOffset(), 0);
  Buffer[DeletedOffset()] = 0;
  GetCalcFields(Buffer);
}

void TQrnDataSet::InternalPost() {
  // A posted record may change which records pass the filter, so the cached filtered count is
  // reset to -1.
  FFilteredRecordCount = -1;
  TRecordBuffer Buffer = ActiveBuffer();
  if (State() == TDataSetState::dsEdit) {
    const std::string Context = "Writing record to dataset " + Name;
    // Edit mode puts the cursor back on the buffer's record before writing. EditConfirm then ends
    // the lock taken in InternalEdit. Append mode writes to the append record directly.
    Check(QrnTableSetRecNo(FCursorHandle, BufferRecordNo(Buffer)), Context);
    Check(QrnTableSetRecord(FCursorHandle, Buffer), Context);
    Check(QrnTableEditConfirm(FCursorHandle), Context);
  } else {
    const std::string Context = "Appending record to dataset " + Name;
    Check(QrnTableSetRecord(FCursorHandle, Buffer), Context);
    Check(QrnTableAppendConfirm(FCursorHandle), Context);
  }
  FOutOfTable = TOutOfTableState::ootNone;
}

void TQrnDataSet::InternalCancel() {
  TRecordBuffer Buffer = ActiveBuffer();
  if (State() == TDataSetState::dsEdit) {
    // Edit mode only has the cursor's lock to release.
    Check(QrnTableEditCancel(FCursorHandle), "Cancelling record");
    return;
  }
  // Any state other than edit or insert has nothing to undo on the cursor.
  if (State() != TDataSetState::dsInsert) return;
  QrnTableSetRecord(FCursorHandle, Buffer);
  Check(QrnTableAppendCancel(FCursorHandle), "Cancelling Record");
  FOutOfTable = TOutOfTableState::ootNone;
  // The new row has record number 0 unless it kept a bookmark to come back to.
  const TBookmarkFlag Flag = GetBookmarkFlag(Buffer);
  const std::int32_t RecordNo = BufferRecordNo(Buffer);
  // A positive record number with a flag other than BOF or EOF returns the cursor to that
  // bookmark. Otherwise the cursor goes to the last record. When QrnTableLast fails, the dataset
  // is marked past the end of the table.
  if (RecordNo > 0 && Flag != TBookmarkFlag::bfBOF && Flag != TBookmarkFlag::bfEOF) {
    InternalGotoBookmark(GetBookmarkData(Buffer));
  } else if (QrnTableLast(FCursorHandle) < 0) {
    FOutOfTable = TOutOfTableState::ootEOT;
  }
}

void TQrnDataSet::InternalDelete() {
  // A read-only dataset or an already deleted row raises before the cursor is touched. An edit
  // lock held on the row is dropped before the deletion.
  if (!CanModify()) DatabaseError(SDataSetReadOnly);
  TRecordBuffer Buffer = ActiveBuffer();
  if (BufferDeleted(Buffer)) DatabaseError(SRecordDeleted);
  if (State() == TDataSetState::dsEdit) QrnTableEditCancel(FCursorHandle);
  Check(QrnTableDeleteRecord(FCursorHandle), "Deleting record");
  FFilteredRecordCount = -1;
  std::int32_t Rows = 0;
  // The dataset is put past the end only when the row count can be read and is zero. A failing
  // count leaves FOutOfTable as it was.
  if (QrnTableGetRowCount(FCursorHandle, Rows) >= 0 && Rows == 0) FOutOfTable = TOutOfTableState::ootEOT;
}

void TQrnDataSet::InternalRefresh() {
  Check(QrnTableRefresh(FCursorHandle), "Refreshing dataset " + Name);
  // The refreshed cursor may hold other records, so the filtered count must be recounted.
  FFilteredRecordCount = -1;
}

// Each buffer in the window is patched. The row showing record Deleted gets its deleted flag. The
// row showing Moved, when Moved is positive, takes Deleted as its record number, and also as its
// sequence number unless the cursor is sequenced. Example: Deleted 5, Moved 9 flags the row for 5,
// and the row for 9 now reads record 5.
void TQrnDataSet::CursorChanged(std::int32_t Deleted, std::int32_t Moved) {
  // An inactive dataset has no window buffers to patch.
  if (!Active()) return;
  const bool Sequenced = QrnTableIsSequenced(FCursorHandle) > 0;
  for (int Row = 0; Row < WindowRowCount(); ++Row) {
    TRecordBuffer Buffer = WindowBuffer(Row);
    const std::int32_t RecordNo = BufferRecordNo(Buffer);
    if (RecordNo == Deleted) {
      Buffer[DeletedOffset()] = 1;
    } else if (Moved > 0 && RecordNo == Moved) {
      QrnStoreLE<std::int32_t>(Buffer + RecordNoOffset(), Deleted);
      if (!Sequenced) QrnStoreLE<std::int32_t>(Buffer + SequenceOffset(), Deleted);
    }
  }
}

}  // namespace qrn
