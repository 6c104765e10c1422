// Postal-code-shaped rows for the side-by-side benchmarks: a four-digit postal code, a
// Hungarian-looking settlement name and a one- or two-digit area code (null now and then).
//
// The rows come from a fixed generator, so every run and both engines see the same rows in the
// same order. Names are built from a prefix, a stem and a suffix ("Nagykőrösháza",
// "Felsőcsabaszeg"), some ten thousand different ones, some with a second word ("Tiszaegres tanya");
// so a million rows hold each name many times, as a real index of a large table would.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qrn::bench {

struct TPostalRow {
  std::string Irsz;      // "1000" .. "9999"
  std::u16string Telep;  // at most 38 characters
  std::string Telk;      // "1" .. "99"; empty with TelkNull
  bool TelkNull = false;
};

// Rows 0 .. Count-1 of the fixed sequence.
std::vector<TPostalRow> QrnPostalRows(std::int32_t Count);

// The number of rows the side-by-side benchmarks use: QRN_BENCH_ROWS from the environment, or
// 1,000,000.
std::int32_t QrnBenchRowCount();

}  // namespace qrn::bench
