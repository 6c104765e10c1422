// The process-wide registry of type objects.
//
// The class-level lookup functions of TQrnDataType (GetDataType, GetStringType, ...) search one
// list of all types created so far and create and append a new one when none matches; types are
// never freed before the program ends, so pointers to them stay valid and two types are the same
// type exactly when they are the same object. Match key: column type code, Level, Nullable, plus
// MaxLength and CollationName (exact) for strings (memos: CollationName), Scale for floats,
// Precision and HasNullByte for date/time types, MaxSize for fixed binaries, the flags, items
// and name for enumerations. A mutex guards the list, so lookups may come from any thread.
#pragma once

#include <cstddef>

namespace qrn {

// Number of type objects created so far (for diagnostics).
std::size_t QrnRegisteredTypeCount();

}  // namespace qrn
