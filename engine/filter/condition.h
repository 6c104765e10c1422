// TQrnSqlCondition: a filter condition in the SQL syntax, prepared against one table's columns
// and evaluated against that table's record images.
//
// Life: created with its text (Source); Prepare parses it (sql_parser.h), optimizes the tree,
// binds column names to the table's columns, checks the types and converts the literals; then
// Evaluate runs any number of times; preparing again starts over, Unprepare frees the tree.
// An empty Source is a condition that accepts every record.
//
// Preparation (once, so that evaluation converts nothing):
//  - a column name is looked up among the table's columns without regard to case, accents or
//    'ß' against "ss"; "table.column" must name the filtered table; unknown names are 50;
//  - a text literal (string, TRUE, FALSE, NULL, DATE/TIME/TIMESTAMP '...') opposite a single
//    column is converted into that column's type (numbers, dates, Booleans: 46, 137, 140, 158,
//    44, 81 when it does not fit). A string literal opposite a string column takes the column's
//    string kind and collation with room for its whole text (nothing is cut off); NULL keeps the
//    null type. A literal opposite anything else keeps its own type. Number tokens keep the type
//    the parser gave them;
//  - both sides of a comparison must be comparable (44 "<right>-><left>"), both sides of LIKE and
//    HAS strings (44 "<type>-> String"); a side without a type is 144; parameters are 50;
//  - with tpoUseJokers, "string column = 'text*'" becomes "LIKE 'text%'" (only a string literal
//    on the right, only its last '*').
// A parse error leaves as EQrnEngine 25 whose whole message is the parser's message.
//
// Evaluation is three-valued (TRUE, FALSE, UNKNOWN; a record passes only on TRUE); AND and OR
// stop at the first deciding factor. Columns are read by reference from the record image; the
// tree's value buffers are reused, so fixed-size types allocate nothing per record. Memo, wide
// memo and blob columns hold references into the table's memo or blob file and are read through
// TQrnFilterTable::ReadMemo.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cursor/record_filter.h"
#include "engine/filter/sql_tree.h"
#include "engine/storage/table_definition.h"

namespace qrn {

enum TQrnPrepareOption : std::uint8_t {
  tpoLocalFormats = 1,
  tpoCaseInsensitive = 2,
  tpoUseJokers = 4,
  tpoNativeJokers = 8,
};
using TQrnPrepareOptions = std::uint8_t;

// The table a condition is prepared for.
struct TQrnFilterTable {
  const TQrnColumnDefs* Columns = nullptr;
  int Level = 6;
  std::u16string Name;  // the table's name, for "table.column"
  // Reads the value of a memo (7), wide memo (19) or blob (11) column of a record into Value, of
  // Type (the column's unbounded string or binary type). Without it such columns are refused.
  std::function<void(int FieldNo, const std::uint8_t* Record, const TQrnDataType* Type, TQrnDataValue& Value)>
      ReadMemo;
};

// The filter flags byte: the low four bits the kind of filter, then the option bits.
constexpr std::uint8_t QRN_FILTER_FLAGS_STATIC = 1;
constexpr std::uint8_t QRN_FILTER_FLAGS_INCREMENTAL = 15;
struct TQrnFilterFlags {
  std::uint8_t Kind = QRN_FILTER_FLAGS_STATIC;  // 1 static, 15 incremental (3, 6, 7: bookmark variants)
  TQrnPrepareOptions Options = 0;
};
// 0x10 -> tpoCaseInsensitive, 0x20 -> tpoUseJokers, 0x40 -> tpoLocalFormats and tpoNativeJokers.
TQrnFilterFlags QrnDecodeFilterFlags(std::uint8_t Flags);

// The type object of a column at a table level (nullptr for a relation column).
const TQrnDataType* QrnColumnDataType(const TQrnColumnDef& Column, int Level);

struct TQrnConditionContext;
struct TQrnSortDef;
class TQrnTableIndexes;

// An index a condition may use: its number in the table's index set and its bound definition.
struct TQrnIndexCandidate {
  int IndexNo = 0;
  const TQrnSortDef* Def = nullptr;
};
// The usable column indexes of a table's index set (lost and calculated indexes left out).
std::vector<TQrnIndexCandidate> QrnIndexCandidates(TQrnTableIndexes& Indexes);

constexpr int QRN_NO_INDEX = 255;

// A cursor uses the condition through IQrnRecordFilter: Accept is Evaluate (1 or 0), errors
// leave as EQrnEngine.
class TQrnSqlCondition final : public IQrnRecordFilter {
 public:
  explicit TQrnSqlCondition(std::u16string Source);
  ~TQrnSqlCondition() override;
  TQrnSqlCondition(const TQrnSqlCondition&) = delete;
  TQrnSqlCondition& operator=(const TQrnSqlCondition&) = delete;

  const std::u16string& Source() const { return FSource; }

  // Raises EQrnEngine (25, 42, 44, 46, 50, 81, 137, 140, 144, 158, 177, 187); the condition is
  // then unprepared. Table.Columns must outlive the prepared condition.
  void Prepare(const TQrnFilterTable& Table, TQrnPrepareOptions Options);
  void Unprepare();
  bool IsPrepared() const { return FTree != nullptr; }

  // Whether the record passes (TRUE only). Raises 7 for a text never prepared, and the errors of
  // computing (43, 81, 161, 178).
  bool Evaluate(const std::uint8_t* Record);
  TQrnTruth EvaluateTruth(const std::uint8_t* Record);
  int Accept(const void* Record, std::int32_t RecordNo) override;

  // Index choice. Only a condition without OR at its top is rated: each comparison of a column
  // with a constant (literals and functions of constants) in its AND chain, and in parenthesised
  // conditions without NOT and OR inside it, rates the column: = 4 (both bounds), LIKE 3 (the
  // pattern's leading text up to the first joker, and that text with the prefix-maximum marker;
  // nothing when the pattern starts with '%'), <= and >= 2, < and > 1 (one bound); a NOT turns
  // the operator round first; BETWEEN rates as >= and <=. A second comparison that brings the
  // missing bound makes the rating 3, else the higher rating stays. An index scores 100 x the
  // rating of its first level, 50 x the second's and so on, halving, up to the first unrated
  // level; a descending level after an ascending first scores 0 (a descending first level is
  // read in reverse, Reverse). The first index that scores above half the score of the ideal
  // index (the two best-rated indexable columns) and above every earlier one wins.
  // Returns its number and fills the keys of the range (record numbers 1 and 2147483647; each
  // level's bound converted into the column's type, the type's minimum or maximum where a
  // bound is missing, exchanged for a descending level), or QRN_NO_INDEX. Indexes are never
  // created here. The range only narrows a scan: every record in it is still evaluated.
  int FindBestIndexAndBounds(const std::vector<TQrnIndexCandidate>& Indexes, std::vector<std::uint8_t>& RangeLowerBound,
                             std::vector<std::uint8_t>& RangeUpperBound, bool* Reverse = nullptr);

  // The prepared tree (nullptr when unprepared or empty).
  const TQrnSearchCondition* Tree() const { return FTree.get(); }

 private:
  std::u16string FSource;
  TQrnFilterTable FTable;  // a copy: the caller's description need not outlive Prepare
  std::unique_ptr<TQrnSearchCondition> FTree;
  std::unique_ptr<TQrnConditionContext> FContext;
};

}  // namespace qrn
