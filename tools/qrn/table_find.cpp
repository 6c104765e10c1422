/*
 * Positions a cursor view at a key typed as text and writes the records from there. FindRecords
 * resolves the index and checks the key against its levels. PutKeyValue then converts each text
 * into a zero-filled scratch record at its column's place. Only after that does FindRecords switch
 * the view to the index and call Locate with the number of levels given.
 */
#include "tools/qrn/table_find.h"

#include "engine/cursor/cursor.h"
#include "engine/filter/condition.h"
#include "engine/index/index_file.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/base_table.h"
#include "engine/storage/engine_error.h"
#include "engine/types/data_value.h"
#include "engine/types/literal.h"
#include "engine/types/text.h"

namespace qrn::tool {

namespace {

// Writes Text, read as a value of Column's type, into Record at the column's place.
void PutKeyValue(const TQrnColumnDef& Column, int Level, const std::string& Text, std::uint8_t* Record) {
  const TQrnDataType* Type = QrnColumnDataType(Column, Level);
  if (Type == nullptr) throw EQrnEngine(14, {Utf16ToUtf8(Column.Name)});
  const std::u16string Wide = Utf8ToUtf16(Text);
  // The setters would cut a long text to the column's length, which would make a different key.
  if (QrnIsStringType(Column.ColumnType) && static_cast<std::int64_t>(Wide.size()) > Column.GetMaxLen())
    throw EQrnEngine(43, {Text});
  if (Column.ColumnType == qctChar && Wide.size() > 1) throw EQrnEngine(43, {Text});
  TQrnDataValue Value;
  // The value refers to the record bytes, so ConvertLiteral writes the converted key straight into
  // the scratch record.
  Type->SetReference(Value, Record + Column.Position);
  ConvertLiteral(Wide, Type, Value, false);
}

}  // namespace

std::int64_t FindRecords(TCursorView& View, const TFindRequest& Request, TRecordOutput& Out) {
  TQrnBaseTable& Table = View.Table();
  const int IndexNo = View.IndexNo(Request.IndexName);
  const TQrnSortDef& Def = TQrnTableIndexes::Of(Table)->GetIndexFile(IndexNo)->IndexDef();
  if (Def.IsCalculated) throw ECommandError(EQrnEngine(187, {"a key search on a calculated index"}));
  if (Request.Key.size() > Def.Items.size()) throw ECommandError(EQrnEngine(150));

  std::vector<std::uint8_t> KeyRecord(static_cast<std::size_t>(Table.GetRecordSize()), 0);
  try {
    for (std::size_t i = 0; i < Request.Key.size(); ++i) {
      const TQrnSortLevel& Level = Def.Items[i];
      if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE)
        throw EQrnEngine(187, {"a key search on the record id of a linked record"});
      PutKeyValue(Table.ColumnDefs()[Level.ColumnNo - 1], Table.GetLevel(), Request.Key[i], KeyRecord.data());
    }
  } catch (const EQrnEngine& Error) {
    throw ECommandError(Error);
  }

  View.SetIndex(Request.IndexName);
  View.ClearLastError();
  const std::int32_t Found =
      View.Cursor().Locate(KeyRecord.data(), static_cast<int>(Request.Key.size()), !Request.Nearest);
  View.Check(Found);
  // Zero means no matching entry; nothing is written then, and it is not an error.
  if (Found == 0) return 0;
  return View.WriteFromCurrent(Out, Request.Limit);
}

}  // namespace qrn::tool
