// Reading the column values of a table's records for output.
//
// A column's type object comes from its definition (type code, nullability, size, collation,
// scale, precision, enumeration names) and the table level. Memo columns are read from the
// table's memo file, blob and wide-memo columns from its blob file (both opened by the table);
// a reference of 0 is an empty
// value, or null when the column is nullable (such columns have no null flag of their own).
// ANSI texts (strings, memos) are converted with the system's ANSI code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table_definition.h"

namespace qrn {
class TQrnBaseTable;
class TQrnDataType;
}  // namespace qrn

namespace qrn::tool {

// The type object of a column; nullptr for columns without a value (relations).
const TQrnDataType* ColumnDataType(const TQrnColumnDef& Column, int Level);
// The type's SqlName, "Relation" for relation columns.
std::string ColumnTypeName(const TQrnColumnDef& Column, int Level);

struct TColumnValue {
  enum TKind { Null, Integer, Boolean, Float, Text, Bytes, Date, Time, TimeStamp };
  TKind Kind = Null;
  std::int64_t Int = 0;
  double Real = 0;
  // Text: UTF-8. Bytes: the raw bytes. Date, Time, TimeStamp: "YYYY-MM-DD", "HH:MM:SS.mmm",
  // "YYYY-MM-DDTHH:MM:SS.mmm". Float: the shortest text that reads back as the same number
  // (the engine's text for infinities and NaN).
  std::string Str;
};

class TRecordReader {
 public:
  // Table must be open; raises EQrnEngine 31 or 111 when it lacks a memo or blob file that its
  // columns need (a table opened by force).
  explicit TRecordReader(TQrnBaseTable& Table);

  // The values of one record image, in column order. Memo and blob values are read through the
  // table; the caller holds the table's read lock across the record and its values, so that no
  // writer frees a chain the record still names. Raises EQrnEngine when a value cannot be read.
  std::vector<TColumnValue> Read(const std::uint8_t* Record);

 private:
  TColumnValue ReadColumn(int FieldNo, const TQrnDataType* Type, const std::uint8_t* Record);

  TQrnBaseTable& FTable;
  std::vector<const TQrnDataType*> FTypes;
};

}  // namespace qrn::tool
