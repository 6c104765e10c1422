// The parts of a condition's preparation and evaluation (condition.h), shared by its files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/filter/condition.h"
#include "engine/filter/sql_functions.h"
#include "engine/filter/sql_parse_error.h"
#include "engine/filter/sql_parser.h"
#include "engine/storage/engine_error.h"

namespace qrn {

struct TQrnConditionContext {
  const TQrnFilterTable* Table = nullptr;
  TQrnPrepareOptions Options = 0;
  const std::uint8_t* Record = nullptr;  // the record being evaluated
};

// Parses Source with the parser's entry Parse (a condition or a value expression), the local
// formats as Options say; a parse error leaves as EQrnEngine 25 carrying the parser's message.
template <typename TTree>
std::unique_ptr<TTree> QrnParseFilterText(const std::u16string& Source, TQrnPrepareOptions Options,
                                          std::unique_ptr<TTree> (TSqlParser::*Parse)()) {
  try {
    TSqlParser Parser;
    Parser.AllowLocalFormats = (Options & tpoLocalFormats) != 0;
    Parser.SetStatementText(Source);
    return (Parser.*Parse)();
  } catch (const ESqlParser& Error) {
    throw EQrnEngine::WithMessage(25, Error.what());
  }
}

// Simplifies a freshly parsed tree: single parenthesised factors are inlined (their NOTs joined
// by exclusive or), a condition that is one parenthesised condition becomes its content, and
// "a = b OR (a IS NULL AND b IS NULL)" becomes "a tcoEqualNull b".
void QrnOptimizeCondition(std::unique_ptr<TQrnSearchCondition>& Condition);

void QrnPrepareCondition(TQrnSearchCondition& Condition, TQrnConditionContext& Context);
void QrnPrepareExpression(TQrnExpression& Expression, TQrnConditionContext& Context);
// Result type of a function from its prepared arguments; 187 for functions filters do not offer.
void QrnPrepareFunction(TQrnFunction& Function, TQrnConditionContext& Context);

TQrnTruth QrnEvaluateCondition(TQrnSearchCondition& Condition, TQrnConditionContext& Context);
const TQrnDataValue& QrnComputeExpression(TQrnExpression& Expression, TQrnConditionContext& Context);
void QrnComputeFunction(TQrnFunction& Function, TQrnDataValue& Result, TQrnConditionContext& Context);

}  // namespace qrn
