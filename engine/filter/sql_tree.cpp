/*
 * Turns a parsed SQL condition tree back into text, and gives the operator texts and a test for an
 * expression that is one bare factor. TWriter walks the tree recursively: condition, AND chain,
 * boolean factor, expression, term, factor, with CASE and function calls written inside factors;
 * it appends everything to Out. Each QrnSqlText overload starts a fresh writer at the node it is
 * given. With Grouped, each chain of two or more links is parenthesised; without it, the
 * expression writer reverses the stored inversion of '-' so the operators read as typed.
 */
#include "engine/filter/sql_tree.h"

#include "engine/filter/sql_functions.h"
#include "engine/types/text.h"

namespace qrn {

// tcoNone, tcoEqualNull and tcoExists have no case of their own and fall to the default.
const char* QrnComparisonOperatorText(TQrnComparisonOperator Op) {
  switch (Op) {
    case tcoIsNull: return "IS NULL";
    case tcoIsNotNull: return "IS NOT NULL";
    case tcoEqual: return "=";
    case tcoUnequal: return "<>";
    case tcoLess: return "<";
    case tcoLessOrEqual: return "<=";
    case tcoGreater: return ">";
    case tcoGreaterOrEqual: return ">=";
    case tcoIn: return "IN";
    case tcoBetween: return "BETWEEN";
    case tcoLike: return "LIKE";
    case tcoHas: return "HAS";
    case tcoContains: return "CONTAINS";
    case tcoFullTextRank: return "FULLTEXTRANK";
    default: return "<unknown op>";
  }
}

// Qualifies only when both the expression and its term end after one link and the factor is a
// simple one (a CASE fails the cast); a '+' sign passes, only '-' gives nullptr.
TQrnSimpleFactor* QrnSingleFactor(const TQrnExpression& Expression) {
  if (Expression.Operator != QRN_NO_OPERATOR || !Expression.Term || Expression.Term->Operator != QRN_NO_OPERATOR)
    return nullptr;
  auto* Factor = dynamic_cast<TQrnSimpleFactor*>(Expression.Term->Factor.get());
  return Factor && Factor->Sign != sfsMinus ? Factor : nullptr;
}

namespace {

class TWriter {
 public:
  explicit TWriter(bool Grouped) : FGrouped(Grouped) {}

  // Bracket: whether a chain needs its own parentheses (not inside a parenthesised condition).
  void Condition(const TQrnSearchCondition& C, bool Bracket = true) {
    // With Grouped, "(a = 1 AND b = 2)" inside a factor keeps only the factor's parentheses, but
    // "(a = 1 AND b = 2 OR c = 3)" becomes "((a = 1 AND b = 2) OR c = 3)": an OR chain of two or
    // more links always passes Bracket on to its AND chains.
    const bool Chain = FGrouped && C.SearchCondition && Bracket;
    if (Chain) Out += u'(';
    for (const TQrnSearchCondition* Link = &C; Link; Link = Link->SearchCondition.get()) {
      if (Link != &C) Out += u" OR ";
      Term(*Link->BooleanTerm, Bracket || C.SearchCondition);
    }
    if (Chain) Out += u')';
  }

  void Term(const TQrnBooleanTerm& T, bool Bracket) {
    const bool Chain = FGrouped && T.BooleanTerm && Bracket;
    if (Chain) Out += u'(';
    for (const TQrnBooleanTerm* Link = &T; Link; Link = Link->BooleanTerm.get()) {
      if (Link != &T) Out += u" AND ";
      Factor(*Link->BooleanFactor);
    }
    if (Chain) Out += u')';
  }

  void Factor(const TQrnBooleanFactor& F) {
    if (F.IsNot) Out += u"NOT ";
    if (F.SearchCondition) {
      Out += u'(';
      Condition(*F.SearchCondition, false);
      Out += u')';
      return;
    }
    // With Grouped a negated predicate is enclosed, "NOT (a = 1)", so the reach of NOT is visible.
    const bool Group = FGrouped && F.IsNot;
    if (Group) Out += u'(';
    Expression(*F.ExpressionLeft);
    Out += u' ';
    Out += Utf8ToUtf16(QrnComparisonOperatorText(F.ComparisonOperator));
    switch (F.ComparisonOperator) {
      case tcoIsNull:
      case tcoIsNotNull: break;
      // ExpressionRightEx holds the lower bound and is written first: x BETWEEN 1 AND 9.
      case tcoBetween:
        Out += u' ';
        Expression(*F.ExpressionRightEx);
        Out += u" AND ";
        Expression(*F.ExpressionRight);
        break;
      case tcoIn:
        Out += u" (";
        for (std::size_t I = 0; I < F.ValueSet->Items.size(); ++I) {
          if (I) Out += u", ";
          Expression(*F.ValueSet->Items[I]);
        }
        Out += u')';
        break;
      default:
        Out += u' ';
        Expression(*F.ExpressionRight);
        // A zero escape character means none was given; otherwise it is written as a one-character
        // quoted literal.
        if (F.LikeEscapeChar) {
          Out += u" ESCAPE ";
          Quote(std::u16string(1, F.LikeEscapeChar), u'\'');
        }
    }
    if (Group) Out += u')';
  }

  void Expression(const TQrnExpression& E) {
    const bool Chain = FGrouped && E.Expression;
    if (Chain) Out += u'(';
    bool MinusBefore = false;  // undo the stored inversion: show the operators as written
    for (const TQrnExpression* Link = &E; Link; Link = Link->Expression.get()) {
      ExpressionTerm(*Link->Term);
      if (Link->Operator == QRN_NO_OPERATOR) break;
      std::int8_t Written = Link->Operator;
      // Trace of a - b + c, stored as a - (b - c): link a holds '-' and is written as is, so
      // MinusBefore becomes true; link b holds '-' but is flipped to '+' because the operator
      // written before it was '-'; link c ends the chain. The output is a - b + c.
      if (MinusBefore) Written = Written == dboPlus ? dboMinus : dboPlus;
      Out += Link->Concatenation ? u" || " : (Written == dboPlus ? u" + " : u" - ");
      MinusBefore = Written == dboMinus;
    }
    if (Chain) Out += u')';
  }

  void ExpressionTerm(const TQrnTerm& T) {
    const bool Chain = FGrouped && T.Term;
    if (Chain) Out += u'(';
    for (const TQrnTerm* Link = &T; Link; Link = Link->Term.get()) {
      Factor(*Link->Factor);
      // The operator after each factor joins it to the next one; the last link's QRN_NO_OPERATOR
      // writes nothing.
      switch (Link->Operator) {
        case dboMultiply: Out += u" * "; break;
        case dboDivide: Out += u" / "; break;
        case dboDiv: Out += u" DIV "; break;
        case dboMod: Out += u" MOD "; break;
        default: break;
      }
    }
    if (Chain) Out += u')';
  }

  void Factor(const TQrnFactor& F) {
    if (F.Sign == sfsMinus) Out += u'-';
    if (F.Sign == sfsPlus) Out += u'+';
    // Every factor that is not a CASE is taken to be a simple factor.
    if (const auto* Case = dynamic_cast<const TQrnSqlCaseOperation*>(&F)) return CaseOperation(*Case);
    const auto& S = static_cast<const TQrnSimpleFactor&>(F);
    switch (S.Type) {
      case sftExpression:
        Out += u'(';
        Expression(*S.Expression);
        Out += u')';
        break;
      case sftLiteral:
        // Numbers, literals without a type, and boolean literals are written as stored, and a
        // NULL-typed literal always as NULL; other text literals are quoted, with DATE, TIME or
        // TIMESTAMP before them according to their type.
        if (!S.LiteralIsText || !S.LiteralType || S.LiteralType->ColumnType() == ctNull ||
            S.LiteralType->ColumnType() == ctBoolean) {
          Out += S.LiteralType && S.LiteralType->ColumnType() == ctNull ? u"NULL" : S.ColumnNameOrLiteral;
        } else {
          const std::int16_t Code = S.LiteralType->ColumnType();
          if (Code == ctDate) Out += u"DATE ";
          if (Code == ctTime) Out += u"TIME ";
          if (Code == ctTimeStamp) Out += u"TIMESTAMP ";
          Quote(S.ColumnNameOrLiteral, u'\'');
        }
        break;
      case sftColumn:
        if (S.Qualified) {
          Quote(S.TablePart, u'"');
          Out += u'.';
          // ColumnNameOrLiteral holds "table.column"; skipping TablePart and the dot leaves the
          // column, so T.x becomes "T"."x".
          Quote(S.ColumnNameOrLiteral.substr(S.TablePart.size() + 1), u'"');
        } else if (S.Quoted) {
          Quote(S.ColumnNameOrLiteral, u'"');
        } else {
          Out += S.ColumnNameOrLiteral;
        }
        break;
      case sftParameter:
        Out += u':';
        Out += S.ParameterName;
        break;
      case sftFunction: Function(*S.SqlFunction); break;
      default: break;
    }
  }

  void CaseOperation(const TQrnSqlCaseOperation& C) {
    Out += u"CASE";
    if (C.Operand) {
      Out += u' ';
      Expression(*C.Operand);
    }
    for (const TQrnCaseBranch& B : C.Branches) {
      Out += u" WHEN ";
      // Condition is called with its default Bracket, so with Grouped a branch's OR chain gets its
      // own parentheses.
      if (B.Condition) Condition(*B.Condition);
      else Expression(*B.Value);
      Out += u" THEN ";
      Expression(*B.Result);
    }
    if (C.Else) {
      Out += u" ELSE ";
      Expression(*C.Else);
    }
    Out += u" END";
  }

  void Function(const TQrnFunction& F) {
    Out += F.Name;
    // Functions with their own argument syntax return from this switch; all others fall through to
    // the comma-separated list.
    switch (F.Info->Id) {
      case TFunctionId::Cast:
        Out += u'(';
        Expression(*F.Arguments[0]);
        Out += u" AS " + F.CastTypeText + u')';
        return;
      case TFunctionId::Extract:
        Out += u'(' + F.ExtractPart + u" FROM ";
        Expression(*F.Arguments[0]);
        Out += u')';
        return;
      case TFunctionId::Substring:
        Out += u'(';
        Expression(*F.Arguments[0]);
        Out += u" FROM ";
        Expression(*F.Arguments[1]);
        if (F.Arguments.size() > 2) {
          Out += u" FOR ";
          Expression(*F.Arguments[2]);
        }
        Out += u')';
        return;
      case TFunctionId::CurrentRecordId:
        Out += u'(';
        Quote(F.CastTypeText, u'"');
        Out += u')';
        return;
      case TFunctionId::Trim:
        Out += F.TrimMode == TTrimMode::Leading ? u"(LEADING " : (F.TrimMode == TTrimMode::Trailing ? u"(TRAILING " : u"(BOTH ");
        Quote(F.TrimChar, u'\'');
        Out += u" FROM ";
        Expression(*F.Arguments[0]);
        Out += u')';
        return;
      default: break;
    }
    if (F.CountAll) {
      Out += u"(*)";
      return;
    }
    // A function without arguments is written as its bare name, with no parentheses.
    if (F.Arguments.empty()) return;
    Out += u'(';
    for (std::size_t I = 0; I < F.Arguments.size(); ++I) {
      if (I) Out += u", ";
      Expression(*F.Arguments[I]);
    }
    Out += u')';
  }

  // Each quote character inside is doubled: O'Neil becomes 'O''Neil'.
  void Quote(const std::u16string& Text, char16_t Q) {
    Out += Q;
    for (char16_t C : Text) {
      if (C == Q) Out += Q;
      Out += C;
    }
    Out += Q;
  }

  std::u16string Out;

 private:
  bool FGrouped;
};

}  // namespace

std::u16string QrnSqlText(const TQrnSearchCondition& Condition, bool Grouped) {
  TWriter W(Grouped);
  W.Condition(Condition);
  return W.Out;
}

std::u16string QrnSqlText(const TQrnBooleanFactor& Factor, bool Grouped) {
  TWriter W(Grouped);
  W.Factor(Factor);
  return W.Out;
}

std::u16string QrnSqlText(const TQrnExpression& Expression, bool Grouped) {
  TWriter W(Grouped);
  W.Expression(Expression);
  return W.Out;
}

}  // namespace qrn
