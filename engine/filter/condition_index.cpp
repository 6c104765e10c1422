// Choosing an index and a key range for a prepared condition (condition.h).
#include <algorithm>
#include <cstring>
#include <map>

#include "engine/filter/condition_context.h"
#include "engine/index/index_definition.h"
#include "engine/index/index_file.h"
#include "engine/index/index_key.h"
#include "engine/index/table_indexes.h"
#include "engine/storage/engine_error.h"
#include "engine/types/string_type.h"

namespace qrn {

namespace {

// One end of a key range. It is either a constant Expression computed when the bounds are written,
// or, for LIKE, a literal Prefix. PrefixMaximum on the upper prefix bound fills the rest to the
// maximum, so every text starting with the prefix lies inside.
struct TBound {
  TQrnExpression* Expression = nullptr;
  bool PrefixMaximum = false;  // the bound is the expression's text followed by the #0 marker
  std::u16string Prefix;       // LIKE: the pattern's leading text
  bool IsPrefix = false;
};

// The best range found for one column. Rating is 4 for equality, 3 for a LIKE prefix or a
// two-sided range, 2 for <= or >=, and 1 for < or >.
struct TFieldRating {
  int FieldNo = 0;
  int Rating = 0;
  TBound Lower, Upper;
  bool HasLower = false, HasUpper = false;
};

bool IsConstant(const TQrnExpression& E);

// A factor counts as constant when it reads no column: a literal, or an expression or function
// whose arguments are all constant. A function without arguments passes, since all_of over nothing
// is true.
bool IsConstantFactor(const TQrnFactor& Factor) {
  const auto* F = dynamic_cast<const TQrnSimpleFactor*>(&Factor);
  if (F == nullptr) return false;  // CASE
  switch (F->Type) {
    case sftLiteral: return true;
    case sftExpression: return IsConstant(*F->Expression);
    case sftFunction:
      return std::all_of(F->SqlFunction->Arguments.begin(), F->SqlFunction->Arguments.end(),
                         [](const auto& A) { return IsConstant(*A); });
    default: return false;
  }
}

bool IsConstant(const TQrnExpression& E) {
  for (const TQrnExpression* Link = &E; Link; Link = Link->Expression.get())
    for (const TQrnTerm* T = Link->Term.get(); T; T = T->Term.get())
      if (!IsConstantFactor(*T->Factor)) return false;
  return true;
}

// Only an expression that is a single non-memo column factor counts as a column.
const TQrnSimpleFactor* ColumnOf(const TQrnExpression& E) {
  const TQrnSimpleFactor* F = QrnSingleFactor(E);
  return F && F->Type == sftColumn && !F->IsMemo ? F : nullptr;
}

// Used for NOT; an operator without a listed complement gives tcoNone, so its predicate is not
// rated.
TQrnComparisonOperator Negated(TQrnComparisonOperator Op) {
  switch (Op) {
    case tcoLess: return tcoGreaterOrEqual;
    case tcoLessOrEqual: return tcoGreater;
    case tcoGreater: return tcoLessOrEqual;
    case tcoGreaterOrEqual: return tcoLess;
    case tcoEqual: return tcoUnequal;
    case tcoUnequal: return tcoEqual;
    case tcoIsNull: return tcoIsNotNull;
    case tcoIsNotNull: return tcoIsNull;
    default: return tcoNone;
  }
}

// Turns "constant op column" into "column op constant": 5 < a becomes a > 5. A LIKE with the
// pattern on the left gives tcoNone.
TQrnComparisonOperator Mirrored(TQrnComparisonOperator Op) {
  switch (Op) {
    case tcoLess: return tcoGreater;
    case tcoLessOrEqual: return tcoGreaterOrEqual;
    case tcoGreater: return tcoLess;
    case tcoGreaterOrEqual: return tcoLessOrEqual;
    case tcoLike: return tcoNone;  // a pattern on the left says nothing about the column
    default: return Op;
  }
}

// Walks the top-level AND chain of a condition and records in Ratings, keyed by column number, the
// range its predicates allow.
class TRater {
 public:
  explicit TRater(TQrnConditionContext& Context) : FContext(Context) {}

  void Condition(TQrnSearchCondition& C) {
    for (TQrnBooleanTerm* T = C.BooleanTerm.get(); T; T = T->BooleanTerm.get()) Factor(*T->BooleanFactor);
  }

  std::map<int, TFieldRating> Ratings;

 private:
  void Factor(TQrnBooleanFactor& F) {
    if (F.SearchCondition) {
      // A parenthesised plain AND chain is walked as well. One under NOT or holding an OR is
      // skipped, since its predicates need not all hold.
      if (!F.IsNot && !F.SearchCondition->SearchCondition) Condition(*F.SearchCondition);
      return;
    }
    TQrnComparisonOperator Op = F.ComparisonOperator;
    if (Op == tcoBetween) {
      const TQrnSimpleFactor* Column = ColumnOf(*F.ExpressionLeft);
      if (F.IsNot || !Column || !IsConstant(*F.ExpressionRight) || !IsConstant(*F.ExpressionRightEx)) return;
      // BETWEEN is rated as two halves, the lower (ExpressionRightEx) and the upper
      // (ExpressionRight), each rated 2; Rate merges them into one two-sided range rated 3.
      Rate(Column->FieldNo, tcoGreaterOrEqual, *F.ExpressionRightEx, 0);
      Rate(Column->FieldNo, tcoLessOrEqual, *F.ExpressionRight, 0);
      return;
    }
    if (F.IsNot) Op = Negated(Op);
    if (Op == tcoNone || !F.ExpressionRight) return;
    const TQrnSimpleFactor* Left = ColumnOf(*F.ExpressionLeft);
    const TQrnSimpleFactor* Right = ColumnOf(*F.ExpressionRight);
    // Only a column compared with a constant is rated, and after Mirrored the column is always on
    // the left.
    if (Left && !Right && IsConstant(*F.ExpressionRight)) Rate(Left->FieldNo, Op, *F.ExpressionRight, F.LikeEscapeChar);
    else if (Right && !Left && IsConstant(*F.ExpressionLeft)) Rate(Right->FieldNo, Mirrored(Op), *F.ExpressionLeft, 0);
    // column op column: join partners, which a single table's filter does not use
  }

  void Rate(int FieldNo, TQrnComparisonOperator Op, TQrnExpression& Constant, char16_t Escape) {
    TFieldRating New;
    New.FieldNo = FieldNo;
    switch (Op) {
      case tcoEqual:
      case tcoEqualNull:
        New.Rating = 4;
        New.Lower.Expression = New.Upper.Expression = &Constant;
        New.HasLower = New.HasUpper = true;
        break;
      case tcoLike: {
        // The pattern is computed now, with Record null since it reads no column. A null pattern
        // or a leading % gives no range.
        const TQrnDataValue& Pattern = QrnComputeExpression(Constant, FContext);
        if (Constant.DataType->IsNull(Pattern)) return;
        const std::u16string Text = Constant.DataType->GetWideString(Pattern);
        if (!Text.empty() && Text[0] == u'%') return;
        std::u16string Prefix;
        for (std::size_t I = 0; I < Text.size(); ++I) {
          // The escape character makes the next character literal. With escape '\', "ab\%c%" gives
          // the prefix "ab%c".
          if (Escape != 0 && Text[I] == Escape && I + 1 < Text.size()) {
            Prefix += Text[++I];
            continue;
          }
          if (Text[I] == u'%' || Text[I] == u'_') break;
          Prefix += Text[I];
        }
        New.Rating = 3;
        New.Lower.IsPrefix = New.Upper.IsPrefix = true;
        New.Lower.Prefix = New.Upper.Prefix = Prefix;
        New.Upper.PrefixMaximum = true;
        New.HasLower = New.HasUpper = true;
        break;
      }
      case tcoLessOrEqual:
      case tcoLess:
        New.Rating = Op == tcoLessOrEqual ? 2 : 1;
        New.Upper.Expression = &Constant;
        New.HasUpper = true;
        break;
      case tcoGreaterOrEqual:
      case tcoGreater:
        New.Rating = Op == tcoGreaterOrEqual ? 2 : 1;
        New.Lower.Expression = &Constant;
        New.HasLower = true;
        break;
      default: return;
    }
    auto It = Ratings.find(FieldNo);
    if (It == Ratings.end()) {
      Ratings.emplace(FieldNo, New);
      return;
    }
    TFieldRating& Old = It->second;
    // An upper-only old range with a lower-only new one, or the reverse, merges into a two-sided
    // range rated 3; otherwise the higher rating wins and a tie keeps the old one. For a > 1 (1)
    // then a <= 9 (2), the merged range is rated 3.
    if (Old.HasUpper && !Old.HasLower && New.HasLower && !New.HasUpper) {
      Old.Lower = New.Lower;
      Old.HasLower = true;
      Old.Rating = 3;
    } else if (Old.HasLower && !Old.HasUpper && New.HasUpper && !New.HasLower) {
      Old.Upper = New.Upper;
      Old.HasUpper = true;
      Old.Rating = 3;
    } else if (New.Rating > Old.Rating) {
      Old = New;
    }
  }

  TQrnConditionContext& FContext;
};

// The score of an index definition; Reverse is set when its first level is descending.
int Score(const TQrnSortDef& Def, const std::map<int, TFieldRating>& Ratings, bool& Reverse) {
  int Total = 0, Weight = 100;
  Reverse = false;
  for (std::size_t I = 0; I < Def.Items.size(); ++I) {
    const TQrnSortLevel& Level = Def.Items[I];
    auto It = Ratings.find(Level.ColumnNo);
    if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE || It == Ratings.end()) break;
    if (I == 0) Reverse = Level.Descending;
    else if (Level.Descending && !Reverse) return 0;
    Total += Weight * It->second.Rating;
    Weight /= 2;
  }
  return Total;
}

// Copies the record image of Value (of Type) to Dest; bytes the value does not hold are zero.
void StoreImage(const TQrnDataValue& Value, const TQrnDataType* Type, std::uint8_t* Dest) {
  // A reference value is taken as holding the full DataSize. Any other value holds XSize when
  // DataPtr is set, else the inline size, and only the smaller of that and Size is copied. The
  // memset leaves the remaining bytes zero.
  const std::uint32_t Size = Type->DataSize();
  std::uint32_t Held = Size;
  if (!Value.IsReference()) Held = Value.DataPtr ? Value.XSize : static_cast<std::uint32_t>(QRN_VALUE_INLINE_SIZE);
  std::memset(Dest, 0, Size);
  if (!Value.IsEmpty()) std::memcpy(Dest, Value.Image(), std::min(Size, Held));
}

}  // namespace

// Keeps the indexes that exist, are not lost, open without error, are not calculated and are
// bound.
std::vector<TQrnIndexCandidate> QrnIndexCandidates(TQrnTableIndexes& Indexes) {
  std::vector<TQrnIndexCandidate> Result;
  for (int No = 0; No < Indexes.GetIndexCount(); ++No) {
    TQrnIndexFile* File = Indexes.GetIndexFile(No);
    if (File == nullptr || File->IsLost() || Indexes.CheckIndexOpen(No) != 0) continue;
    if (File->IndexDef().IsCalculated || !File->IndexDef().IsBound()) continue;
    Result.push_back({No, &File->IndexDef()});
  }
  return Result;
}

int TQrnSqlCondition::FindBestIndexAndBounds(const std::vector<TQrnIndexCandidate>& Indexes,
                                             std::vector<std::uint8_t>& RangeLowerBound,
                                             std::vector<std::uint8_t>& RangeUpperBound, bool* Reverse) {
  if (Reverse) *Reverse = false;
  // A condition with a top-level OR, or no tree, gets no index.
  if (!FTree || FTree->SearchCondition) return QRN_NO_INDEX;
  const TQrnColumnDefs& Columns = *FTable.Columns;
  FContext->Record = nullptr;  // constants read no column
  TRater Rater(*FContext);
  Rater.Condition(*FTree);

  // The ideal index: the two best-rated indexable columns, ascending.
  std::vector<const TFieldRating*> Best;
  for (const auto& [FieldNo, Rating] : Rater.Ratings)
    if (Rating.Rating > 0 && QrnIsIndexableType(Columns[FieldNo - 1].ColumnType)) Best.push_back(&Rating);
  // The stable sort keeps column-number order among equal ratings.
  std::stable_sort(Best.begin(), Best.end(), [](auto* A, auto* B) { return A->Rating > B->Rating; });
  int Ideal = 0;
  for (std::size_t I = 0; I < Best.size() && I < 2; ++I) Ideal += (I == 0 ? 100 : 50) * Best[I]->Rating;

  // An index must beat half the ideal score. With ratings 4 and 2 the ideal is 500 and the
  // threshold 250, so an index whose first column only has a < (100) is not taken.
  int BestScore = Ideal / 2;
  const TQrnIndexCandidate* Chosen = nullptr;
  bool ChosenReverse = false;
  for (const TQrnIndexCandidate& Candidate : Indexes) {
    bool Backwards = false;
    const int S = Score(*Candidate.Def, Rater.Ratings, Backwards);
    if (S > BestScore) {
      BestScore = S;
      Chosen = &Candidate;
      ChosenReverse = Backwards;
    }
  }
  if (Chosen == nullptr || BestScore < 1) return QRN_NO_INDEX;

  // Bounds written into two scratch records, then keys built from them.
  const TQrnSortDef& Def = *Chosen->Def;
  std::vector<std::uint8_t> LowRecord(static_cast<std::size_t>(Columns.RecordSize()), 0);
  std::vector<std::uint8_t> HighRecord(LowRecord.size(), 0);
  // Unrated levels get the type's minimum in LowRecord and its maximum in HighRecord. On a
  // descending level the bounds swap records, so LowRecord holds the key that sorts first.
  for (const TQrnSortLevel& Level : Def.Items) {
    if (Level.ColumnType == QRN_LINKED_RECORD_ID_TYPE) continue;
    const TQrnColumnDef& Column = Columns[Level.ColumnNo - 1];
    const TQrnDataType* Type = QrnColumnDataType(Column, FTable.Level);
    auto It = Rater.Ratings.find(Level.ColumnNo);
    const TFieldRating* Rating = It == Rater.Ratings.end() ? nullptr : &It->second;
    // Each bound is made as a value of the column's type and its image copied into the scratch
    // record (a conversion into a reference of the same type would copy, not write through).
    auto Write = [&](std::vector<std::uint8_t>& Record, const TBound* Bound, bool Maximum) {
      TQrnDataValue Value;
      if (Bound == nullptr) {
        Maximum ? Type->GetMaximum(Value) : Type->GetMinimum(Value);
      } else if (Bound->IsPrefix) {
        Type->SetWideString(Value, Bound->Prefix);
      } else {
        const TQrnDataValue& Computed = QrnComputeExpression(*Bound->Expression, *FContext);
        TQrnDataType::Convert(Computed, Value, Bound->Expression->DataType, Type, true);
      }
      // The upper prefix bound is filled to its maximum, so that a prefix "ab" also covers "abz".
      if (Bound && Bound->PrefixMaximum) QrnAsStringType(Type)->GetMaximumFill(Value);
      StoreImage(Value, Type, Record.data() + Column.Position);
    };
    const TBound* Lower = Rating && Rating->HasLower ? &Rating->Lower : nullptr;
    const TBound* Upper = Rating && Rating->HasUpper ? &Rating->Upper : nullptr;
    try {
      if (Level.Descending) {
        Write(LowRecord, Upper, true);
        Write(HighRecord, Lower, false);
      } else {
        Write(LowRecord, Lower, false);
        Write(HighRecord, Upper, true);
      }
    } catch (const EQrnEngine&) {
      // A bound the column's type cannot hold (NUM > 99999999999 on an Integer column): the
      // comparison is still right, only the range cannot be expressed; scan everything.
      return QRN_NO_INDEX;
    } catch (const EQrnTypeError&) {
      return QRN_NO_INDEX;
    }
  }
  // Both keys are sized to the index definition and built from the scratch records; Reverse is
  // reported only when an index is returned.
  RangeLowerBound.assign(Def.FSize, 0);
  RangeUpperBound.assign(Def.FSize, 0);
  CalcIndexInfo(LowRecord.data(), Def, RangeLowerBound.data(), 1);
  CalcIndexInfo(HighRecord.data(), Def, RangeUpperBound.data(), 2147483647);
  if (Reverse) *Reverse = ChosenReverse;
  return Chosen->IndexNo;
}

}  // namespace qrn
