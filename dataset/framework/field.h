// Field definitions and field objects.
//
// A TFieldDef describes a column as the component reports it at open. A TField is the object
// through which the application and the controls read and write one value of the record the
// dataset currently shows: the active row in browse, edit and insert state, the key buffer in
// key editing, the row being offered to OnFilterRecord or computed by OnCalcFields.
//
// Data fields live in the component's part of the record buffer and are read and written by
// the component (TDataSet::GetFieldData/SetFieldData). Calculated fields live in the buffer's
// calculated-fields area, which the framework manages itself (calc_field_codec.h).
#pragma once

#include <functional>
#include <string>

#include "dataset/framework/field_value.h"

namespace qrn {

class TDataSet;

struct TFieldDef {
  std::u16string Name;
  TFieldType DataType = TFieldType::ftUnknown;
  int Size = 0;        // strings: characters
  int Precision = 0;
  bool Required = false;
  bool ReadOnly = false;
  int FieldNo = 0;     // 1..n, the column's number in the component
};

enum class TFieldKind : std::uint8_t { fkData, fkCalculated };

class TField {
 public:
  TField(std::u16string FieldName, TFieldType DataType, int Size = 0, TFieldKind Kind = TFieldKind::fkData);
  virtual ~TField();
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  const std::u16string& FieldName() const { return FName; }
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FKind; }
  bool Calculated() const { return FKind == TFieldKind::fkCalculated; }
  int Size() const { return FSize; }
  int Precision() const { return FPrecision; }
  void SetPrecision(int Value) { FPrecision = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  // The label shown to the user (column titles, messages); the field name when empty.
  std::u16string DisplayName() const { return FDisplayLabel.empty() ? FName : FDisplayLabel; }
  void SetDisplayLabel(std::u16string Value) { FDisplayLabel = std::move(Value); }
  int FieldNo() const { return FFieldNo; }       // 0 for calculated fields and unbound fields
  int Index() const { return FIndex; }           // position in the dataset's field list
  int CalcOffset() const { return FCalcOffset; } // calculated fields: offset in the calc area
  TDataSet* DataSet() const { return FDataSet; }

  // The value of the record the dataset currently shows; null when it shows none.
  TFieldValue Value() const;
  bool IsNull() const;
  // Assigns through the dataset's checks (state, required, read-only, validation).
  void SetValue(const TFieldValue& Value);
  void Clear() { SetValue(TFieldValue{}); }

  // Reading converts the value (field_value.h); AsInteger raises "Value out of range for
  // field '<name>'" for a value beyond 32 bits.
  virtual std::u16string AsString() const;
  virtual std::int32_t AsInteger() const;
  virtual std::int64_t AsLargeInt() const;
  virtual double AsFloat() const;
  virtual bool AsBoolean() const;
  virtual TDateTime AsDateTime() const;
  virtual void SetAsString(const std::u16string& Value);
  virtual void SetAsInteger(std::int32_t Value);
  virtual void SetAsLargeInt(std::int64_t Value);
  virtual void SetAsFloat(double Value);
  virtual void SetAsBoolean(bool Value);
  virtual void SetAsDateTime(TDateTime Value);

  // Called with the new value before it is written; raise to refuse it.
  std::function<void(TField&, const TFieldValue&)> OnValidate;
  // Called after a value was written.
  std::function<void(TField&)> OnChange;

 private:
  friend class TDataSet;
  std::u16string FName;
  std::u16string FDisplayLabel;
  TFieldType FDataType;
  int FSize;
  int FPrecision = 0;
  TFieldKind FKind;
  bool FRequired = false;
  bool FReadOnly = false;
  int FFieldNo = 0;
  int FIndex = -1;
  int FCalcOffset = 0;
  TDataSet* FDataSet = nullptr;
};

}  // namespace qrn
