/*
 * Wraps one formula text. Prepare parses it as a value expression and types it against a table;
 * Compute evaluates the prepared tree over a record through a context that carries the table, the
 * options and the current record.
 */
#include "engine/filter/value_expression.h"

#include "engine/filter/condition_context.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

TQrnValueExpression::TQrnValueExpression(std::u16string Source)
    : FSource(std::move(Source)), FContext(std::make_unique<TQrnConditionContext>()) {}

TQrnValueExpression::~TQrnValueExpression() = default;

void TQrnValueExpression::Prepare(const TQrnFilterTable& Table, TQrnPrepareOptions Options) {
  // Clearing first leaves the object unprepared if parsing or typing throws, and Compute then
  // raises 7.
  FTree.reset();
  *FContext = TQrnConditionContext{};
  FContext->Table = &Table;
  FContext->Options = Options;
  std::unique_ptr<TQrnExpression> Tree = QrnParseFilterText(FSource, Options, &TSqlParser::ParseValueExpression);
  QrnPrepareExpression(*Tree, *FContext);
  if (Tree->DataType == nullptr) throw EQrnEngine(144, {Utf16ToUtf8(FSource)});
  // Afterwards the context points at the object's own copy of the table rather than the caller's.
  FTable = Table;
  FContext->Table = &FTable;
  FTree = std::move(Tree);
}

const TQrnDataType* TQrnValueExpression::ResultType() const { return FTree ? FTree->DataType : nullptr; }

const TQrnDataValue& TQrnValueExpression::Compute(const std::uint8_t* Record) {
  if (!FTree) throw EQrnEngine(7, {Utf16ToUtf8(FSource)});
  FContext->Record = Record;
  return QrnComputeExpression(*FTree, *FContext);
}

}  // namespace qrn
