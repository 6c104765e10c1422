// TSqlParser: turns the text of a condition in the SQL syntax into a parse tree (sql_tree.h).
//
// Grammar (keywords case-insensitive), from the loosest binding to the tightest:
//   condition  = term [OR condition]
//   term       = factor [AND term]
//   factor     = [NOT] ( "(" condition ")" | predicate )
//   predicate  = expr [NOT] ( BETWEEN expr AND expr | cmp expr [ESCAPE string] | IN "(" expr {"," expr} ")"
//                           | IS [NOT] NULL )            cmp: = <> != < <= > >= LIKE HAS
//   expr       = term2 [(+ | - | "||") expr]
//   term2      = sfactor [(* | / | DIV | MOD | %) term2]
//   sfactor    = [+ | -] ( "(" expr ")" | CASE ... END | literal | function | column | parameter )
// A factor starting with "(" is first read as a parenthesised condition; when that fails the
// parser goes back and reads a predicate whose left expression starts with "(" (the error of the
// second reading is the one reported). Each "(" is tried as a condition at most once, so nested
// parentheses cost linear time. NOT after the left expression negates the predicate and cancels a
// NOT before it. ParseCondition stops after one complete condition: whatever follows (such as
// "Xor ...") is ignored. Sub-queries (ALL, ANY, SOME, IN (SELECT...), EXISTS) and full-text
// predicates (CONTAINS) belong to the SQL engine and are refused with 187.
//
// Number tokens become values here: with a '_' a TimeStamp, with two '.' a Date, with a ':' a
// Time, with more than two '.' error 41, else a BigInt or a Float (error 46); a date or time that
// does not parse is error 158. With AllowLocalFormats the local decimal separator reads as '.'.
// Every error is an ESqlParser (sql_parse_error.h) with the position of the offending token;
// nesting deeper than QRN_SQL_MAX_NESTING and a chain (OR, AND, additive, multiplicative) of more
// than QRN_SQL_MAX_CHAIN links are error 60, so that no text can exhaust the stack of the
// recursive passes over the tree. A partly built tree is freed on error.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "engine/filter/sql_functions.h"
#include "engine/filter/sql_scanner.h"
#include "engine/filter/sql_tree.h"

namespace qrn {

constexpr int QRN_SQL_MAX_NESTING = 200;
constexpr std::size_t QRN_SQL_MAX_CHAIN = 4000;

class TSqlParser {
 public:
  TSqlParser() = default;

  void SetStatementText(std::u16string Text) { FScanner.SetText(std::move(Text)); }
  const std::u16string& StatementText() const { return FScanner.StatementText(); }
  bool AllowLocalFormats = false;
  bool IsOdbcCompatible = false;  // always false for filters

  // Starts reading at the first token.
  void InitParsing();
  // InitParsing, then one search condition.
  std::unique_ptr<TQrnSearchCondition> ParseCondition();
  // One expression from the current token.
  std::unique_ptr<TQrnExpression> ParseExpression();
  // InitParsing, then one expression that must be the whole text (a formula, a calculated
  // index): anything after it is error 56 expecting '<end of statement>'.
  std::unique_ptr<TQrnExpression> ParseValueExpression();

 private:
  std::unique_ptr<TQrnSearchCondition> ParseSearchCondition();
  std::unique_ptr<TQrnBooleanTerm> ParseBooleanTerm();
  std::unique_ptr<TQrnBooleanFactor> ParseBooleanFactor();
  void ParsePredicate(TQrnBooleanFactor& Factor);
  std::unique_ptr<TQrnTerm> ParseTerm();
  std::unique_ptr<TQrnFactor> ParseFactor();
  std::unique_ptr<TQrnFactor> ParseCase();
  std::unique_ptr<TQrnFunction> ParseFunction(const TQrnFunctionInfo& Info);
  void ParseArguments(TQrnFunction& Function);  // "(" arguments ")" within the function's counts
  void ParseColumnReference(TQrnSimpleFactor& Factor);
  void ParseNumber(TQrnSimpleFactor& Factor);
  void ParseCastType(TQrnFunction& Function);
  void ParseTrim(TQrnFunction& Function);

  TSqlTokenType Token() const { return FScanner.TokenType(); }
  void Next() { FScanner.Next(); }
  void Expect(TSqlTokenType Type);       // raises 56 unless the current token is of Type
  void Skip(TSqlTokenType Type);         // Expect, then Next
  [[noreturn]] void Unexpected(const std::string& Expected);
  [[noreturn]] void NotSupported(const std::string& What);
  void CheckChain(std::size_t Links);  // raises 60 beyond QRN_SQL_MAX_CHAIN

  struct TNesting {
    explicit TNesting(TSqlParser& Parser);
    ~TNesting() { --FParser.FDepth; }
    TSqlParser& FParser;
  };

  TSqlScanner FScanner;
  int FDepth = 0;
  std::set<std::size_t> FFailedConditions;  // positions of "(" that were no parenthesised condition
};

}  // namespace qrn
