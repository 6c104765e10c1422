// Index keys: building a key from a record and the key order.
//
// A key (TQrnLongIndexInfo) is FSize bytes: DateiVerweis, the int32 record number of the indexed
// record (0 in a search key), followed by the key parts of the levels in level order. A level
// takes its Size bytes, a copy of the start of the column's record image, except:
//  - in an IsVarSize index a string level takes only the bytes in use: the Assigned flag, the
//    length prefix and the characters in use; a null value takes only its flag byte;
//  - a level of code 25 stores the int32 record id of the linked record and takes no room: the
//    next level starts at the same offset.
// Bytes after the last level are zero and not significant.
//
// The length prefix of a string level is the column's (ANSI: 1 byte below a maximum length of
// 256, else 2; wide: 2) and counts characters; in a key it is clamped to the characters the key
// part holds, so a prefix level orders by its first characters only. At levels 1-5 the Assigned
// flag is the last byte of a column: a prefix level of a nullable column carries the column's
// flag in its last byte; at levels 1-3 that last byte is set to 0 in every key.
//
// Key order (IndexLess): levels in order, each compared under its column's type and collation;
// a descending level negates; the first difference decides. Nulls: at level 6 a null (flag 0)
// sorts before every value; at levels 4-5 the flags decide unless both are set; at levels 1-3
// the values decide and the flags break a tie. When every level is equal the record numbers
// decide (signed), so no two entries of an index are equal and a search key with record
// number 0 sorts before every entry with the same key parts.
//
// Every function here needs a definition bound to its table (QrnCheckIndexDefinition); an
// unbound definition raises EQrnEngine 28. A calculated definition's one key part is the value
// image of its expression (calculated_key.h) and compares like a column level of that type.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/index/sort_def.h"
#include "engine/index/tree_base.h"
#include "engine/types/collation.h"

namespace qrn {

// The record number at the start of a key.
std::int32_t QrnKeyRecordNo(const void* Info);
void QrnSetKeyRecordNo(void* Info, std::int32_t RecordNo);

// A key buffer of FSize bytes.
class TQrnLongIndexInfo {
 public:
  explicit TQrnLongIndexInfo(std::uint32_t Size) : FBytes(Size < 4 ? 4 : Size, 0) {}
  std::int32_t DateiVerweis() const { return QrnKeyRecordNo(FBytes.data()); }
  void SetDateiVerweis(std::int32_t RecordNo) { QrnSetKeyRecordNo(FBytes.data(), RecordNo); }
  std::uint8_t* Data() { return FBytes.data(); }
  const std::uint8_t* Data() const { return FBytes.data(); }
  std::uint8_t* Key() { return FBytes.data() + 4; }
  const std::uint8_t* Key() const { return FBytes.data() + 4; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(FBytes.size()); }

 private:
  std::vector<std::uint8_t> FBytes;
};

// The record id of the linked record for a level of code 25 in Record.
using TQrnLinkedRecordId = std::function<std::int32_t(const TQrnSortLevel& Level, const std::uint8_t* Record)>;

// Builds the key of the record image RecBuffer with record number RecordNo into IndexInfo
// (Def.FSize bytes) and returns the bytes of the key parts (the key's length less 4). LinkedId
// answers levels of code 25; without it such a level raises EQrnEngine 187.
int CalcIndexInfo(const void* RecBuffer, const TQrnSortDef& Def, void* IndexInfo, std::int32_t RecordNo,
                  const TQrnLinkedRecordId& LinkedId = {});

// The bytes the key part of Level takes at Part (the bytes in use of an IsVarSize string
// level, 0 for code 25, else Size).
std::uint32_t QrnKeyPartLength(const TQrnSortDef& Def, const TQrnSortLevel& Level, const std::uint8_t* Part);

// Compares one key part of X with the same part of Y (each of its length as QrnKeyPartLength
// gives it) under the level's type and collation with ExtraOptions added: -1, 0 or 1, before
// any descending negation.
int CompareFields(const TQrnSortDef& Def, const TQrnSortLevel& Level, const std::uint8_t* X, std::uint32_t XLength,
                  const std::uint8_t* Y, std::uint32_t YLength, TStrCmpOptions ExtraOptions);

// The key order as a TVglFun: true when key X sorts before key Y; Z is the bound TQrnSortDef.
// Options is added to every string comparison's options (the trees pass none). Unique is set
// to false when every level is equal (the record numbers decided), else to true.
bool IndexLess(const void* X, const void* Y, const void* Z, TQrnIndexFindOptions Options, bool& Unique);

// Sorts Order, numbers of the keys in Keys (key I is the Slot bytes at Keys + I * Slot, built by
// CalcIndexInfo), into key order: the order IndexLess gives. Keys whose key parts have the same
// bytes are gathered first (by a hash of those bytes) and only one key of each such group takes
// part in the comparisons; groups whose key parts the collation calls equal (another letter
// case) are then merged by record number. So a bulk build of an index with many equal values
// costs comparisons per distinct value, not per record.
void QrnSortIndexKeys(const TQrnSortDef& Def, const std::uint8_t* Keys, std::size_t Slot,
                      std::vector<std::uint32_t>& Order);

// The number of leading levels whose key parts are equal (LevelCount when all are), compared
// without descending negation and without extra options.
int FindSortKeyDiff(const void* Value1, const void* Value2, const TQrnSortDef& Def);
// All levels equal.
bool IsSameIndexKey(const void* Value1, const void* Value2, const TQrnSortDef& Def);
// All levels equal and Value2 carries a record number (not 0).
bool IsSameIndexInfo(const void* Value1, const void* Value2, const TQrnSortDef& Def);

}  // namespace qrn
