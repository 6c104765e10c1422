// A small table definition for the index tests (the postal-code table plus a few columns) and
// helpers that write column values into record images of any table level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/little_endian.h"
#include "engine/storage/table_definition.h"

namespace qrn::index_test {

inline TQrnColumnDef Column(std::u16string Name, std::uint8_t Type, int Size, bool Nullable,
                            std::u16string Collation = {}) {
  TQrnColumnDef C;
  C.Name = std::move(Name);
  C.ColumnType = Type;
  C.Size = static_cast<std::int16_t>(Size);
  C.Options = Nullable ? (qcoNullable | qcoNullByte) : 0;
  C.CollationName = std::move(Collation);
  return C;
}

// 1 IRSZ VARCHAR(4), 2 TELEP VARWCHAR(38) COLLATE Hungarian NULL, 3 TELK VARCHAR(2) NULL,
// 4 LAKOS INTEGER NULL, 5 MEGJ memo, 6 "Ort, Teil" VARCHAR(10), 7 LEIRAS VARCHAR(300).
inline TQrnColumnDefs PostalColumns() {
  TQrnColumnDefs Columns;
  Columns.Add(Column(u"IRSZ", qctAnsiString, 1 + 4, false));
  Columns.Add(Column(u"TELEP", qctWideString, 1 + 2 + 76, true, u"Hungarian"));
  Columns.Add(Column(u"TELK", qctAnsiString, 1 + 1 + 2, true));
  Columns.Add(Column(u"LAKOS", qctInteger, 1 + 4, true));
  Columns.Add(Column(u"MEGJ", qctAnsiMemo, 4, false));
  Columns.Add(Column(u"Ort, Teil", qctAnsiString, 1 + 10, false));
  Columns.Add(Column(u"LEIRAS", qctAnsiString, 2 + 300, false));
  return Columns;
}

// Writes column values into a record image of a table of Level (the Assigned flag first at
// level 6, last below).
class TRecordWriter {
 public:
  TRecordWriter(const TQrnColumnDefs& Columns, int Level)
      : FColumns(Columns), FLevel(Level), FRecord(Columns.RecordSize(), 0) {}

  TRecordWriter& Ansi(int ColumnNo, const std::string& Text) {
    const TQrnColumnDef& C = FColumns[ColumnNo - 1];
    std::uint8_t* Value = Start(C);
    const int Width = QrnStringPrefixSize(C.ColumnType, C.GetMaxLen());
    if (Width == 1) Value[0] = static_cast<std::uint8_t>(Text.size());
    else QrnStoreLE<std::uint16_t>(Value, static_cast<std::uint16_t>(Text.size()));
    for (std::size_t I = 0; I < Text.size(); ++I) Value[Width + I] = static_cast<std::uint8_t>(Text[I]);
    return *this;
  }
  TRecordWriter& Wide(int ColumnNo, const std::u16string& Text) {
    std::uint8_t* Value = Start(FColumns[ColumnNo - 1]);
    QrnStoreLE<std::uint16_t>(Value, static_cast<std::uint16_t>(Text.size()));
    for (std::size_t I = 0; I < Text.size(); ++I) QrnStoreLE<std::uint16_t>(Value + 2 + 2 * I, Text[I]);
    return *this;
  }
  TRecordWriter& Int32(int ColumnNo, std::int32_t Number) {
    QrnStoreLE<std::int32_t>(Start(FColumns[ColumnNo - 1]), Number);
    return *this;
  }
  // Null: the flag 0; the value bytes keep whatever was written before.
  TRecordWriter& Null(int ColumnNo) {
    const TQrnColumnDef& C = FColumns[ColumnNo - 1];
    FRecord[Flag(C)] = 0;
    return *this;
  }
  const std::vector<std::uint8_t>& Record() const { return FRecord; }
  const std::uint8_t* Data() const { return FRecord.data(); }

 private:
  std::size_t Flag(const TQrnColumnDef& C) const { return C.Position + (FLevel == 6 ? 0 : C.Size - 1); }
  // Sets the flag (when the column has one) and returns where the value starts.
  std::uint8_t* Start(const TQrnColumnDef& C) {
    if (!C.GetHasNullByte()) return FRecord.data() + C.Position;
    FRecord[Flag(C)] = 1;
    return FRecord.data() + C.Position + (FLevel == 6 ? 1 : 0);
  }

  const TQrnColumnDefs& FColumns;
  int FLevel;
  std::vector<std::uint8_t> FRecord;
};

}  // namespace qrn::index_test
