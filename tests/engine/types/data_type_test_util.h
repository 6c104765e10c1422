// Small helpers for the type tests: type lookups and values built in one line.
#pragma once

#include <string>
#include <vector>

#include "engine/types/data_type.h"
#include "engine/types/string_type.h"

namespace qrn::test {

// Every helper here defaults to a nullable type at level 6. The string tests pass other levels
// only through these parameters.
inline const TQrnDataType* Type(std::int16_t Code, bool Nullable = true, std::int16_t Level = 6) {
  return TQrnDataType::GetDataType(Code, Nullable, Level);
}

// An empty Collation selects the default collation. The string tests pass a MaxLength of 0 for a
// column with no maximum length, whose buffer can grow.
inline const TQrnDataType* Ansi(std::int32_t MaxLength, const std::string& Collation = "", bool Nullable = true,
                                std::int16_t Level = 6) {
  return TQrnDataType::GetStringType(ctAnsiString, Nullable, MaxLength, Collation, Level);
}

inline const TQrnDataType* Wide(std::int32_t MaxLength, const std::string& Collation = "", bool Nullable = true,
                                std::int16_t Level = 6) {
  return TQrnDataType::GetStringType(ctWideString, Nullable, MaxLength, Collation, Level);
}

inline const TQrnStringType* AsString(const TQrnDataType* T) { return QrnAsStringType(T); }

inline TQrnDataValue IntValue(const TQrnDataType* T, std::int64_t V) {
  TQrnDataValue Value;
  T->SetInteger(Value, V);
  return Value;
}

// With no type given, the value is stored through a nullable level-6 float type.
inline TQrnDataValue FloatValue(double V, const TQrnDataType* T = nullptr) {
  TQrnDataValue Value;
  (T ? T : Type(ctFloat))->SetDouble(Value, V);
  return Value;
}

inline TQrnDataValue WideValue(const TQrnDataType* T, std::u16string_view Text) {
  TQrnDataValue Value;
  T->SetWideString(Value, Text);
  return Value;
}

inline TQrnDataValue AnsiValue(const TQrnDataType* T, std::string_view Text) {
  TQrnDataValue Value;
  T->SetAnsiString(Value, Text);
  return Value;
}

inline TQrnDataValue NullValue(const TQrnDataType* T) {
  TQrnDataValue Value;
  T->SetNull(Value);
  return Value;
}

// A Size of 0 copies the type's DataSize bytes of the image. A nonzero Size copies that many bytes
// instead, and the caller must keep it within the image.
inline std::vector<std::uint8_t> ImageOf(const TQrnDataType* T, const TQrnDataValue& V, std::uint32_t Size = 0) {
  const std::uint8_t* P = V.Image();
  return std::vector<std::uint8_t>(P, P + (Size ? Size : T->DataSize()));
}

}  // namespace qrn::test
