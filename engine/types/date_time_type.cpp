/*
 * Implements the type object for the Date, Time and TimeStamp columns. All setters and conversions
 * end in WriteRaw, which places the packed date and the milliseconds into the value's image in the
 * layout for the column type and precision. The getters read that layout back and widen times to
 * 100-nanosecond ticks. Comparison and conversion go through the getters and setters of both type
 * objects. Numbers count as day numbers or fractions of a day, and strings are read and written
 * through the fixed text forms of the codec.
 */
#include "engine/types/date_time_type.h"

#include <cmath>

#include "engine/types/data_type_text.h"
#include "engine/types/date_time_codec.h"
#include "engine/types/text.h"

namespace qrn {

TQrnDateTimeType::TQrnDateTimeType(std::int16_t Level, std::int16_t ColumnType, bool Nullable, std::int16_t Precision,
                                   bool HasNullByte)
    : TQrnDataType(Level, ColumnType, Nullable),
      FPrecision(Precision),
      FHasNullByte(ColumnType == ctTime && HasNullByte) {}

std::uint32_t TQrnDateTimeType::ValueBytes() const {
  if (FColumnType == ctTimeStamp) return 8;
  // A Time with precision 2 or less holds minutes in 2 bytes; any other Time, and a Date, takes 4
  // bytes.
  if (FColumnType == ctTime && FPrecision <= 2) return 2;
  return 4;
}

std::string TQrnDateTimeType::SqlName() const {
  return FColumnType == ctDate ? "Date" : (FColumnType == ctTime ? "Time" : "TimeStamp");
}

std::string TQrnDateTimeType::QscName() const {
  return FColumnType == ctDate ? "Date" : (FColumnType == ctTime ? "Time" : "DateTime");
}

void TQrnDateTimeType::RaiseInvalid(const std::string& Text) const {
  const char* What = FColumnType == ctDate ? "date" : (FColumnType == ctTime ? "time" : "time stamp");
  throw EQrnTypeError("\"" + Text + "\" is not a valid " + What);
}

void TQrnDateTimeType::WriteRaw(TQrnDataValue& This, std::int32_t Date, std::int64_t Ms) const {
  std::uint8_t* P = BeginWrite(This);
  switch (FColumnType) {
    case ctDate: image::Store32(P, static_cast<std::uint32_t>(Date)); break;
    case ctTime:
      // 45296789 ms is stored as 754 minutes at precision 2 or less, as 45296000 at precision 3
      // (whole seconds kept), and unchanged above that.
      if (FPrecision <= 2)
        image::Store16(P, static_cast<std::uint16_t>(Ms / 60000));
      else
        image::Store32(P, static_cast<std::uint32_t>(FPrecision == 3 ? Ms - Ms % 1000 : Ms));
      break;
    default:
      // A time stamp is the packed date at offset 0 followed by the milliseconds at offset 4.
      image::Store32(P, static_cast<std::uint32_t>(Date));
      image::Store32(P + 4, static_cast<std::uint32_t>(Ms));
      break;
  }
}

void TQrnDateTimeType::GetDefault(TQrnDataValue& This) const { WriteRaw(This, QRN_MIN_PACKED_DATE, 0); }

void TQrnDateTimeType::GetMaximum(TQrnDataValue& This) const {
  // The maximum is the last millisecond of 31.12.9999, cut by WriteRaw to the column's precision.
  WriteRaw(This, QRN_MAX_PACKED_DATE, QRN_MS_PER_DAY - 1);
}

void TQrnDateTimeType::GetMinimum(TQrnDataValue& This) const {
  // A nullable type above level 3 uses SetNull for its minimum; otherwise the raw image is all
  // zeros, which IsNull reads as null for Date and TimeStamp.
  if (FNullable && FLevel > 3)
    SetNull(This);
  else
    WriteRaw(This, 0, 0);
}

bool TQrnDateTimeType::IsNull(const TQrnDataValue& This) const {
  if (This.IsEmpty()) return true;
  const std::uint8_t* P = ValuePtr(This);
  // For Date a zero packed value is null. For TimeStamp both halves must be zero, so 1.1.1 at
  // midnight, which packs as 545, is not null.
  if (FColumnType == ctDate) return image::Load32(P) == 0;
  if (FColumnType == ctTimeStamp) return image::Load32(P) == 0 && image::Load32(P + 4) == 0;
  return TQrnDataType::IsNull(This);
}

void TQrnDateTimeType::SetDate(TQrnDataValue& This, std::int32_t Date) const {
  if (FColumnType == ctTime) RaiseNotA("a date");
  if (!QrnIsValidPackedDate(Date)) RaiseInvalid(std::to_string(Date));
  WriteRaw(This, Date, 0);
}

std::int32_t TQrnDateTimeType::GetDate(const TQrnDataValue& This) const {
  if (FColumnType == ctTime) RaiseNotA("a date");
  if (This.IsEmpty()) return 0;
  return static_cast<std::int32_t>(image::Load32(ValuePtr(This)));
}

void TQrnDateTimeType::SetTime(TQrnDataValue& This, std::int64_t Ticks) const {
  if (FColumnType != ctTime) RaiseNotA("a time");
  // The full day, 864000000000 ticks, is allowed as 24:00. A negative value is shown as 00:00 in
  // the error text.
  if (Ticks < 0 || Ticks > QRN_TICKS_PER_DAY) RaiseInvalid(QrnFormatTime(Ticks < 0 ? 0 : Ticks, 4));
  WriteRaw(This, 0, Ticks / QRN_TICKS_PER_MS);
}

std::int64_t TQrnDateTimeType::GetTime(const TQrnDataValue& This) const {
  if (FColumnType == ctDate) RaiseNotA("a time");
  if (This.IsEmpty()) return 0;
  const std::uint8_t* P = ValuePtr(This);
  if (FColumnType == ctTimeStamp) return static_cast<std::int64_t>(image::Load32(P + 4)) * QRN_TICKS_PER_MS;
  // 2-byte times hold minutes, so 754 is read back as 754 * 60000 ms, which is 12:34.
  if (FPrecision <= 2) return static_cast<std::int64_t>(image::Load16(P)) * 60000 * QRN_TICKS_PER_MS;
  return static_cast<std::int64_t>(image::Load32(P)) * QRN_TICKS_PER_MS;
}

void TQrnDateTimeType::SetTimeStamp(TQrnDataValue& This, const TQrnTimeStamp& Value) const {
  if (FColumnType == ctTime) RaiseNotA("a time stamp");
  if (!QrnIsValidPackedDate(Value.Date) || Value.Time < 0 || Value.Time > QRN_MS_PER_DAY)
    RaiseInvalid(std::to_string(Value.Date) + " " + std::to_string(Value.Time));
  // A Date column keeps only the date part of the time stamp and drops the time.
  WriteRaw(This, Value.Date, FColumnType == ctDate ? 0 : Value.Time);
}

TQrnTimeStamp TQrnDateTimeType::GetTimeStamp(const TQrnDataValue& This) const {
  if (FColumnType == ctTime) RaiseNotA("a time stamp");
  TQrnTimeStamp T;
  if (This.IsEmpty()) return T;
  const std::uint8_t* P = ValuePtr(This);
  T.Date = static_cast<std::int32_t>(image::Load32(P));
  // For a Date column T.Time stays 0.
  if (FColumnType == ctTimeStamp) T.Time = static_cast<std::int32_t>(image::Load32(P + 4));
  return T;
}

double TQrnDateTimeType::GetDays(const TQrnDataValue& This) const {
  if (FColumnType == ctTime) return static_cast<double>(GetTime(This)) / QRN_TICKS_PER_DAY;
  TQrnTimeStamp T = GetTimeStamp(This);
  // Whole days come from the day number and the time adds a fraction, so 12:00 adds 0.5.
  return static_cast<double>(QrnPackedToDayNumber(T.Date)) + static_cast<double>(T.Time) / QRN_MS_PER_DAY;
}

// ---- comparison -----------------------------------------------------------------------------

bool TQrnDateTimeType::CanCompareTo(const TQrnDataType* OtherType) const {
  std::int16_t C = OtherType->ColumnType();
  // Time compares only with Time; Date and TimeStamp compare with each other.
  if (FColumnType == ctTime) return C == ctTime;
  return C == ctDate || C == ctTimeStamp;
}

int TQrnDateTimeType::CompareTo(const TQrnDataValue& This, const TQrnDataValue& Other, const TQrnDataType* OtherType,
                                TStrCmpOptions) const {
  // A null on either side gives QRN_CMP_NULL before any value is read.
  if (IsNull(This) || OtherType->IsNull(Other)) return QRN_CMP_NULL;
  if (FColumnType == ctTime) return QrnCompareOrdered(GetTime(This), OtherType->GetTime(Other));
  TQrnTimeStamp A = GetTimeStamp(This), B = OtherType->GetTimeStamp(Other);
  // The packed date grows with the day, so packed values compare like day numbers.
  if (A.Date != B.Date || FColumnType == ctDate) return QrnCompareOrdered(A.Date, B.Date);
  return QrnCompareOrdered(A.Time, B.Time);
}

// ---- conversion -----------------------------------------------------------------------------

bool TQrnDateTimeType::CanConvertTo(const TQrnDataType* OtherType, bool Explicitly) const {
  if (TQrnDataType::CanConvertTo(OtherType, Explicitly)) return true;
  std::int16_t C = OtherType->ColumnType();
  return FColumnType == ctTimeStamp && (C == ctDate || C == ctTime || C == ctTimeStamp);
}

bool TQrnDateTimeType::CanConvertFrom(const TQrnDataType* OtherType, bool Explicitly) const {
  if (TQrnDataType::CanConvertFrom(OtherType, Explicitly)) return true;
  std::int16_t C = OtherType->ColumnType();
  switch (FColumnType) {
    case ctTime: return C == ctTime || (Explicitly && (C == ctSmallInt || C == ctFloat || C == ctInteger));
    case ctDate: return C == ctDate || (Explicitly && (C == ctFloat || C == ctInteger || C == ctBigInt));
    default: return C == ctTimeStamp || C == ctFloat || C == ctDate || C == ctTime;
  }
}

void TQrnDateTimeType::ConvertTo(const TQrnDataValue& This, TQrnDataValue& To, const TQrnDataType* ToType) const {
  // A non-null TimeStamp is split by hand for date and time targets; null values and all other
  // targets go to the base conversion.
  if (!IsNull(This) && FColumnType == ctTimeStamp && ToType != this) {
    TQrnTimeStamp T = GetTimeStamp(This);
    switch (ToType->ColumnType()) {
      case ctDate: return ToType->SetDate(To, T.Date);
      case ctTime: return ToType->SetTime(To, std::int64_t(T.Time) * QRN_TICKS_PER_MS);
      case ctTimeStamp: return ToType->SetTimeStamp(To, T);
      default: break;
    }
  }
  TQrnDataType::ConvertTo(This, To, ToType);
}

void TQrnDateTimeType::ConvertFrom(TQrnDataValue& This, const TQrnDataValue& From, const TQrnDataType* FromType) const {
  std::int16_t C = FromType->ColumnType();
  // Null, string and null-type sources, and a value of this very type, go to the base conversion.
  if (FromType == this || FromType->IsNull(From) || FromType->IsString() || C == ctNull)
    return TQrnDataType::ConvertFrom(This, From, FromType);
  // The integer part of Days is a day number counted from 1.1.0, and the fraction is a share of a
  // day. 738000.25 becomes the date of day 738000 at 21600000 ms, which is 06:00.
  auto FromDays = [&](double Days) {
    double Whole = std::floor(Days);
    if (!(Whole >= 0 && Whole < 4e6)) RaiseInvalid(QrnFormatFloat(Days));
    auto Date = QrnDayNumberToPacked(static_cast<std::int64_t>(Whole));
    if (!Date) RaiseInvalid(QrnFormatFloat(Days));
    auto Ms = static_cast<std::int32_t>(std::llround((Days - Whole) * QRN_MS_PER_DAY));
    return TQrnTimeStamp{*Date, Ms};
  };
  switch (FColumnType) {
    case ctTime:
      if (C == ctTime) return SetTime(This, FromType->GetTime(From));
      // A SmallInt source counts minutes and an Integer source counts milliseconds; SetTime
      // rejects results outside 0 to 24:00.
      if (C == ctSmallInt) return SetTime(This, FromType->GetInteger(From) * 60000 * QRN_TICKS_PER_MS);
      if (C == ctInteger) return SetTime(This, FromType->GetInteger(From) * QRN_TICKS_PER_MS);
      if (C == ctFloat) {
        // A Float is a fraction of a day: 0.5 becomes 43200000 ms, which is 12:00. Only 0 to 1
        // inclusive is accepted.
        double Ms = std::round(FromType->GetDouble(From) * QRN_MS_PER_DAY);
        if (!(Ms >= 0 && Ms <= QRN_MS_PER_DAY)) RaiseInvalid(QrnFormatFloat(FromType->GetDouble(From)));
        return SetTime(This, static_cast<std::int64_t>(Ms) * QRN_TICKS_PER_MS);
      }
      break;
    case ctDate:
      if (C == ctDate) return SetDate(This, FromType->GetDate(From));
      if (C == ctFloat) return SetDate(This, FromDays(FromType->GetDouble(From)).Date);
      // An integer is taken as a day number from 1.1.0, so 366 becomes 1.1.1.
      if (C == ctInteger || C == ctBigInt) {
        std::int64_t N = FromType->GetInteger(From);
        auto Date = QrnDayNumberToPacked(N);
        if (!Date) RaiseInvalid(std::to_string(N));
        return SetDate(This, *Date);
      }
      break;
    default:
      if (C == ctTimeStamp || C == ctDate) return SetTimeStamp(This, FromType->GetTimeStamp(From));
      if (C == ctTime)
        return SetTimeStamp(This, {QRN_MIN_PACKED_DATE, static_cast<std::int32_t>(FromType->GetTime(From) / QRN_TICKS_PER_MS)});
      if (C == ctFloat) return SetTimeStamp(This, FromDays(FromType->GetDouble(From)));
      break;
  }
  TQrnDataType::ConvertFrom(This, From, FromType);
}

std::u16string TQrnDateTimeType::ConvertToString(const TQrnDataValue& This) const {
  switch (FColumnType) {
    case ctDate: return QrnAsciiToUtf16(QrnFormatDate(GetDate(This)));
    case ctTime: return QrnAsciiToUtf16(QrnFormatTime(GetTime(This), FPrecision));
    default: {
      TQrnTimeStamp T = GetTimeStamp(This);
      return QrnAsciiToUtf16(QrnFormatTimeStamp(T.Date, T.Time));
    }
  }
}

// Only the fixed forms are read here (Local is false), so the local formats have no effect on
// column conversion.
void TQrnDateTimeType::ConvertFromString(TQrnDataValue& This, std::u16string_view Text) const {
  switch (FColumnType) {
    case ctDate: {
      auto D = QrnParseDate(Text, false);
      if (!D) RaiseInvalid(Utf16ToUtf8(Text));
      return SetDate(This, *D);
    }
    case ctTime: {
      auto T = QrnParseTime(Text, false);
      if (!T) RaiseInvalid(Utf16ToUtf8(Text));
      return SetTime(This, *T);
    }
    default: {
      auto T = QrnParseTimeStamp(Text, false);
      if (!T) RaiseInvalid(Utf16ToUtf8(Text));
      // Ticks are cut to whole milliseconds for the time stamp image.
      return SetTimeStamp(This, {T->Date, static_cast<std::int32_t>(T->Ticks / QRN_TICKS_PER_MS)});
    }
  }
}

}  // namespace qrn
