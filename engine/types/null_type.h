// TQrnNullType: the type of the literal NULL (code -1). It occupies no bytes, every value of it
// is null, and it compares with every type (always result 0).
#pragma once

#include "engine/types/data_type.h"

namespace qrn {

class TQrnNullType : public TQrnDataType {
 public:
  explicit TQrnNullType(std::int16_t Level) : TQrnDataType(Level, ctNull, true) {}

  bool HasNullByte() const override { return false; }
  std::string SqlName() const override { return "<null type>"; }
  std::string QscName() const override { return "<null type>"; }

  const TQrnDataType* GetNullableType(bool Nullable) const override;
  const TQrnDataType* GetLevelType(std::int16_t Level) const override;

  void GetDefault(TQrnDataValue& This) const override { SetNull(This); }
  void GetMaximum(TQrnDataValue& This) const override { SetNull(This); }
  void GetMinimum(TQrnDataValue& This) const override { SetNull(This); }
  void CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const override;
  bool IsNull(const TQrnDataValue&) const override { return true; }
  void SetNull(TQrnDataValue& This) const override;

  bool CanCompareTo(const TQrnDataType*) const override { return true; }
  int CompareTo(const TQrnDataValue&, const TQrnDataValue&, const TQrnDataType*, TStrCmpOptions) const override {
    return QRN_CMP_NULL;
  }
};

}  // namespace qrn
