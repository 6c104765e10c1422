// Index definitions against a table: from a specification text to a TQrnSortDef, the check of a
// definition (new or read from an index file) against the table's columns, and the binding that
// key building and key comparison need.
//
// Limits by table level:
//   levels 4-6: at most 256 levels, a key of at most 32767 bytes, an expression of 255 characters
//   levels 1-3: at most 10 levels, 512 bytes, 40 characters
// Columns of the types 7, 11, 12 and 19 (memos, blobs, relations) cannot be indexed.
//
// Calculated indexes ("(<expression>)") are defined, checked and bound by calculated_key.h.
//
// Errors (EQrnEngine, with the engine's message):
//   98  "Invalid index specification "%s"": the text (empty reference, unknown column, missing
//       ")"), or a definition whose level names no column ("Level <n>") or does not fit its
//       column (the column name)
//   61  too many levels for the table level
//   117 "Variable size" below level 6
//   11  "Index data too large: %s" (the specification): FSize not positive or above the limit
//   28  "Inconsistent definition for index "%s"": FSize does not match the levels
//   138 a column's collation does not exist
#pragma once

#include <cstdint>
#include <string>

#include "engine/index/sort_def.h"
#include "engine/storage/table_definition.h"

namespace qrn {

struct TQrnIndexLimits {
  int MaxLevels;
  std::uint32_t MaxKeySize;
  int MaxExpressionLength;
};
TQrnIndexLimits QrnIndexLimits(int TableLevel);

// Whether a column of this type can be part of an index.
bool QrnIsIndexableType(int TypeCode);

// Builds the definition of Spec for a table of TableLevel with these columns (CalcIndexDefinition).
// Column names are compared case-insensitively unless CaseSensitive. IndexName names the index
// in errors and becomes FName. The result is checked and bound (QrnCheckIndexDefinition).
TQrnSortDef QrnCalcIndexDefinition(const TQrnColumnDefs& Columns, int TableLevel, const std::u16string& Spec,
                                   bool Unique, const std::u16string& IndexName, bool CaseSensitive = false);

// Checks Def against the table (CheckIndexDefinition) and binds it to the columns; raises the
// errors listed above. Def.FName names the index in errors.
void QrnCheckIndexDefinition(TQrnSortDef& Def, const TQrnColumnDefs& Columns, int TableLevel);

// The readable specification text of a column index: column names joined by ",", "-" before a
// descending level ("IRSZ,-TELEP"); a calculated index gives "(<expression>)".
std::u16string QrnIndexSpecificationText(const TQrnSortDef& Def, const TQrnColumnDefs& Columns);

}  // namespace qrn
