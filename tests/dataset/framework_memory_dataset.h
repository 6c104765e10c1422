// An in-memory dataset for the framework's tests: rows kept sorted by ID, a cursor that moves
// over them the way the table component's cursor does (before first / on a row / after last),
// and a log of every hook and event so tests can check what ran and in which order.
//
// Buffer layout: [data fields, each in a calc-style slot][calculated fields][bookmark flag,
// 1 byte][record number, 4 bytes LE]. The record number is the row's position + 1 and is the
// bookmark; 0 for a new record.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dataset/framework/calc_field_codec.h"
#include "dataset/framework/connection.h"
#include "dataset/framework/data_source.h"
#include "dataset/framework/dataset.h"
#include "engine/storage/little_endian.h"
#include "engine/types/text.h"

namespace qrn::framework_test {

using TRow = std::vector<TFieldValue>;  // ID, NAME, AMOUNT, DAY, FLAG

// DAY and FLAG are always left empty, and an empty Name becomes an empty value rather than an
// empty string, so NumberedRows is what gives every row a NAME.
inline TRow MakeRow(std::int64_t Id, std::u16string Name = {}, double Amount = 0) {
  return TRow{Id, Name.empty() ? TFieldValue{} : TFieldValue{Name}, Amount, TFieldValue{}, TFieldValue{}};
}

// The cursor is the pair FPos/FOut: FOut says whether it stands before the first row, on row FPos,
// or after the last. GetRecord, InternalFirst/Last, bookmarks and posts all move it, and rows stay
// sorted by ID.
class TMemoryDataSet : public TDataSet {
 public:
  explicit TMemoryDataSet(std::vector<std::string>* Log = nullptr) : FLog(Log) {}
  ~TMemoryDataSet() override { Close(); }

  std::vector<TRow> Rows;
  bool FailOpen = false;
  bool FailPost = false;
  bool FailClose = false;
  bool FailEdit = false;
  bool ReadOnlyData = false;
  std::int64_t FailFetchId = 0;  // fetching the row with this ID fails (0: none)
  TCustomConnection* Connection = nullptr;
  // Counts every GetRecord call, including ones that end in BOF, EOF or an error; tests reset it
  // before the step they measure.
  int GetRecordCalls = 0;

  void Log(const std::string& Text) {
    if (FLog != nullptr) FLog->push_back(Text);
  }
  void LogEvents() {
    // Name is captured by value, so each handler keeps its own copy after Add returns; assigning
    // replaces any handler the test set before.
    auto Add = [this](TNotifyEvent& Event, std::string Name) { Event = [this, Name](TDataSet&) { Log(Name); }; };
    Add(BeforeOpen, "BeforeOpen");
    Add(AfterOpen, "AfterOpen");
    Add(BeforeClose, "BeforeClose");
    Add(AfterClose, "AfterClose");
    Add(BeforeInsert, "BeforeInsert");
    Add(AfterInsert, "AfterInsert");
    Add(BeforeEdit, "BeforeEdit");
    Add(AfterEdit, "AfterEdit");
    Add(BeforePost, "BeforePost");
    Add(AfterPost, "AfterPost");
    Add(BeforeCancel, "BeforeCancel");
    Add(AfterCancel, "AfterCancel");
    Add(BeforeDelete, "BeforeDelete");
    Add(AfterDelete, "AfterDelete");
    Add(BeforeScroll, "BeforeScroll");
    Add(AfterScroll, "AfterScroll");
    Add(OnNewRecord, "OnNewRecord");
  }

  bool CanModify() const override { return !ReadOnlyData; }
  int RecordCount() const override { return static_cast<int>(Rows.size()); }
  // Gives the record number stored in the active buffer, which is position + 1 for a fetched row
  // and 0 for a new one; with no active buffer it gives -1.
  int RecNo() const override {
    TRecordBuffer Buffer = ActiveBuffer();
    return Buffer == nullptr ? -1 : RecordNumber(Buffer);
  }
  int CompareBookmarks(const TBookmark& A, const TBookmark& B) const override {
    if (A.empty() || B.empty()) return TDataSet::CompareBookmarks(A, B);
    // Bookmarks hold the 4-byte record number, so the difference orders them: record 1 against
    // record 7 gives -6.
    return QrnLoadLE<std::int32_t>(A.data()) - QrnLoadLE<std::int32_t>(B.data());
  }
  // Key editing on the key buffer.
  void SetKey() { BeginKeyEdit(); }

  // IDs of the rows in the window, "*" marking the active one: "1 *2 3".
  std::string WindowText() const {
    std::string Text;
    for (int Row = 0; Row < WindowRowCount(); ++Row) {
      if (!Text.empty()) Text += ' ';
      // A new record's ID is empty, so its entry shows as a bare "*", as in "1 2 *".
      if (Row == ActiveRow()) Text += '*';
      Text += Utf16ToUtf8(ValueAsString(FieldValueAt(Row, FieldByName(u"ID"))));
    }
    return Text;
  }

 protected:
  void InternalOpen() override {
    Log("InternalOpen");
    // Fails before any definition is added and before the connection registers, so a failed open
    // leaves nothing to undo there.
    if (FailOpen) DatabaseError("Cannot open table");
    auto& Defs = MutableFieldDefs();
    Defs.push_back({u"ID", TFieldType::ftInteger, 0, 0, true, false, 1});
    Defs.push_back({u"NAME", TFieldType::ftString, 20, 0, false, false, 2});
    Defs.push_back({u"AMOUNT", TFieldType::ftFloat, 0, 2, false, false, 3});
    Defs.push_back({u"DAY", TFieldType::ftDate, 0, 0, false, false, 4});
    Defs.push_back({u"FLAG", TFieldType::ftBoolean, 0, 0, false, true, 5});
    InitFields();
    // Indexed by FieldNo, which starts at 1, so element 0 is unused; calculated fields get no slot
    // here and live after FDataSize instead.
    FOffsets.assign(Defs.size() + 1, 0);
    FDataSize = 0;
    for (int I = 0; I < FieldCount(); ++I) {
      TField& Field = Fields(I);
      if (Field.Calculated()) continue;
      FOffsets[static_cast<std::size_t>(Field.FieldNo())] = FDataSize;
      FDataSize += CalcSlotSize(Field);
    }
    // The key buffer has the full record size, so ReadBuffer and the field accessors work on it
    // with the same offsets.
    FKey.assign(static_cast<std::size_t>(GetRecordSize()), 0);
    FPos = -1;
    FOut = TOut::BOT;
    if (Connection != nullptr) Connection->RegisterClient(this);
  }
  void InternalClose() override {
    Log("InternalClose");
    // Unregisters before the FailClose check, so even a close that fails leaves the connection
    // without this client.
    if (Connection != nullptr) Connection->UnRegisterClient(this);
    if (FailClose) DatabaseError("Could not close relation");
  }
  // The 5 extra bytes are the bookmark flag (1) and the little-endian record number (4).
  int GetRecordSize() const override { return FDataSize + CalcFieldsSize() + 5; }
  int CalcFieldsOffset() const override { return FDataSize; }

  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode Mode, bool DoCheck) override {
    ++GetRecordCalls;
    int Size = static_cast<int>(Rows.size());
    // For gmNext and gmPrior the loop keeps stepping past rows the filter rejects. Example: from
    // BOT with row 0 rejected, the first pass sets FPos 0, the second sets FPos 1.
    for (;;) {
      switch (Mode) {
        case TGetMode::gmCurrent:
          // Off any row, gmCurrent answers BOF only when the cursor is before the first row; every
          // other case answers EOF.
          if (FOut != TOut::None || FPos < 0 || FPos >= Size) return FOut == TOut::BOT ? TGetResult::grBOF : TGetResult::grEOF;
          break;
        case TGetMode::gmNext:
          // From before the first row the next row is 0. Running past the end pins FPos to Size,
          // so a later gmPrior lands on Size - 1.
          FPos = FOut == TOut::BOT ? 0 : FPos + 1;
          if (FOut == TOut::EOT || FPos >= Size) {
            FOut = TOut::EOT;
            FPos = Size;
            return TGetResult::grEOF;
          }
          break;
        case TGetMode::gmPrior:
          FPos = FOut == TOut::EOT ? Size - 1 : FPos - 1;
          if (FOut == TOut::BOT || FPos < 0) {
            FOut = TOut::BOT;
            FPos = -1;
            return TGetResult::grBOF;
          }
          break;
      }
      // The cursor already stands on the row when the fetch check runs, so a failed fetch leaves
      // it there with FOut None.
      FOut = TOut::None;
      if (FailFetchId != 0 && std::get<std::int64_t>(Rows[static_cast<std::size_t>(FPos)][0]) == FailFetchId) {
        // DoCheck picks between throwing and quietly returning grError.
        if (DoCheck) DatabaseError("Fetching record");
        return TGetResult::grError;
      }
      FillBuffer(Buffer, FPos);
      if (FilterRecordAccepted(Buffer)) return TGetResult::grOK;
      // gmCurrent does not move, so looping would reread the same rejected row; it returns grError
      // instead.
      if (Mode == TGetMode::gmCurrent) return TGetResult::grError;
    }
  }
  void InternalFirst() override {
    FOut = TOut::BOT;
    FPos = -1;
  }
  void InternalLast() override {
    FOut = TOut::EOT;
    FPos = static_cast<int>(Rows.size());
  }
  void InternalSetToRecord(TRecordBuffer Buffer) override {
    int RecNo = RecordNumber(Buffer);
    // Record number 0 (a new record) or one beyond the current rows puts the cursor after the last
    // row.
    if (RecNo > 0 && RecNo <= static_cast<int>(Rows.size())) {
      FPos = RecNo - 1;
      FOut = TOut::None;
    } else {
      InternalLast();
    }
  }
  void InternalGotoBookmark(const TBookmark& Bookmark) override {
    int RecNo = QrnLoadLE<std::int32_t>(Bookmark.data());
    // Checked against today's row count, so a bookmark taken on a larger table fails once rows are
    // gone.
    if (RecNo < 1 || RecNo > static_cast<int>(Rows.size())) DatabaseError("Going to bookmark");
    FPos = RecNo - 1;
    FOut = TOut::None;
  }
  TBookmarkFlag GetBookmarkFlag(const std::uint8_t* Buffer) const override {
    return static_cast<TBookmarkFlag>(Buffer[FlagOffset()]);
  }
  void SetBookmarkFlag(TRecordBuffer Buffer, TBookmarkFlag Flag) override {
    Buffer[FlagOffset()] = static_cast<std::uint8_t>(Flag);
  }
  TBookmark GetBookmarkData(const std::uint8_t* Buffer) const override {
    return TBookmark(Buffer + FlagOffset() + 1, Buffer + FlagOffset() + 5);
  }
  void SetBookmarkData(TRecordBuffer Buffer, const TBookmark& Bookmark) override {
    // Copies exactly 4 bytes, so the bookmark must hold at least that many.
    std::memcpy(Buffer + FlagOffset() + 1, Bookmark.data(), 4);
  }
  void InternalEdit() override {
    Log("InternalEdit");
    if (FailEdit) DatabaseError("Record locked");
  }
  void InternalInsert() override { Log("InternalInsert"); }
  void InternalPost() override {
    Log("InternalPost");
    if (FailPost) DatabaseError("Key violation");
    TRow Row = ReadBuffer(ActiveBuffer());
    // In dsEdit the old row is removed first so a changed ID re-sorts. upper_bound places the row
    // after any equal IDs. Example: posting ID 0 into rows 1..10 inserts at index 0 and FPos
    // becomes 0.
    if (State() == TDataSetState::dsEdit) Rows.erase(Rows.begin() + FPos);
    // Rows stay sorted by ID; the cursor stands on the posted row.
    auto At = std::upper_bound(Rows.begin(), Rows.end(), Row, [](const TRow& A, const TRow& B) {
      return std::get<std::int64_t>(A[0]) < std::get<std::int64_t>(B[0]);
    });
    const auto Posted = Rows.insert(At, Row);
    FPos = static_cast<int>(Posted - Rows.begin());
    FOut = TOut::None;
  }
  void InternalCancel() override {
    Log("InternalCancel");
    // Only a cancelled insert moves the cursor; cancelling an edit leaves it where it is.
    if (State() != TDataSetState::dsInsert) return;
    TRecordBuffer Buffer = ActiveBuffer();
    TBookmarkFlag Flag = GetBookmarkFlag(Buffer);
    int RecNo = RecordNumber(Buffer);
    // When the new row's buffer carries a record number and is not flagged BOF or EOF, the cursor
    // returns to that record. Otherwise, for example with record number 0, it goes after the last
    // row.
    if (RecNo > 0 && Flag != TBookmarkFlag::bfBOF && Flag != TBookmarkFlag::bfEOF)
      InternalGotoBookmark(GetBookmarkData(Buffer));
    else
      InternalLast();
  }
  void InternalDelete() override {
    Log("InternalDelete");
    // The following row slides into FPos and becomes current. If the last row was deleted, the
    // cursor moves after the end.
    Rows.erase(Rows.begin() + FPos);
    if (FPos >= static_cast<int>(Rows.size())) InternalLast();
  }
  void InternalRefresh() override { Log("InternalRefresh"); }
  // The override is const, yet key edits write through the returned pointer, hence the const_cast.
  TRecordBuffer KeyBuffer() const override { return const_cast<std::uint8_t*>(FKey.data()); }
  void EndKeyEdit(bool Commit) override { Log(Commit ? "EndKeyEdit commit" : "EndKeyEdit cancel"); }
  TFieldValue GetFieldData(const TField& Field, const std::uint8_t* Buffer) const override {
    // Located through FOffsets by FieldNo; ReadBuffer and FillBuffer call this only for data
    // fields.
    return ReadCalcValue(Field, Buffer + FOffsets[static_cast<std::size_t>(Field.FieldNo())]);
  }
  void SetFieldData(const TField& Field, TRecordBuffer Buffer, const TFieldValue& Value) override {
    WriteCalcValue(Field, Buffer + FOffsets[static_cast<std::size_t>(Field.FieldNo())], Value);
  }

 public:
  TRow ReadBuffer(const std::uint8_t* Buffer) const {
    // Always five columns, placed by FieldNo - 1; a column with no matching data field stays an
    // empty value.
    TRow Row(5);
    for (int I = 0; I < FieldCount(); ++I)
      if (!Fields(I).Calculated())
        Row[static_cast<std::size_t>(Fields(I).FieldNo() - 1)] = GetFieldData(Fields(I), Buffer);
    return Row;
  }
  TRow KeyRow() const { return ReadBuffer(FKey.data()); }

 private:
  // BOT: before the first row; EOT: after the last; None: on row FPos.
  enum class TOut { None, BOT, EOT };
  int FlagOffset() const { return FDataSize + CalcFieldsSize(); }
  int RecordNumber(const std::uint8_t* Buffer) const { return QrnLoadLE<std::int32_t>(Buffer + FlagOffset() + 1); }
  // Data fields first, then the flag and the record number (Pos + 1), and GetCalcFields last, so
  // calculated fields see this row's data.
  void FillBuffer(TRecordBuffer Buffer, int Pos) {
    const TRow& Row = Rows[static_cast<std::size_t>(Pos)];
    for (int I = 0; I < FieldCount(); ++I) {
      TField& Field = Fields(I);
      if (!Field.Calculated()) SetFieldData(Field, Buffer, Row[static_cast<std::size_t>(Field.FieldNo() - 1)]);
    }
    SetBookmarkFlag(Buffer, TBookmarkFlag::bfCurrent);
    QrnStoreLE<std::int32_t>(Buffer + FlagOffset() + 1, Pos + 1);
    GetCalcFields(Buffer);
  }

  // May be null; Log then does nothing.
  std::vector<std::string>* FLog;
  std::vector<int> FOffsets;
  int FDataSize = 0;
  std::vector<std::uint8_t> FKey;
  // Ranges from -1 (BOT) through Rows.size() (EOT).
  int FPos = -1;
  TOut FOut = TOut::BOT;
};

// An observer that writes every notification into a log.
class TLoggingLink : public TDataLink {
 public:
  // Add writes without a null check, so Log must point to a live vector for the link's whole life.
  explicit TLoggingLink(std::vector<std::string>* Log) : FLog(Log) {}
  void ActiveChanged() override { Add("ActiveChanged"); }
  void StateChanged() override { Add("StateChanged"); }
  // A null field means the whole record changed.
  void RecordChanged(TField* Field) override {
    Add(Field == nullptr ? "RecordChanged" : "RecordChanged " + Utf16ToUtf8(Field->FieldName()));
  }
  void DataSetScrolled(int Distance) override { Add("Scrolled " + std::to_string(Distance)); }
  void DataSetChanged() override { Add("DataSetChanged"); }
  void LayoutChanged() override { Add("LayoutChanged"); }
  void UpdateData() override { Add("UpdateData"); }

 private:
  void Add(const std::string& Text) { FLog->push_back(Text); }
  std::vector<std::string>* FLog;
};

inline std::vector<TRow> NumberedRows(int Count) {
  std::vector<TRow> Rows;
  // IDs 1..Count, names "Row<N>" and amounts N * 1.5; row 3 is {3, "Row3", 4.5}.
  for (int I = 1; I <= Count; ++I) Rows.push_back(MakeRow(I, u"Row" + Utf8ToUtf16(std::to_string(I)), I * 1.5));
  return Rows;
}

}  // namespace qrn::framework_test
