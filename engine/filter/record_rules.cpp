/*
 * Builds a table's record rules from its column definitions, level and name: a formula set for the
 * formula columns and a check set for its check constraints. The catalog either installs them on
 * an open table, where the formulas compute into a record buffer under a read lock on that table
 * and the checks test a finished buffer, or only builds them to validate a new table.
 */
#include "engine/filter/record_rules.h"

#include <memory>

#include "engine/filter/table_checks.h"
#include "engine/filter/table_formulas.h"
#include "engine/storage/table_lock.h"
#include "engine/storage/table_lock_hold.h"

namespace qrn {

namespace {

class TRules final : public TQrnRecordRules {
 public:
  explicit TRules(TQrnBaseTable& Table)
      : FTable(Table),
        FFormulas(Table.ColumnDefs(), Table.GetLevel(), Table.GetName()),
        FChecks(Table.Checks(), Table.ColumnDefs(), Table.GetLevel(), Table.GetName()) {}

  // Empty when no formula applies to QRN_CALC_NEW_RECORD and there are no checks; only then is the
  // object dropped instead of installed.
  bool Empty() const { return !FFormulas.Has(QRN_CALC_NEW_RECORD) && FChecks.Empty(); }

  void CalculateFormulas(void* Buffer, int Purposes) override {
    // Returning before the lock is taken means records with no formula for these purposes never
    // touch the table lock.
    if (!FFormulas.Has(Purposes)) return;
    // The tables a formula reads are read-locked while it computes: here only the table itself.
    TQrnReadHold Read(*FTable.TableLock());
    FFormulas.Calculate(static_cast<std::uint8_t*>(Buffer), Purposes);
  }

  void CheckRecord(const void* Buffer) override { FChecks.Check(static_cast<const std::uint8_t*>(Buffer)); }

 private:
  TQrnBaseTable& FTable;
  TQrnTableFormulas FFormulas;
  TQrnTableChecks FChecks;
};

}  // namespace

void QrnInstallRecordRules(TQrnBaseTable& Table) {
  auto Rules = std::make_unique<TRules>(Table);
  // The table takes ownership; a table with nothing to compute or check gets no rules object at
  // all.
  if (!Rules->Empty()) Table.AdoptRecordRules(std::move(Rules));
}

void QrnValidateRecordRules(const TQrnBaseTable& Table) {
  // Building both objects is the whole validation: they are discarded at once, so only what their
  // constructors raise has an effect.
  const TQrnTableFormulas Formulas(Table.ColumnDefs(), Table.GetLevel(), Table.GetName());
  const TQrnTableChecks Checks(Table.Checks(), Table.ColumnDefs(), Table.GetLevel(), Table.GetName());
}

}  // namespace qrn
