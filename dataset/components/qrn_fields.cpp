/*
 * Maps the engine's column descriptions to framework field definitions and field objects, and
 * converts column values between engine record images and TFieldValue. QrnColumnOf pairs a column
 * spec with its field type and the engine's type object. QrnReadColumn and QrnWriteColumn then
 * work through that type object at the column's offset in the record. Memo and blob contents,
 * which the record only references, become values through QrnBlobValue. Dates and times pass
 * through a day number and milliseconds relative to the TDateTime epoch. Engine failures are
 * rethrown as EQuarnError with a "Reading Data" or "Writing Data" context.
 */
#include "dataset/components/qrn_fields.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dataset/components/quarn_error.h"
#include "engine/filter/condition.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/little_endian.h"
#include "engine/storage/table_definition.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/enum_type.h"
#include "engine/types/text.h"

namespace qrn {

namespace {

// Day number (from 1.1.0) of 30 December 1899, day 0 of TDateTime.
const std::int64_t DateTimeEpoch = QrnDayNumber(1899, 12, 30);

// Column types not listed, fixed binary among them, become ftUnknown.
TFieldType FieldTypeOf(std::uint8_t ColumnType) {
  switch (ColumnType) {
    case qctChar:
    case qctAnsiString: return TFieldType::ftString;
    case qctWideString:
    case qctEnum:
    case qctLink:
    case qctRelation: return TFieldType::ftWideString;
    case qctInteger: return TFieldType::ftInteger;
    case qctSmallInt:
    case qctByte: return TFieldType::ftSmallint;
    case qctFloat: return TFieldType::ftFloat;
    case qctTime: return TFieldType::ftTime;
    case qctBoolean: return TFieldType::ftBoolean;
    case qctDate: return TFieldType::ftDate;
    case qctTimeStamp: return TFieldType::ftDateTime;
    case qctAnsiMemo: return TFieldType::ftMemo;
    case qctWideMemo: return TFieldType::ftWideMemo;
    case qctBlob: return TFieldType::ftBlob;
    case qctRecordId: return TFieldType::ftAutoInc;
    case qctBigInt: return TFieldType::ftLargeint;
    case qctGuid: return TFieldType::ftGuid;
    default: return TFieldType::ftUnknown;
  }
}

// The size is in characters, and 0 means the field type carries no size. QrnWriteColumn also uses
// it as the length limit for texts, so a Char column takes a single character.
int FieldSizeOf(const TQrnFieldSpec& Spec) {
  switch (Spec.ColumnType) {
    case qctChar: return 1;
    case qctAnsiString:
    case qctWideString: return Spec.Size;
    case qctEnum: return 40;
    case qctLink: return 255;
    case qctRelation: return 8192;
    case qctGuid: return 38;
    default: return 0;
  }
}

// The column as the engine's own definition, enough to find its type object.
TQrnColumnDef ColumnDefOf(const TQrnFieldSpec& Spec) {
  // Size is the column's byte width in the record (RecordSize), not the character size. For
  // strings and memos Spec.Spec is the collation name. For enums it is the value names, separated
  // by ';'.
  TQrnColumnDef C;
  C.Name = Spec.Name;
  C.ColumnType = Spec.ColumnType;
  C.Size = static_cast<std::int16_t>(Spec.RecordSize);
  C.Options = Spec.Flags;
  C.Position = Spec.Offset;
  if (QrnIsStringType(Spec.ColumnType) || QrnIsMemoType(Spec.ColumnType)) C.CollationName = Spec.Spec;
  if (Spec.ColumnType == qctFloat) C.Scale = static_cast<std::uint8_t>(Spec.Precision);
  if (Spec.ColumnType == qctTime) C.Precision = static_cast<std::uint8_t>(Spec.Precision);
  if (Spec.ColumnType == qctEnum) C.EnumNames = QrnSplitEnumNames(Spec.Spec, u';', u'\0');
  return C;
}

// Relations hold nothing; fixed binaries have no field type to show them.
bool HasTypeObject(std::uint8_t ColumnType) { return ColumnType != qctRelation && ColumnType != qctFixedBinary; }

// Ticks are fractions of a day at QRN_TICKS_PER_DAY. Example: a day number of DateTimeEpoch + 1
// with half of QRN_TICKS_PER_DAY ticks gives 1.5.
TDateTime FromDayNumber(std::int64_t DayNumber, std::int64_t Ticks) {
  return TDateTime{static_cast<double>(DayNumber - DateTimeEpoch) + static_cast<double>(Ticks) / QRN_TICKS_PER_DAY};
}

// Splits a TDateTime into a day number and the milliseconds of that day (rounded).
void ToDayAndMs(TDateTime Value, std::int64_t& DayNumber, std::int64_t& Ms) {
  // Example: 1.5 gives DayNumber DateTimeEpoch + 1 and Ms half of QRN_MS_PER_DAY. floor keeps the
  // fraction non-negative for values below zero as well.
  const double Whole = std::floor(Value.Days);
  DayNumber = static_cast<std::int64_t>(Whole) + DateTimeEpoch;
  Ms = std::llround((Value.Days - Whole) * static_cast<double>(QRN_MS_PER_DAY));
  // Rounding a fraction just below 1 can reach a whole day. That carries into the next day, so Ms
  // stays below QRN_MS_PER_DAY.
  if (Ms >= QRN_MS_PER_DAY) {
    ++DayNumber;
    Ms -= QRN_MS_PER_DAY;
  }
}

std::int32_t PackedDate(std::int64_t DayNumber, const TQrnColumn& Column) {
  // A day the packed form cannot hold raises an engine error naming the column. The writer reports
  // it under "Writing Data".
  const std::optional<std::int32_t> Packed = QrnDayNumberToPacked(DayNumber);
  if (!Packed) throw EQrnEngine::WithMessage(46, "Date out of range for column " + Utf16ToUtf8(Column.Spec.Name));
  return *Packed;
}

[[noreturn]] void RaiseEngine(const std::string& Context, std::int16_t Code, const char* Message) {
  throw EQuarnError(Context + ": " + Message, QRN_ERR_ENGINE, Code);
}

}  // namespace

TFieldDef QrnFieldDefOf(const TQrnFieldSpec& Spec, int FieldNo) {
  TFieldDef Def;
  // The name is cut to its first 40 UTF-16 units.
  Def.Name = Spec.Name.substr(0, 40);
  Def.DataType = FieldTypeOf(Spec.ColumnType);
  Def.Size = FieldSizeOf(Spec);
  if (Spec.ColumnType == qctFloat || Spec.ColumnType == qctTime) Def.Precision = Spec.Precision;
  Def.Required = Spec.ColumnType != qctRecordId && (Spec.Flags & qcoNullable) == 0;
  Def.ReadOnly = Spec.ColumnType == qctRecordId || (Spec.Flags & qcoCalculated) != 0;
  Def.FieldNo = FieldNo;
  return Def;
}

TQrnColumn QrnColumnOf(const TQrnFieldSpec& Spec, int TableLevel) {
  TQrnColumn Column;
  Column.Spec = Spec;
  Column.FieldType = FieldTypeOf(Spec.ColumnType);
  // Relation and fixed-binary columns keep a null DataType. The readers and writers then ignore
  // relations and raise for fixed binary.
  if (HasTypeObject(Spec.ColumnType)) {
    try {
      Column.DataType = QrnColumnDataType(ColumnDefOf(Spec), TableLevel);
    } catch (const EQrnEngine& E) {
      RaiseEngine("Reading Data", E.FCode, E.what());
    }
  }
  return Column;
}

TFieldValue QrnReadColumn(const TQrnColumn& Column, const std::uint8_t* Record) {
  const TQrnDataType* Type = Column.DataType;
  try {
    // Memo contents need the cursor, which GetFieldData reaches through QrnTableReadBlob. A
    // relation reads as null, and anything else without a type object raises.
    if (Type == nullptr || QrnIsMemoType(Column.Spec.ColumnType)) {
      if (Column.Spec.ColumnType == qctRelation) return {};
      throw EQrnEngine::WithMessage(
          52, "The contents of column " + Utf16ToUtf8(Column.Spec.Name) + " cannot be read from the record alone");
    }
    TQrnDataValue Value;
    // Value is made to refer to the column's bytes at its offset in Record, and the type reads
    // from there.
    Type->SetReference(Value, Record + Column.Spec.Offset);
    if (Type->IsNull(Value)) return {};
    switch (Column.Spec.ColumnType) {
      case qctSmallInt:
      case qctByte:
      case qctInteger:
      case qctRecordId:
      case qctBigInt: return Type->GetInteger(Value);
      // Any non-zero stored integer reads as true.
      case qctBoolean: return Type->GetInteger(Value) != 0;
      case qctFloat: return Type->GetDouble(Value);
      case qctDate: return FromDayNumber(QrnPackedToDayNumber(Type->GetDate(Value)), 0);
      // A time lies on day 0, so the result is the bare fraction of a day.
      case qctTime: return FromDayNumber(DateTimeEpoch, Type->GetTime(Value));
      case qctTimeStamp: {
        const TQrnTimeStamp Stamp = Type->GetTimeStamp(Value);
        // Stamp.Time is in milliseconds and is scaled to ticks for FromDayNumber.
        return FromDayNumber(QrnPackedToDayNumber(Stamp.Date), Stamp.Time * QRN_TICKS_PER_MS);
      }
      // Enum, link, guid and text columns are read through the type's text conversion.
      default: return Type->ConvertToString(Value);
    }
  } catch (const EQrnEngine& E) {
    RaiseEngine("Reading Data", E.FCode, E.what());
  } catch (const EQrnTypeError& E) {
    // Type errors carry no engine code, so 0 is reported.
    RaiseEngine("Reading Data", 0, E.what());
  }
}

void QrnWriteColumn(const TQrnColumn& Column, std::uint8_t* Record, const TFieldValue& Value) {
  const TQrnDataType* Type = Column.DataType;
  try {
    if (Type == nullptr || QrnIsMemoType(Column.Spec.ColumnType)) {
      if (Column.Spec.ColumnType == qctRelation) return;
      throw EQrnEngine::WithMessage(52, "The contents of column " + Utf16ToUtf8(Column.Spec.Name) +
                                            " cannot be written through the table component");
    }
    TQrnDataValue Target;
    Type->SetReference(Target, Record + Column.Spec.Offset);
    // A null value sets the column null without any conversion.
    if (IsNullValue(Value)) {
      Type->SetNull(Target);
      return;
    }
    switch (Column.Spec.ColumnType) {
      case qctSmallInt:
      case qctByte:
      case qctInteger:
      case qctRecordId:
      case qctBigInt: Type->SetInteger(Target, ValueAsInteger(Value)); break;
      case qctBoolean: Type->SetInteger(Target, ValueAsBoolean(Value) ? 1 : 0); break;
      case qctFloat: Type->SetDouble(Target, ValueAsFloat(Value)); break;
      case qctDate:
      case qctTime:
      case qctTimeStamp: {
        std::int64_t Day = 0, Ms = 0;
        // All three kinds split the value the same way. A Date keeps only the day and a Time only
        // the milliseconds, scaled to ticks. A TimeStamp keeps both. Example: 1.25 into a Time
        // column stores a quarter of QRN_MS_PER_DAY milliseconds, and the date part is dropped.
        ToDayAndMs(ValueAsDateTime(Value), Day, Ms);
        if (Column.Spec.ColumnType == qctDate)
          Type->SetDate(Target, PackedDate(Day, Column));
        else if (Column.Spec.ColumnType == qctTime)
          Type->SetTime(Target, Ms * QRN_TICKS_PER_MS);
        else
          Type->SetTimeStamp(Target, TQrnTimeStamp{PackedDate(Day, Column), static_cast<std::int32_t>(Ms)});
        break;
      }
      case qctChar:
      case qctAnsiString:
      case qctWideString: {
        // The type would cut a longer text to the column's width without a word.
        const std::u16string Text = ValueAsString(Value);
        // Length is counted in UTF-16 units against FieldSizeOf. Example: a 12-character text into
        // a column of size 10 raises instead of storing 10 characters.
        if (static_cast<std::int64_t>(Text.size()) > FieldSizeOf(Column.Spec))
          throw EQrnEngine(43, {Utf16ToUtf8(Text)});
        Type->ConvertFromString(Target, Text);
        break;
      }
      // Enum, link, guid and other such columns are parsed from text by the type.
      default: Type->ConvertFromString(Target, ValueAsString(Value)); break;
    }
    // A setter that could not write in place keeps the value to itself; copy it into the record.
    if (!Target.IsReference()) {
      // The copy is capped at the smaller of the type's data size and the column's RecordSize, so
      // it stays inside the column's slot.
      const std::uint32_t Size =
          std::min<std::uint32_t>(Type->DataSize(), static_cast<std::uint32_t>(Column.Spec.RecordSize));
      std::memcpy(Record + Column.Spec.Offset, Target.Image(), Size);
    }
  } catch (const EQrnEngine& E) {
    RaiseEngine("Writing Data", E.FCode, E.what());
  } catch (const EQrnTypeError& E) {
    RaiseEngine("Writing Data", 0, E.what());
  }
}

// ANSI memo bytes are decoded through the column's type object. Wide memo bytes are read as
// little-endian pairs, and an odd trailing byte is dropped. Blobs and any other type map each byte
// to one character.
TFieldValue QrnBlobValue(const TQrnColumn& Column, const std::string& Bytes) {
  switch (Column.Spec.ColumnType) {
    case qctAnsiMemo:
      try {
        TQrnDataValue Value;
        Column.DataType->SetAnsiString(Value, Bytes);
        return Column.DataType->ConvertToString(Value);
      } catch (const EQrnEngine& E) {
        RaiseEngine("Reading Data", E.FCode, E.what());
      }
    case qctWideMemo: {
      std::u16string Text(Bytes.size() / 2, u'\0');
      for (std::size_t I = 0; I < Text.size(); ++I)
        Text[I] = QrnLoadLE<std::uint16_t>(reinterpret_cast<const std::uint8_t*>(Bytes.data()) + 2 * I);
      return Text;
    }
    default: {
      std::u16string Octets(Bytes.size(), u'\0');
      for (std::size_t I = 0; I < Bytes.size(); ++I) Octets[I] = static_cast<std::uint8_t>(Bytes[I]);
      return Octets;
    }
  }
}

// Integer, float, date, guid and unknown types get a plain TField carrying the definition's size.
std::unique_ptr<TField> QrnCreateField(const TFieldDef& Def) {
  switch (Def.DataType) {
    case TFieldType::ftString: return std::make_unique<TQrnStringField>(Def.Name, Def.Size);
    case TFieldType::ftWideString: return std::make_unique<TQrnWideStringField>(Def.Name, Def.Size);
    case TFieldType::ftMemo:
    case TFieldType::ftWideMemo:
    case TFieldType::ftBlob: return std::make_unique<TQrnBlobField>(Def.Name, Def.DataType);
    case TFieldType::ftLargeint: return std::make_unique<TQrnLargeIntField>(Def.Name);
    default: return std::make_unique<TField>(Def.Name, Def.DataType, Def.Size);
  }
}

}  // namespace qrn
