/*
 * Parses SQL condition text into a tree by recursive descent over a token scanner. OR, AND,
 * additive and multiplicative chains are read into vectors in a loop and then linked
 * right-recursively from the last element, so a long chain costs no stack; factor nesting is
 * bounded by a depth guard and chain length by a link limit, both raising 60. A "(" in a boolean
 * factor is first tried as a nested condition and, on failure, the scanner is restored and it is
 * read as an expression, with failed positions remembered. Both entry points reset this state
 * before each parse.
 */
#include "engine/filter/sql_parser.h"

#include <algorithm>

#include "engine/filter/sql_parse_error.h"
#include "engine/types/data_type_text.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/literal.h"
#include "engine/types/text.h"

namespace qrn {

// Counts nesting depth for the guarded scope; when the limit is passed it undoes its own increment
// before raising 60, so a refused guard leaves the depth as it was.
TSqlParser::TNesting::TNesting(TSqlParser& Parser) : FParser(Parser) {
  if (++FParser.FDepth > QRN_SQL_MAX_NESTING) {
    --FParser.FDepth;
    throw ESqlParser(60, {}, FParser.StatementText(), FParser.FScanner.TokenPos());
  }
}

// Clears the failed-parenthesis positions too, since positions from an earlier statement would
// wrongly send a "(" straight to the predicate path.
void TSqlParser::InitParsing() {
  FScanner.AllowLocalFormats = AllowLocalFormats;
  FDepth = 0;
  FFailedConditions.clear();
  FScanner.Init();
}

std::unique_ptr<TQrnSearchCondition> TSqlParser::ParseCondition() {
  InitParsing();
  // Unlike ParseValueExpression, no end-of-statement check follows, so tokens after the condition
  // are left for the caller.
  return ParseSearchCondition();
}

std::unique_ptr<TQrnExpression> TSqlParser::ParseValueExpression() {
  InitParsing();
  std::unique_ptr<TQrnExpression> Expression = ParseExpression();
  // Anything after the expression raises 56 rather than being ignored.
  Expect(sqltEndOfStatement);
  return Expression;
}

void TSqlParser::Unexpected(const std::string& Expected) {
  // Always throws, so callers use it as the end of their branch.
  throw EQrnSqlUnexpectedToken(Expected, Utf16ToUtf8(FScanner.TokenString()), StatementText(), FScanner.TokenPos());
}

void TSqlParser::NotSupported(const std::string& What) {
  throw ESqlParser(187, {What}, StatementText(), FScanner.TokenPos());
}

void TSqlParser::CheckChain(std::size_t Links) {
  // Links is the number of links read so far; the check runs before the next operator is consumed,
  // so the error points at that operator.
  if (Links > QRN_SQL_MAX_CHAIN) throw ESqlParser(60, {}, StatementText(), FScanner.TokenPos());
}

void TSqlParser::Expect(TSqlTokenType Type) {
  if (Token() != Type) Unexpected(SqlTokenDisplayText(Type));
}

void TSqlParser::Skip(TSqlTokenType Type) {
  Expect(Type);
  Next();
}

// ---- conditions ---------------------------------------------------------------------------------

std::unique_ptr<TQrnSearchCondition> TSqlParser::ParseSearchCondition() {
  // Read iteratively, linked right-recursively: a long OR chain costs no stack.
  std::vector<std::unique_ptr<TQrnBooleanTerm>> Terms;
  // Linking from the last term backwards makes the first term the outermost: "a OR b OR c" becomes
  // a, then b, then c, each link owning the rest.
  Terms.push_back(ParseBooleanTerm());
  while (Token() == sqltOr) {
    CheckChain(Terms.size());
    Next();
    Terms.push_back(ParseBooleanTerm());
  }
  std::unique_ptr<TQrnSearchCondition> Result;
  for (auto It = Terms.rbegin(); It != Terms.rend(); ++It) {
    auto Link = std::make_unique<TQrnSearchCondition>();
    Link->BooleanTerm = std::move(*It);
    Link->SearchCondition = std::move(Result);
    Result = std::move(Link);
  }
  return Result;
}

std::unique_ptr<TQrnBooleanTerm> TSqlParser::ParseBooleanTerm() {
  std::vector<std::unique_ptr<TQrnBooleanFactor>> Factors;
  Factors.push_back(ParseBooleanFactor());
  while (Token() == sqltAnd) {
    CheckChain(Factors.size());
    Next();
    Factors.push_back(ParseBooleanFactor());
  }
  std::unique_ptr<TQrnBooleanTerm> Result;
  for (auto It = Factors.rbegin(); It != Factors.rend(); ++It) {
    auto Link = std::make_unique<TQrnBooleanTerm>();
    Link->BooleanFactor = std::move(*It);
    Link->BooleanTerm = std::move(Result);
    Result = std::move(Link);
  }
  return Result;
}

std::unique_ptr<TQrnBooleanFactor> TSqlParser::ParseBooleanFactor() {
  TNesting Nesting(*this);
  auto Factor = std::make_unique<TQrnBooleanFactor>();
  if (Token() == sqltNot) {
    Factor->IsNot = true;
    Next();
  }
  if (Token() == sqltContains) NotSupported("CONTAINS in a condition");
  if (Token() == sqltExists) NotSupported("EXISTS in a condition");
  // For "(a + b) > c" the nested attempt reads a + b, finds ")" where a comparison operator must
  // be, and throws; the "(" position is remembered and the scanner restored, so the same text is
  // reread as an expression on the left of a predicate. A remembered position skips the nested
  // attempt next time this parenthesis is reached as a boolean factor.
  if (Token() == sqltLeftParenthesis && !FFailedConditions.contains(FScanner.TokenPos())) {
    const TSqlScanner::TState Saved = FScanner.State();
    try {
      Next();
      auto Inner = ParseSearchCondition();
      Skip(sqltRightParenthesis);
      Factor->SearchCondition = std::move(Inner);
      return Factor;
    } catch (const ESqlParser&) {
      FFailedConditions.insert(Saved.LastTokenPos);
      FScanner.Restore(Saved);
    }
  }
  ParsePredicate(*Factor);
  return Factor;
}

void TSqlParser::ParsePredicate(TQrnBooleanFactor& Factor) {
  Factor.ExpressionLeft = ParseExpression();
  // A NOT after the left side toggles the prefix NOT, so "NOT a NOT LIKE b" ends with IsNot false.
  if (Token() == sqltNot) {
    Factor.IsNot = !Factor.IsNot;
    Next();
  }
  auto Comparison = [&](TQrnComparisonOperator Op) {
    Factor.ComparisonOperator = Op;
    Next();
    // ALL, ANY or SOME after a comparison operator would start a sub-query, which raises 187.
    if (Token() == sqltAll || Token() == sqltAny || Token() == sqltSome) NotSupported("sub-query in a condition");
    Factor.ExpressionRight = ParseExpression();
  };
  switch (Token()) {
    case sqltBetween:
      Next();
      // The lower bound goes to ExpressionRightEx and the upper to ExpressionRight; the AND
      // between them is consumed here, which works because ParseExpression stops at AND.
      Factor.ComparisonOperator = tcoBetween;
      Factor.ExpressionRightEx = ParseExpression();
      Skip(sqltAnd);
      Factor.ExpressionRight = ParseExpression();
      return;
    case sqltEqual: return Comparison(tcoEqual);
    case sqltNotEqual: return Comparison(tcoUnequal);
    case sqltLess: return Comparison(tcoLess);
    case sqltEqualOrLess: return Comparison(tcoLessOrEqual);
    case sqltGreater: return Comparison(tcoGreater);
    case sqltEqualOrGreater: return Comparison(tcoGreaterOrEqual);
    case sqltHas: return Comparison(tcoHas);
    case sqltLike:
      Comparison(tcoLike);
      if (Token() == sqltEscape) {
        Next();
        Expect(sqltString);
        // The escape must be a string of exactly one character; any other length raises 25.
        if (FScanner.TokenString().size() != 1)
          throw ESqlParser(25, {Utf16ToUtf8(FScanner.TokenString())}, StatementText(), FScanner.TokenPos());
        Factor.LikeEscapeChar = FScanner.TokenString()[0];
        Next();
      }
      return;
    case sqltIn:
      Next();
      Skip(sqltLeftParenthesis);
      if (Token() == sqltSelect) NotSupported("sub-query in a condition");
      Factor.ComparisonOperator = tcoIn;
      Factor.ValueSet = std::make_unique<TQrnSqlValueSet>();
      Factor.ValueSet->Items.push_back(ParseExpression());
      while (Token() == sqltComma) {
        Next();
        Factor.ValueSet->Items.push_back(ParseExpression());
      }
      Skip(sqltRightParenthesis);
      return;
    case sqltIs:
      Next();
      // IS NULL is the default; a NOT between IS and NULL turns it into IS NOT NULL.
      Factor.ComparisonOperator = tcoIsNull;
      if (Token() == sqltNot) {
        Factor.ComparisonOperator = tcoIsNotNull;
        Next();
      }
      Skip(sqltNull);
      return;
    // Any other token after the left side raises 56 with "=" as what was expected.
    default: Unexpected("=");
  }
}

// ---- expressions --------------------------------------------------------------------------------

std::unique_ptr<TQrnExpression> TSqlParser::ParseExpression() {
  struct TLink {
    std::unique_ptr<TQrnTerm> Term;
    // Holds the additive operator written after this term; the last link keeps QRN_NO_OPERATOR.
    std::int8_t Written = QRN_NO_OPERATOR;  // the operator after this term as written
    bool Concatenation = false;
  };
  std::vector<TLink> Links;
  for (;;) {
    TLink Link;
    Link.Term = ParseTerm();
    if (Token() == sqltPlus || Token() == sqltMinus) {
      Link.Written = Token() == sqltPlus ? dboPlus : dboMinus;
      // "||" also arrives as a plus token; the flag keeps concatenation apart from addition.
      Link.Concatenation = FScanner.TokenString() == u"||";
      Links.push_back(std::move(Link));
      CheckChain(Links.size());
      Next();
      continue;
    }
    Links.push_back(std::move(Link));
    break;
  }
  // A link's operator is inverted when the operator written before it is '-'.
  std::unique_ptr<TQrnExpression> Result;
  // Each node holds the operator between its term and the rest of the chain, so a - b + c would
  // read as a - (b + c). Inverting the operator of a node whose preceding operator is '-' keeps
  // the written meaning: the b node's '+' becomes '-', giving a - (b - c).
  for (std::size_t I = Links.size(); I-- > 0;) {
    auto Node = std::make_unique<TQrnExpression>();
    Node->Term = std::move(Links[I].Term);
    Node->Operator = Links[I].Written;
    Node->Concatenation = Links[I].Concatenation;
    if (I > 0 && Links[I - 1].Written == dboMinus && Node->Operator != QRN_NO_OPERATOR)
      Node->Operator = Node->Operator == dboPlus ? dboMinus : dboPlus;
    Node->Expression = std::move(Result);
    Result = std::move(Node);
  }
  return Result;
}

std::unique_ptr<TQrnTerm> TSqlParser::ParseTerm() {
  std::vector<std::pair<std::unique_ptr<TQrnFactor>, std::int8_t>> Links;
  for (;;) {
    auto Factor = ParseFactor();
    std::int8_t Op = QRN_NO_OPERATOR;
    switch (Token()) {
      case sqltAsterisk: Op = dboMultiply; break;
      case sqltDivisor: Op = dboDivide; break;
      case sqltDiv: Op = dboDiv; break;
      case sqltMod: Op = dboMod; break;
      default: break;
    }
    Links.emplace_back(std::move(Factor), Op);
    if (Op == QRN_NO_OPERATOR) break;
    CheckChain(Links.size());
    Next();
  }
  std::unique_ptr<TQrnTerm> Result;
  // Linked from the back like the additive chain; each node keeps the operator that joins its
  // factor with the next factor, and the last node has QRN_NO_OPERATOR.
  for (auto It = Links.rbegin(); It != Links.rend(); ++It) {
    auto Node = std::make_unique<TQrnTerm>();
    Node->Factor = std::move(It->first);
    Node->Operator = It->second;
    Node->Term = std::move(Result);
    Result = std::move(Node);
  }
  return Result;
}

std::unique_ptr<TQrnFactor> TSqlParser::ParseFactor() {
  TNesting Nesting(*this);
  TSqlFactorSign Sign = sfsNone;
  // Only a literal "+" is a sign; "||" scans as the same token type but is not one.
  if (Token() == sqltPlus && FScanner.TokenString() == u"+") {
    Sign = sfsPlus;
    Next();
  } else if (Token() == sqltMinus) {
    Sign = sfsMinus;
    Next();
  }
  if (Token() == sqltCase) {
    auto Case = ParseCase();
    Case->Sign = Sign;
    return Case;
  }
  auto Factor = std::make_unique<TQrnSimpleFactor>();
  Factor->Sign = Sign;
  const std::u16string Text = FScanner.TokenString();
  // Text, TRUE, FALSE and NULL literals keep their raw text with a provisional type; the
  // conversion waits for preparation, where the column opposite them is known.
  auto TextLiteral = [&](const TQrnDataType* Type) {
    Factor->Type = sftLiteral;
    Factor->LiteralIsText = true;
    Factor->ColumnNameOrLiteral = FScanner.TokenString();
    Factor->LiteralType = Type;
    Next();
  };
  switch (Token()) {
    case sqltLeftParenthesis:
      Next();
      Factor->Type = sftExpression;
      Factor->Expression = ParseExpression();
      Skip(sqltRightParenthesis);
      break;
    case sqltString: TextLiteral(QrnLiteralStringType(Text)); break;
    case sqltTrue:
    case sqltFalse: TextLiteral(TQrnDataType::GetDataType(ctBoolean, true, 6)); break;
    case sqltNull: TextLiteral(TQrnDataType::GetNullType(6)); break;
    case sqltNumber: ParseNumber(*Factor); break;
    case sqltParameter:
      Factor->Type = sftParameter;
      Factor->ParameterName = Text;
      Next();
      break;
    case sqltReference: ParseColumnReference(*Factor); break;
    case sqltIdentifier: {
      const std::u16string Upper = SqlUpper(Text);
      // DATE, TIME and TIMESTAMP followed by a string are typed literals; these words are tested
      // before function and column lookup, so unquoted they never name a column.
      if (Upper == u"DATE" || Upper == u"TIME" || Upper == u"TIMESTAMP") {
        Next();
        Expect(sqltString);
        const std::int16_t Code = Upper == u"DATE" ? ctDate : (Upper == u"TIME" ? ctTime : ctTimeStamp);
        TextLiteral(TQrnDataType::GetDateTimeType(Code, true, 4, 6));
      } else if (const TQrnFunctionInfo* Info = QrnFindFunction(Text)) {
        Factor->Type = sftFunction;
        Factor->SqlFunction = ParseFunction(*Info);
      } else {
        ParseColumnReference(*Factor);
      }
      break;
    }
    // Any other token raises 56, reporting that an identifier was expected.
    default: Unexpected(SqlTokenDisplayText(sqltIdentifier));
  }
  return Factor;
}

std::unique_ptr<TQrnFactor> TSqlParser::ParseCase() {
  auto Case = std::make_unique<TQrnSqlCaseOperation>();
  Next();
  // The searched form starts with WHEN; otherwise an operand comes first and each WHEN holds a
  // value to compare with it. The Expect requires at least one WHEN branch.
  const bool Searched = Token() == sqltWhen;
  if (!Searched) Case->Operand = ParseExpression();
  Expect(sqltWhen);
  while (Token() == sqltWhen) {
    Next();
    TQrnCaseBranch Branch;
    if (Searched)
      Branch.Condition = ParseSearchCondition();
    else
      Branch.Value = ParseExpression();
    Skip(sqltThen);
    Branch.Result = ParseExpression();
    Case->Branches.push_back(std::move(Branch));
  }
  if (Token() == sqltElse) {
    Next();
    Case->Else = ParseExpression();
  }
  Skip(sqltEnd);
  return Case;
}

void TSqlParser::ParseColumnReference(TQrnSimpleFactor& Factor) {
  Factor.Type = sftColumn;
  Factor.Quoted = Token() == sqltReference;
  std::u16string Name = FScanner.TokenString();
  Next();
  if (Token() == sqltDot) {
    Next();
    if (Token() != sqltIdentifier && Token() != sqltReference) Unexpected(SqlTokenDisplayText(sqltIdentifier));
    // The table part is reduced to its file name without ".dat".
    const std::size_t Slash = Name.find_last_of(u"/\\");
    if (Slash != std::u16string::npos) Name.erase(0, Slash + 1);
    if (Name.size() >= 4 && SqlUpper(Name.substr(Name.size() - 4)) == u".DAT") Name.resize(Name.size() - 4);
    Factor.Qualified = true;
    Factor.TablePart = Name;
    // The column name is stored as "table.column"; BindColumn strips TablePart and the dot again.
    Name += u'.';
    Name += FScanner.TokenString();
    Next();
  }
  Factor.ColumnNameOrLiteral = std::move(Name);
}

void TSqlParser::ParseNumber(TQrnSimpleFactor& Factor) {
  std::u16string Text = FScanner.TokenString();
  const std::string Written = Utf16ToUtf8(Text);
  const std::size_t Pos = FScanner.TokenPos();
  // With local formats the local decimal separator is rewritten to '.' before the separators are
  // counted and the text parsed.
  if (AllowLocalFormats) std::replace(Text.begin(), Text.end(), TSqlScanner::LocalDecimalSeparator(), u'.');
  const auto Count = [&](char16_t C) { return std::count(Text.begin(), Text.end(), C); };
  Factor.Type = sftLiteral;
  Factor.ColumnNameOrLiteral = FScanner.TokenString();
  const TQrnDataType* Type = nullptr;
  // The checks run in order: any underscore means a timestamp, exactly two dots a date, any colon
  // a time, more than two dots raises 41, and only then are integer and float parses tried, each
  // failure raising 158 or 46 with the text as written.
  if (Count(u'_') > 0) {
    auto Stamp = QrnParseTimeStamp(Text, false);
    if (!Stamp) throw ESqlParser(158, {Written}, StatementText(), Pos);
    Type = TQrnDataType::GetDateTimeType(ctTimeStamp, true, 4, 6);
    // The parsed ticks are divided by QRN_TICKS_PER_MS to store milliseconds.
    Type->SetTimeStamp(Factor.LiteralValue, {Stamp->Date, static_cast<std::int32_t>(Stamp->Ticks / QRN_TICKS_PER_MS)});
  } else if (Count(u'.') == 2) {
    auto Date = QrnParseDate(Text, false);
    if (!Date) throw ESqlParser(158, {Written}, StatementText(), Pos);
    Type = TQrnDataType::GetDateTimeType(ctDate, true, 4, 6);
    Type->SetDate(Factor.LiteralValue, *Date);
  } else if (Count(u':') > 0) {
    auto Time = QrnParseTime(Text, false);
    if (!Time) throw ESqlParser(158, {Written}, StatementText(), Pos);
    Type = TQrnDataType::GetDateTimeType(ctTime, true, 4, 6);
    Type->SetTime(Factor.LiteralValue, *Time);
  } else if (Count(u'.') > 2) {
    throw ESqlParser(41, {}, StatementText(), Pos);
  } else if (auto Integer = QrnParseIntegerText(Text)) {
    Type = TQrnDataType::GetDataType(ctBigInt, true, 6);
    Type->SetInteger(Factor.LiteralValue, *Integer);
  } else if (auto Real = QrnParseFloatText(Text)) {
    Type = TQrnDataType::GetFloatType(ctFloat, true, 0, 6);
    Type->SetDouble(Factor.LiteralValue, *Real);
  } else {
    throw ESqlParser(46, {Written}, StatementText(), Pos);
  }
  // Unlike text literals, LiteralIsText is not set, so preparation takes this already converted
  // value as it is.
  Factor.LiteralType = Type;
  Next();
}

// ---- functions ----------------------------------------------------------------------------------

std::unique_ptr<TQrnFunction> TSqlParser::ParseFunction(const TQrnFunctionInfo& Info) {
  auto Function = std::make_unique<TQrnFunction>();
  Function->Info = &Info;
  Function->Name = FScanner.TokenString();
  Next();
  // Data functions take parentheses only when they have a required argument; NEWGUID, with a
  // minimum of 0, reads none, and a following "(" is left to the caller.
  if (Info.IsDataFunction) {
    if (Info.MinArgs > 0) ParseArguments(*Function);
    return Function;
  }
  switch (Info.Id) {
    case TFunctionId::Cast:
      Skip(sqltLeftParenthesis);
      Function->Arguments.push_back(ParseExpression());
      Skip(sqltAs);
      ParseCastType(*Function);
      Skip(sqltRightParenthesis);
      return Function;
    case TFunctionId::Extract: {
      Skip(sqltLeftParenthesis);
      if (Token() != sqltIdentifier) Unexpected(SqlTokenDisplayText(sqltIdentifier));
      const std::u16string Part = SqlUpper(FScanner.TokenString());
      if (!QrnIsExtractPart(Part))
        throw ESqlParser(50, {Utf16ToUtf8(FScanner.TokenString())}, StatementText(), FScanner.TokenPos());
      Function->ExtractPart = Part;
      Next();
      Skip(sqltFrom);
      Function->Arguments.push_back(ParseExpression());
      Skip(sqltRightParenthesis);
      return Function;
    }
    case TFunctionId::Substring:
      Skip(sqltLeftParenthesis);
      Function->Arguments.push_back(ParseExpression());
      Skip(sqltFrom);
      Function->Arguments.push_back(ParseExpression());
      if (Token() == sqltFor) {
        Next();
        Function->Arguments.push_back(ParseExpression());
      }
      Skip(sqltRightParenthesis);
      return Function;
    case TFunctionId::Trim: ParseTrim(*Function); return Function;
    // The table name is kept in CastTypeText; a quoted reference is accepted as well as a plain
    // word.
    case TFunctionId::CurrentRecordId:
      Skip(sqltLeftParenthesis);
      if (Token() != sqltIdentifier && Token() != sqltReference)
        throw ESqlParser(135, {std::string("Argument to CurrentRecordId must be a table name literal")},
                         StatementText(), FScanner.TokenPos());
      Function->CastTypeText = FScanner.TokenString();
      Next();
      Skip(sqltRightParenthesis);
      return Function;
    case TFunctionId::Count: {
      if (Token() != sqltLeftParenthesis) return Function;
      // The scanner is saved before the "(" so that, when no "*" follows, it can be restored and
      // ParseArguments can consume the "(" itself.
      const TSqlScanner::TState Saved = FScanner.State();
      Next();
      if (Token() == sqltAsterisk) {
        Function->CountAll = true;
        Next();
        Skip(sqltRightParenthesis);
        return Function;
      }
      FScanner.Restore(Saved);
      ParseArguments(*Function);
      return Function;
    }
    default:
      // Parentheses are optional here: ABS with no "(" is read with no arguments and its minimum
      // is not checked.
      if (Info.MaxArgs > 0 && Token() == sqltLeftParenthesis) ParseArguments(*Function);
      return Function;
  }
}

void TSqlParser::ParseArguments(TQrnFunction& Function) {
  Skip(sqltLeftParenthesis);
  const TQrnFunctionInfo& Info = *Function.Info;
  for (;;) {
    Function.Arguments.push_back(ParseExpression());
    if (Token() != sqltComma) break;
    // A comma after MaxArgs arguments raises 56 expecting ")"; too few arguments raise it
    // expecting ",". ROUND(x), with a minimum of 2, stops after one argument and reports the
    // missing ",".
    if (Function.Arguments.size() >= Info.MaxArgs) Unexpected(")");
    Next();
  }
  if (Function.Arguments.size() < Info.MinArgs) Unexpected(",");
  Skip(sqltRightParenthesis);
}

void TSqlParser::ParseCastType(TQrnFunction& Function) {
  // A data type: a word, optionally followed by a parenthesised size list.
  if (Token() != sqltIdentifier && Token() != sqltReference) Unexpected(SqlTokenDisplayText(sqltDataType));
  // Only the type word is upper-cased; the size numbers are appended as written, so "varchar(10,
  // 2)" becomes "VARCHAR(10,2)".
  Function.CastTypeText = SqlUpper(FScanner.TokenString());
  Next();
  if (Token() != sqltLeftParenthesis) return;
  Function.CastTypeText += u'(';
  Next();
  for (;;) {
    Expect(sqltNumber);
    Function.CastTypeText += FScanner.TokenString();
    Next();
    if (Token() != sqltComma) break;
    Function.CastTypeText += u',';
    Next();
  }
  Skip(sqltRightParenthesis);
  Function.CastTypeText += u')';
}

void TSqlParser::ParseTrim(TQrnFunction& Function) {
  Skip(sqltLeftParenthesis);
  // Without BOTH, LEADING or TRAILING the function keeps its defaults of both ends and a space.
  // After a keyword, an optional string sets the trim text, whose length is not checked here, and
  // FROM is required.
  bool Word = true;
  switch (Token()) {
    case sqltBoth: Function.TrimMode = TTrimMode::Both; break;
    case sqltLeading: Function.TrimMode = TTrimMode::Leading; break;
    case sqltTrailing: Function.TrimMode = TTrimMode::Trailing; break;
    default: Word = false;
  }
  if (Word) {
    Next();
    if (Token() == sqltString) {
      Function.TrimChar = FScanner.TokenString();
      Next();
    }
    Skip(sqltFrom);
  }
  Function.Arguments.push_back(ParseExpression());
  Skip(sqltRightParenthesis);
}

}  // namespace qrn
