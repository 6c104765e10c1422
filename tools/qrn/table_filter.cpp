#include "tools/qrn/table_filter.h"

#include <cstring>

#include "engine/cursor/cursor.h"
#include "engine/filter/condition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/types/data_type.h"
#include "engine/types/data_value.h"
#include "engine/types/text.h"
#include "tools/qrn/table_dump.h"

namespace qrn::tool {

namespace {

// The jokers option of the filter flags byte.
constexpr std::uint8_t kFlagJokers = 0x20;

std::string Quoted(const std::string& Text) {
  std::string Out = "'";
  for (char C : Text) {
    if (C == '\'') Out.push_back('\'');
    Out.push_back(C);
  }
  return Out + "'";
}

// A value as a literal of the filter language would write it.
std::string LiteralText(const TColumnValue& V) {
  switch (V.Kind) {
    case TColumnValue::Null: return "NULL";
    case TColumnValue::Integer: return std::to_string(V.Int);
    case TColumnValue::Boolean: return V.Int != 0 ? "TRUE" : "FALSE";
    case TColumnValue::Float: return V.Str;
    case TColumnValue::Bytes: return Quoted(Base64(V.Str));
    default: return Quoted(V.Str);
  }
}

// The bound of one level, read back from a range key. A missing bound is the type's minimum or
// maximum; a LIKE prefix is the text followed by the maximum character 0.
std::string BoundText(TQrnBaseTable& Table, TRecordReader& Reader, const TQrnSortDef& Def,
                      const std::vector<std::uint8_t>& Key, std::size_t LevelIndex, bool Upper) {
  const TQrnSortLevel& Level = Def.Items[LevelIndex];
  if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE || Level.ColumnNo <= 0) return "?";
  std::uint32_t Offset = 4;
  for (std::size_t i = 0; i < LevelIndex; ++i) Offset += QrnKeyPartLength(Def, Def.Items[i], Key.data() + Offset);
  const std::uint8_t* Part = Key.data() + Offset;
  const std::uint32_t Length = QrnKeyPartLength(Def, Level, Part);

  // The key part is the start of the column's image; the flag of a level-1 to -5 prefix level
  // sits in its last byte, as in the column's image.
  std::vector<std::uint8_t> Record(static_cast<std::size_t>(Table.GetRecordSize()));
  if (Table.InitRecord(Record.data(), false) < 0) return "?";
  std::uint8_t* Column = Record.data() + Level.Position;
  std::memcpy(Column, Part, std::min<std::uint32_t>(Length, static_cast<std::uint32_t>(Level.ColumnSize)));
  if (Level.HasAssigned && Table.GetLevel() <= 5 && Level.IsPrefix() && Length > 0)
    Column[Level.ColumnSize - 1] = Part[Length - 1];

  const TQrnColumnDef& C = Table.ColumnDefs()[Level.ColumnNo - 1];
  const TQrnDataType* Type = QrnColumnDataType(C, Table.GetLevel());
  TQrnDataValue Value;
  Type->SetReference(Value, Column);
  // A descending level holds the upper bound in the range's lower key and the other way round.
  const bool MinimumSide = Upper == Level.Descending;
  if (Type->IsNull(Value)) return MinimumSide ? "(lowest)" : "NULL";
  TQrnDataValue Minimum, Maximum;
  Type->GetMinimum(Minimum);
  Type->GetMaximum(Maximum);
  if (!Type->IsNull(Minimum) && TQrnDataType::Compare(Value, Minimum, Type, Type) == 2) return "(lowest)";
  if (TQrnDataType::Compare(Value, Maximum, Type, Type) == 2) return "(highest)";

  TColumnValue Read;
  try {
    Read = Reader.Read(Record.data())[static_cast<std::size_t>(Level.ColumnNo - 1)];
  } catch (const EQrnEngine&) {
    return "?";
  }
  if (Read.Kind == TColumnValue::Text && !Read.Str.empty() && Read.Str.back() == '\0') {
    Read.Str.pop_back();
    return LiteralText(Read) + " + (highest)";
  }
  return LiteralText(Read);
}

}  // namespace

std::uint8_t FilterFlags(const TFilterRequest& Request) {
  return static_cast<std::uint8_t>((Request.Incremental ? QRN_FILTER_FLAGS_INCREMENTAL : QRN_FILTER_FLAGS_STATIC) |
                                   kFlagJokers);
}

void ApplyFilter(TCursorView& View, const TFilterRequest& Request) {
  View.SetIndex(Request.IndexName);
  View.ClearLastError();
  try {
    View.Check(View.Cursor().SetUserSqlFilter(Utf8ToUtf16(Request.Condition), FilterFlags(Request)));
  } catch (const EQrnEngine& Error) {
    throw ECommandError(Error);
  }
  View.ClearLastError();
  View.Check(View.Cursor().ActivateFilter());
}

std::string ExplainFilter(TCursorView& View) {
  const TQrnFilterPlan& Plan = View.Cursor().FilterPlan();
  if (Plan.IndexNo == QRN_NO_INDEX) return "no index\n";
  TQrnBaseTable& Table = View.Table();
  const TQrnSortDef& Def = TQrnTableIndexes::Of(Table)->GetIndexFile(Plan.IndexNo)->IndexDef();
  TRecordReader Reader(Table);
  std::string Out = "index " + Utf16ToUtf8(Plan.IndexName) + (Plan.Reverse ? " backwards" : "") + "\n";
  for (const bool Upper : {false, true}) {
    Out += Upper ? "upper" : "lower";
    for (std::size_t i = 0; i < Def.Items.size(); ++i) {
      const TQrnSortLevel& Level = Def.Items[i];
      const std::string Name =
          Level.ColumnNo > 0 ? Utf16ToUtf8(Table.ColumnDefs()[Level.ColumnNo - 1].Name) : std::string("?");
      Out += (i ? ", " : " ") + Name + " = " + BoundText(Table, Reader, Def, Upper ? Plan.Upper : Plan.Lower, i, Upper);
    }
    Out += "\n";
  }
  return Out;
}

}  // namespace qrn::tool
