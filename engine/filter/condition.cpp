/*
 * Decodes the filter flags byte, maps a column definition to its type object, and runs the life of
 * a TQrnSqlCondition. Prepare parses, optimizes and binds the text in a fresh context, then keeps
 * a copy of the table description and points the context at it. EvaluateTruth sets the record in
 * that shared context and evaluates the prepared tree; Evaluate and Accept fold the three-valued
 * answer to pass or fail. A non-empty text must be prepared before it is evaluated.
 */
#include "engine/filter/condition.h"

#include "engine/filter/condition_context.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

// Example: 0x31 gives kind 1 (static) with tpoCaseInsensitive and tpoUseJokers. The kind is not
// checked here; SetUserFilter raises 187 for a kind it does not know.
TQrnFilterFlags QrnDecodeFilterFlags(std::uint8_t Flags) {
  TQrnFilterFlags Result;
  Result.Kind = Flags & 0x0F;
  if (Flags & 0x10) Result.Options |= tpoCaseInsensitive;
  if (Flags & 0x20) Result.Options |= tpoUseJokers;
  if (Flags & 0x40) Result.Options |= tpoLocalFormats | tpoNativeJokers;
  return Result;
}

const TQrnDataType* QrnColumnDataType(const TQrnColumnDef& C, int Level) {
  const bool Nullable = C.GetNullable();
  const std::int16_t L = static_cast<std::int16_t>(Level);
  const std::string Collation = Utf16ToUtf8(C.CollationName);
  switch (C.ColumnType) {
    case qctAnsiString:
    case qctWideString: return TQrnDataType::GetStringType(C.ColumnType, Nullable, C.GetMaxLen(), Collation, L);
    case qctAnsiMemo:
    // Memo columns get an unbounded string type, so the length is 0.
    case qctWideMemo: return TQrnDataType::GetStringType(C.ColumnType, Nullable, 0, Collation, L);
    case qctFloat: return TQrnDataType::GetFloatType(C.ColumnType, Nullable, C.Scale, L);
    case qctEnum: {
      std::vector<TQrnEnumItem> Items;
      // Enum values are numbered from 1 in the order of the names: the first name is 1, the third
      // is 3.
      for (std::size_t I = 0; I < C.EnumNames.size(); ++I) Items.push_back({C.EnumNames[I], static_cast<std::int64_t>(I + 1)});
      return TQrnDataType::GetEnumType(Nullable, false, Items, L);
    }
    case qctDate:
    case qctTime:
    case qctTimeStamp:
      return TQrnDataType::GetDateTimeType(C.ColumnType, Nullable, C.Precision, C.GetHasNullByte(), L);
    case qctRelation: return nullptr;
    default: return TQrnDataType::GetDataType(C.ColumnType, Nullable, C.Size, L);
  }
}

TQrnSqlCondition::TQrnSqlCondition(std::u16string Source)
    : FSource(std::move(Source)), FContext(std::make_unique<TQrnConditionContext>()) {}

TQrnSqlCondition::~TQrnSqlCondition() = default;

void TQrnSqlCondition::Unprepare() { FTree.reset(); }

void TQrnSqlCondition::Prepare(const TQrnFilterTable& Table, TQrnPrepareOptions Options) {
  Unprepare();
  if (FSource.empty()) return;
  *FContext = TQrnConditionContext{};
  FContext->Table = &Table;
  FContext->Options = Options;
  std::unique_ptr<TQrnSearchCondition> Tree = QrnParseFilterText(FSource, Options, &TSqlParser::ParseCondition);
  QrnOptimizeCondition(Tree);
  QrnPrepareCondition(*Tree, *FContext);  // a failure frees the tree with the stack
  // The description is copied only after preparation succeeds, and the context is pointed at the
  // copy, so the caller's description may go away after Prepare returns.
  FTable = Table;
  FContext->Table = &FTable;
  FTree = std::move(Tree);
}

TQrnTruth TQrnSqlCondition::EvaluateTruth(const std::uint8_t* Record) {
  // An empty text passes every record even though it never builds a tree, so this test must come
  // before the tree check.
  if (FSource.empty()) return qtTrue;
  if (!FTree) throw EQrnEngine(7, {Utf16ToUtf8(FSource)});
  // The tree reads its columns from the record set in the context, and the pointer stays there
  // after the call.
  FContext->Record = Record;
  return QrnEvaluateCondition(*FTree, *FContext);
}

// FALSE and UNKNOWN both fail.
bool TQrnSqlCondition::Evaluate(const std::uint8_t* Record) { return EvaluateTruth(Record) == qtTrue; }

// RecordNo is not used; a failure leaves as EQrnEngine, never as a negative answer.
int TQrnSqlCondition::Accept(const void* Record, std::int32_t) {
  return Evaluate(static_cast<const std::uint8_t*>(Record)) ? 1 : 0;
}

}  // namespace qrn
