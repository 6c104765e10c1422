/*
 * Wraps a TQrnCursor with error translation and record output. Each cursor call is preceded by
 * ClearLastError and followed by Check or Moved, so Raise can report the session's recorded error
 * for that call. The records written are read under the table's read lock and decoded by the
 * view's TRecordReader.
 */
#include "tools/qrn/cursor_view.h"

#include "engine/cursor/cursor.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"

namespace qrn::tool {

namespace {

// The cursor's answer for a move past either end.
constexpr std::int32_t kCursorNoRecord = -11;

}  // namespace

ECommandError::ECommandError(std::int16_t Code, const std::string& Message)
    : std::runtime_error("Engine error " + std::to_string(Code) + ": " + Message), FCode(Code) {}

ECommandError::ECommandError(const EQrnEngine& Error) : ECommandError(Error.FCode, Error.what()) {}

std::vector<std::string> ColumnNames(const TQrnBaseTable& Table) {
  std::vector<std::string> Names;
  for (const auto& C : Table.ColumnDefs()) Names.push_back(Utf16ToUtf8(C.Name));
  return Names;
}

TCursorView::TCursorView(TQrnLocalSession& Session, TQrnBaseTable& Table)
    : FSession(Session),
      FTable(Table),
      FCursor(std::make_unique<TQrnCursor>(Table, u"qrn")),
      FReader(Table),
      FRecord(static_cast<std::size_t>(Table.GetRecordSize())) {
  ClearLastError();
  Check(FCursor->Open());
}

TCursorView::~TCursorView() = default;

void TCursorView::ClearLastError() {
  FSession.Services().ClearLastError();
}

void TCursorView::Raise(std::int32_t Result) {
  const TQrnServices& Services = FSession.Services();
  // The code is the negated result, so -36 gives 36; the session's own code is preferred when it
  // is positive.
  const auto Code = static_cast<std::int16_t>(-Result);
  if (!Services.FLastErrorMsg.empty())
    throw ECommandError(Services.FLastErrorCode > 0 ? Services.FLastErrorCode : Code, Services.FLastErrorMsg);
  const std::string Text = QrnMessageText(Code);
  throw ECommandError(Code, Text.empty() ? "the operation failed on table " + FTable.GetFullName() : Text);
}

void TCursorView::Check(std::int32_t Result) {
  if (Result < 0) Raise(Result);
}

int TCursorView::IndexNo(const std::string& Name) {
  TQrnTableIndexes* Indexes = TQrnTableIndexes::Of(FTable);
  if (Indexes == nullptr) throw ECommandError(EQrnEngine(36, {Name}));
  ClearLastError();
  const int No = Indexes->GetIndexNo(Utf8ToUtf16(Name));
  Check(No);
  Check(Indexes->CheckIndexOpen(No));
  return No;
}

void TCursorView::SetIndex(const std::string& Name) {
  // A named index is looked up first, so an unknown or unusable one is reported with its own error
  // before the cursor is asked.
  if (!Name.empty()) IndexNo(Name);
  ClearLastError();
  Check(FCursor->SetIndex(Utf8ToUtf16(Name)));
}

bool TCursorView::Moved(std::int32_t Result) {
  // -11 means the cursor ran off either end, and gives false instead of an error.
  if (Result == kCursorNoRecord) return false;
  Check(Result);
  return true;
}

std::int64_t TCursorView::WriteFromCurrent(TRecordOutput& Out, std::int64_t Limit) {
  std::int64_t Written = 0;
  if (FCursor->RecordNo() <= 0) return 0;
  // Next is called only while more records are wanted, so with Limit 2 the cursor stays on the
  // second record written; Limit 0 writes nothing.
  for (bool On = true; On && (Limit < 0 || Written < Limit); ++Written) {
    ClearLastError();
    // One read lock across the record and its memo and blob values.
    Check(FTable.BeginRead(true));
    std::vector<TColumnValue> Values;
    try {
      Check(FCursor->GetRecord(FRecord.data()));
      Values = FReader.Read(FRecord.data());
    } catch (const EQrnEngine& Error) {
      // The read lock is released on every path; an EQrnEngine becomes ECommandError, and the
      // ECommandError raised by Check is passed on unchanged.
      FTable.EndRead();
      throw ECommandError(Error);
    } catch (...) {
      FTable.EndRead();
      throw;
    }
    FTable.EndRead();
    // Output is written after the lock is released.
    Out.Write(Values);
    if (Limit < 0 || Written + 1 < Limit) On = Moved(FCursor->Next());
  }
  return Written;
}

std::int64_t TCursorView::WriteAll(TRecordOutput& Out, std::int64_t Limit) {
  ClearLastError();
  if (!Moved(FCursor->First())) return 0;
  return WriteFromCurrent(Out, Limit);
}

std::int64_t TCursorView::CountAll() {
  std::int64_t Count = 0;
  ClearLastError();
  for (bool On = Moved(FCursor->First()); On; On = Moved(FCursor->Next())) ++Count;
  return Count;
}

}  // namespace qrn::tool
