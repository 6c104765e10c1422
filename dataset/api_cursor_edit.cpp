// Cursor functions of the handle interface: append, edit, delete, record ids, refresh.
#include <chrono>
#include <vector>

#include "dataset/api_internal.h"
#include "dataset/qrn_api.h"
#include "engine/storage/little_endian.h"

namespace qrn {

using api_detail::Engine;
using api_detail::TCursorRef;
using api_detail::WithCursor;

namespace {

// The codes the cursor's edit cycle answers with (cursor.h) pass; others are engine errors.
std::int16_t EditResult(std::int16_t Result) {
  // Codes -25, -57, -31 and -20 pass unchanged, as do 0 and positive results; any other negative
  // becomes -100. For example, a cursor answer of -26 reaches the caller as -100, not as
  // QRN_ERR_UNIQUE.
  return Engine(Result, {QRN_ERR_WRITE_RECORD, QRN_ERR_NOT_EDITING, QRN_ERR_TABLE_BUSY, QRN_ERR_DELETE_RECORD});
}

// GetRecordIdFieldNo is 1-based, so id field 3 is ColumnDefs()[2]. Callers check for 0 first,
// because 0 would index -1.
std::int32_t RecordIdPosition(const TQrnBaseTable& Table) {
  return Table.ColumnDefs()[Table.GetRecordIdFieldNo() - 1].Position;
}

}  // namespace

std::int16_t QrnTableAppend(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return EditResult(C.Cursor.Append()); });
}

std::int16_t QrnTableAppendDuplicate(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    // The source image is read before Append because afterwards GetRecord gives the new record's
    // image, as the read into Fresh below shows.
    std::vector<std::uint8_t> Copy(static_cast<std::size_t>(C.Table.GetRecordSize()));
    if (C.Cursor.GetRecord(Copy.data()) < 0) return QRN_ERR_ENGINE;
    const std::int16_t Appended = C.Cursor.Append();
    if (Appended < 0) return EditResult(Appended);
    if (C.Table.GetRecordIdFieldNo() > 0) {  // the new record keeps the id it was given
      std::vector<std::uint8_t> Fresh(Copy.size());
      if (C.Cursor.GetRecord(Fresh.data()) < 0) return QRN_ERR_ENGINE;
      const std::int32_t At = RecordIdPosition(C.Table);
      // Only the 4 little-endian id bytes of the new record are carried over the copy, so the
      // duplicate does not repeat the source record's id.
      QrnStoreLE<std::int32_t>(Copy.data() + At, QrnLoadLE<std::int32_t>(Fresh.data() + At));
    }
    // The whole copy becomes the appended record's contents. This function does not confirm the
    // append; QrnTableAppendConfirm or QrnTableAppendCancel ends it.
    C.Cursor.SetRecord(Copy.data());
    return QRN_OK;
  });
}

std::int16_t QrnTableAppendConfirm(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return EditResult(C.Cursor.AppendConfirm()); });
}

std::int16_t QrnTableAppendCancel(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return EditResult(C.Cursor.AppendCancel()); });
}

std::int16_t QrnTableEdit(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) {
    // A record another session edits is waited for up to the session's locking timeout.
    C.Cursor.Accessor().SetEditLockTimeout(std::chrono::milliseconds(C.Session.Services().FLockingTimeout));
    return EditResult(C.Cursor.Edit());
  });
}

std::int16_t QrnTableEditConfirm(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return EditResult(C.Cursor.EditConfirm()); });
}

std::int16_t QrnTableEditCancel(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return EditResult(C.Cursor.EditCancel()); });
}

std::int16_t QrnTableDeleteRecord(std::int16_t TableHdl) {
  return WithCursor(TableHdl, [&](TCursorRef& C) { return EditResult(C.Cursor.DeleteRecord()); });
}

std::int16_t QrnTableGetAutoNo(std::int16_t TableHdl, std::int32_t& AutoNo) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    // A table without a record id column gives -22 before any record is read.
    if (C.Table.GetRecordIdFieldNo() == 0) return QRN_ERR_NO_RECORD_ID;
    std::vector<std::uint8_t> Image(static_cast<std::size_t>(C.Table.GetRecordSize()));
    if (C.Cursor.GetRecord(Image.data()) < 0) return QRN_ERR_ENGINE;
    // The id is the 4-byte little-endian value at the id column's position in the cursor's current
    // image.
    AutoNo = QrnLoadLE<std::int32_t>(Image.data() + RecordIdPosition(C.Table));
    return QRN_OK;
  });
}

std::int16_t QrnTableSetAutoNo(std::int16_t TableHdl, std::int32_t AutoNo) {
  return WithCursor(TableHdl, [&](TCursorRef& C) -> std::int16_t {
    if (C.Table.GetRecordIdFieldNo() == 0) return QRN_ERR_NO_RECORD_ID;
    std::vector<std::uint8_t> Image(static_cast<std::size_t>(C.Table.GetRecordSize()));
    if (C.Cursor.GetRecord(Image.data()) < 0) return QRN_ERR_ENGINE;
    // The whole image is written back, so only the id bytes differ from what GetRecord gave.
    QrnStoreLE<std::int32_t>(Image.data() + RecordIdPosition(C.Table), AutoNo);
    C.Cursor.SetRecord(Image.data());
    return QRN_OK;
  });
}

std::int16_t QrnTableRefresh(std::int16_t TableHdl) {
  // No cursor code is passed through here: any negative result becomes -100.
  return WithCursor(TableHdl, [&](TCursorRef& C) { return Engine(C.Cursor.Refresh(true)); });
}

}  // namespace qrn
