// Simplifying a freshly parsed condition tree before it is prepared.
#include "engine/filter/condition_context.h"

namespace qrn {

namespace {

// A condition of exactly one factor (no AND, no OR).
bool IsSingleFactor(const TQrnSearchCondition& C) { return !C.SearchCondition && !C.BooleanTerm->BooleanTerm; }

bool SameText(const TQrnExpression* A, const TQrnExpression* B) { return A && B && QrnSqlText(*A) == QrnSqlText(*B); }

bool IsNullTest(const TQrnBooleanFactor& F) {
  return !F.IsNot && !F.SearchCondition && F.ComparisonOperator == tcoIsNull;
}

// "a = b" or "NOT a <> b".
bool IsEquality(const TQrnBooleanFactor& F) {
  if (F.SearchCondition) return false;
  return (!F.IsNot && F.ComparisonOperator == tcoEqual) || (F.IsNot && F.ComparisonOperator == tcoUnequal);
}

// a = b OR (a IS NULL AND b IS NULL), in either order of the two tests: a tcoEqualNull b.
void JoinEqualNull(std::unique_ptr<TQrnSearchCondition>& Condition) {
  TQrnSearchCondition& C = *Condition;
  if (!C.SearchCondition || C.SearchCondition->SearchCondition || C.BooleanTerm->BooleanTerm) return;
  TQrnBooleanFactor& Eq = *C.BooleanTerm->BooleanFactor;
  const TQrnBooleanTerm& Second = *C.SearchCondition->BooleanTerm;
  if (!IsEquality(Eq) || Second.BooleanTerm) return;
  const TQrnBooleanFactor& Paren = *Second.BooleanFactor;
  if (Paren.IsNot || !Paren.SearchCondition || Paren.SearchCondition->SearchCondition) return;
  const TQrnBooleanTerm& Tests = *Paren.SearchCondition->BooleanTerm;
  if (!Tests.BooleanTerm || Tests.BooleanTerm->BooleanTerm) return;
  const TQrnBooleanFactor& T1 = *Tests.BooleanFactor;
  const TQrnBooleanFactor& T2 = *Tests.BooleanTerm->BooleanFactor;
  if (!IsNullTest(T1) || !IsNullTest(T2)) return;
  const TQrnExpression* A = Eq.ExpressionLeft.get();
  const TQrnExpression* B = Eq.ExpressionRight.get();
  const bool Match = (SameText(T1.ExpressionLeft.get(), A) && SameText(T2.ExpressionLeft.get(), B)) ||
                     (SameText(T1.ExpressionLeft.get(), B) && SameText(T2.ExpressionLeft.get(), A));
  if (!Match) return;
  Eq.IsNot = false;
  Eq.ComparisonOperator = tcoEqualNull;
  C.SearchCondition.reset();
}

}  // namespace

void QrnOptimizeCondition(std::unique_ptr<TQrnSearchCondition>& Condition) {
  for (TQrnSearchCondition* Or = Condition.get(); Or; Or = Or->SearchCondition.get())
    for (TQrnBooleanTerm* And = Or->BooleanTerm.get(); And; And = And->BooleanTerm.get()) {
      std::unique_ptr<TQrnBooleanFactor>& Factor = And->BooleanFactor;
      if (!Factor->SearchCondition) continue;
      QrnOptimizeCondition(Factor->SearchCondition);
      if (!IsSingleFactor(*Factor->SearchCondition)) continue;
      // (x) in a chain: the inner factor itself, its NOT joined with the outer one.
      std::unique_ptr<TQrnBooleanFactor> Inner = std::move(Factor->SearchCondition->BooleanTerm->BooleanFactor);
      Inner->IsNot = Inner->IsNot != Factor->IsNot;
      Factor = std::move(Inner);
    }
  // A whole condition that is one parenthesised condition without NOT is its content.
  while (IsSingleFactor(*Condition) && Condition->BooleanTerm->BooleanFactor->SearchCondition &&
         !Condition->BooleanTerm->BooleanFactor->IsNot) {
    std::unique_ptr<TQrnSearchCondition> Content = std::move(Condition->BooleanTerm->BooleanFactor->SearchCondition);
    Condition = std::move(Content);
  }
  JoinEqualNull(Condition);
}

}  // namespace qrn
