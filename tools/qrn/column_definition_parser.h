// Column definitions of `qrn create`, in the engine's type words.
//
//   definition := name type [NOT NULL | NULL] [COLLATE collation]
//   name       := word | "quoted name" (a doubled " inside stands for one)
//   type       := VARCHAR(n) | VARWCHAR(n) | CHAR[(1)] | SMALLINT | INTEGER | INT | BIGINT | BYTE
//               | BOOLEAN | DOUBLE[(scale)] | FLOAT[(scale)] | DATE | TIME[(precision)] | TIMESTAMP
//               | LONGVARCHAR | LONGVARWCHAR | LONGVARBINARY | BINARY(n) | GUID
//               | RECORDID[(start value)] | LINK(table) | RELATION(table) | ENUM(name, ...)
//
// Words are matched without regard to case; enumeration names may be written in single quotes
// (a doubled ' inside stands for one). Without NULL or NOT NULL a column is nullable when its
// type may be nullable at the table's level. The parser checks only the form; the engine checks
// names, sizes and what the level allows when the column is added.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/storage/table_definition.h"

namespace qrn::tool {

class EColumnDefinitionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses one definition for a table of Level; raises EColumnDefinitionError naming the
// definition and what is wrong with it.
TQrnNewColumn ParseColumnDefinition(std::string_view Definition, int Level);

}  // namespace qrn::tool
