// One writer's part of the concurrent indexed-table tests, shared by the helper process
// (tests/engine/helpers/indexed_writer_helper.cpp) and the in-process threads test.
//
// The table (level 6): ID INTEGER with the unique index "ID", NAME VARWCHAR(30) COLLATE
// Hungarian with the index "NAME", NOTE memo, DATA blob (bytes made from the note, BlobOf). Each writer owns the ids (Writer + 1) * 1000 + k
// and runs a fixed plan over them (Plan), so the final multiset of records is known in advance
// (ExpectedRows) whatever order the writers' steps interleave in. A writer finds its records
// through the unique index under an upgrade lock: record numbers change as other writers delete.
// Every writer first races for the one shared id RACE_ID: exactly one append wins. A checker
// runs the table check again and again meanwhile: at every read lock the table must be sound.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_check.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/types/text.h"

namespace qrn::indexed_test {

constexpr std::int32_t RACE_ID = 999999;
// A writer's pause after each step: a writer that never pauses keeps the table until its plan
// is done (the lock is given up lazily), and the writers' steps would not interleave.
constexpr std::chrono::milliseconds STEP_PAUSE{1};

// In Hungarian dictionary order (c < cs, o = ó < ö = ő, s < sz, z < zs).
inline const std::vector<std::u16string>& Names() {
  static const std::vector<std::u16string> List = {
      u"Budapest", u"Cegléd", u"Cibakháza", u"Csepel",    u"Eger",       u"Érd",      u"Gyöngyös", u"Győr",
      u"Ózd",      u"Ozora",  u"Őriszentpéter", u"Sárospatak", u"Szeged", u"Zalaegerszeg", u"Zsámbék"};
  return List;
}

inline int NameRank(const std::u16string& Name) {
  const auto& List = Names();
  return static_cast<int>(std::find(List.begin(), List.end(), Name) - List.begin());
}

inline TQrnCreateTableArgs TableArgs(const std::string& Name) {
  TQrnCreateTableArgs Args;
  Args.StoragePath = Name;
  Args.Level = 6;
  TQrnNewColumn Id;
  Id.Name = u"ID";
  Id.ColumnType = qctInteger;
  TQrnNewColumn Place;
  Place.Name = u"NAME";
  Place.ColumnType = qctWideString;
  Place.Number = 30;
  Place.Text = u"Hungarian";
  TQrnNewColumn Note;
  Note.Name = u"NOTE";
  Note.ColumnType = qctAnsiMemo;
  TQrnNewColumn Data;
  Data.Name = u"DATA";
  Data.ColumnType = qctBlob;
  Args.Columns = {Id, Place, Note, Data};
  Args.Indexes = {{u"ID", u"ID", true}, {u"NAME", u"NAME", false}};
  return Args;
}

struct TRow {
  std::int32_t Id = 0;
  std::u16string Name;
  std::string Note;
  bool operator<(const TRow& O) const { return std::tie(Id, Name, Note) < std::tie(O.Id, O.Name, O.Note); }
  bool operator==(const TRow& O) const { return std::tie(Id, Name, Note) == std::tie(O.Id, O.Name, O.Note); }
};

inline std::string Describe(const TRow& Row) {
  return std::to_string(Row.Id) + "/" + Utf16ToUtf8(Row.Name) + "/" + std::to_string(Row.Note.size());
}

// A memo text of 0 to 700 bytes (up to three blocks), different for every id and version.
inline std::string Note(std::int32_t Id, int Version) {
  if ((Id + Version) % 7 == 0) return {};
  const std::size_t Length = static_cast<std::size_t>((Id * 37 + Version * 101) % 700) + 1;
  const std::string Unit = "n" + std::to_string(Id) + "v" + std::to_string(Version) + "-";
  std::string Text;
  while (Text.size() < Length) Text += Unit;
  Text.resize(Length);
  return Text;
}

// The blob stored beside a note: as long as the note, zero bytes included.
inline std::string BlobOf(const std::string& Note) {
  std::string Bytes(Note.size(), '\0');
  for (std::size_t I = 0; I < Note.size(); ++I) Bytes[I] = static_cast<char>((Note[I] ^ (I * 31)) & 0xFF);
  return Bytes;
}

struct TStep {
  enum TKind { Append, Replace, Delete };
  TKind Kind = Append;
  std::int32_t Id = 0;     // the record the step is about
  TRow Row;                // Append, Replace: the new contents
  std::int32_t Expect = 0; // 0 success, or the engine code the step must fail with (30)
};

inline std::int32_t OwnId(int Writer, int K) { return (Writer + 1) * 1000 + K; }

// The writer's steps after the race: append its records (every sixth step also tries a
// duplicate id), then change them: per five records one stays, one is deleted, one gets a new
// name and note, one a new id (re-keying the unique index) and one tries to take an id in use.
inline std::vector<TStep> Plan(int Writer, int Records) {
  const auto& N = Names();
  std::vector<TStep> Steps;
  for (int K = 0; K < Records; ++K) {
    const std::int32_t Id = OwnId(Writer, K);
    Steps.push_back({TStep::Append, Id, {Id, N[static_cast<std::size_t>(K * 7 + Writer * 3) % N.size()], Note(Id, 0)}, 0});
    if (K % 6 == 5) Steps.push_back({TStep::Append, OwnId(Writer, K - 2), {OwnId(Writer, K - 2), N[0], "dup"}, 30});
  }
  for (int K = 0; K < Records; ++K) {
    const std::int32_t Id = OwnId(Writer, K);
    switch (K % 5) {
      case 1:
        Steps.push_back({TStep::Delete, Id, {}, 0});
        break;
      case 2:
        Steps.push_back({TStep::Replace, Id, {Id, N[static_cast<std::size_t>(K * 5 + Writer + 1) % N.size()], Note(Id, 1)}, 0});
        break;
      case 3:
        Steps.push_back({TStep::Replace, Id, {Id + 500, N[static_cast<std::size_t>(K * 7 + Writer * 3) % N.size()], Note(Id + 500, 1)}, 0});
        break;
      case 4:
        Steps.push_back({TStep::Replace, Id, {OwnId(Writer, K - 4), N[1], "taken"}, 30});
        break;
      default:
        break;
    }
  }
  return Steps;
}

// The records of all writers after their plans, the race's record left out.
inline std::multiset<TRow> ExpectedRows(int Writers, int Records) {
  std::multiset<TRow> Rows;
  for (int W = 0; W < Writers; ++W) {
    std::vector<TRow> Own;
    for (const TStep& S : Plan(W, Records)) {
      if (S.Expect != 0) continue;
      const auto At = std::find_if(Own.begin(), Own.end(), [&](const TRow& R) { return R.Id == S.Id; });
      if (S.Kind == TStep::Append) Own.push_back(S.Row);
      else if (S.Kind == TStep::Replace) *At = S.Row;
      else Own.erase(At);
    }
    Rows.insert(Own.begin(), Own.end());
  }
  return Rows;
}

// Runs steps on one open table of its own session.
class TWriter {
 public:
  explicit TWriter(TQrnBaseTable& Table) : FTable(Table) {}

  // 0 or the negative engine code of the step's result.
  std::int32_t Run(const TStep& Step) {
    if (Step.Kind == TStep::Append) {
      std::vector<std::uint8_t> Record = Image(Step.Row);
      const std::int32_t RecNo = FTable.AppendRecord(Record.data(), Values(Step.Row));
      return RecNo < 0 ? RecNo : 0;
    }
    if (const std::int16_t Locked = FTable.BeginUpgrade(); Locked < 0) return Locked;
    std::int32_t Result = Find(Step.Id);
    std::vector<std::uint8_t> Old(static_cast<std::size_t>(FTable.GetRecordSize()));
    if (Result > 0) {
      const std::int32_t RecNo = Result;
      Result = FTable.ReadRecord(RecNo, Old.data());
      if (Result == 0 && Step.Kind == TStep::Delete) Result = FTable.DeleteRecord(Old.data(), RecNo);
      if (Result == 0 && Step.Kind == TStep::Replace) {
        std::vector<std::uint8_t> Record = Image(Step.Row);
        Result = FTable.ReplaceRecord(Record.data(), Old.data(), RecNo, Values(Step.Row));
      }
    } else if (Result == 0) {
      Result = -19;  // the writer's own record is gone
    }
    FTable.EndUpgrade();
    return Result;
  }

  // Every record with its note, in record order: 0 or a negative code. A blob that does not
  // belong to its note shows in the note.
  std::int32_t ReadAll(std::vector<TRow>& Rows) {
    Rows.clear();
    if (const std::int16_t Locked = FTable.BeginRead(); Locked < 0) return Locked;
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
    std::int32_t Result = 0;
    for (std::int32_t R = 1; R <= FTable.GetRecordCount() && Result == 0; ++R) {
      TRow Row;
      if ((Result = FTable.ReadRecord(R, Record.data())) < 0) break;
      std::string Data;
      if ((Result = FTable.ReadMemoString(3, Record.data(), Row.Note)) < 0) break;
      if ((Result = FTable.ReadBlobData(4, Record.data(), Data)) < 0) break;
      if (Data != BlobOf(Row.Note)) Row.Note = "<blob does not match: " + std::to_string(Data.size()) + " bytes>";
      // Line breaks never occur in the notes, so the text reads back as written.
      Row.Id = QrnLoadLE<std::int32_t>(Value(Record, 0));
      const std::uint8_t* Name = Value(Record, 1);
      for (std::uint16_t K = 0; K < QrnLoadLE<std::uint16_t>(Name); ++K)
        Row.Name.push_back(QrnLoadLE<std::uint16_t>(Name + 2 + 2 * K));
      Rows.push_back(Row);
    }
    FTable.EndRead();
    return Result < 0 ? Result : 0;
  }

 private:
  const TQrnColumnDef& Column(int I) const { return FTable.ColumnDefs()[I]; }
  // Where column I's value starts in a record image (behind its Assigned flag at level 6).
  std::uint8_t* Value(std::vector<std::uint8_t>& Record, int I) const {
    return Record.data() + Column(I).Position + (Column(I).GetHasNullByte() ? 1 : 0);
  }

  static TQrnBlobList Values(const TRow& Row) { return {{3, Row.Note, {}}, {4, BlobOf(Row.Note), {}}}; }

  std::vector<std::uint8_t> Image(const TRow& Row) {
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
    FTable.InitRecord(Record.data());
    for (int I = 0; I < 2; ++I) {
      if (Column(I).GetHasNullByte()) Record[static_cast<std::size_t>(Column(I).Position)] = 1;
    }
    QrnStoreLE<std::int32_t>(Value(Record, 0), Row.Id);
    std::uint8_t* Name = Value(Record, 1);
    QrnStoreLE<std::uint16_t>(Name, static_cast<std::uint16_t>(Row.Name.size()));
    for (std::size_t K = 0; K < Row.Name.size(); ++K) QrnStoreLE<std::uint16_t>(Name + 2 + 2 * K, Row.Name[K]);
    return Record;
  }

  // Record number of the record with Id through the unique index (caller holds a lock), 0 when
  // there is none, or a negative code.
  std::int32_t Find(std::int32_t Id) {
    TQrnTableIndexes* Set = TQrnTableIndexes::Of(FTable);
    if (Set == nullptr) return -95;
    const int No = Set->GetIndexNo(u"ID");
    if (No < 0) return No;
    TQrnIndexFile* File = Set->GetIndexFile(No);
    if (File == nullptr) return -95;
    std::vector<std::uint8_t> Key = Set->RecordKey(No, Image({Id, {}, {}}).data(), 0);
    const std::int16_t Found = File->Suche_Index(Key.data());
    if (Found < 0) return Found;
    if (Found != 0) return 0;
    const std::int32_t RecNo = QrnKeyRecordNo(Key.data());
    std::vector<std::uint8_t> Record(static_cast<std::size_t>(FTable.GetRecordSize()));
    if (const std::int16_t Read = FTable.ReadRecord(RecNo, Record.data()); Read < 0) return Read;
    return QrnLoadLE<std::int32_t>(Value(Record, 0)) == Id ? RecNo : 0;
  }

  TQrnBaseTable& FTable;
};

// Checks Table Count times with a pause between: "done checked", or "fail check PART CODE: MESSAGE"
// of the first finding.
inline std::string CheckRepeatedly(TQrnBaseTable& Table, int Count) {
  for (int I = 0; I < Count; ++I) {
    TQrnTableCheckReport Report;
    if (const std::int16_t Checked = QrnCheckTable(Table, Report); Checked < 0) {
      return "fail check lock " + std::to_string(-Checked);
    }
    if (!Report.Ok()) {
      const TQrnCheckFinding& F = Report.Findings.front();
      return "fail check " + F.Part + " " + F.Code + ": " + F.Message;
    }
    std::this_thread::sleep_for(STEP_PAUSE * 3);
  }
  return "done checked";
}

}  // namespace qrn::indexed_test
