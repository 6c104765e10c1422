// The parts of a condition's preparation and evaluation (condition.h), shared by its files.
#pragma once

#include <cstdint>

#include "engine/filter/condition.h"
#include "engine/filter/sql_functions.h"

namespace qrn {

struct TQrnConditionContext {
  const TQrnFilterTable* Table = nullptr;
  TQrnPrepareOptions Options = 0;
  const std::uint8_t* Record = nullptr;  // the record being evaluated
};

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
