// Preparing a parsed condition: binding names, typing, converting literals, partial comparison.
#include <string>

#include "engine/filter/condition_context.h"
#include "engine/storage/engine_error.h"
#include "engine/types/collation.h"
#include "engine/types/literal.h"
#include "engine/types/string_type.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

bool IsLiteralSide(const TQrnExpression* E) {
  const TQrnSimpleFactor* F = E ? QrnSingleFactor(*E) : nullptr;
  return F && (F->Type == sftLiteral || F->Type == sftParameter);
}

// The index of the column named Name, or -1: case, accents and 'ß' against "ss" do not matter.
int FindColumn(const TQrnColumnDefs& Columns, const std::u16string& Name) {
  // An exact lookup comes first; only when it fails is each name compared with the default
  // locale's collation, and the first loose match wins.
  const int Found = Columns.Find(Name);
  if (Found >= 0) return Found;
  const TQrnCollation& Loose = QrnCollationForLocale(QRN_DEFAULT_LOCALE_ID, 0);
  for (int I = 0; I < Columns.Count(); ++I)
    if (Loose.CompareWide(Columns[I].Name, Name) == 0) return I;
  return -1;
}

void BindColumn(TQrnSimpleFactor& F, TQrnConditionContext& Context) {
  const TQrnFilterTable& Table = *Context.Table;
  std::u16string Name = F.ColumnNameOrLiteral;
  // ColumnNameOrLiteral holds "table.column" here, so erasing TablePart.size() + 1 characters
  // drops the table and the dot: "orders.id" with TablePart "orders" (6) loses 7 characters and
  // leaves "id".
  if (F.Qualified) {  // table.column: the table must be the filtered one
    if (!QrnSameName(F.TablePart, Table.Name)) throw EQrnEngine(50, {Utf16ToUtf8(F.ColumnNameOrLiteral)});
    Name.erase(0, F.TablePart.size() + 1);
  }
  const int Index = FindColumn(*Table.Columns, Name);
  // An unknown column gives the same error 50 as a wrong table, both naming the reference as
  // written.
  if (Index < 0) throw EQrnEngine(50, {Utf16ToUtf8(F.ColumnNameOrLiteral)});
  const TQrnColumnDef& Column = (*Table.Columns)[Index];
  const TQrnDataType* Type = QrnColumnDataType(Column, Table.Level);
  if (Type == nullptr) throw EQrnEngine(144, {Utf16ToUtf8(F.ColumnNameOrLiteral)});
  // FieldNo is 1-based: the column at index 0 is field 1.
  F.FieldNo = Index + 1;
  F.Position = Column.Position;
  F.IsMemo = QrnIsMemoType(Column.ColumnType);
  if (F.IsMemo && !Table.ReadMemo)
    throw EQrnEngine(187, {"memo and blob columns in a condition without their table (" + Utf16ToUtf8(Column.Name) + ")"});
  F.ValueType = TQrnDataType::GetVariableType(Type);
}

// The type a text literal is converted into.
const TQrnDataType* LiteralTargetType(const TQrnSimpleFactor& F) {
  // A literal with no opposite column, or a NULL literal, keeps the type the parser gave it.
  const TQrnDataType* Own = F.LiteralType;
  if (F.ReferenceColumn == nullptr || Own->ColumnType() == ctNull) return Own;
  const TQrnDataType* Column = F.ReferenceColumn->ValueType;
  // A string literal against a string column takes an approximate string type with the column's
  // character width (size 1 is ANSI, anything else wide), the literal's length and the column's
  // collation.
  if (const TQrnStringType* S = QrnAsStringType(Column); S && Own->IsString()) {
    const std::int16_t Code = S->CharSize() == 1 ? ctAnsiString : ctWideString;
    return TQrnDataType::GetApproxStringType(Code, true, static_cast<std::int32_t>(F.ColumnNameOrLiteral.size()),
                                             S->CollationName(), 6);
  }
  // Otherwise the column's type wins unless both already have the same column type, so a text
  // literal compared with a date column is converted as a date.
  return Own->ColumnType() == Column->ColumnType() ? Own : Column;
}

void PrepareLiteral(TQrnSimpleFactor& F, TQrnConditionContext& Context) {
  // Parameters are not bound at this stage, so any parameter reaching preparation raises 50 with
  // its name.
  if (F.Type == sftParameter) throw EQrnEngine(50, {Utf16ToUtf8(F.ParameterName)});
  if (!F.LiteralIsText) {
    F.ValueType = F.LiteralType;  // numbers were converted by the parser
    return;
  }
  const TQrnDataType* Type = LiteralTargetType(F);
  // The old value is released first so that preparing the same literal again replaces it rather
  // than mixing with it.
  F.LiteralValue.Release();
  if (Type->ColumnType() == ctNull)
    Type->SetNull(F.LiteralValue);
  else
    ConvertLiteral(F.ColumnNameOrLiteral, Type, F.LiteralValue, (Context.Options & tpoLocalFormats) != 0);
  F.ValueType = Type;
}

void PrepareFactor(TQrnFactor& Factor, TQrnConditionContext& Context);

// The operand is prepared first, then each branch. The CASE type is folded over every result and
// the ELSE: the first result's type starts it, and each further one is joined by GetSuperType,
// raising 44 when two types have no common super type.
void PrepareCase(TQrnSqlCaseOperation& C, TQrnConditionContext& Context) {
  if (C.Operand) QrnPrepareExpression(*C.Operand, Context);
  const TQrnDataType* Type = nullptr;
  auto Join = [&](TQrnExpression& E) {
    QrnPrepareExpression(E, Context);
    const TQrnDataType* Next = Type ? TQrnDataType::GetSuperType(Type, E.DataType) : E.DataType;
    if (Next == nullptr) throw EQrnEngine(44, {Type->SqlName() + "->" + E.DataType->SqlName()});
    Type = Next;
  };
  for (TQrnCaseBranch& B : C.Branches) {
    if (B.Condition) QrnPrepareCondition(*B.Condition, Context);
    if (B.Value) {
      QrnPrepareExpression(*B.Value, Context);
      // Branch values exist only in the operand form of CASE, where the parser has set Operand, so
      // it is not null here.
      if (!TQrnDataType::CanCompare(C.Operand->DataType, B.Value->DataType))
        throw EQrnEngine(44, {B.Value->DataType->SqlName() + "->" + C.Operand->DataType->SqlName()});
    }
    Join(*B.Result);
  }
  if (C.Else) Join(*C.Else);
  // Only ValueType is set here; PrepareFactor copies it into DataType and applies a sign
  // afterwards.
  C.ValueType = Type;
}

void PrepareFactor(TQrnFactor& Factor, TQrnConditionContext& Context) {
  // Any factor that is not a CASE is taken to be a simple factor.
  if (auto* Case = dynamic_cast<TQrnSqlCaseOperation*>(&Factor)) {
    PrepareCase(*Case, Context);
  } else {
    auto& F = static_cast<TQrnSimpleFactor&>(Factor);
    switch (F.Type) {
      case sftColumn: BindColumn(F, Context); break;
      case sftLiteral:
      case sftParameter: PrepareLiteral(F, Context); break;
      case sftExpression:
        QrnPrepareExpression(*F.Expression, Context);
        F.ValueType = F.Expression->DataType;
        break;
      case sftFunction:
        QrnPrepareFunction(*F.SqlFunction, Context);
        F.ValueType = F.SqlFunction->DataType;
        break;
      default: throw EQrnEngine(144, {Utf16ToUtf8(F.ColumnNameOrLiteral)});
    }
  }
  // DataType equals ValueType unless a unary minus applies; a type with no duoMinus result raises
  // 42.
  Factor.DataType = Factor.ValueType;
  if (Factor.Sign == sfsMinus) {
    Factor.DataType = Factor.ValueType->GetResultDataType(duoMinus);
    if (Factor.DataType == nullptr) throw EQrnEngine(42, {Factor.ValueType->SqlName()});
  }
}

void PrepareTerm(TQrnTerm& Term, TQrnConditionContext& Context) {
  // Cleared so a second preparation does not append a second set of step types.
  Term.StepTypes.clear();
  PrepareFactor(*Term.Factor, Context);
  const TQrnDataType* Type = Term.Factor->DataType;
  // Types fold left to right, each node's Operator joining its factor with the next one: for a * b
  // / c the steps are the type of a * b, then of that result divided by c, one StepTypes entry per
  // operator.
  for (TQrnTerm* Link = &Term; Link->Term; Link = Link->Term.get()) {
    PrepareFactor(*Link->Term->Factor, Context);
    const TQrnDataType* Right = Link->Term->Factor->DataType;
    const TQrnDataType* Step =
        TQrnDataType::GetResultDataType(static_cast<TQrnDataBinaryOperator>(Link->Operator), Type, Right);
    if (Step == nullptr) throw EQrnEngine(44, {Type->SqlName() + "->" + Right->SqlName()});
    Term.StepTypes.push_back(Step);
    Type = Step;
  }
  Term.DataType = Type;
}

bool IsNullType(const TQrnDataType* T) { return T->ColumnType() == ctNull; }

// Whether a comparison of Left with Right is allowed. The null type compares only with the
// types that accept it (Float), so "column = NULL" is refused in favour of IS NULL.
bool Comparable(const TQrnDataType* Left, const TQrnDataType* Right) {
  // A NULL on the right is accepted only by a non-null left type that can compare to it; two NULLs
  // are never comparable.
  if (IsNullType(Right)) return !IsNullType(Left) && Left->CanCompareTo(Right);
  if (IsNullType(Left)) return Right->CanCompareTo(Left);
  return TQrnDataType::CanCompare(Left, Right);
}

void CheckComparable(const TQrnExpression& Left, const TQrnExpression& Right) {
  if (!Comparable(Left.DataType, Right.DataType))
    throw EQrnEngine(44, {Right.DataType->SqlName() + "->" + Left.DataType->SqlName()});
}

void CheckString(const TQrnExpression& Side) {
  if (!Side.DataType->IsString()) throw EQrnEngine(44, {Side.DataType->SqlName() + "-> String"});
}

// The sides of a predicate: each literal side remembers the single column opposite it; the
// other sides are prepared first.
void PrepareSides(TQrnBooleanFactor& F, TQrnConditionContext& Context) {
  // Every right-hand side is gathered: the single right operand, the BETWEEN bound in
  // ExpressionRightEx and each IN item.
  std::vector<TQrnExpression*> Right;
  if (F.ExpressionRight) Right.push_back(F.ExpressionRight.get());
  if (F.ExpressionRightEx) Right.push_back(F.ExpressionRightEx.get());
  if (F.ValueSet)
    for (auto& Item : F.ValueSet->Items) Right.push_back(Item.get());

  TQrnExpression& Left = *F.ExpressionLeft;
  const bool LeftLiteral = IsLiteralSide(&Left);
  // Non-literal sides are prepared first so that a column's ValueType is known before a literal
  // opposite it reads it in LiteralTargetType.
  if (!LeftLiteral) QrnPrepareExpression(Left, Context);
  for (TQrnExpression* R : Right)
    if (!IsLiteralSide(R)) QrnPrepareExpression(*R, Context);

  // A reference is recorded only when the other side is a single column factor; a literal on the
  // left looks only at ExpressionRight, while literals on the right all look at the left side.
  auto Opposite = [](TQrnExpression& Literal, TQrnExpression* Other) {
    if (Other == nullptr || IsLiteralSide(Other)) return;
    TQrnSimpleFactor* Column = QrnSingleFactor(*Other);
    if (Column && Column->Type == sftColumn) QrnSingleFactor(Literal)->ReferenceColumn = Column;
  };
  if (LeftLiteral) {
    Opposite(Left, F.ExpressionRight.get());
    QrnPrepareExpression(Left, Context);
  }
  for (TQrnExpression* R : Right)
    if (IsLiteralSide(R)) {
      Opposite(*R, &Left);
      QrnPrepareExpression(*R, Context);
    }
}

void PrepareBooleanFactor(TQrnBooleanFactor& F, TQrnConditionContext& Context) {
  F.Options = Context.Options;
  // A parenthesised condition is prepared recursively and gets no comparison checks of its own.
  if (F.SearchCondition) return QrnPrepareCondition(*F.SearchCondition, Context);
  PrepareSides(F, Context);
  TQrnExpression& Left = *F.ExpressionLeft;
  switch (F.ComparisonOperator) {
    case tcoIsNull:
    case tcoIsNotNull: break;
    case tcoLike:
    case tcoHas:
    case tcoContains:
      CheckString(Left);
      CheckString(*F.ExpressionRight);
      break;
    case tcoIn:
      for (auto& Item : F.ValueSet->Items) CheckComparable(Left, *Item);
      break;
    case tcoBetween:
      CheckComparable(Left, *F.ExpressionRight);
      CheckComparable(Left, *F.ExpressionRightEx);
      break;
    default: CheckComparable(Left, *F.ExpressionRight); break;
  }
  // Partial comparison: string column = 'text*' reads as LIKE 'text%'.
  if ((Context.Options & tpoUseJokers) && F.ComparisonOperator == tcoEqual && Left.DataType->IsString()) {
    TQrnSimpleFactor* Literal = QrnSingleFactor(*F.ExpressionRight);
    if (Literal && Literal->Type == sftLiteral && Literal->LiteralIsText && Literal->LiteralType->IsString() &&
        !Literal->ColumnNameOrLiteral.empty() && Literal->ColumnNameOrLiteral.back() == u'*') {
      Literal->ColumnNameOrLiteral.back() = u'%';
      QrnPrepareExpression(*F.ExpressionRight, Context);
      F.ComparisonOperator = tcoLike;
    }
  }
}

}  // namespace

// The expression chain is right-linked: this node's term is typed, then the rest of the chain
// recursively, and the two are combined with the operator stored on this node; no result type
// raises 44.
void QrnPrepareExpression(TQrnExpression& Expression, TQrnConditionContext& Context) {
  PrepareTerm(*Expression.Term, Context);
  if (!Expression.Expression) {
    Expression.DataType = Expression.Term->DataType;
    return;
  }
  QrnPrepareExpression(*Expression.Expression, Context);
  const TQrnDataType* A = Expression.Term->DataType;
  const TQrnDataType* B = Expression.Expression->DataType;
  Expression.DataType = TQrnDataType::GetResultDataType(static_cast<TQrnDataBinaryOperator>(Expression.Operator), A, B);
  if (Expression.DataType == nullptr) throw EQrnEngine(44, {A->SqlName() + "->" + B->SqlName()});
}

void QrnPrepareCondition(TQrnSearchCondition& Condition, TQrnConditionContext& Context) {
  // Every boolean factor of every AND chain in every OR link is prepared, iterating so long chains
  // cost no recursion.
  for (TQrnSearchCondition* Or = &Condition; Or; Or = Or->SearchCondition.get())
    for (TQrnBooleanTerm* And = Or->BooleanTerm.get(); And; And = And->BooleanTerm.get())
      PrepareBooleanFactor(*And->BooleanFactor, Context);
}

}  // namespace qrn
