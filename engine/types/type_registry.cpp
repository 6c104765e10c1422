/*
 * Hands out shared type objects that are never freed. Each lookup takes the registry lock and
 * scans one list for an object of the wanted class whose key fields match. When none matches, it
 * appends a newly made object, so equal requests always get the same pointer. GetDataType turns a
 * column type code, and in its sized form the stored byte size, into one of the specialised
 * lookups. The GetNullableType and GetLevelType variants at the end call the same lookups again
 * with one key field changed.
 */
#include "engine/types/type_registry.h"

#include <memory>
#include <mutex>
#include <vector>

#include "engine/storage/engine_error.h"
#include "engine/types/ansi_string_type.h"
#include "engine/types/binary_type.h"
#include "engine/types/char_type.h"
#include "engine/types/date_time_type.h"
#include "engine/types/enum_type.h"
#include "engine/types/float_type.h"
#include "engine/types/guid_type.h"
#include "engine/types/integer_type.h"
#include "engine/types/null_type.h"
#include "engine/types/relation_type.h"
#include "engine/types/wide_string_type.h"

namespace qrn {

namespace {

struct TRegistry {
  // The lock is recursive, so a thread that already holds it can take it again without
  // deadlocking.
  std::recursive_mutex Lock;
  std::vector<std::unique_ptr<TQrnDataType>> Types;
};

TRegistry& Registry() {
  // The static pointer is set on the first call, which the language makes thread-safe. Because it
  // is never deleted, the list outlives every static object that may still hold type pointers at
  // exit.
  static TRegistry* R = new TRegistry;  // never freed: types live until the program ends
  return *R;
}

// Finds the first type of class T that Matches accepts, or appends the one Make creates.
template <typename T, typename Pred, typename Factory>
const T* FindOrAdd(Pred Matches, Factory Make) {
  TRegistry& R = Registry();
  std::lock_guard<std::recursive_mutex> Guard(R.Lock);
  // This is a linear scan in creation order. The dynamic_cast skips objects of other classes, so
  // Matches only sees objects of class T.
  for (const auto& Type : R.Types)
    if (const T* Typed = dynamic_cast<const T*>(Type.get()); Typed && Matches(*Typed)) return Typed;
  // Make runs while the lock is held, so two threads asking for the same new type cannot both
  // append one.
  std::unique_ptr<T> Created = Make();
  // The raw pointer is taken before ownership moves into the vector. Growing the vector moves the
  // unique_ptrs but never the objects, so the pointer stays valid.
  const T* Result = Created.get();
  R.Types.push_back(std::move(Created));
  return Result;
}

// Compares the three key fields that every type has: column type code, nullability and level.
bool SameBase(const TQrnDataType& T, std::int16_t Code, bool Nullable, std::int16_t Level) {
  return T.ColumnType() == Code && T.Nullable() == Nullable && T.Level() == Level;
}

// One lookup serves all seven integer codes, and Code keeps them apart. Note that the constructor
// takes Level first.
const TQrnDataType* IntegerType(std::int16_t Code, bool Nullable, std::int16_t Level) {
  return FindOrAdd<TQrnIntegerType>([&](const TQrnIntegerType& T) { return SameBase(T, Code, Nullable, Level); },
                                    [&] { return std::make_unique<TQrnIntegerType>(Level, Code, Nullable); });
}

const TQrnDataType* CharType(bool Nullable, std::int16_t Level) {
  return FindOrAdd<TQrnCharType>([&](const TQrnCharType& T) { return SameBase(T, ctChar, Nullable, Level); },
                                 [&] { return std::make_unique<TQrnCharType>(Level, Nullable); });
}

const TQrnDataType* GuidType(bool Nullable, std::int16_t Level) {
  return FindOrAdd<TQrnGuidType>([&](const TQrnGuidType& T) { return SameBase(T, ctGuid, Nullable, Level); },
                                 [&] { return std::make_unique<TQrnGuidType>(Level, Nullable); });
}

// Relation types are keyed by level alone, which matches their GetNullableType returning this.
const TQrnDataType* RelationType(std::int16_t Level) {
  return FindOrAdd<TQrnRelationType>([&](const TQrnRelationType& T) { return T.Level() == Level; },
                                     [&] { return std::make_unique<TQrnRelationType>(Level); });
}

[[noreturn]] void RaiseLength(std::int64_t Length, bool Ansi) {
  // Error 189 carries the rejected length and the allowed range, from 1 to the ANSI or wide
  // maximum.
  throw EQrnEngine(189, {Length, std::int64_t{1}, std::int64_t{Ansi ? QRN_MAX_ANSI_LENGTH : QRN_MAX_WIDE_LENGTH}});
}

}  // namespace

std::size_t QrnRegisteredTypeCount() {
  TRegistry& R = Registry();
  std::lock_guard<std::recursive_mutex> Guard(R.Lock);
  return R.Types.size();
}

// Null types are keyed by level alone. Nullable is not part of the match.
const TQrnDataType* TQrnDataType::GetNullType(std::int16_t Level) {
  return FindOrAdd<TQrnNullType>([&](const TQrnNullType& T) { return T.Level() == Level; },
                                 [&] { return std::make_unique<TQrnNullType>(Level); });
}

const TQrnDataType* TQrnDataType::GetDataType(std::int16_t ColumnType, bool Nullable, std::int16_t Level) {
  switch (ColumnType) {
    case ctNull: return GetNullType(Level);
    case ctChar: return CharType(Nullable, Level);
    case ctSmallInt:
    case ctByte:
    case ctBoolean:
    case ctAutoInc:
    case ctLink:
    case ctInteger:
    case ctBigInt: return IntegerType(ColumnType, Nullable, Level);
    // Codes without a size get fixed defaults: float scale 0 and date/time precision 4. Memos pass
    // MaxLength 0, which GetStringType turns into unbounded.
    case ctFloat: return GetFloatType(ctFloat, Nullable, 0, Level);
    case ctDate:
    case ctTime:
    // The four-argument overload gives a nullable Time a HasNullByte flag.
    case ctTimeStamp: return GetDateTimeType(ColumnType, Nullable, 4, Level);
    case ctAnsiMemo:
    case ctWideMemo: return GetStringType(ColumnType, Nullable, 0, "", Level);
    case ctBlob: return GetBinaryType(ctBlob, Nullable, 0, Level);
    case ctFixedBinary: return GetBinaryType(ctFixedBinary, Nullable, 0, Level);
    case ctRelation: return RelationType(Level);
    case ctGuid: return GuidType(Nullable, Level);
    default: return nullptr;  // 1, 8, 18 need more parameters; 14, 15 and others are no types
  }
}

const TQrnDataType* TQrnDataType::GetDataType(std::int16_t ColumnType, bool Nullable, std::int32_t Size,
                                              std::int16_t Level) {
  // Bytes is the stored size less one byte when the column is nullable.
  std::int32_t Bytes = Size - (Nullable ? 1 : 0);
  switch (ColumnType) {
    case ctAnsiString: {
      // ANSI columns lose one byte of Bytes up to 256 and two above it. For example, nullable Size
      // 42 gives Bytes 41 and Length 40, and non-nullable Size 301 gives Length 299.
      std::int32_t Length = Bytes <= 256 ? Bytes - 1 : Bytes - 2;
      // A column too small for one character raises. For example, Bytes 1 gives Length 0.
      if (Length < 1) RaiseLength(Length, true);
      return GetStringType(ColumnType, Nullable, Length, "", Level);
    }
    case ctWideString: {
      // Two bytes are taken off, then the rest is halved with an odd byte dropped. For example,
      // nullable Size 81 gives Bytes 80 and Length 39.
      std::int32_t Length = (Bytes - 2) / 2;
      if (Length < 1) RaiseLength(Length, false);
      return GetStringType(ColumnType, Nullable, Length, "", Level);
    }
    // Four bytes are taken off and the result is clamped at 0. A size of 0 stays 0 here, because
    // only Blob becomes unbounded.
    case ctFixedBinary: return GetBinaryType(ColumnType, Nullable, Bytes - 4 < 0 ? 0 : Bytes - 4, Level);
    // A Time of 2 bytes or fewer gets precision 2. Any larger one gets precision 4.
    case ctTime: return GetDateTimeType(ColumnType, Nullable, Bytes <= 2 ? 2 : 4, Level);
    // Every other code ignores Size and uses the unsized lookup.
    default: return GetDataType(ColumnType, Nullable, Level);
  }
}

const TQrnDataType* TQrnDataType::GetStringType(std::int16_t ColumnType, bool Nullable, std::int32_t MaxLength,
                                                const std::string& CollationName, std::int16_t Level) {
  bool Ansi = ColumnType == ctAnsiString || ColumnType == ctAnsiMemo;
  // Non-string codes give nullptr before any length check runs.
  if (!QrnIsStringCode(ColumnType)) return nullptr;
  // A memo of any MaxLength, or a string of length 0, becomes unbounded. That is why memos only
  // differ by collation, nullability and level.
  if (ColumnType == ctAnsiMemo || ColumnType == ctWideMemo || MaxLength == 0) {
    MaxLength = QRN_UNBOUNDED_LENGTH;
  } else if (MaxLength != QRN_UNBOUNDED_LENGTH) {
    // QRN_UNBOUNDED_LENGTH skips the range check. Any other negative value, or a value above the
    // class maximum, raises error 189.
    if (MaxLength < 0 || MaxLength > (Ansi ? QRN_MAX_ANSI_LENGTH : QRN_MAX_WIDE_LENGTH)) RaiseLength(MaxLength, Ansi);
  }
  auto Matches = [&](const TQrnStringType& T) {
    // Collation names are compared as exact strings, so differently spelled names give separate
    // objects.
    return SameBase(T, ColumnType, Nullable, Level) && T.MaxLength() == MaxLength &&
           T.CollationName() == CollationName;
  };
  // ANSI and wide strings live in different classes. The one Matches lambda, taking the base
  // class, serves both FindOrAdd calls.
  if (Ansi)
    return FindOrAdd<TQrnAnsiStringType>(Matches, [&] {
      return std::make_unique<TQrnAnsiStringType>(Level, ColumnType, Nullable, MaxLength, CollationName);
    });
  return FindOrAdd<TQrnWideStringType>(Matches, [&] {
    return std::make_unique<TQrnWideStringType>(Level, ColumnType, Nullable, MaxLength, CollationName);
  });
}

const TQrnDataType* TQrnDataType::GetApproxStringType(std::int16_t ColumnType, bool Nullable, std::int32_t MaxLength,
                                                      const std::string& CollationName, std::int16_t Level) {
  bool Ansi = ColumnType == ctAnsiString || ColumnType == ctAnsiMemo;
  std::int32_t Limit = Ansi ? QRN_MAX_ANSI_LENGTH : QRN_MAX_WIDE_LENGTH;
  auto RoundUp = [](std::int32_t N, std::int32_t Step) { return (N + Step - 1) / Step * Step; };
  std::int32_t Rounded;
  // Lengths are rounded up to coarse steps so that nearby lengths share one object. For example, 7
  // gives 10, 45 gives (45+9)/10*10 = 50, 101 gives 200, 1001 gives 2000, and anything above 10000
  // gives the limit. Zero or negative lengths also give 10.
  if (MaxLength <= 10)
    Rounded = 10;
  else if (MaxLength <= 100)
    Rounded = RoundUp(MaxLength, 10);
  else if (MaxLength <= 1000)
    Rounded = RoundUp(MaxLength, 100);
  else if (MaxLength <= 10000)
    Rounded = RoundUp(MaxLength, 1000);
  else
    Rounded = Limit;
  // A rounded value above the class limit is clamped down to it.
  if (Rounded > Limit) Rounded = Limit;
  return GetStringType(ColumnType, Nullable, Rounded, CollationName, Level);
}

const TQrnDataType* TQrnDataType::GetFloatType(std::int16_t, bool Nullable, std::int16_t Scale, std::int16_t Level) {
  // The column type argument is ignored: every float type is ctFloat and is keyed by scale.
  return FindOrAdd<TQrnFloatType>(
      [&](const TQrnFloatType& T) { return SameBase(T, ctFloat, Nullable, Level) && T.Scale() == Scale; },
      [&] { return std::make_unique<TQrnFloatType>(Level, Nullable, Scale); });
}

const TQrnDataType* TQrnDataType::GetEnumType(bool Nullable, bool Flags, const std::vector<TQrnEnumItem>& EnumItems,
                                              std::int16_t Level, const std::u16string& Name) {
  return FindOrAdd<TQrnEnumType>(
      [&](const TQrnEnumType& T) {
        // Items are compared as whole vectors, so the same items in another order make a different
        // type.
        return SameBase(T, ctEnum, Nullable, Level) && T.Flags() == Flags && T.EnumItems() == EnumItems &&
               T.Name() == Name;
      },
      [&] { return std::make_unique<TQrnEnumType>(Level, Nullable, Flags, EnumItems, Name); });
}

const TQrnDataType* TQrnDataType::GetEnumType(bool Nullable, bool Flags, std::u16string_view EnumNames,
                                              char16_t Separator, char16_t Quote, std::int16_t Level) {
  // Items of a name list are numbered 1, 2, 3 ... in list order, with or without Flags (Flags
  // only makes the maximum the OR of the values); table headers store enumerations as such lists.
  std::vector<TQrnEnumItem> Items;
  std::int64_t Value = 1;
  // Values start at 1. For example, names split as A, B, C get 1, 2, 3.
  for (auto& Name : QrnSplitEnumNames(EnumNames, Separator, Quote)) Items.push_back({std::move(Name), Value++});
  return GetEnumType(Nullable, Flags, Items, Level);
}

const TQrnDataType* TQrnDataType::GetDateTimeType(std::int16_t ColumnType, bool Nullable, std::int16_t Precision,
                                                  bool HasNullByte, std::int16_t Level) {
  if (ColumnType != ctDate && ColumnType != ctTime && ColumnType != ctTimeStamp) return nullptr;
  // Only Time keeps the flag. Forcing it off for Date and TimeStamp stops two equal objects from
  // being made.
  if (ColumnType != ctTime) HasNullByte = false;
  return FindOrAdd<TQrnDateTimeType>(
      [&](const TQrnDateTimeType& T) {
        return SameBase(T, ColumnType, Nullable, Level) && T.Precision() == Precision &&
               T.HasNullByte() == HasNullByte;
      },
      [&] { return std::make_unique<TQrnDateTimeType>(Level, ColumnType, Nullable, Precision, HasNullByte); });
}

const TQrnDataType* TQrnDataType::GetDateTimeType(std::int16_t ColumnType, bool Nullable, std::int16_t Precision,
                                                  std::int16_t Level) {
  // For a Time, the default HasNullByte follows Nullable. It is false for every other code.
  return GetDateTimeType(ColumnType, Nullable, Precision, Nullable && ColumnType == ctTime, Level);
}

const TQrnDataType* TQrnDataType::GetBinaryType(std::int16_t ColumnType, bool Nullable, std::int32_t MaxSize,
                                                std::int16_t Level) {
  if (ColumnType != ctBlob && ColumnType != ctFixedBinary) return nullptr;
  // A Blob is always unbounded, so MaxSize only keys fixed binaries.
  if (ColumnType == ctBlob) MaxSize = QRN_UNBOUNDED_LENGTH;
  return FindOrAdd<TQrnBinaryType>(
      [&](const TQrnBinaryType& T) { return SameBase(T, ColumnType, Nullable, Level) && T.MaxSize() == MaxSize; },
      [&] { return std::make_unique<TQrnBinaryType>(Level, ColumnType, Nullable, MaxSize); });
}

const TQrnDataType* TQrnDataType::GetVariableType(const TQrnDataType* DataType) {
  const TQrnStringType* S = QrnAsStringType(DataType);
  // Non-strings and strings that are not memos come back unchanged.
  if (!S || !S->IsMemo()) return DataType;
  std::int16_t Code = DataType->ColumnType() == ctAnsiMemo ? ctAnsiString : ctWideString;
  // A memo maps to the unbounded string of the same kind, keeping its nullability, collation and
  // level. The unbounded length passes GetStringType's range check.
  return GetStringType(Code, S->Nullable(), QRN_UNBOUNDED_LENGTH, S->CollationName(), S->Level());
}

const TQrnDataType* TQrnDataType::GetQuarnScriptDataType(std::int16_t ColumnType) {
  switch (ColumnType) {
    case ctAnsiString: return GetStringType(ctAnsiString, true, QRN_MAX_WIDE_LENGTH, "", 6);
    case ctWideString: return GetStringType(ctWideString, true, QRN_MAX_WIDE_LENGTH, "", 6);
    case ctSmallInt:
    case ctByte:
    case ctInteger:
    // The four integer codes are widened to a nullable BigInt at level 6.
    case ctBigInt: return GetDataType(ctBigInt, true, 6);
    // Enumerations become a non-nullable Byte at level 6.
    case ctEnum: return GetDataType(ctByte, false, 6);
    // Every other code is made nullable at level 6.
    default: return GetDataType(ColumnType, true, 6);
  }
}

// ---- variants of a type -----------------------------------------------------------------------

const TQrnDataType* TQrnIntegerType::GetNullableType(bool Nullable) const {
  // Each variant asks the registry again with one field changed. The result is therefore the
  // shared object, and an unchanged field returns the existing object.
  return IntegerType(FColumnType, Nullable, FLevel);
}
const TQrnDataType* TQrnIntegerType::GetLevelType(std::int16_t Level) const {
  return IntegerType(FColumnType, FNullable, Level);
}
const TQrnDataType* TQrnFloatType::GetNullableType(bool Nullable) const {
  return GetFloatType(ctFloat, Nullable, FScale, FLevel);
}
const TQrnDataType* TQrnFloatType::GetLevelType(std::int16_t Level) const {
  return GetFloatType(ctFloat, FNullable, FScale, Level);
}
const TQrnDataType* TQrnEnumType::GetNullableType(bool Nullable) const {
  return GetEnumType(Nullable, FFlags, FItems, FLevel, FName);
}
const TQrnDataType* TQrnEnumType::GetLevelType(std::int16_t Level) const {
  return GetEnumType(FNullable, FFlags, FItems, Level, FName);
}
const TQrnDataType* TQrnGuidType::GetNullableType(bool Nullable) const { return GuidType(Nullable, FLevel); }
const TQrnDataType* TQrnGuidType::GetLevelType(std::int16_t Level) const { return GuidType(FNullable, Level); }
const TQrnDataType* TQrnCharType::GetNullableType(bool Nullable) const { return CharType(Nullable, FLevel); }
const TQrnDataType* TQrnCharType::GetLevelType(std::int16_t Level) const { return CharType(FNullable, Level); }
// Null and Relation types are matched without nullability, so a nullable variant would be the same
// object.
const TQrnDataType* TQrnNullType::GetNullableType(bool) const { return this; }
const TQrnDataType* TQrnNullType::GetLevelType(std::int16_t Level) const { return GetNullType(Level); }
const TQrnDataType* TQrnRelationType::GetNullableType(bool) const { return this; }
const TQrnDataType* TQrnRelationType::GetLevelType(std::int16_t Level) const { return RelationType(Level); }

const TQrnDataType* TQrnDateTimeType::GetNullableType(bool Nullable) const {
  // A Time's flag follows its nullability unless it was given otherwise.
  bool Flag = FColumnType == ctTime && (FHasNullByte == FNullable ? Nullable : FHasNullByte);
  return GetDateTimeType(FColumnType, Nullable, FPrecision, Flag, FLevel);
}
const TQrnDataType* TQrnDateTimeType::GetLevelType(std::int16_t Level) const {
  return GetDateTimeType(FColumnType, FNullable, FPrecision, FHasNullByte, Level);
}

// Memos hold an unbounded length here, which GetStringType accepts again unchanged.
const TQrnDataType* TQrnStringType::GetNullableType(bool Nullable) const {
  return GetStringType(FColumnType, Nullable, FMaxLength, FCollationName, FLevel);
}
const TQrnDataType* TQrnStringType::GetLevelType(std::int16_t Level) const {
  return GetStringType(FColumnType, FNullable, FMaxLength, FCollationName, Level);
}

const TQrnDataType* TQrnBinaryType::GetNullableType(bool Nullable) const {
  return GetBinaryType(FColumnType, Nullable, FMaxSize, FLevel);
}
const TQrnDataType* TQrnBinaryType::GetLevelType(std::int16_t Level) const {
  return GetBinaryType(FColumnType, FNullable, FMaxSize, Level);
}

}  // namespace qrn
