// The parse tree of a condition in the SQL syntax, and its text.
//
// A condition is an OR chain of AND chains of boolean factors; each chain is a right-recursive
// list (a node and the rest of the chain, or none). A boolean factor is either a parenthesised
// condition or a predicate: left expression, comparison operator, right expression, the lower
// bound of BETWEEN (ExpressionRightEx, the upper one is ExpressionRight), the list of IN, the
// escape character of LIKE. An expression is a chain of terms joined by + and - ("||" is +), a
// term a chain of factors joined by *, /, DIV and MOD. In an expression chain a link's stored
// operator is inverted when the operator written before it is '-', so that computing "term
// (op) rest" right to left equals computing left to right: a - b + c is stored as a - (b - c).
// Nodes own their children; the evaluation buffers (values, prepared types, bound columns) live
// in the nodes so that evaluating a record allocates nothing for fixed-size types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/types/data_type.h"
#include "engine/types/data_value.h"

namespace qrn {

enum TQrnComparisonOperator : std::uint8_t {
  tcoNone, tcoIsNull, tcoIsNotNull, tcoEqual, tcoEqualNull, tcoUnequal, tcoLess, tcoLessOrEqual, tcoGreater,
  tcoGreaterOrEqual, tcoIn, tcoBetween, tcoLike, tcoHas, tcoContains, tcoFullTextRank, tcoExists,
};
// "IS NULL", "=", ... ; "<unknown op>" for the rest.
const char* QrnComparisonOperatorText(TQrnComparisonOperator Op);

// Three-valued truth.
enum TQrnTruth : std::uint8_t { qtTrue = 0, qtFalse = 1, qtUnknown = 2 };

enum TSqlFactorSign : std::uint8_t { sfsNone, sfsMinus, sfsPlus };
enum TQrnSimpleFactorType : std::uint8_t {
  sftUnknown, sftFunction, sftExpression, sftLiteral, sftColumn, sftParameter, sftOuterReference,
};
// Operators of expression and term links (values of TQrnDataBinaryOperator); none at a chain's end.
constexpr std::int8_t QRN_NO_OPERATOR = -1;

struct TQrnExpression;
struct TQrnSearchCondition;
struct TQrnFunction;
class TQrnStringType;

struct TQrnFactor {
  virtual ~TQrnFactor() = default;
  TSqlFactorSign Sign = sfsNone;
  const TQrnDataType* DataType = nullptr;   // after preparation, the sign applied
  const TQrnDataType* ValueType = nullptr;  // after preparation, before the sign
  TQrnDataValue Value;                       // column reference, function or CASE result
  TQrnDataValue Negated;                     // the result of a '-' sign
};

struct TQrnSimpleFactor : TQrnFactor {
  TQrnSimpleFactorType Type = sftUnknown;
  std::u16string ColumnNameOrLiteral;  // column name (table.column when qualified) or literal text
  bool Qualified = false;              // table.column
  std::u16string TablePart;            // qualified column: the table's file name
  // Literals: the type the parser gave (a text literal's provisional type).
  const TQrnDataType* LiteralType = nullptr;
  bool LiteralIsText = false;  // a text literal (string, TRUE, FALSE, NULL, DATE '...'): converted when prepared
  bool Quoted = false;         // the name was a quoted name
  TQrnDataValue LiteralValue;
  std::unique_ptr<TQrnExpression> Expression;
  std::unique_ptr<TQrnFunction> SqlFunction;
  std::u16string ParameterName;
  // Bound column: number from 1, offset in the record, whether the record holds a memo reference.
  int FieldNo = 0;
  std::int32_t Position = 0;
  bool IsMemo = false;
  // The column a literal is compared with (preparation only).
  const TQrnSimpleFactor* ReferenceColumn = nullptr;
};

struct TQrnCaseBranch {
  std::unique_ptr<TQrnSearchCondition> Condition;  // searched form
  std::unique_ptr<TQrnExpression> Value;           // simple form: compared with the operand
  std::unique_ptr<TQrnExpression> Result;
};

struct TQrnSqlCaseOperation : TQrnFactor {
  std::unique_ptr<TQrnExpression> Operand;  // simple form only
  std::vector<TQrnCaseBranch> Branches;
  std::unique_ptr<TQrnExpression> Else;
};

struct TQrnTerm {
  std::unique_ptr<TQrnFactor> Factor;
  std::int8_t Operator = QRN_NO_OPERATOR;  // dboMultiply, dboDivide, dboDiv, dboMod
  std::unique_ptr<TQrnTerm> Term;
  const TQrnDataType* DataType = nullptr;
  // Types of the running result after each link (preparation fills them), and its buffers.
  std::vector<const TQrnDataType*> StepTypes;
  TQrnDataValue Value, Scratch;
};

struct TQrnExpression {
  std::unique_ptr<TQrnTerm> Term;
  std::int8_t Operator = QRN_NO_OPERATOR;  // dboPlus or dboMinus, already inverted (see above)
  bool Concatenation = false;              // written as "||"
  std::unique_ptr<TQrnExpression> Expression;
  const TQrnDataType* DataType = nullptr;
  TQrnDataValue Value;
};

struct TQrnSqlValueSet {
  std::vector<std::unique_ptr<TQrnExpression>> Items;
};

struct TQrnBooleanFactor {
  bool IsNot = false;
  std::unique_ptr<TQrnSearchCondition> SearchCondition;  // a parenthesised condition, else a predicate
  std::unique_ptr<TQrnExpression> ExpressionLeft;
  TQrnComparisonOperator ComparisonOperator = tcoNone;
  std::unique_ptr<TQrnExpression> ExpressionRight;
  std::unique_ptr<TQrnExpression> ExpressionRightEx;
  std::unique_ptr<TQrnSqlValueSet> ValueSet;
  char16_t LikeEscapeChar = 0;
  std::uint8_t Options = 0;  // the prepare options (condition.h)
};

struct TQrnBooleanTerm {
  std::unique_ptr<TQrnBooleanFactor> BooleanFactor;
  std::unique_ptr<TQrnBooleanTerm> BooleanTerm;
};

struct TQrnSearchCondition {
  std::unique_ptr<TQrnBooleanTerm> BooleanTerm;
  std::unique_ptr<TQrnSearchCondition> SearchCondition;
};

// The text of a tree. With Grouped, every chain of two or more links is put in parentheses, so
// that the grouping the parser chose is visible; otherwise the text reads as written (an
// expression's operators as the user wrote them).
std::u16string QrnSqlText(const TQrnSearchCondition& Condition, bool Grouped = false);
std::u16string QrnSqlText(const TQrnBooleanFactor& Factor, bool Grouped = false);
std::u16string QrnSqlText(const TQrnExpression& Expression, bool Grouped = false);

// The only factor of an expression that is one factor without sign or operators, or nullptr.
TQrnSimpleFactor* QrnSingleFactor(const TQrnExpression& Expression);

}  // namespace qrn
