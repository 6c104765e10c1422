/*
 * Reads and writes a TField's value by delegating to the dataset it is bound to. Value asks the
 * dataset for this field's value in the shown record, and every typed setter funnels into
 * SetValue, which passes the value to the dataset's SetFieldValue. The typed getters convert the
 * fetched value with the field_value conversions, so a text that does not parse raises from there.
 */
#include "dataset/framework/field.h"

#include <limits>

#include "dataset/framework/dataset.h"
#include "engine/types/text.h"

namespace qrn {

TField::TField(std::u16string FieldName, TFieldType DataType, int Size, TFieldKind Kind)
    : FName(std::move(FieldName)), FDataType(DataType), FSize(Size), FKind(Kind) {}

TField::~TField() = default;

// An unbound field reads as null rather than raising, so IsNull is true and the typed getters
// return the null conversions (empty text, 0, false).
TFieldValue TField::Value() const { return FDataSet != nullptr ? FDataSet->GetFieldValue(*this) : TFieldValue{}; }

bool TField::IsNull() const { return IsNullValue(Value()); }

void TField::SetValue(const TFieldValue& NewValue) {
  // Writing needs a bound dataset; an unbound field raises SNotEditing.
  if (FDataSet == nullptr) DatabaseError(SNotEditing);
  FDataSet->SetFieldValue(*this, NewValue);
}

std::u16string TField::AsString() const { return ValueAsString(Value()); }
std::int32_t TField::AsInteger() const {
  // Reads the full 64-bit value and narrows only after a range check, e.g. 3000000000 exceeds
  // 2147483647 and raises instead of wrapping to a negative number.
  std::int64_t Wide = ValueAsInteger(Value());
  if (Wide < std::numeric_limits<std::int32_t>::min() || Wide > std::numeric_limits<std::int32_t>::max())
    DatabaseErrorFmt("Value out of range for field '%s'", Utf16ToUtf8(DisplayName()));
  return static_cast<std::int32_t>(Wide);
}
std::int64_t TField::AsLargeInt() const { return ValueAsInteger(Value()); }
double TField::AsFloat() const { return ValueAsFloat(Value()); }
bool TField::AsBoolean() const { return ValueAsBoolean(Value()); }
TDateTime TField::AsDateTime() const { return ValueAsDateTime(Value()); }
void TField::SetAsString(const std::u16string& NewValue) { SetValue(NewValue); }
// Widened explicitly so the value lands in TFieldValue's std::int64_t alternative.
void TField::SetAsInteger(std::int32_t NewValue) { SetValue(static_cast<std::int64_t>(NewValue)); }
void TField::SetAsLargeInt(std::int64_t NewValue) { SetValue(NewValue); }
void TField::SetAsFloat(double NewValue) { SetValue(NewValue); }
void TField::SetAsBoolean(bool NewValue) { SetValue(NewValue); }
void TField::SetAsDateTime(TDateTime NewValue) { SetValue(NewValue); }

}  // namespace qrn
