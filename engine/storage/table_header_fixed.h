// Data file header of levels 2 to 4: fixed front part, column descriptors, trailing sections.
//
//   field                          level 2     level 3     level 4
//   magic (4), level (2)           0, 4        0, 4        0, 4
//   collation, ShortString[3]      -           6           6
//   record count, int32            6           10          10
//   record size, int16             10          14          14
//   column count, int16            12          16          16   (bit 0x8000 ignored)
//   capacity, int32                - (10^7)    - (10^7)    18
//   index names                    14, 677     18, 677     22, 2252
//   column descriptors             691         695         2274
//
// Index names: int16 count, 15 (levels 2-3) or 50 (level 4) slots of ShortString[44].
// Descriptors: level 2 46 bytes, level 3 54 bytes, level 4 variable (see the .cpp).
// Then: encryption marker ShortString[10] (empty = plain table); level 4: 40-character check
// text holding the record size and the column count; enumeration values (ShortString[20]
// each); formulas; range bounds (two doubles per range-constrained column); level 4:
// candidate keys, checks, foreign keys; with a record-id column: the record-id specification
// as a 50-byte sort vector and the next record id (the last four header bytes). Records follow
// without padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table_header.h"

namespace qrn {

TQrnTableHeader QrnReadFixedHeader(TQrnHeaderSource& Source, int Level, const std::string& FileName);
// TableName names the table when a text or a list does not fit its field (117).
std::vector<std::uint8_t> QrnEncodeFixedHeader(TQrnTableHeader& Header, const std::string& TableName);

// The 50-byte sort vector of a record-id specification.
//  Column form: up to 10 entries (int16 column number from 1, bit 0x8000 descending; int16 key
//  part size; uint8 type code), then a terminator (0, 0, 0xFF when unique else 0), zeros.
//  Expression form: int16 -1, int16 key size, uint8 key type, ShortString[44] expression.
// Specification text: column names joined by ",", "-" before a descending one; "(expr)".
std::vector<std::uint8_t> QrnEncodeSortVector(const std::u16string& Spec, const TQrnColumnDefs& Columns, bool Unique);
std::u16string QrnDecodeSortVector(const std::uint8_t* Vector, const TQrnColumnDefs& Columns);

// The level-4 check text and its test.
std::u16string QrnMakeLevel4CheckText(int RecordSize, int ColumnCount);
bool QrnIsLevel4CheckText(const std::u16string& Text, int RecordSize, int ColumnCount);

// Converts an old option nibble (levels 2-3 and level-4 descriptors without 0x80).
std::uint32_t QrnOptionsFromNibble(int Nibble, int TypeCode, int Level);
// The option nibble written at levels 2-3.
int QrnNibbleFromOptions(std::uint32_t Options);

}  // namespace qrn
