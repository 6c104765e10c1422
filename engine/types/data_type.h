// TQrnDataType: the base of the engine's type objects.
//
// A type object interprets the bytes of one column type (codes below) at one table level with
// one nullability (and, for some types, more parameters). Type objects are immutable, shared and
// live for the whole run; they are obtained only through the class-level lookup functions
// (GetDataType, GetStringType, ... implemented by type_registry.cpp), so two types are the same
// type exactly when they are the same object.
//
// Record image of a fixed-size type: ValueBytes() bytes of little-endian value, plus an Assigned
// flag byte (1 = a value is present, 0 = null) when HasNullByte(). At level 6 the flag is the
// first byte; at levels 1 to 5 it is the last byte of the column. Types without a flag represent
// null by a reserved value (0 for AutoInc, Link, Date, TimeStamp, Enum).
//
// Comparison results: 0 = not comparable because a side is null, 1 = left is less, 2 = equal,
// 3 = left is greater. Failures are EQrnEngine errors (codes 44, 46, 47, 50, 52, 81, 137, 138,
// 140, 158, 178, 189) or EQrnTypeError for the engine's plain errors ("Is not a date." ...).
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/types/collation.h"
#include "engine/types/data_value.h"

namespace qrn {

// Column type codes.
enum TQrnColumnTypeCode : std::int16_t {
  ctNull = -1,
  ctChar = 0,
  ctAnsiString = 1,
  ctSmallInt = 2,
  ctFloat = 3,
  ctByte = 4,
  ctBoolean = 5,
  ctDate = 6,
  ctAnsiMemo = 7,
  ctEnum = 8,
  ctAutoInc = 9,
  ctLink = 10,
  ctBlob = 11,
  ctRelation = 12,
  ctTime = 13,
  ctInteger = 16,
  ctTimeStamp = 17,
  ctWideString = 18,
  ctWideMemo = 19,
  ctBigInt = 20,
  ctGuid = 21,
  ctFixedBinary = 22,
};

// MaxLength of unbounded (memo) string types.
constexpr std::int32_t QRN_UNBOUNDED_LENGTH = 2147483647;
constexpr std::int32_t QRN_MAX_ANSI_LENGTH = 32764;
constexpr std::int32_t QRN_MAX_WIDE_LENGTH = 16382;

enum TQrnDataBinaryOperator : std::uint8_t { dboPlus, dboMinus, dboMultiply, dboDivide, dboDiv, dboMod, dboAnd, dboOr };
enum TQrnDataUnaryOperator : std::uint8_t { duoMinus, duoNot, duoInc, duoStringUpper, duoStringLower };

// Comparison results.
enum : int { QRN_CMP_NULL = 0, QRN_CMP_LESS = 1, QRN_CMP_EQUAL = 2, QRN_CMP_GREATER = 3 };

// The engine's plain (non-coded) errors.
class EQrnTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A GUID as the registry writes it; image: Data1, Data2, Data3 little-endian, then Data4.
struct TQrnGuid {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4 = {};
  bool operator==(const TQrnGuid&) const = default;
};

// A date (packed, see date_time_codec.h) and the milliseconds of that day.
struct TQrnTimeStamp {
  std::int32_t Date = 0;
  std::int32_t Time = 0;
  bool operator==(const TQrnTimeStamp&) const = default;
};

struct TQrnEnumItem {
  std::u16string Name;
  std::int64_t Value = 0;
  bool operator==(const TQrnEnumItem&) const = default;
};

class TQrnDataType {
 public:
  TQrnDataType(std::int16_t Level, std::int16_t ColumnType, bool Nullable)
      : FLevel(Level), FColumnType(ColumnType), FNullable(Nullable) {}
  virtual ~TQrnDataType() = default;
  TQrnDataType(const TQrnDataType&) = delete;
  TQrnDataType& operator=(const TQrnDataType&) = delete;

  std::int16_t Level() const { return FLevel; }
  std::int16_t ColumnType() const { return FColumnType; }
  bool Nullable() const { return FNullable; }

  // ---- record image -------------------------------------------------------------------------
  virtual std::uint32_t DataSize() const { return ValueBytes() + (HasNullByte() ? 1 : 0); }
  virtual bool HasNullByte() const { return FNullable; }
  // Bytes of the value without the Assigned flag (fixed-size types).
  virtual std::uint32_t ValueBytes() const { return 0; }
  virtual std::string SqlName() const = 0;
  virtual std::string QscName() const = 0;

  bool IsString() const;         // codes 1, 7, 18, 19
  bool IsInteger() const;        // codes 2, 4, 5, 9, 10, 16, 20
  bool IsNumeric() const { return IsInteger() || FColumnType == ctFloat; }

  // ---- registry variants --------------------------------------------------------------------
  virtual const TQrnDataType* GetNullableType(bool Nullable) const = 0;
  virtual const TQrnDataType* GetLevelType(std::int16_t Level) const = 0;

  // ---- value life -----------------------------------------------------------------------------
  virtual void GetDefault(TQrnDataValue& This) const;
  virtual void GetMaximum(TQrnDataValue& This) const;
  virtual void GetMinimum(TQrnDataValue& This) const;
  // Bytes the value's image uses (strings: Assigned + prefix + used characters).
  virtual std::uint32_t GetSize(const TQrnDataValue& This) const;
  // An independent owned copy in Other.
  virtual void CopyTo(const TQrnDataValue& This, TQrnDataValue& Other) const;
  // This refers to an image in a buffer (writable when setters are to be used on This).
  void SetReference(TQrnDataValue& This, const void* Ref) const;
  // This refers to the image inside Other (empty when Other is empty).
  void SetReference(TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType) const;
  void DoneValue(TQrnDataValue& This) const { This.Release(); }
  // Assign with (explicit) conversion; empty stays empty, null stays null.
  void Assign(TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType) const;

  virtual bool IsNull(const TQrnDataValue& This) const;
  // Raises 47 when the type is not nullable.
  virtual void SetNull(TQrnDataValue& This) const;
  void SetNullOrDefault(TQrnDataValue& This) const;

  // ---- typed accessors (a type that lacks one raises EQrnTypeError "Is not ...") ------------
  virtual void SetInteger(TQrnDataValue& This, std::int64_t Value) const;
  virtual std::int64_t GetInteger(const TQrnDataValue& This) const;
  virtual void SetDouble(TQrnDataValue& This, double Value) const;
  virtual double GetDouble(const TQrnDataValue& This) const;
  virtual void SetGuid(TQrnDataValue& This, const TQrnGuid& Value) const;
  virtual TQrnGuid GetGuid(const TQrnDataValue& This) const;
  // Ticks (100 ns) since midnight.
  virtual void SetTime(TQrnDataValue& This, std::int64_t Ticks) const;
  virtual std::int64_t GetTime(const TQrnDataValue& This) const;
  // Packed date.
  virtual void SetDate(TQrnDataValue& This, std::int32_t Date) const;
  virtual std::int32_t GetDate(const TQrnDataValue& This) const;
  virtual void SetTimeStamp(TQrnDataValue& This, const TQrnTimeStamp& Value) const;
  virtual TQrnTimeStamp GetTimeStamp(const TQrnDataValue& This) const;
  virtual void SetAnsiString(TQrnDataValue& This, std::string_view Value) const;
  virtual std::string GetAnsiString(const TQrnDataValue& This) const;
  // The used characters of an ANSI value, in place.
  virtual std::string_view GetPAnsiChar(const TQrnDataValue& This) const;
  virtual void SetWideString(TQrnDataValue& This, std::u16string_view Value) const;
  virtual std::u16string GetWideString(const TQrnDataValue& This) const;
  virtual void SetObject(TQrnDataValue& This, void* Value) const;
  virtual void* GetObject(const TQrnDataValue& This) const;
  virtual void SetBytes(TQrnDataValue& This, const std::vector<std::uint8_t>& Value) const;
  virtual std::vector<std::uint8_t> GetBytes(const TQrnDataValue& This) const;

  // ---- comparison ---------------------------------------------------------------------------
  virtual bool CanCompareTo(const TQrnDataType* OtherType) const;
  // Result 0..3; Options is OR-ed into a string comparison's collation options.
  virtual int CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                        TStrCmpOptions Options) const;

  // ---- conversion ---------------------------------------------------------------------------
  virtual bool CanConvertTo(const TQrnDataType* OtherType, bool Explicitly) const;
  virtual bool CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const;
  virtual void ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const;
  virtual void ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const;
  // Raises 52 "Cannot convert to string" unless the type has a text form.
  virtual std::u16string ConvertToString(const TQrnDataValue& This) const;
  // Raises 44 "String->" + QscName unless the type reads text.
  virtual void ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const;

  // ---- operators ----------------------------------------------------------------------------
  virtual const TQrnDataType* GetSuperType(const TQrnDataType* OtherType) const;
  // Result type of a unary operator on this type (nullptr: none).
  virtual const TQrnDataType* GetResultDataType(TQrnDataUnaryOperator Op) const;
  virtual const TQrnDataType* GetResultDataTypeWith(TQrnDataBinaryOperator Op, const TQrnDataType* DataType1,
                                                    const TQrnDataType* DataType2) const;
  virtual void CalculateWith(TQrnDataBinaryOperator Op, const TQrnDataValue& DataValue1,
                             const TQrnDataValue& DataValue2, TQrnDataValue& ResultValue,
                             const TQrnDataType* DataType1, const TQrnDataType* DataType2,
                             const TQrnDataType* ResultType) const;
  // This type is the result type; Argument is the operand.
  virtual void CalculateWith(TQrnDataUnaryOperator Op, TQrnDataValue& This, const TQrnDataValue& ArgumentValue,
                             const TQrnDataType* ArgumentType) const;

  // ---- class-level functions ----------------------------------------------------------------
  static void InitValue(TQrnDataValue& Value) { Value.Release(); }
  static bool IsEmpty(const TQrnDataValue& Value) { return Value.IsEmpty(); }
  static const TQrnDataType* GetNullType(std::int16_t Level);
  // nullptr for the codes that need more parameters (1, 8, 18) and for unknown codes.
  static const TQrnDataType* GetDataType(std::int16_t ColumnType, bool Nullable, std::int16_t Level);
  // Derives MaxLength (1, 18), MaxSize (22) or the time precision (13) from the byte size.
  static const TQrnDataType* GetDataType(std::int16_t ColumnType, bool Nullable, std::int32_t Size,
                                         std::int16_t Level);
  // MaxLength 0 = unbounded; raises 189 when too long and 138 for an unknown collation.
  static const TQrnDataType* GetStringType(std::int16_t ColumnType, bool Nullable, std::int32_t MaxLength,
                                           const std::string& CollationName, std::int16_t Level);
  static const TQrnDataType* GetApproxStringType(std::int16_t ColumnType, bool Nullable, std::int32_t MaxLength,
                                                 const std::string& CollationName, std::int16_t Level);
  static const TQrnDataType* GetFloatType(std::int16_t ColumnType, bool Nullable, std::int16_t Scale,
                                          std::int16_t Level);
  static const TQrnDataType* GetEnumType(bool Nullable, bool Flags, const std::vector<TQrnEnumItem>& EnumItems,
                                         std::int16_t Level, const std::u16string& Name = u"");
  // Names separated by Separator, each optionally enclosed in Quote (a doubled Quote inside is one).
  static const TQrnDataType* GetEnumType(bool Nullable, bool Flags, std::u16string_view EnumNames,
                                         char16_t Separator, char16_t Quote, std::int16_t Level);
  static const TQrnDataType* GetDateTimeType(std::int16_t ColumnType, bool Nullable, std::int16_t Precision,
                                             bool HasNullByte, std::int16_t Level);
  static const TQrnDataType* GetDateTimeType(std::int16_t ColumnType, bool Nullable, std::int16_t Precision,
                                             std::int16_t Level);
  static const TQrnDataType* GetBinaryType(std::int16_t ColumnType, bool Nullable, std::int32_t MaxSize,
                                           std::int16_t Level);
  static const TQrnDataType* GetVariableType(const TQrnDataType* DataType);
  static const TQrnDataType* GetQuarnScriptDataType(std::int16_t ColumnType);

  static bool CanConvert(const TQrnDataType* FromDataType, const TQrnDataType* ToDataType, bool Explicitly);
  // Raises 44 "Type mismatch" when neither side converts.
  static void Convert(const TQrnDataValue& FromValue, TQrnDataValue& ToValue, const TQrnDataType* FromDataType,
                      const TQrnDataType* ToDataType, bool Explicitly);
  static bool CanCompare(const TQrnDataType* DataType1, const TQrnDataType* DataType2);
  // Raises EQrnTypeError "Cannot compare these types" when neither side compares.
  static int Compare(const TQrnDataValue& Value1, const TQrnDataValue& Value2, const TQrnDataType* DataType1,
                     const TQrnDataType* DataType2, TStrCmpOptions Options = 0);
  static const TQrnDataType* GetSuperType(const TQrnDataType* DataType1, const TQrnDataType* DataType2);
  static const TQrnDataType* GetResultDataType(TQrnDataBinaryOperator Op, const TQrnDataType* DataType1,
                                               const TQrnDataType* DataType2);
  static void Calculate(TQrnDataBinaryOperator Op, const TQrnDataValue& DataValue1, const TQrnDataValue& DataValue2,
                        TQrnDataValue& ResultValue, const TQrnDataType* DataType1, const TQrnDataType* DataType2,
                        const TQrnDataType* ResultType);

 protected:
  // Image helpers for fixed-size types.
  int FlagOffset() const;   // -1 without a flag
  int ValueOffset() const;  // offset of the value bytes in the image
  const std::uint8_t* ValuePtr(const TQrnDataValue& This) const { return This.Image() + ValueOffset(); }
  // Prepares This to receive this type's image and returns the value bytes, with the Assigned
  // flag set to 1. Writes through a reference of the same code; otherwise owns the value inline.
  std::uint8_t* BeginWrite(TQrnDataValue& This) const;
  [[noreturn]] void RaiseNotA(const char* What) const;

  std::int16_t FLevel;
  std::int16_t FColumnType;
  bool FNullable;
};

// Whether a code is one of the string codes.
bool QrnIsStringCode(std::int16_t Code);
bool QrnIsIntegerCode(std::int16_t Code);

// Comparison result of two ordered values.
template <typename T>
int QrnCompareOrdered(const T& A, const T& B) {
  return A < B ? QRN_CMP_LESS : (B < A ? QRN_CMP_GREATER : QRN_CMP_EQUAL);
}

}  // namespace qrn
