// The generated postal-code table the keystroke benchmarks share: the Irsz columns (IRSZ
// VARCHAR(4), TELEP VARWCHAR(38) under "Hungarian", TELK VARCHAR(2) nullable) with the TELEP and
// IRSZ indexes, filled with bench/versus_sqlite's generated rows. It is built once into
// <cache>/rows_<count> and reused by later runs of either program; its building is not timed.
#pragma once

#include <string>
#include <vector>

#include "bench/versus_sqlite/postal_rows.h"

namespace qrn::bench {

// The folder holding the table of Rows.size() rows under CacheDir, built first when missing.
// Raises std::runtime_error when the engine refuses a step.
std::string QrnCachedKeystrokeTable(const std::string& CacheDir, const std::vector<TPostalRow>& Rows);

}  // namespace qrn::bench
