// TQrnRelationType: a relation column (code 12). It occupies no bytes and holds no value; it is
// never null and setting it to null does nothing.
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnRelationType : public TQrnDataType {
 public:
  explicit TQrnRelationType(std::int16_t Level) : TQrnDataType(Level, ctRelation, false) {}

  bool HasNullByte() const override { return false; }
  std::string SqlName() const override { return "Relation"; }
  std::string QscName() const override { return "Relation"; }

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override { Mark(This); }
  void GetMaximum(TQrnDataValue& This) const override { Mark(This); }
  void GetMinimum(TQrnDataValue& This) const override { Mark(This); }
  void CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const override;
  bool IsNull(const TQrnDataValue&) const override { return false; }
  void SetNull(TQrnDataValue&) const override {}

 private:
  void Mark(TQrnDataValue& This) const {
    This.Release();
    This.ColumnType = ctRelation;
  }
};

}  // namespace qrn
