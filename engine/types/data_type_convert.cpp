// Conversion between types. Every type converts from the null type when nullable, from itself,
// and explicitly from any string type (through its text reader); it converts to a string type
// only explicitly (through its text form). The subclasses add their own rules.
#include "engine/storage/engine_error.h"
#include "engine/types/data_type.h"
#include "engine/types/text.h"

namespace qrn {

bool TQrnDataType::CanConvertTo(const TQrnDataType* OtherType, bool Explicitly) const {
  return Explicitly && OtherType->IsString();
}

bool TQrnDataType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  if (OtherType->ColumnType() == ctNull) return FNullable;
  if (OtherType == this) return true;
  return Explicitly && OtherType->IsString();
}

static EQrnEngine Mismatch(const TQrnDataType* From, const TQrnDataType* To) {
  return EQrnEngine(44, {From->QscName() + "->" + To->QscName()});
}

void TQrnDataType::ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const {
  if (IsNull(This)) {
    ToType->SetNullOrDefault(To);
  } else if (ToType == this) {
    CopyTo(This, To);
  } else if (ToType->IsString()) {
    std::u16string Text = ConvertToString(This);
    ToType->SetWideString(To, Text);
  } else {
    throw Mismatch(this, ToType);
  }
}

void TQrnDataType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  if (FromType->ColumnType() == ctNull || FromType->IsNull(From)) {
    SetNullOrDefault(This);
  } else if (FromType == this) {
    CopyTo(From, This);
  } else if (FromType->IsString()) {
    ConvertFromString(This, FromType->GetWideString(From));
  } else {
    throw Mismatch(FromType, this);
  }
}

std::u16string TQrnDataType::ConvertToString(const TQrnDataValue&) const {
  throw EQrnEngine(52, {std::string("Cannot convert to string")});
}

void TQrnDataType::ConvertFromString(TQrnDataValue&, std::u16string_view) const {
  throw EQrnEngine(44, {"String->" + QscName()});
}

bool TQrnDataType::CanConvert(const TQrnDataType* FromDataType, const TQrnDataType* ToDataType, bool Explicitly) {
  return FromDataType->CanConvertTo(ToDataType, Explicitly) || ToDataType->CanConvertFrom(FromDataType, Explicitly);
}

void TQrnDataType::Convert(const TQrnDataValue& FromValue, TQrnDataValue& ToValue, const TQrnDataType* FromDataType,
                           const TQrnDataType* ToDataType, bool Explicitly) {
  if (&FromValue == &ToValue) {
    // Converting a value onto itself: work on a copy so the source survives the target's setup.
    TQrnDataValue Copy;
    FromDataType->CopyTo(FromValue, Copy);
    Convert(Copy, ToValue, FromDataType, ToDataType, Explicitly);
    return;
  }
  if (FromDataType->CanConvertTo(ToDataType, Explicitly))
    FromDataType->ConvertTo(FromValue, ToValue, ToDataType);
  else if (ToDataType->CanConvertFrom(FromDataType, Explicitly))
    ToDataType->ConvertFrom(ToValue, FromValue, FromDataType);
  else
    throw Mismatch(FromDataType, ToDataType);
}

}  // namespace qrn
