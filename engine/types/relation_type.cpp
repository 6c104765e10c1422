/*
 * Copying a relation value releases an empty target or marks the target as a relation.
 */
#include "engine/types/relation_type.h"

namespace qrn {

void TQrnRelationType::CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const {
  if (This.IsEmpty())
    Other.Release();
  else
    Mark(Other);
}

}  // namespace qrn
