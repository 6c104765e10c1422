// TQrnDataSet: opening on a cursor, closing, fetching rows, positioning, bookmarks, RecNo and
// RecordCount. Editing is in qrn_dataset_edit.cpp, the filter in qrn_dataset_filter.cpp.
#include "dataset/components/qrn_dataset.h"

#include <cstring>

#include "dataset/components/qrn_database.h"
#include "dataset/components/qrn_fields.h"
#include "dataset/components/quarn_error.h"
#include "engine/storage/little_endian.h"

namespace qrn {

namespace {

// Size of the scratch buffer FFieldBuffer that each open fills with zeros.
constexpr int FieldBufferSize = 512;
// The engine's version number 8102 shown as 8.1.2 after the component's 6.1.8.
constexpr int EngineVersion = 8102;

// The change callback of every component's cursor: the notification reaches the component
// through the database registry, so a component that closed meanwhile is simply not found.
void RouteCursorChange(std::int16_t SessionHdl, std::int16_t TableHdl, std::int32_t Deleted, std::int32_t Moved) {
  // A notification is matched first by session handle, then by cursor handle, so only the dataset
  // that owns the changed cursor is told.
  TQrnDatabase::ForEachDatabase([&](TQrnDatabase& Database) {
    if (Database.SessionHandle() != SessionHdl) return;
    for (int I = 0; I < Database.DataSetCount(); ++I) {
      auto* DataSet = dynamic_cast<TQrnDataSet*>(Database.DataSets(I));
      if (DataSet != nullptr && DataSet->CursorHandle() == TableHdl) DataSet->CursorChanged(Deleted, Moved);
    }
  });
}

}  // namespace

TQrnDataSet::TQrnDataSet() = default;

TQrnDataSet::~TQrnDataSet() = default;

void TQrnDataSet::SetDatabaseName(std::string Value) {
  if (Active()) DatabaseError(SDataSetOpen);
  FDatabaseName = std::move(Value);
}

// Splits the engine number into digits: 8102 / 1000 = 8, 8102 % 1000 / 100 = 1, 8102 % 100 = 2,
// giving "6.1.8/8.1.2".
std::string TQrnDataSet::Version() const {
  return "6.1.8/" + std::to_string(EngineVersion / 1000) + "." + std::to_string(EngineVersion % 1000 / 100) + "." +
         std::to_string(EngineVersion % 100);
}

bool TQrnDataSet::CanModify() const { return Active() && FCanModify; }

std::int32_t TQrnDataSet::Check(std::int32_t Result, const std::string& Context) const {
  // Results are narrowed to a 16-bit engine error code before raising; the session handle goes
  // along so the error can refer to this session.
  if (Result < 0) QrnRaiseError(static_cast<std::int16_t>(Result), FSessionHandle, Context);
  return Result;
}

// ---- Opening and closing ----------------------------------------------------------------------

void TQrnDataSet::OpenOnCursor(TQrnDatabase* Database, std::int16_t SessionHandle, std::int16_t CursorHandle) {
  // The handles are stored before any Check, because Check raises with FSessionHandle; the cursor
  // is registered with Database only after its change callback is set, so a failing callback
  // leaves the database untouched.
  FDatabase = Database;
  FSessionHandle = SessionHandle;
  FCursorHandle = CursorHandle;
  FCanModify = QrnTableCanModify(CursorHandle) > 0;
  Check(QrnTableSetOnChange(CursorHandle, RouteCursorChange), "Opening Quarn table " + Name);
  Database->RegisterClient(this);
  BuildFieldDefs();
  InitFields();
  FFieldBuffer.assign(FieldBufferSize, 0);
  // -1 means the OnFilterRecord count is not known yet; RecordCount computes it on demand.
  FFilteredRecordCount = -1;
  FFilterPrepared = false;
  // The filter is prepared last, once fields and buffers exist; FOutOfTable at BOT makes the first
  // gmNext call QrnTableFirst.
  PrepareFilter(FFilterText, FFilterOptions);
  FOutOfTable = TOutOfTableState::ootBOT;
}

void TQrnDataSet::BuildFieldDefs() {
  // Every engine answer is checked, so a failing cursor aborts the open before any field exists.
  const std::int16_t Level = Check(QrnTableGetRltnVersion(FCursorHandle), "Opening Quarn table " + Name);
  FTableLevel = Level;
  FRecordSize = Check(QrnTableGetRecordSize(FCursorHandle), "Opening Quarn table " + Name);
  const std::int16_t Count = Check(QrnTableGetNumFields(FCursorHandle), "Opening Quarn table " + Name);
  FColumns.clear();
  std::vector<TFieldDef>& Defs = MutableFieldDefs();
  // Fields are numbered from 1. Defs and FColumns grow in step, so column index = field number -
  // 1.
  for (std::int16_t No = 1; No <= Count; ++No) {
    TQrnFieldSpec Spec;
    Check(QrnTableGetFieldSpec(FCursorHandle, No, Spec), "Opening Quarn table " + Name);
    Defs.push_back(QrnFieldDefOf(Spec, No));
    FColumns.push_back(QrnColumnOf(Spec, Level));
  }
}

void TQrnDataSet::CloseCursorHandle() {
  // All state is reset before the cursor is freed, so the component counts as closed even when the
  // delete fails; that failure is raised only at the end, after detaching.
  FFieldBuffer.clear();
  FColumns.clear();
  const std::int16_t Cursor = FCursorHandle;
  FCursorHandle = 0;
  FCanModify = false;
  FFilterPrepared = false;
  FFilteredRecordCount = -1;
  FOutOfTable = TOutOfTableState::ootBOT;
  // The cursor goes first: an automatic database deletes its session, cursors and all, when
  // its last dataset detaches.
  const std::int16_t Result = Cursor > 0 ? QrnTableDelete(Cursor) : 0;
  if (FDatabase != nullptr) {
    // FDatabase is cleared before DetachDataSet because an automatic database may free itself
    // inside that call.
    TQrnDatabase* Database = FDatabase;
    FDatabase = nullptr;
    Database->DetachDataSet(this);
  }
  Check(Result, "Closing table " + Name);
}

void TQrnDataSet::InternalClose() { CloseCursorHandle(); }

std::unique_ptr<TField> TQrnDataSet::CreateField(const TFieldDef& Def) { return QrnCreateField(Def); }

// ---- Buffers ---------------------------------------------------------------------------------

std::int32_t TQrnDataSet::BufferRecordNo(const std::uint8_t* Buffer) const {
  // The record number doubles as the 4-byte little-endian bookmark.
  return QrnLoadLE<std::int32_t>(Buffer + RecordNoOffset());
}

std::int32_t TQrnDataSet::BufferSequenceNo(const std::uint8_t* Buffer) const {
  return QrnLoadLE<std::int32_t>(Buffer + SequenceOffset());
}

TBookmarkFlag TQrnDataSet::GetBookmarkFlag(const std::uint8_t* Buffer) const {
  return static_cast<TBookmarkFlag>(Buffer[FlagOffset()]);
}

void TQrnDataSet::SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Flag) {
  Buffer[FlagOffset()] = static_cast<std::uint8_t>(Flag);
}

TBookmark TQrnDataSet::GetBookmarkData(const std::uint8_t* Buffer) const {
  return TBookmark(Buffer + RecordNoOffset(), Buffer + RecordNoOffset() + 4);
}

void TQrnDataSet::SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Bookmark) {
  // Bookmarks of any other length are ignored and leave the buffer's record number as it was.
  if (Bookmark.size() == 4) std::memcpy(Buffer + RecordNoOffset(), Bookmark.data(), 4);
}

void TQrnDataSet::InternalInitRecord(TRecordBuffer Buffer) {
  std::memset(Buffer, 0, static_cast<std::size_t>(GetRecordSize()));
  // -1 in both cache slots means no blob cache and no link-list reference.
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset(), -1);
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset() + 4, -1);
}

// The cursor's current record into Buffer; the cursor stands on a record.
void TQrnDataSet::FillBuffer(TRecordBuffer Buffer) {
  Check(QrnTableGetRecord(FCursorHandle, Buffer), "Fetching records");
  const std::int32_t RecordNo = QrnTableGetRecordNo(FCursorHandle);
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset(), -1);
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset() + 4, -1);
  // Sequence 0 marks the RecNo as not known yet; RefreshSequenceNumbers fills it in when RecNo is
  // asked for.
  QrnStoreLE<std::int32_t>(Buffer + SequenceOffset(), 0);
  // A record number of 0 is flagged bfInserted; a BOT or EOT state overrides the flag below.
  TBookmarkFlag Flag = RecordNo != 0 ? TBookmarkFlag::bfCurrent : TBookmarkFlag::bfInserted;
  if (FOutOfTable == TOutOfTableState::ootBOT) Flag = TBookmarkFlag::bfBOF;
  if (FOutOfTable == TOutOfTableState::ootEOT) Flag = TBookmarkFlag::bfEOF;
  SetBookmarkFlag(Buffer, Flag);
  QrnStoreLE<std::int32_t>(Buffer + RecordNoOffset(), RecordNo);
  Buffer[DeletedOffset()] = 0;
  // Calculated fields are computed last because they read the freshly fetched record.
  GetCalcFields(Buffer);
}

void TQrnDataSet::ClearBuffer(TRecordBuffer Buffer) {
  std::memset(Buffer, 0, static_cast<std::size_t>(GetRecordSize()));
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset(), -1);
  QrnStoreLE<std::int32_t>(Buffer + BlobCacheOffset() + 4, -1);
  // -1 for both sequence and record number marks the buffer as holding no record.
  QrnStoreLE<std::int32_t>(Buffer + SequenceOffset(), -1);
  SetBookmarkFlag(Buffer, TBookmarkFlag::bfEOF);
  QrnStoreLE<std::int32_t>(Buffer + RecordNoOffset(), -1);
}

// ---- Fetching --------------------------------------------------------------------------------

TGetResult TQrnDataSet::GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) {
  // Loops until a fetched row passes FilterRecordAccepted. gmNext and gmPrior step on to the next
  // candidate; gmCurrent cannot move, so a rejected current row ends as grError.
  for (;;) {
    std::int32_t Result = 0;
    TGetResult AtEnd = TGetResult::grEOF;
    switch (Mode) {
      case TGetMode::gmCurrent:
        Result = QrnTableMoveBy(FCursorHandle, 0);
        AtEnd = FOutOfTable == TOutOfTableState::ootBOT ? TGetResult::grBOF : TGetResult::grEOF;
        break;
      case TGetMode::gmNext:
        Result =
            FOutOfTable == TOutOfTableState::ootBOT ? QrnTableFirst(FCursorHandle) : QrnTableMoveBy(FCursorHandle, 1);
        AtEnd = TGetResult::grEOF;
        break;
      case TGetMode::gmPrior:
        Result =
            FOutOfTable == TOutOfTableState::ootEOT ? QrnTableLast(FCursorHandle) : QrnTableMoveBy(FCursorHandle, -1);
        AtEnd = TGetResult::grBOF;
        break;
    }
    // Only a move that ran off the end changes FOutOfTable. For example, gmNext from BOT on an
    // empty view calls QrnTableFirst, gets no record, sets ootEOT and returns grEOF.
    if (Result == QRN_ERR_NO_RECORD) {
      if (Mode != TGetMode::gmCurrent)
        FOutOfTable = AtEnd == TGetResult::grEOF ? TOutOfTableState::ootEOT : TOutOfTableState::ootBOT;
      ClearBuffer(Buffer);
      return AtEnd;
    }
    if (Result < 0) {
      ClearBuffer(Buffer);
      if (DoCheck) Check(Result, "Fetching record");
      return TGetResult::grError;
    }
    // The state must be ootNone before FillBuffer, or the buffer would be flagged bfBOF or bfEOF
    // instead of from its record number.
    FOutOfTable = TOutOfTableState::ootNone;
    try {
      FillBuffer(Buffer);
    } catch (const EDatabaseError&) {
      ClearBuffer(Buffer);
      if (DoCheck) throw;
      return TGetResult::grError;
    }
    if (FilterRecordAccepted(Buffer)) return TGetResult::grOK;
    if (Mode == TGetMode::gmCurrent) {
      ClearBuffer(Buffer);
      return TGetResult::grError;
    }
  }
}

// ---- Positioning -----------------------------------------------------------------------------

void TQrnDataSet::InternalFirst() {
  QrnTableFirst(FCursorHandle);  // an empty view answers -11: the state says where we are
  FOutOfTable = TOutOfTableState::ootBOT;
}

void TQrnDataSet::InternalLast() {
  // Either way the state becomes EOT, so the next gmPrior calls QrnTableLast rather than stepping
  // back from wherever the cursor is.
  if (State() == TDataSetState::dsInsert)
    QrnTableSetRecNo(FCursorHandle, 0);
  else
    QrnTableLast(FCursorHandle);
  FOutOfTable = TOutOfTableState::ootEOT;
}

void TQrnDataSet::InternalSetToRecord(TRecordBuffer Buffer) {
  const std::int32_t RecordNo = BufferRecordNo(Buffer);
  // The cursor is not moved when it already stands on the record.
  if (FOutOfTable == TOutOfTableState::ootNone && QrnTableGetRecordNo(FCursorHandle) == RecordNo) return;
  QrnTableSetRecNo(FCursorHandle, RecordNo);
  // If the cursor did not land on the requested record, the component treats itself as past the
  // end.
  FOutOfTable = QrnTableGetRecordNo(FCursorHandle) == RecordNo ? TOutOfTableState::ootNone : TOutOfTableState::ootEOT;
}

void TQrnDataSet::InternalGotoBookmark(const TBookmark& Bookmark) {
  // A bookmark of any length other than 4 bytes is rejected before reaching the cursor.
  if (Bookmark.size() != 4) DatabaseError(SRecordNotFound);
  Check(QrnTableSetRecNo(FCursorHandle, QrnLoadLE<std::int32_t>(Bookmark.data())), "Going to bookmark");
  FOutOfTable = TOutOfTableState::ootNone;
}

int TQrnDataSet::CompareBookmarks(const TBookmark& A, const TBookmark& B) const {
  // Bookmarks of another size, or a closed cursor, go to the framework's own comparison; otherwise
  // the cursor's order value is returned unchanged.
  if (A.size() != 4 || B.size() != 4 || FCursorHandle <= 0) return TDataSet::CompareBookmarks(A, B);
  std::int16_t Order = 0;
  Check(QrnTableCompareBookmarks(FCursorHandle, QrnLoadLE<std::int32_t>(A.data()), QrnLoadLE<std::int32_t>(B.data()),
                                 Order),
        "Comparing bookmarks");
  return Order;
}

// ---- RecNo and RecordCount -------------------------------------------------------------------

void TQrnDataSet::RefreshSequenceNumbers() const {
  bool Missing = false;
  for (int Row = 0; Row < WindowRowCount(); ++Row)
    if (BufferSequenceNo(WindowBuffer(Row)) == 0) Missing = true;
  // Nothing is done unless some window row still has sequence 0.
  if (!Missing) return;
  const bool Sequenced = QrnTableIsSequenced(FCursorHandle) > 0;
  // The cursor comes back to where it stood, so the window's idea of it stays true.
  const std::int32_t Home = QrnTableGetRecordNo(FCursorHandle);
  bool Moved = false;
  auto SequenceOf = [&](const std::uint8_t* Buffer) {
    const std::int32_t RecordNo = BufferRecordNo(Buffer);
    if (!Sequenced || RecordNo <= 0) return RecordNo;
    if (RecordNo != Home) Moved = true;
    // Without sequencing, or when the cursor cannot land on the record, the record number itself
    // serves as the sequence number.
    return QrnTableSetRecNo(FCursorHandle, RecordNo) == RecordNo ? QrnTableGetSequenceNo(FCursorHandle) : RecordNo;
  };
  auto Store = [&](int Row, std::int32_t Sequence) {
    QrnStoreLE<std::int32_t>(WindowBuffer(Row) + SequenceOffset(), Sequence);
  };
  // The rows are consecutive records of the view unless OnFilterRecord skips some, so one
  // number gives them all.
  if (Sequenced && !(Filtered() && OnFilterRecord)) {
    // Sequence numbers are derived from the active row. For example, with Active = 2 and Base =
    // 10, row 0 gets 8 and row 4 gets 12. When Base is not positive, each row is looked up on its
    // own.
    const int Active = ActiveRow();
    std::int32_t Base = BufferSequenceNo(WindowBuffer(Active));
    if (Base == 0) Store(Active, Base = SequenceOf(WindowBuffer(Active)));
    for (int Row = 0; Row < WindowRowCount(); ++Row)
      if (BufferSequenceNo(WindowBuffer(Row)) == 0)
        Store(Row, Base > 0 ? Base + Row - Active : SequenceOf(WindowBuffer(Row)));
  } else {
    for (int Row = 0; Row < WindowRowCount(); ++Row)
      if (BufferSequenceNo(WindowBuffer(Row)) == 0) Store(Row, SequenceOf(WindowBuffer(Row)));
  }
  // The cursor is put back only if a lookup left Home.
  if (Moved) QrnTableSetRecNo(FCursorHandle, Home);
}

int TQrnDataSet::RecNo() const {
  // Only browse and edit states have a RecNo; insert and other states answer -1.
  if (!Active() || (State() != TDataSetState::dsBrowse && State() != TDataSetState::dsEdit)) return -1;
  TRecordBuffer Buffer = ActiveBuffer();
  if (Buffer == nullptr) return -1;
  // Sequence 0 is resolved here; -1 (no record) still yields -1.
  RefreshSequenceNumbers();
  const std::int32_t Sequence = BufferSequenceNo(Buffer);
  return Sequence > 0 ? Sequence : -1;
}

void TQrnDataSet::SetRecNo(int Value) {
  // CheckBrowseMode runs first, so any pending edit is settled before comparing with RecNo.
  CheckBrowseMode();
  if (Value == RecNo()) return;
  DoBeforeScroll();
  if (QrnTableIsSequenced(FCursorHandle) > 0) {
    const std::int32_t Result = QrnTableSetSequenceNo(FCursorHandle, Value);
    // A missing position falls through to the plain "Record n not found" error; other engine
    // errors raise EQuarnError with the context.
    if (Result < 0 && Result != QRN_ERR_NO_RECORD) Check(Result, "Setting to record number " + std::to_string(Value));
    // The sequence number is read back, since landing on another record also counts as not found.
    if (Result < 0 || QrnTableGetSequenceNo(FCursorHandle) != Value)
      DatabaseError("Record " + std::to_string(Value) + " not found");
  } else if (QrnTableSetRecNo(FCursorHandle, Value) != Value) {
    DatabaseError("Record " + std::to_string(Value) + " not found");
  }
  FOutOfTable = TOutOfTableState::ootNone;
  // ootNone plus rmExact | rmCenter rebuilds the window around the record now under the cursor.
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

int TQrnDataSet::CountFilteredRecords() const {
  // Counting moves the cursor over the whole view; it is put back on its record afterwards.
  auto* Self = const_cast<TQrnDataSet*>(this);
  const std::int32_t Home = QrnTableGetRecordNo(FCursorHandle);
  const TOutOfTableState Out = FOutOfTable;
  std::vector<std::uint8_t> Buffer(static_cast<std::size_t>(GetRecordSize()));
  int Count = 0;
  Self->FOutOfTable = TOutOfTableState::ootBOT;
  try {
    while (Self->GetRecord(Buffer.data(), TGetMode::gmNext, true) == TGetResult::grOK) ++Count;
  } catch (...) {
    // The cursor position and state are restored on failure as well, then the error is rethrown.
    QrnTableSetRecNo(FCursorHandle, Home);
    Self->FOutOfTable = Out;
    throw;
  }
  QrnTableSetRecNo(FCursorHandle, Home);
  Self->FOutOfTable = Out;
  return Count;
}

int TQrnDataSet::RecordCount() const {
  if (!Active()) return -1;
  if (Filtered() && OnFilterRecord) {
    // The count is computed only while FFilteredRecordCount is -1, as set at open and close.
    if (FFilteredRecordCount < 0) FFilteredRecordCount = CountFilteredRecords();
    return FFilteredRecordCount;
  }
  std::int32_t Count = 0;
  // Without an OnFilterRecord handler the cursor's own row count is used, which already reflects
  // the cursor's filter.
  Check(QrnTableGetRowCount(FCursorHandle, Count), "Counting records");
  return Count;
}

void TQrnDataSet::ResyncOnCursor(unsigned Mode) {
  // ootNone makes the next gmCurrent read the record the cursor stands on; CursorPosChanged must
  // precede Resync so the framework rereads from the cursor.
  FOutOfTable = TOutOfTableState::ootNone;
  CursorPosChanged();
  Resync(Mode);
}

}  // namespace qrn
