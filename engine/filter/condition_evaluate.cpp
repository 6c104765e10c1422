// Evaluating a prepared condition against one record image.
#include <typeinfo>

#include "engine/filter/condition_context.h"
#include "engine/storage/engine_error.h"
#include "engine/types/string_type.h"

namespace qrn {

namespace {

const TQrnDataValue& ComputeFactor(TQrnFactor& Factor, TQrnConditionContext& Context);

// Tries the branches in order and stops at the first hit. A branch with a Condition hits only when
// it is TRUE, so UNKNOWN counts as a miss. A branch without one hits when its Value compares equal
// to the CASE operand. With no hit the Else expression is used, and with no Else the result is a
// null of ValueType.
const TQrnDataValue& ComputeCase(TQrnSqlCaseOperation& C, TQrnConditionContext& Context) {
  TQrnExpression* Chosen = C.Else.get();
  for (TQrnCaseBranch& B : C.Branches) {
    bool Hit;
    if (B.Condition) {
      Hit = QrnEvaluateCondition(*B.Condition, Context) == qtTrue;
    } else {
      // Operand and Value come from different subtrees' buffers, so computing Value leaves Operand
      // intact. The operand is computed again for each branch that is tried.
      const TQrnDataValue& Operand = QrnComputeExpression(*C.Operand, Context);
      const TQrnDataValue& Value = QrnComputeExpression(*B.Value, Context);
      // Only QRN_CMP_EQUAL counts as a hit; any other result, QRN_CMP_NULL included, moves on to
      // the next branch.
      Hit = TQrnDataType::Compare(Operand, Value, C.Operand->DataType, B.Value->DataType) == QRN_CMP_EQUAL;
    }
    if (Hit) {
      Chosen = B.Result.get();
      break;
    }
  }
  if (Chosen == nullptr) {
    // The old content of C.Value is released before SetNull marks it null, as QrnComputeFunction
    // does on its null path.
    C.Value.Release();
    C.ValueType->SetNull(C.Value);
    return C.Value;
  }
  const TQrnDataValue& Result = QrnComputeExpression(*Chosen, Context);
  // Converting into C.Value gives the CASE a single ValueType whichever branch supplied the
  // result.
  TQrnDataType::Convert(Result, C.Value, Chosen->DataType, C.ValueType, true);
  return C.Value;
}

// Computes a factor's value without its sign. A CASE goes to ComputeCase and every other factor is
// a TQrnSimpleFactor chosen by Type. An unknown Type raises engine error 161.
const TQrnDataValue& ComputeUnsigned(TQrnFactor& Factor, TQrnConditionContext& Context) {
  // Nearly every factor is simple: its type_info is the same object, which compares at once,
  // while a failing dynamic_cast compares type names.
  if (typeid(Factor) != typeid(TQrnSimpleFactor)) {
    if (auto* Case = dynamic_cast<TQrnSqlCaseOperation*>(&Factor)) return ComputeCase(*Case, Context);
  }
  auto& F = static_cast<TQrnSimpleFactor&>(Factor);
  switch (F.Type) {
    case sftColumn:
      if (F.IsMemo) {
        // Memo content is not part of the record image, so the table reads it into F.Value.
        Context.Table->ReadMemo(F.FieldNo, Context.Record, F.ValueType, F.Value);
      } else {
        // No copy is made: F.Value refers to the record bytes at Position, so it is valid only
        // while Context.Record stays unchanged.
        F.ValueType->SetReference(F.Value, Context.Record + F.Position);
      }
      return F.Value;
    case sftLiteral: return F.LiteralValue;
    case sftExpression: return QrnComputeExpression(*F.Expression, Context);
    case sftFunction: QrnComputeFunction(*F.SqlFunction, F.Value, Context); return F.Value;
    default: throw EQrnEngine(161);
  }
}

// A unary minus writes into Factor.Negated, a buffer apart from the unsigned value. This means a
// column value referring into the record is never overwritten.
const TQrnDataValue& ComputeFactor(TQrnFactor& Factor, TQrnConditionContext& Context) {
  const TQrnDataValue& Value = ComputeUnsigned(Factor, Context);
  if (Factor.Sign != sfsMinus) return Value;
  Factor.DataType->CalculateWith(duoMinus, Factor.Negated, Value, Factor.ValueType);
  return Factor.Negated;
}

// A term applies its operators from left to right; the running result alternates between the
// term's two buffers so that an operand never is the result being written.
const TQrnDataValue& ComputeTerm(TQrnTerm& Term, TQrnConditionContext& Context) {
  const TQrnDataValue* Result = &ComputeFactor(*Term.Factor, Context);
  const TQrnDataType* Type = Term.Factor->DataType;
  std::size_t Step = 0;
  // Each Link->Term holds the next factor, and Link->Operator is the operator that joins it to the
  // running result.
  for (TQrnTerm* Link = &Term; Link->Term; Link = Link->Term.get(), ++Step) {
    const TQrnDataValue& Right = ComputeFactor(*Link->Term->Factor, Context);
    // For a * b / c: a stays in its factor's buffer, a * b goes to Term.Value, then / c reads
    // Term.Value and writes Term.Scratch.
    TQrnDataValue& Out = Result == &Term.Value ? Term.Scratch : Term.Value;
    TQrnDataType::Calculate(static_cast<TQrnDataBinaryOperator>(Link->Operator), *Result, Right, Out, Type,
                            Link->Term->Factor->DataType, Term.StepTypes[Step]);
    Result = &Out;
    Type = Term.StepTypes[Step];
  }
  return *Result;
}

TQrnTruth Truth(bool Value) { return Value ? qtTrue : qtFalse; }

// QRN_CMP_NULL gives UNKNOWN for every operator, and an operator not listed here also gives
// UNKNOWN.
TQrnTruth CompareTruth(TQrnComparisonOperator Op, int Cmp) {
  if (Cmp == QRN_CMP_NULL) return qtUnknown;
  switch (Op) {
    case tcoEqual: return Truth(Cmp == QRN_CMP_EQUAL);
    case tcoUnequal: return Truth(Cmp != QRN_CMP_EQUAL);
    case tcoLess: return Truth(Cmp == QRN_CMP_LESS);
    case tcoLessOrEqual: return Truth(Cmp != QRN_CMP_GREATER);
    case tcoGreater: return Truth(Cmp == QRN_CMP_GREATER);
    case tcoGreaterOrEqual: return Truth(Cmp != QRN_CMP_LESS);
    default: return qtUnknown;
  }
}

// The left side's value lives in its own subtree's buffers (or the record), which computing the
// right side does not touch.
int CompareSides(const TQrnDataValue& Left, const TQrnDataType* LeftType, TQrnExpression& Right,
                 TQrnConditionContext& Context) {
  const TQrnDataValue& R = QrnComputeExpression(Right, Context);
  return TQrnDataType::Compare(Left, R, LeftType, Right.DataType);
}

TQrnTruth EvaluatePredicate(TQrnBooleanFactor& F, TQrnConditionContext& Context) {
  const TQrnDataValue& Left = QrnComputeExpression(*F.ExpressionLeft, Context);
  const TQrnDataType* LeftType = F.ExpressionLeft->DataType;
  // A left value that IsEmpty reports as empty raises engine error 161 before any operator is
  // tried.
  if (Left.IsEmpty()) throw EQrnEngine(161);
  switch (F.ComparisonOperator) {
    case tcoIsNull: return Truth(LeftType->IsNull(Left));
    case tcoIsNotNull: return Truth(!LeftType->IsNull(Left));
    case tcoEqualNull: {
      const TQrnDataValue& R = QrnComputeExpression(*F.ExpressionRight, Context);
      const bool LNull = LeftType->IsNull(Left), RNull = F.ExpressionRight->DataType->IsNull(R);
      // Two nulls are equal and a single null is unequal, so this operator never gives UNKNOWN.
      if (LNull || RNull) return Truth(LNull && RNull);
      return Truth(TQrnDataType::Compare(Left, R, LeftType, F.ExpressionRight->DataType) == QRN_CMP_EQUAL);
    }
    case tcoBetween: {
      // Left <= ExpressionRight is checked first; a FALSE or UNKNOWN there is the answer, and
      // ExpressionRightEx is then never computed.
      const TQrnTruth Upper = CompareTruth(tcoLessOrEqual, CompareSides(Left, LeftType, *F.ExpressionRight, Context));
      if (Upper != qtTrue) return Upper;
      return CompareTruth(tcoGreaterOrEqual, CompareSides(Left, LeftType, *F.ExpressionRightEx, Context));
    }
    case tcoIn: {
      TQrnTruth Result = qtFalse;
      for (auto& Item : F.ValueSet->Items) {
        // Each item is compared by equality, and the loop stops at the first TRUE.
        Result = CompareTruth(tcoEqual, CompareSides(Left, LeftType, *Item, Context));
        if (Result == qtTrue) break;
      }
      return Result;
    }
    case tcoLike: {
      const TQrnDataValue& R = QrnComputeExpression(*F.ExpressionRight, Context);
      // The left type is taken as a string type; % and _ are the wildcards, and LikeEscapeChar is
      // passed as the escape.
      return Truth(QrnAsStringType(LeftType)->Matches(Left, R, F.ExpressionRight->DataType, u'%', u'_',
                                                       F.LikeEscapeChar));
    }
    case tcoHas:
    case tcoContains: {
      const TQrnDataValue& R = QrnComputeExpression(*F.ExpressionRight, Context);
      const TQrnDataType* RightType = F.ExpressionRight->DataType;
      // A null side gives FALSE rather than UNKNOWN. Otherwise it is a plain substring search, so
      // an empty right text matches any non-null left.
      if (LeftType->IsNull(Left) || RightType->IsNull(R)) return qtFalse;
      return Truth(LeftType->GetWideString(Left).find(RightType->GetWideString(R)) != std::u16string::npos);
    }
    default: return CompareTruth(F.ComparisonOperator, CompareSides(Left, LeftType, *F.ExpressionRight, Context));
  }
}

TQrnTruth EvaluateFactor(TQrnBooleanFactor& F, TQrnConditionContext& Context) {
  TQrnTruth Result =
      F.SearchCondition ? QrnEvaluateCondition(*F.SearchCondition, Context) : EvaluatePredicate(F, Context);
  // NOT swaps TRUE and FALSE and leaves UNKNOWN as it is.
  if (F.IsNot && Result != qtUnknown) Result = Result == qtTrue ? qtFalse : qtTrue;
  return Result;
}

}  // namespace

// The term's value is combined with the value of the rest of the chain, which is computed
// recursively. The result goes into Expression.Value, typed Expression.DataType.
const TQrnDataValue& QrnComputeExpression(TQrnExpression& Expression, TQrnConditionContext& Context) {
  const TQrnDataValue& Left = ComputeTerm(*Expression.Term, Context);
  if (!Expression.Expression) return Left;
  const TQrnDataValue& Right = QrnComputeExpression(*Expression.Expression, Context);
  TQrnDataType::Calculate(static_cast<TQrnDataBinaryOperator>(Expression.Operator), Left, Right, Expression.Value,
                          Expression.Term->DataType, Expression.Expression->DataType, Expression.DataType);
  return Expression.Value;
}

// Kleene logic: AND is FALSE on any FALSE, else UNKNOWN on any UNKNOWN; OR is TRUE on any TRUE,
// else UNKNOWN on any UNKNOWN. Both stop at the first deciding factor.
TQrnTruth QrnEvaluateCondition(TQrnSearchCondition& Condition, TQrnConditionContext& Context) {
  // The outer links are OR-ed and each link's terms are AND-ed. For (UNKNOWN AND TRUE) OR (FALSE):
  // the first link sets Or to UNKNOWN, the second adds nothing, and UNKNOWN is returned.
  TQrnTruth Or = qtFalse;
  for (TQrnSearchCondition* Link = &Condition; Link; Link = Link->SearchCondition.get()) {
    TQrnTruth And = qtTrue;
    for (TQrnBooleanTerm* Term = Link->BooleanTerm.get(); Term; Term = Term->BooleanTerm.get()) {
      const TQrnTruth Factor = EvaluateFactor(*Term->BooleanFactor, Context);
      if (Factor == qtFalse) {
        And = qtFalse;
        break;
      }
      if (Factor == qtUnknown) And = qtUnknown;
    }
    if (And == qtTrue) return qtTrue;
    if (And == qtUnknown) Or = qtUnknown;
  }
  return Or;
}

}  // namespace qrn
