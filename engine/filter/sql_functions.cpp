/*
 * Looks up condition-language functions by name in two fixed tables, the built-in SQL functions
 * first and the data functions second, each entry giving an id, a minimum and maximum argument
 * count and whether it is a data function. The name is upper-cased once and compared exactly, so
 * lookup ignores case and the first table's entry wins on a duplicate name. A separate list gives
 * the part names EXTRACT accepts.
 */
#include "engine/filter/sql_functions.h"

#include <array>

#include "engine/filter/sql_token.h"

namespace qrn {

namespace {

using F = TFunctionId;

// Several names share an id: LEN and LENGTH read as CHAR_LENGTH, TODAY as CURRENT_DATE and NOW as
// CURRENT_TIME. SUBSTRING, TRIM, CAST, EXTRACT and CURRENTRECORDID have their arguments read by
// the parser's own forms, not through these counts.
const std::array<TQrnFunctionInfo, 41> kSqlFunctions = {{
    {u"ABS", F::Abs, 1, 1, false},
    {u"AVG", F::Avg, 1, 1, false},
    {u"COUNT", F::Count, 1, 1, false},
    {u"FIRST", F::First, 1, 1, false},
    {u"LAST", F::Last, 1, 1, false},
    {u"MAX", F::Max, 1, 1, false},
    {u"MIN", F::Min, 1, 1, false},
    {u"SUM", F::Sum, 1, 1, false},
    {u"CAST", F::Cast, 1, 1, false},
    {u"CEILING", F::Ceiling, 1, 1, false},
    {u"CHAR_LENGTH", F::CharLength, 1, 1, false},
    {u"LEN", F::CharLength, 1, 1, false},
    {u"LENGTH", F::CharLength, 1, 1, false},
    {u"CHR", F::Chr, 1, 1, false},
    {u"CURRENT_DATE", F::CurrentDate, 0, 0, false},
    {u"TODAY", F::CurrentDate, 0, 0, false},
    {u"CURRENT_TIME", F::CurrentTime, 0, 0, false},
    {u"NOW", F::CurrentTime, 0, 0, false},
    {u"CURRENT_TIMESTAMP", F::CurrentTimeStamp, 0, 0, false},
    {u"CURRENTRECORDID", F::CurrentRecordId, 1, 1, false},
    {u"DIGITSTR", F::DigitStr, 1, 1, false},
    {u"EXCHANGE", F::Exchange, 3, 3, false},
    {u"EXP", F::Exp, 1, 1, false},
    {u"EXTRACT", F::Extract, 1, 1, false},
    {u"FILLSTR", F::FillStrSql, 3, 3, false},
    {u"FLOOR", F::Floor, 1, 1, false},
    {u"FRAC", F::Frac, 1, 1, false},
    {u"INT", F::Int, 1, 1, false},
    {u"LOG", F::Log, 1, 1, false},
    {u"LOWER", F::Lower, 1, 1, false},
    {u"UPPER", F::Upper, 1, 1, false},
    {u"LTRIM", F::LTrim, 1, 2, false},
    {u"RTRIM", F::RTrim, 1, 1, false},
    {u"TRIM", F::Trim, 1, 1, false},
    {u"NTIMES", F::NTimes, 2, 2, false},
    {u"RANDOM", F::Random, 1, 1, false},
    {u"REALVAL", F::RealVal, 1, 1, false},
    {u"ROUND", F::Round, 2, 2, false},
    {u"SQRT", F::Sqrt, 1, 1, false},
    {u"STR", F::Str, 1, 6, false},
    {u"SUBSTRING", F::Substring, 1, 1, false},
}};

// QrnFindFunction searches kSqlFunctions first, which also holds FILLSTR, so the FILLSTR entry
// here is never returned by it.
const std::array<TQrnFunctionInfo, 28> kDataFunctions = {{
    {u"SIN", F::Sin, 1, 1, true},
    {u"COS", F::Cos, 1, 1, true},
    {u"ARCTAN", F::ArcTan, 1, 1, true},
    {u"ASCII", F::Ascii, 1, 1, true},
    {u"POS", F::Pos, 2, 2, true},
    {u"SCAN", F::Scan, 2, 2, true},
    {u"LEFTSTR", F::LeftStr, 2, 2, true},
    {u"RIGHTSTR", F::RightStr, 2, 2, true},
    {u"HEXSTR", F::HexStr, 1, 2, true},
    {u"YEAR", F::Year, 1, 1, true},
    {u"MONTH", F::Month, 1, 1, true},
    {u"WEEK", F::Week, 1, 1, true},
    {u"DAY", F::Day, 1, 1, true},
    {u"WEEKDAYNO", F::WeekDayNo, 1, 1, true},
    {u"HOUR", F::Hour, 1, 1, true},
    {u"MINUTE", F::Minute, 1, 1, true},
    {u"SECOND", F::Second, 1, 1, true},
    {u"DAYOFWEEK", F::DayOfWeek, 1, 1, true},
    {u"MILLISECOND", F::Millisecond, 1, 1, true},
    {u"COMBINEDATETIME", F::CombineDateTime, 2, 2, true},
    {u"MAKETIME", F::MakeTime, 2, 4, true},
    {u"MAKEDATE", F::MakeDate, 3, 3, true},
    {u"MAKEDATETIME", F::MakeDateTime, 5, 7, true},
    {u"TIMESTR", F::TimeStr, 1, 2, true},
    {u"DATESTR", F::DateStr, 1, 1, true},
    {u"DATETIMESTR", F::DateTimeStr, 1, 2, true},
    {u"NEWGUID", F::NewGuid, 0, 0, true},
    // FillStr (2-2) is a data function too, but the SQL function FILLSTR always wins.
    {u"FILLSTR", F::FillStrSql, 2, 2, true},
}};

// Exact, case-sensitive comparison with first match winning; callers pass an already upper-cased
// name.
template <class TTable>
const TQrnFunctionInfo* Find(const TTable& Table, std::u16string_view Upper) {
  for (const TQrnFunctionInfo& Info : Table)
    if (Info.Name == Upper) return &Info;
  return nullptr;
}

}  // namespace

const TQrnFunctionInfo* QrnFindFunction(std::u16string_view Name) {
  // 17 is the length of CURRENT_TIMESTAMP, the longest name in either table, so a longer word
  // skips the upper-casing and both searches.
  if (Name.size() > 17) return nullptr;  // longer than every function name
  const std::u16string Upper = SqlUpper(Name);
  if (const TQrnFunctionInfo* Info = Find(kSqlFunctions, Upper)) return Info;
  return Find(kDataFunctions, Upper);
}

// The comparison is exact, so the part must already be upper case; the parser upper-cases it
// before calling.
bool QrnIsExtractPart(std::u16string_view UpperPart) {
  for (std::u16string_view P : {u"YEAR", u"MONTH", u"DAY", u"WEEKDAY", u"WEEKDAYNAME", u"WEEK", u"HOUR", u"MINUTE",
                                 u"SECOND", u"MILLISECOND"})
    if (P == UpperPart) return true;
  return false;
}

}  // namespace qrn
