// Column definitions for the condition tests and the filter fuzz target: level-6 layout sizes,
// without a table behind them.
#pragma once

#include <cstdint>

#include "engine/storage/table_definition.h"

namespace qrn::filter_test {

// A column as a level-6 table lays it out: a nullable column gets a null byte, except the
// types whose own value marks null (date, time stamp, memo reference).
inline TQrnColumnDef Column(const char16_t* Name, std::uint8_t Code, bool Nullable, int MaxLength = 0,
                            const char16_t* Collation = u"") {
  TQrnColumnDef C;
  C.Name = Name;
  C.ColumnType = Code;
  C.CollationName = Collation;
  C.Options = Nullable ? qcoNullable | qcoNullByte : 0;
  if (Code == qctDate || Code == qctTimeStamp || Code == qctAnsiMemo) C.Options &= ~qcoNullByte;
  const int Flag = (C.Options & qcoNullByte) ? 1 : 0;
  if (Code == qctAnsiString) C.Size = static_cast<std::int16_t>(Flag + 1 + MaxLength);
  else if (Code == qctWideString) C.Size = static_cast<std::int16_t>(Flag + 2 + 2 * MaxLength);
  else C.Size = static_cast<std::int16_t>(QrnFixedValueSize(Code) + Flag);
  return C;
}

}  // namespace qrn::filter_test
