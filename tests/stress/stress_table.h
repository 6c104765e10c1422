// The table of the stress and crash tests and what is known about its rows.
//
// Table (level 6): ID INTEGER with the unique index "ID", NAME VARWCHAR(30) COLLATE Hungarian
// with the index "NAME", NOTE memo. A row is identified by its ID (record numbers change as
// deletes move the last record); its note is a function of (ID, version), so a log of
// committed steps ("A id version name", "R id version name", "D id") says exactly which rows
// the table must hold afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/index/table_check.h"
#include "engine/storage/base_table.h"
#include "engine/storage/catalog.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/session.h"
#include "engine/types/text.h"
#include "tests/engine/index/indexed_writer.h"

namespace qrn::stress {

// The settlement names of the indexed-writer tests, in Hungarian dictionary order.
using indexed_test::NameRank;
using indexed_test::Names;

// The number in the environment variable Name, Default when it is unset or empty.
inline int EnvInt(const char* Name, int Default) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && *Value != '\0' ? std::atoi(Value) : Default;
}

inline TQrnCreateTableArgs TableArgs(const std::string& Name) {
  TQrnCreateTableArgs Args;
  Args.StoragePath = Name;
  Args.Level = 6;
  Args.Columns = {QrnNewColumn(u"ID", qctInteger), QrnNewColumn(u"NAME", qctWideString, 30, 0, u"Hungarian"),
                  QrnNewColumn(u"NOTE", qctAnsiMemo)};
  Args.Indexes = {{u"ID", u"ID", true}, {u"NAME", u"NAME", false}};
  return Args;
}

constexpr int NOTE_FIELD = 3;

// A memo text of 0 to 1200 bytes (up to three 512-byte blocks), different for every id and
// version; no line breaks.
inline std::string Note(std::int32_t Id, int Version) {
  const std::uint32_t Mix = static_cast<std::uint32_t>(Id) * 2654435761u + static_cast<std::uint32_t>(Version) * 40503u;
  if (Mix % 9 == 0) return {};
  const std::size_t Length = Mix % 1200 + 1;
  const std::string Unit = "n" + std::to_string(Id) + "v" + std::to_string(Version) + "-";
  std::string Text;
  while (Text.size() < Length) Text += Unit;
  Text.resize(Length);
  return Text;
}

struct TRow {
  std::int32_t Id = 0;
  std::u16string Name;
  std::string Note;
  auto operator<=>(const TRow&) const = default;
};

inline std::string Describe(const TRow& Row) {
  return std::to_string(Row.Id) + "/" + Utf16ToUtf8(Row.Name) + "/" + std::to_string(Row.Note.size());
}

// Where column I (from 0) of a record image starts its value (behind the Assigned flag).
inline std::size_t ValueOffset(const TQrnBaseTable& Table, int I) {
  const TQrnColumnDef& C = Table.ColumnDefs()[I];
  return static_cast<std::size_t>(C.Position) + (C.GetHasNullByte() ? 1 : 0);
}

// The record image of Row without its note (the note goes through a blob list).
inline std::vector<std::uint8_t> Image(TQrnBaseTable& Table, std::int32_t Id, const std::u16string& Name) {
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table.GetRecordSize()));
  Table.InitRecord(Record.data());
  for (int I = 0; I < 2; ++I) {
    const TQrnColumnDef& C = Table.ColumnDefs()[I];
    if (C.GetHasNullByte()) Record[static_cast<std::size_t>(C.Position)] = 1;
  }
  QrnStoreLE<std::int32_t>(Record.data() + ValueOffset(Table, 0), Id);
  std::uint8_t* Text = Record.data() + ValueOffset(Table, 1);
  QrnStoreLE<std::uint16_t>(Text, static_cast<std::uint16_t>(Name.size()));
  for (std::size_t K = 0; K < Name.size(); ++K) QrnStoreLE<std::uint16_t>(Text + 2 + 2 * K, Name[K]);
  return Record;
}

inline std::int32_t IdOf(const TQrnBaseTable& Table, const std::uint8_t* Record) {
  return QrnLoadLE<std::int32_t>(Record + ValueOffset(Table, 0));
}

inline std::u16string NameOf(const TQrnBaseTable& Table, const std::uint8_t* Record) {
  const std::uint8_t* Text = Record + ValueOffset(Table, 1);
  std::u16string Name;
  const std::uint16_t Length = std::min<std::uint16_t>(QrnLoadLE<std::uint16_t>(Text), 30);
  for (std::uint16_t K = 0; K < Length; ++K) Name.push_back(QrnLoadLE<std::uint16_t>(Text + 2 + 2 * K));
  return Name;
}

inline TQrnBlobList NoteBlobs(const std::string& Text) { return {{NOTE_FIELD, Text, {}}}; }

// Every record with its note, in record order, under one read lock: 0 or a negative code.
inline std::int32_t ReadAll(TQrnBaseTable& Table, std::vector<TRow>& Rows) {
  Rows.clear();
  if (const std::int16_t Locked = Table.BeginRead(); Locked < 0) return Locked;
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table.GetRecordSize()));
  std::int32_t Result = 0;
  for (std::int32_t R = 1; R <= Table.GetRecordCount(); ++R) {
    if ((Result = Table.ReadRecord(R, Record.data())) < 0) break;
    TRow Row{IdOf(Table, Record.data()), NameOf(Table, Record.data()), {}};
    if ((Result = Table.ReadMemoString(NOTE_FIELD, Record.data(), Row.Note)) < 0) break;
    Rows.push_back(std::move(Row));
  }
  Table.EndRead();
  return Result < 0 ? Result : 0;
}

// The committed steps of one log applied to Rows (keyed by id). Returns "" or what was wrong
// with the log (a step about a row the log never made, or made twice).
inline std::string ApplyLog(std::istream& Log, std::map<std::int32_t, TRow>& Rows) {
  std::string Kind;
  while (Log >> Kind) {
    std::int32_t Id = 0;
    int Version = 0;
    int Rank = 0;
    if (Kind == "A" || Kind == "R") {
      if (!(Log >> Id >> Version >> Rank) || Rank < 0 || Rank >= static_cast<int>(Names().size())) return "bad line";
      const bool Known = Rows.count(Id) != 0;
      if (Known == (Kind == "A")) return Kind + " " + std::to_string(Id) + (Known ? ": id twice" : ": no such id");
      Rows[Id] = TRow{Id, Names()[static_cast<std::size_t>(Rank)], Note(Id, Version)};
    } else if (Kind == "D") {
      if (!(Log >> Id)) return "bad line";
      if (Rows.erase(Id) == 0) return "D " + std::to_string(Id) + ": no such id";
    } else {
      return "unknown step " + Kind;
    }
  }
  return {};
}

// The first difference between the rows the table holds and the rows expected, "" when none.
inline std::string CompareRows(std::vector<TRow> Actual, const std::map<std::int32_t, TRow>& Expected) {
  std::sort(Actual.begin(), Actual.end());
  std::vector<TRow> Want;
  for (const auto& [Id, Row] : Expected) Want.push_back(Row);
  if (Actual == Want) return {};
  std::string Text = "table holds " + std::to_string(Actual.size()) + " rows, logs imply " + std::to_string(Want.size());
  std::vector<TRow> Extra, Missing;
  std::set_difference(Actual.begin(), Actual.end(), Want.begin(), Want.end(), std::back_inserter(Extra));
  std::set_difference(Want.begin(), Want.end(), Actual.begin(), Actual.end(), std::back_inserter(Missing));
  if (!Extra.empty()) Text += "; unexpected " + Describe(Extra.front());
  if (!Missing.empty()) Text += "; missing " + Describe(Missing.front());
  return Text;
}

// The table check's findings as text ("" when clean), the first Limit of them.
inline std::string CheckText(TQrnBaseTable& Table, std::size_t Limit = 5) {
  TQrnTableCheckReport Report;
  if (const std::int16_t Checked = QrnCheckTable(Table, Report); Checked < 0) {
    return "check refused: " + std::to_string(-Checked);
  }
  std::string Text;
  for (std::size_t I = 0; I < Report.Findings.size() && I < Limit; ++I) {
    const TQrnCheckFinding& F = Report.Findings[I];
    Text += (I ? "; " : "") + F.Part + " " + F.Code + ": " + F.Message;
  }
  return Text;
}

// A session on directory Dir with Table open; Error says why not.
struct TOpenTable {
  std::unique_ptr<TQrnLocalSession> Session;
  TQrnBaseTable* Table = nullptr;
  std::string Error;

  std::string LastError() const {
    return std::to_string(Session->Services().FLastErrorCode) + " " + Session->Services().FLastErrorMsg;
  }
};

inline TOpenTable OpenTable(const std::string& Dir, const std::string& Name, std::int16_t Handle,
                            std::uint32_t LockingTimeout) {
  TOpenTable T;
  T.Session = std::make_unique<TQrnLocalSession>();
  T.Session->Initialize(Handle);
  T.Session->Database().FLocation = Dir;
  if (T.Session->OpenDb() < 0) {
    T.Error = T.LastError();
    return T;
  }
  T.Session->SetLockingTimeout(LockingTimeout);
  const std::int16_t Slot = T.Session->Catalog().OpenTable(Name, u"", false, false, false, QRN_RIGHTS_DEFAULT);
  if (Slot < 0) {
    T.Error = T.LastError();
    return T;
  }
  T.Table = T.Session->Catalog().GetTable(Slot);
  return T;
}

}  // namespace qrn::stress
