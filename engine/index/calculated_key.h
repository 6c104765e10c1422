// Calculated indexes: an index whose specification is "(<expression>)" keys every record by the
// value of that expression in the SQL syntax (value_expression.h) over the record.
//
// Definition: one level with ColumnNo 0, ColumnType the key type's code and Size its data size.
// The key type is the expression's result type, nullable, in the table level's image layout
// (the Assigned flag first at level 6, last below). A string result is keyed as a bounded
// string of its kind of at most 254 ANSI or 126 wide characters (its own bound when smaller),
// so that a key part never exceeds 256 bytes; a longer value is cut to that length, and the
// index orders such values by their first characters.
//   FSize = 4 + Size at level 6, 4 + 256 at levels 1-5.
// Key: the record number, then the value's image in the key type; the bytes after it are zero.
// A definition read from a B+ tree file (IsVarSize) takes only the string's bytes in use.
// Order: the level compares like a column level of the key type (index_key.h), strings with
// the engine default collation.
//
// Expressions are in the SQL syntax at table levels 5 and 6; an expression with a leading '@',
// and every calculated index below level 5, is in the script syntax and refused with 187.
#pragma once

#include <cstdint>
#include <string>

#include "engine/index/sort_def.h"
#include "engine/storage/table_definition.h"

namespace qrn {

// Prepares the expression of the calculated definition Def against the table's columns and
// binds its level. A new definition (no level yet) gets its level and FSize; one read from a
// file must carry exactly those, else 98 naming the index (28 for FSize). Raises the
// expression's own errors (25, 44, 50, 144, 187), 98 for a result type that cannot be indexed
// or an expression longer than the level allows, 187 for the script syntax. Columns must
// outlive the binding.
void QrnBindCalculatedDefinition(TQrnSortDef& Def, const TQrnColumnDefs& Columns, int TableLevel);

// The key of record image Record (a bound calculated Def) into Info (Def.FSize bytes); returns
// the bytes of the key part. Raises the errors of computing the expression.
int QrnCalcCalculatedKey(const void* Record, const TQrnSortDef& Def, void* Info, std::int32_t RecordNo);

}  // namespace qrn
