// Comparison between values of two types: the left type decides when it accepts the right one,
// otherwise the right type compares in the other direction and the result is mirrored.
#include "engine/types/data_type.h"

namespace qrn {

bool TQrnDataType::CanCompareTo(const TQrnDataType* OtherType) const {
  return OtherType->ColumnType() == FColumnType;
}

int TQrnDataType::CompareTo(const TQrnDataValue&, const TQrnDataValue&, const TQrnDataType*, TStrCmpOptions) const {
  throw EQrnTypeError("Cannot compare these types");
}

bool TQrnDataType::CanCompare(const TQrnDataType* DataType1, const TQrnDataType* DataType2) {
  return DataType1->CanCompareTo(DataType2) || DataType2->CanCompareTo(DataType1);
}

int TQrnDataType::Compare(const TQrnDataValue& Value1, const TQrnDataValue& Value2, const TQrnDataType* DataType1,
                          const TQrnDataType* DataType2, TStrCmpOptions Options) {
  if (DataType1->CanCompareTo(DataType2)) return DataType1->CompareTo(Value1, Value2, DataType2, Options);
  if (DataType2->CanCompareTo(DataType1)) {
    int R = DataType2->CompareTo(Value2, Value1, DataType1, Options);
    return R == QRN_CMP_LESS ? QRN_CMP_GREATER : (R == QRN_CMP_GREATER ? QRN_CMP_LESS : R);
  }
  throw EQrnTypeError("Cannot compare these types");
}

}  // namespace qrn
