// The record rules of a table (base_table.h, TQrnRecordRules): its formula columns
// (table_formulas.h) and check constraints (table_checks.h), installed by the catalog when it
// opens a table and validated when it creates one.
#pragma once

#include <string>
#include <vector>

#include "engine/storage/base_table.h"

namespace qrn {

// Gives an open table its record rules when it has formulas or checks. Raises 187 for a formula
// or condition in the script syntax; SQL texts are prepared on first use, so an open never
// fails for what only a change would find.
void QrnInstallRecordRules(TQrnBaseTable& Table);

// Refuses a new table whose formulas or checks are in the script syntax (187). SQL texts are
// prepared at their first use, like those of a table that was opened.
void QrnValidateRecordRules(const TQrnBaseTable& Table);

}  // namespace qrn
