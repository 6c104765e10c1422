// The engine handle interface: flat functions through which the dataset components reach the
// engine without holding engine objects.
//
// Handles (16 bits):
//   session    1..100, the position in the process's session list + 1 (session.h)
//   relation   1 and up: an open table of a session; the process-wide relation list maps the
//              handle to its session and to the table's slot in that session's catalog
//   cursor     1..255: the process-wide table of 255 cursor slots, handle = slot + 1
// Every function checks its handle first: an unknown session gives -105, an unknown relation
// -17, a cursor handle of 0 or less or of an empty slot -101.
//
// Remote sessions (a location containing "@") and remote cursors (handles 256 and up) are not
// served: they answer -107.
//
// Results: 0 or positive for success, a negative code of api_codes.h for a failure. No
// exception leaves these functions: an engine error becomes the session's last error (its
// positive engine code and message) and the result -100, or the code a function names below.
// Each session, relation and cursor function (but QrnSessGetLastError) clears the session's
// last error when it starts, so the last error always belongs to the last failed call.
//
// Text: arguments are UTF-16 strings. A text result goes into the caller's buffer of Length
// characters, a terminating zero included: the text is cut to Length - 1 characters.
//
// Threads: the cursor table is shared by the whole process, slots are taken and freed under
// one mutex. A session, its relations and its cursors are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dataset/api_codes.h"
#include "engine/storage/services.h"

namespace qrn {

// Network parameters of a session (QrnSessGetDefaultNetParams, QrnSessSetNetParams).
struct TQrnNetParams {
  std::u16string NetMode;        // "AUTO" by default; kept only
  std::u16string PrivateDir;     // created when set, a failure ignored
  std::u16string StationName;    // at most 40 characters are used: the session's name in lock files
  std::u16string ReadOnlyDirs;   // kept only
  std::int32_t StationNo = 0;    // the station number in lock files (0 keeps the session's own)
  std::int32_t ServerTimeout = 20000;  // ms; for remote sessions
};

// The open database (QrnSessGetDbInfo).
struct TQrnDbInfo {
  std::int32_t ManagementLevel = 0;   // 0 unmanaged
  std::int32_t EncryptionMethod = 0;  // 0 none
};

// An open table (QrnRltnGetTableInfo).
struct TQrnTableInfo {
  std::u16string FileName;       // the data file's full name, at most 255 characters
  std::int32_t Level = 6;        // table level 1..6
  std::u16string CollationName;  // at most 40 characters
  std::int32_t EncryptionMethod = 0;
  std::int32_t Capacity = 0;
};

// A column of a cursor's table (QrnTableGetFieldSpec).
struct TQrnFieldSpec {
  std::u16string Name;
  std::uint8_t ColumnType = 0;   // the column type code (qct…, table_definition.h)
  std::int32_t Size = 0;         // strings: characters; other types: 0
  std::int32_t Precision = 0;    // floats: the scale; times: the precision; else 0
  std::uint32_t Flags = 0;       // the column options (qco…)
  std::int32_t Offset = 0;       // position of the value in the record, null byte included
  std::int32_t RecordSize = 0;   // bytes the column takes in the record, null byte included
  // Strings and memos: the collation; enumerations: the value names joined by ";"; link and
  // relation columns: the linked table; the record-id column: its index specification.
  std::u16string Spec;
};

// An index of a table (QrnRltnGetIndexDesc).
struct TQrnIndexDesc {
  std::u16string Name;     // the name it is stored under
  std::u16string Fields;   // the field list: column names joined by ",", "-" before a descending level
  std::int32_t LevelCount = 0;
  bool Unique = false;
  bool Calculated = false;
};

// Called for every record deleted under a cursor or moved into a deleted record's place:
// (session, cursor handle, deleted record, former number of the record that took its place or 0).
using TQrnChangeCallback =
    std::function<void(std::int16_t SessionHdl, std::int16_t TableHdl, std::int32_t Deleted, std::int32_t Moved)>;

// ---- Messages
// The message of a result code, or "Unknown error". Result 0.
std::int16_t QrnGetErrorMsg(std::int16_t Code, char16_t* Buffer, std::int32_t Length);

// ---- Sessions
// A new local session: its handle; -107 for a remote location, -53 when the list is full.
std::int16_t QrnCreateSession(const std::u16string& Location);
std::int16_t QrnSessGetDefaultNetParams(std::int16_t SessionHdl, TQrnNetParams& Params);
std::int16_t QrnSessSetNetParams(std::int16_t SessionHdl, const TQrnNetParams& Params);
std::int16_t QrnSessSetPasswordCallback(std::int16_t SessionHdl, TQrnPasswordCallback Callback);
std::int16_t QrnSessSetSystemSettings(std::int16_t SessionHdl, std::int32_t IndexPageSize, std::int32_t BlobBlockSize);
// Flags: bit 0 read-only, bit 1 exclusive, bit 2 deep flush, bit 3 shared read-only. Cache size
// in KB. 0; -58 when the database cannot be found; -53 for any other failure.
std::int16_t QrnSessOpenDb(std::int16_t SessionHdl, const std::u16string& Location, const std::u16string& UserName,
                           const std::u16string& Password, std::int32_t CacheSize, std::uint32_t Flags);
std::int16_t QrnSessGetDbInfo(std::int16_t SessionHdl, TQrnDbInfo& Info);
// The caret switch is kept for remote sessions only.
std::int16_t QrnSessSetSettings(std::int16_t SessionHdl, bool CaseSensitive, bool CaretSwitch, bool AutoCreateIndexes,
                                std::uint32_t LockingTimeout);
std::int16_t QrnSessSetLogLevel(std::int16_t SessionHdl, std::int32_t Level);
// 1 for a single-file database, else 0.
std::int16_t QrnSessIsSingleFile(std::int16_t SessionHdl);
// The relation handle of the table of that name (directory and extension ignored) the session
// has open, else 0.
std::int16_t QrnSessFindRltnHdl(std::int16_t SessionHdl, const std::u16string& TableName);
// Opens a table with the rights word OpenMode (catalog.h): its relation handle; -2 when the
// session cannot open more tables, -12 for a wrong password, -1 for other refusals, -102 (last
// error 123) when something unexpected failed, -19 before the database is open.
std::int16_t QrnSessOpenTable(std::int16_t SessionHdl, const std::u16string& TableName, const std::u16string& Password,
                              std::uint16_t OpenMode, bool Force);
// Closes the tables no cursor uses: how many were closed.
std::int16_t QrnSessCloseUnneededTables(std::int16_t SessionHdl);
// Frees the session's cursors, then closes its tables and the database.
std::int16_t QrnSessCloseDb(std::int16_t SessionHdl);
// Frees the session's cursors and the session (closing its database).
std::int16_t QrnSessDelete(std::int16_t SessionHdl);
// ReasonCode: the positive engine code of the last error (0 when none); ReasonText its message.
std::int16_t QrnSessGetLastError(std::int16_t SessionHdl, std::int16_t& ReasonCode, char16_t* ReasonText,
                                 std::int32_t Length);

// ---- Relations
std::int16_t QrnRltnGetTableInfo(std::int16_t RelationHdl, TQrnTableInfo& Info);
// The name the index is stored under (-16 when the table has no such index).
std::int16_t QrnRltnGetRealIndexName(std::int16_t RelationHdl, const std::u16string& IndexName, char16_t* Buffer,
                                     std::int32_t Length);
std::int16_t QrnRltnGetIndexDesc(std::int16_t RelationHdl, const std::u16string& IndexName, TQrnIndexDesc& Desc);
std::int16_t QrnRltnActivateEditLocks(std::int16_t RelationHdl, bool Active);
// Closes the table; -49 while a cursor uses it.
std::int16_t QrnRltnClose(std::int16_t RelationHdl);

// ---- Cursors: create and describe
// A cursor on the relation, open before its first record: its handle; -2 when all 255 slots are
// in use.
std::int16_t QrnTableCreate(std::int16_t RelationHdl, const std::u16string& CursorName);
std::int16_t QrnTableDelete(std::int16_t TableHdl);
std::int16_t QrnTableCanModify(std::int16_t TableHdl);
std::int16_t QrnTableGetNumFields(std::int16_t TableHdl);
// FieldNo from 1; -10 outside the columns.
std::int16_t QrnTableGetFieldSpec(std::int16_t TableHdl, std::int16_t FieldNo, TQrnFieldSpec& Spec);
std::int16_t QrnTableGetRltnVersion(std::int16_t TableHdl);
std::int32_t QrnTableGetRecordSize(std::int16_t TableHdl);
std::int16_t QrnTableSetOnChange(std::int16_t TableHdl, TQrnChangeCallback Callback);

// ---- Cursors: moves and records
std::int16_t QrnTableFirst(std::int16_t TableHdl);  // 1, or -11 when there is no record
std::int16_t QrnTableLast(std::int16_t TableHdl);
std::int16_t QrnTableMoveBy(std::int16_t TableHdl, std::int32_t Delta);  // 0, or -11 past either end
// Buffer: QrnTableGetRecordSize bytes.
std::int16_t QrnTableGetRecord(std::int16_t TableHdl, void* Buffer);
std::int16_t QrnTableSetRecord(std::int16_t TableHdl, const void* Buffer);
// The contents of memo (ANSI bytes), wide-memo (UTF-16LE bytes) or blob column FieldNo (from 1)
// of the record image Record, read from the table's memo or blob file. Null: a nullable column
// whose image holds no value. -10 outside the columns, -23 for a column of another type.
std::int16_t QrnTableReadBlob(std::int16_t TableHdl, std::int16_t FieldNo, const void* Record, std::string& Bytes,
                              bool& Null);
// -1 before the first record, 0 for the record being appended.
std::int32_t QrnTableGetRecordNo(std::int16_t TableHdl);
// The record reached (0 for -1 and while appending 0), -11 for a record outside the view.
std::int32_t QrnTableSetRecNo(std::int16_t TableHdl, std::int32_t RecordNo);
// The 1-based place of the current record in the cursor's order; 0 before the first record or
// when the place cannot be told.
std::int32_t QrnTableGetSequenceNo(std::int16_t TableHdl);
std::int32_t QrnTableSetSequenceNo(std::int16_t TableHdl, std::int32_t SequenceNo);
// 1 when sequence numbers are places in the view (no incremental filter), else 0.
std::int16_t QrnTableIsSequenced(std::int16_t TableHdl);
// Count: the rows the cursor sees; -1 when a filtered or ranged view of 10000 or more records is
// not counted.
std::int16_t QrnTableGetRowCount(std::int16_t TableHdl, std::int32_t& Count);

// ---- Cursors: order and search
// IndexName "" = physical order. -16 when there is no such index.
std::int16_t QrnTableSetIndex(std::int16_t TableHdl, const std::u16string& IndexName, bool Descending);
// Fields: column names joined by ","; served by the index whose field list is exactly that
// (-18 when none is).
std::int16_t QrnTableSetSortOrder(std::int16_t TableHdl, const std::u16string& Fields, bool Descending);
// The name of the active index ("" in physical order).
std::int16_t QrnTableGetAccess(std::int16_t TableHdl, char16_t* Buffer, std::int32_t Length);
// Key search on index IndexName with the key fields of the record image KeyBuffer, comparing
// KeyLevels leading levels (cut to the index's level count). Exact in: equal levels required;
// out (when not required): whether they are equal. The record found, or 0 (position unchanged).
std::int32_t QrnTableLocateRec2(std::int16_t TableHdl, const std::u16string& IndexName, const void* KeyBuffer,
                                std::int32_t KeyLevels, bool& Exact);
// Order: -1, 0 or 1 as record A sorts before, with or after record B in the cursor's order.
std::int16_t QrnTableCompareBookmarks(std::int16_t TableHdl, std::int32_t RecordA, std::int32_t RecordB,
                                      std::int16_t& Order);

// ---- Cursors: filter
// Text in the engine's condition syntax ("" removes the condition); Fixed is always 1; Flags the
// filter flags byte (condition.h). -44 for a text that cannot be prepared, the parser's error as
// the last error.
std::int16_t QrnTableSetSQLFilter(std::int16_t TableHdl, const std::u16string& Text, std::int16_t Fixed,
                                  std::uint8_t Flags);
std::int16_t QrnTableActivateFilter(std::int16_t TableHdl, bool Active);
// Catches up with other sessions' changes: 1 when the filtered lists were rebuilt, else 0.
std::int16_t QrnTableRefresh(std::int16_t TableHdl);

// ---- Cursors: changes (results as the cursor gives them: -25, -57, -31, -20 …)
std::int16_t QrnTableAppend(std::int16_t TableHdl);
// Appends a new record holding a copy of the current record's values.
std::int16_t QrnTableAppendDuplicate(std::int16_t TableHdl);
std::int16_t QrnTableAppendConfirm(std::int16_t TableHdl);
std::int16_t QrnTableAppendCancel(std::int16_t TableHdl);
std::int16_t QrnTableEdit(std::int16_t TableHdl);
std::int16_t QrnTableEditConfirm(std::int16_t TableHdl);
std::int16_t QrnTableEditCancel(std::int16_t TableHdl);
std::int16_t QrnTableDeleteRecord(std::int16_t TableHdl);
// The record id of the current record (-22 when the table has no record-id column).
std::int16_t QrnTableGetAutoNo(std::int16_t TableHdl, std::int32_t& AutoNo);
// Writes the record id into the record being edited or appended.
std::int16_t QrnTableSetAutoNo(std::int16_t TableHdl, std::int32_t AutoNo);

}  // namespace qrn
