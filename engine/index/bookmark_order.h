// Index order of a bookmark list: putting a list of record numbers into the order of an index
// definition, and inserting one record at its place in a list that has that order.
//
// Both read the records through the table (under one read lock for the whole operation, so the
// records cannot change in between), key each one with its record number (CalcIndexInfo) and
// compare keys in the order of IndexLess (SortBookmarks sorts with QrnSortIndexKeys, as an
// index build does): key parts first, level by level under the columns' collations and
// directions, then the record numbers. Records with equal key parts therefore keep ascending
// record-number order, and a list sorts exactly as the index with that definition orders.
//
// Errors raise EQrnEngine and leave the list as it was:
//   98, 61, 11, ...  the specification text does not make a definition (index_definition.h)
//   187              a calculated specification
//   19               an entry names no record of the table (1..record count)
//   the table's own error when a lock or a read fails
#pragma once

#include <cstdint>
#include <string>

#include "engine/index/bookmark_list.h"
#include "engine/index/sort_def.h"

namespace qrn {

class TQrnBaseTable;

// Orders the live entries of Bookmarks by the index specification text IndexSpecification
// ("TELEP", "IRSZ,-TELEP"; column names resolved against Table, not case-sensitive). The holes
// go. An empty text orders by record number (Sort).
void SortBookmarks(TQrnBaseTable& Table, const std::u16string& IndexSpecification, TQrnBookmarkList& Bookmarks);

// Inserts RecNo into Bookmarks, whose live entries are in the order of IndexDefinition (a
// definition bound to Table, such as an index file's), before the first entry that sorts after
// it. The list is compressed first. An entry RecNo already in the list is not looked for: the
// caller takes an edited record out before putting it back.
void InsertRecordIntoBookmarks(TQrnBaseTable& Table, std::int32_t RecNo, TQrnBookmarkList& Bookmarks,
                               const TQrnSortDef& IndexDefinition);

}  // namespace qrn
