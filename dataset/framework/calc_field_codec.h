// Values of calculated fields in the calculated-fields area of a record buffer.
//
// Each calculated field has a slot at its CalcOffset: one flag byte (1 value, 0 null) and then
// the value, little-endian:
//   text kinds      2-byte character count, then Size UTF-16 code units (longer texts are cut)
//   integer kinds   8 bytes, signed
//   float           8 bytes, IEEE double
//   Boolean         1 byte
//   date-time       8 bytes, IEEE double (days)
// Other field types cannot be calculated fields.
#pragma once

#include <cstdint>

#include "dataset/framework/field.h"

namespace qrn {

// Bytes of the slot, flag byte included; raises EDatabaseError for a type that cannot be
// calculated.
int CalcSlotSize(const TField& Field);
TFieldValue ReadCalcValue(const TField& Field, const std::uint8_t* Slot);
// Value must already be of the field's kind (CoerceFieldValue) or null.
void WriteCalcValue(const TField& Field, std::uint8_t* Slot, const TFieldValue& Value);

}  // namespace qrn
