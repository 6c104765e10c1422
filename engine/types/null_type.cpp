/*
 * Marks values as null by releasing their storage and setting the null code; copying keeps
 * emptiness.
 */
#include "engine/types/null_type.h"

namespace qrn {

void TQrnNullType::SetNull(TQrnDataValue& This) const {
  This.Release();
  This.ColumnType = QRN_VALUE_NULL_CODE;
}

void TQrnNullType::CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const {
  if (This.IsEmpty())
    Other.Release();
  else
    SetNull(Other);
}

}  // namespace qrn
