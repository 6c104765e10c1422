/*
 * Builds a JSON description of an open table from its header accessors: file name, level, counts,
 * sizes, collation, next record id, index names and one object per column. An ordered_json keeps
 * the keys in the order they are set.
 */
#include "tools/qrn/table_info.h"

#include "engine/storage/base_table.h"
#include "engine/types/text.h"
#include "tools/qrn/column_values.h"

namespace qrn::tool {

nlohmann::ordered_json TableInfo(TQrnBaseTable& Table) {
  nlohmann::ordered_json Info;
  Info["file"] = Table.GetFullName();
  Info["level"] = Table.GetLevel();
  Info["record_count"] = Table.GetRecordCount();
  Info["record_size"] = Table.GetRecordSize();
  Info["capacity"] = Table.GetCapacity();
  Info["collation"] = Utf16ToUtf8(Table.GetCollationName());
  Info["next_record_id"] = Table.ReadNextRecordId();
  Info["indexes"] = nlohmann::ordered_json::array();
  for (const auto& Name : Table.IndexNames()) Info["indexes"].push_back(Utf16ToUtf8(Name));
  Info["columns"] = nlohmann::ordered_json::array();
  for (const auto& C : Table.ColumnDefs()) {
    nlohmann::ordered_json Column;
    Column["name"] = Utf16ToUtf8(C.Name);
    Column["type_code"] = C.ColumnType;
    // The type name is looked up with the table's level as well as the column definition.
    Column["type_name"] = ColumnTypeName(C, Table.GetLevel());
    Column["size"] = C.Size;
    Column["position"] = C.Position;
    Column["nullable"] = C.GetNullable();
    Column["options"] = C.Options;
    Column["collation"] = Utf16ToUtf8(C.CollationName);
    Info["columns"].push_back(std::move(Column));
  }
  return Info;
}

}  // namespace qrn::tool
