// Data file header of levels 5 and 6: a fixed front part and the definition block.
//
//   offset size  field
//   0      4     magic 0xFF57AA64
//   4      2     level
//   6      1     encryption code (low 7 bits; 2..6 = protected or encrypted)
//   7      4     record count
//   11     4     reserved 0
//   15     4     next record id
//   19     4     reserved 0
//   23     4502  index names: int16 count, 50 slots of 90 bytes (int16 k <= 44, k UTF-16 units)
//   4525   4     length L of the definition block
//   4529   L     definition block; records start at 4529 + L
//
// Block content: check text (40 letters, three fixed), password verifier (82 bytes), table
// collation, capacity, reserved int32, record size int16, reserved int16, record-id
// specification (+ unique byte when not empty), level 6: type definitions, column count,
// column descriptors, candidate keys, checks, foreign keys. The block is zero-padded so that
// the records start at 8192 * floor((4529 + S + 16384) / 8192), S the content size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/storage/table_header.h"

namespace qrn {

constexpr std::uint64_t QRN_BLOCK_HEADER_FRONT_SIZE = 4529;
constexpr std::uint64_t QRN_BLOCK_LENGTH_OFFSET = 4525;
constexpr std::uint64_t QRN_BLOCK_NEXT_RECORD_ID_OFFSET = 15;

// Reads a level-5/6 header (magic and level already checked by the caller).
TQrnTableHeader QrnReadBlockHeader(TQrnHeaderSource& Source, int Level, const std::string& FileName);
// TableName names the table when a text or a list does not fit its field (117).
std::vector<std::uint8_t> QrnEncodeBlockHeader(TQrnTableHeader& Header, const std::string& TableName);

// The 40-letter check text that opens the block, and its test.
std::u16string QrnMakeBlockCheckText();
bool QrnIsBlockCheckText(const std::u16string& Text);

}  // namespace qrn
