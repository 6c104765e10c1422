// The functions of the condition language: the built-in SQL functions and the data functions,
// their argument counts, and the function node of the parse tree.
//
// A word in a factor is first looked up among the built-in SQL functions, then among the data
// functions (both case-insensitively). Built-in functions take "(" arguments ")" when they take
// arguments and "(" follows; a function whose maximum is 0, or a name without "(", is called
// without arguments. Data functions take parentheses exactly when they have a required argument.
// CAST, EXTRACT, SUBSTRING, TRIM and CURRENTRECORDID have special forms (sql_parser.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter/sql_tree.h"

namespace qrn {

enum class TFunctionId : std::uint8_t {
  // built-in SQL functions
  Abs, Avg, Count, First, Last, Max, Min, Sum, Cast, Ceiling, CharLength, Chr, CurrentDate, CurrentTime,
  CurrentTimeStamp, CurrentRecordId, DigitStr, Exchange, Exp, Extract, FillStrSql, Floor, Frac, Int, Log,
  Lower, Upper, LTrim, RTrim, Trim, NTimes, Random, RealVal, Round, Sqrt, Str, Substring,
  // data functions
  Sin, Cos, ArcTan, Ascii, Pos, Scan, LeftStr, RightStr, HexStr, Year, Month, Week, Day, WeekDayNo, Hour,
  Minute, Second, DayOfWeek, Millisecond, CombineDateTime, MakeTime, MakeDate, MakeDateTime, TimeStr,
  DateStr, DateTimeStr, NewGuid,
};

struct TQrnFunctionInfo {
  std::u16string_view Name;  // upper case
  TFunctionId Id;
  std::uint8_t MinArgs;
  std::uint8_t MaxArgs;
  bool IsDataFunction;
};

// The built-in SQL function of a name, else the data function, else nullptr.
const TQrnFunctionInfo* QrnFindFunction(std::u16string_view Name);

enum class TTrimMode : std::uint8_t { Both, Leading, Trailing };

struct TQrnFunction {
  const TQrnFunctionInfo* Info = nullptr;
  std::u16string Name;  // as written
  std::vector<std::unique_ptr<TQrnExpression>> Arguments;
  bool CountAll = false;          // COUNT(*)
  std::u16string CastTypeText;    // CAST: the data type as written
  std::u16string ExtractPart;     // EXTRACT: the part, upper case
  TTrimMode TrimMode = TTrimMode::Both;
  std::u16string TrimChar = u" ";
  const TQrnDataType* DataType = nullptr;  // after preparation
  std::vector<const TQrnDataType*> ArgumentTypes;
};

// The parts EXTRACT accepts (upper case).
bool QrnIsExtractPart(std::u16string_view UpperPart);

}  // namespace qrn
