/*
 * Builds one SQL condition for each check of a table, rejecting script-syntax conditions up front.
 * The conditions are prepared lazily against the table's columns, and Check raises 167 for the
 * first one a record does not make TRUE.
 */
#include "engine/filter/table_checks.h"

#include "engine/filter/table_formulas.h"
#include "engine/storage/engine_error.h"
#include "engine/types/text.h"

namespace qrn {

TQrnTableChecks::TQrnTableChecks(const std::vector<TQrnCheckDef>& Checks, const TQrnColumnDefs& Columns, int Level,
                                 std::u16string TableName) {
  FTable.Columns = &Columns;
  FTable.Level = Level;
  FTable.Name = std::move(TableName);
  for (const TQrnCheckDef& C : Checks) {
    // Empty condition text is never script syntax, so an empty check is kept; Prepare leaves it
    // unprepared.
    if (QrnIsScriptFormula(C.Condition, Level))
      throw EQrnEngine(187, {"script condition of check \"" + Utf16ToUtf8(C.Name) + "\" in table \"" +
                                 Utf16ToUtf8(FTable.Name) + "\""});
    FChecks.push_back(std::make_unique<TQrnSqlCondition>(C.Condition));
  }
}

TQrnTableChecks::~TQrnTableChecks() = default;

void TQrnTableChecks::Prepare() {
  for (auto& C : FChecks)
    if (!C->IsPrepared() && !C->Source().empty()) C->Prepare(FTable, 0);
}

// Preparing first means a faulty condition raises its own error before any record is judged.
void TQrnTableChecks::Check(const std::uint8_t* Record) {
  Prepare();
  for (auto& C : FChecks)
    if (C->EvaluateTruth(Record) != qtTrue) throw EQrnEngine(167, {Utf16ToUtf8(C->Source())});
}

}  // namespace qrn
