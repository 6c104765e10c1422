// TQrnNumericType: the common base of the integer types and the float type.
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnNumericType : public TQrnDataType {
 public:
  using TQrnDataType::TQrnDataType;
};

}  // namespace qrn
