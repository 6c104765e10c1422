// A cursor on an open table, as the reading commands (find, filter, the shell) use it.
//
// The view owns one TQrnCursor and a record reader for its table, and turns every failure into
// ECommandError with the engine's code and message: the session's last error when the engine
// recorded one, else the message of the code. A move that runs off the end is not a failure.
// The table must stay open while the view lives.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/qrn/column_values.h"
#include "tools/qrn/record_output.h"

namespace qrn {
class TQrnBaseTable;
class TQrnCursor;
class TQrnLocalSession;
class EQrnEngine;
}  // namespace qrn

namespace qrn::tool {

// What a command reports: "Engine error <code>: <message>".
class ECommandError : public std::runtime_error {
 public:
  ECommandError(std::int16_t Code, const std::string& Message);
  explicit ECommandError(const EQrnEngine& Error);
  std::int16_t FCode;
};

// The table's column names (UTF-8), in column order.
std::vector<std::string> ColumnNames(const TQrnBaseTable& Table);

class TCursorView {
 public:
  // Opens a cursor on Table in physical order, before the first record.
  TCursorView(TQrnLocalSession& Session, TQrnBaseTable& Table);
  ~TCursorView();
  TCursorView(const TCursorView&) = delete;
  TCursorView& operator=(const TCursorView&) = delete;

  TQrnCursor& Cursor() { return *FCursor; }
  TQrnBaseTable& Table() { return FTable; }

  // Index order by index name; "" for physical order. An unknown or unusable index is 36 (or
  // the index's own error).
  void SetIndex(const std::string& Name);
  // The number of the index of that name (which must be usable), as SetIndex checks it.
  int IndexNo(const std::string& Name);

  // Writes the current record and the ones after it in the view's order, at most Limit of
  // them (Limit < 0: no limit); the number written. Before the first record nothing is written.
  std::int64_t WriteFromCurrent(TRecordOutput& Out, std::int64_t Limit);
  // The records of the view from the first, at most Limit of them.
  std::int64_t WriteAll(TRecordOutput& Out, std::int64_t Limit = -1);
  // The records of the view, counted by walking (the cursor's own count gives up on large
  // filtered tables).
  std::int64_t CountAll();

  // Clears the session's last error, so that a failure that follows is reported with its own.
  void ClearLastError();
  // Raises ECommandError for a negative Result (a failure of the cursor or the table).
  void Check(std::int32_t Result);
  [[noreturn]] void Raise(std::int32_t Result);

 private:
  // 1 stands on a record, 0 at the end; raises for a failure.
  bool Moved(std::int32_t Result);

  TQrnLocalSession& FSession;
  TQrnBaseTable& FTable;
  std::unique_ptr<TQrnCursor> FCursor;
  TRecordReader FReader;
  std::vector<std::uint8_t> FRecord;
};

}  // namespace qrn::tool
