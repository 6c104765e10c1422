// Date and time encodings of the column types Date (6), Time (13) and TimeStamp (17), and their
// text forms.
//
// Encodings (all little-endian in records):
//  - Date: a packed 32-bit value year * 512 + month * 32 + day (day in bits 0-4, month in bits
//    5-8, year from bit 9). 0 means null. 1.1.1 is 545, 31.12.9999 is 5119903.
//  - Time, 4 bytes: milliseconds since midnight. Time, 2 bytes: minutes since midnight. Inside
//    the engine's interfaces a time is a 64-bit count of 100-nanosecond ticks (ms * 10000).
//  - TimeStamp: a packed Date followed by the milliseconds of the day.
// Day arithmetic uses a day number counted from year 0 (1.1.0 is day 0) with the Gregorian leap
// rule applied to every year, so consecutive days always differ by one.
//
// Text forms read here: dates as day.month.year, month/day/year or year-month-day (1 to 4 digit
// parts; a year written with at most two digits is 20xx below 30 and 19xx otherwise), times as
// hours[:minutes[:seconds[.fraction]]] with an optional " AM"/" PM", and time stamps as a date
// and a time separated by '_' or blanks, either part may be missing (a time alone is on 1.1.1). The "local formats" are a small process setting (date
// order and separators, decimal separator) that stands for the user's regional settings; it
// defaults to the Hungarian forms (2021.03.15. and 13:45:00, decimal comma).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qrn {

constexpr std::int64_t QRN_TICKS_PER_MS = 10000;
constexpr std::int64_t QRN_MS_PER_DAY = 86400000;
constexpr std::int64_t QRN_TICKS_PER_DAY = QRN_MS_PER_DAY * QRN_TICKS_PER_MS;

struct TQrnDateParts {
  int Year = 0;
  int Month = 0;
  int Day = 0;
};

bool QrnIsLeapYear(int Year);
int QrnDaysInMonth(int Year, int Month);
// Whether the parts name a day between 1.1.1 and 31.12.9999.
bool QrnIsValidDate(int Year, int Month, int Day);

std::int32_t QrnPackDate(int Year, int Month, int Day);  // no validation
TQrnDateParts QrnUnpackDate(std::int32_t Packed);
// Whether a packed value is a valid date (0, the null date, is not).
bool QrnIsValidPackedDate(std::int32_t Packed);

// Day number counted from 1.1.0; valid for any year >= 0.
std::int64_t QrnDayNumber(int Year, int Month, int Day);
std::int64_t QrnPackedToDayNumber(std::int32_t Packed);
TQrnDateParts QrnDayNumberToDate(std::int64_t DayNumber);
// The packed date of a day number; nullopt when outside 1.1.1 to 31.12.9999.
std::optional<std::int32_t> QrnDayNumberToPacked(std::int64_t DayNumber);

constexpr std::int32_t QRN_MIN_PACKED_DATE = 1 * 512 + 1 * 32 + 1;         // 1.1.1
constexpr std::int32_t QRN_MAX_PACKED_DATE = 9999 * 512 + 12 * 32 + 31;    // 31.12.9999

// Texts written by the engine: "dd.mm.yyyy", "hh:mm[:ss[.fff]]" and "dd.mm.yyyy hh:mm:ss[.fff]".
std::string QrnFormatDate(std::int32_t Packed);
// Precision: 2 or less = minutes, 3 = seconds, 4 or more = milliseconds (shown when not zero).
std::string QrnFormatTime(std::int64_t Ticks, int Precision);
std::string QrnFormatTimeStamp(std::int32_t PackedDate, std::int32_t Milliseconds);

// The order of the parts of a date in the local format.
enum class TQrnDateOrder : std::uint8_t { DayMonthYear, MonthDayYear, YearMonthDay };

// The user's regional formats as far as literals need them.
struct TQrnLocalFormats {
  TQrnDateOrder DateOrder = TQrnDateOrder::YearMonthDay;
  char16_t DateSeparator = u'.';
  char16_t TimeSeparator = u':';
  char16_t DecimalSeparator = u',';
};

const TQrnLocalFormats& QrnGetLocalFormats();
void QrnSetLocalFormats(const TQrnLocalFormats& Formats);

// Parsers; nullopt when the text is not of the form. With Local the local format is tried first,
// then the fixed forms. Surrounding blanks are ignored.
std::optional<std::int32_t> QrnParseDate(std::u16string_view Text, bool Local);
// Result in ticks; 24:00:00 is accepted (a full day).
std::optional<std::int64_t> QrnParseTime(std::u16string_view Text, bool Local);
struct TQrnParsedTimeStamp {
  std::int32_t Date = 0;          // packed; 1.1.1 when the text has only a time
  std::int64_t Ticks = 0;         // 0 when the text has only a date
};
std::optional<TQrnParsedTimeStamp> QrnParseTimeStamp(std::u16string_view Text, bool Local);

}  // namespace qrn
