/*
 * Turns a 1-based character position in a statement into the row, column and line text that parser
 * errors report, and builds those errors under the unit name "SQL command". Either error
 * constructor takes the statement and position, resolves them first, then passes the row, column
 * and line on to the compiler error.
 */
#include "engine/filter/sql_parse_error.h"

#include "engine/types/text.h"

namespace qrn {

TSqlTextPosition SqlTextPosition(std::u16string_view Text, std::size_t Pos) {
  TSqlTextPosition Result;
  // Pos 0 and Pos 1 both give the first character; a Pos past the end is clamped. For "a\nbc" with
  // Pos 4, At is 3, the line feed at index 1 makes Row 2 and LineStart 2, so Column is 2 and Line
  // is "bc".
  const std::size_t At = Pos == 0 ? 0 : std::min(Pos - 1, Text.size());
  std::size_t LineStart = 0;
  for (std::size_t I = 0; I < At; ++I)
    if (Text[I] == u'\n') {
      ++Result.Row;
      LineStart = I + 1;
    }
  Result.Column = static_cast<std::uint32_t>(At - LineStart + 1);
  std::size_t LineEnd = LineStart;
  while (LineEnd < Text.size() && Text[LineEnd] != u'\n' && Text[LineEnd] != u'\r') ++LineEnd;
  Result.Line = Utf16ToUtf8(Text.substr(LineStart, LineEnd - LineStart));
  return Result;
}

namespace {
const char* const kUnitName = "SQL command";
}

ESqlParser::ESqlParser(std::int16_t Code, std::initializer_list<TQrnErrorArg> Args, TSqlTextPosition At)
    : EQrnCompilerError(Code, Args, At.Row, At.Column, std::move(At.Line), kUnitName) {}

EQrnSqlUnexpectedToken::EQrnSqlUnexpectedToken(const std::string& Expected, const std::string& Found,
                                               std::u16string_view Text, std::size_t Pos)
    : ESqlParser(56, {Expected, Found}, Text, Pos), FFoundToken(Found) {}

}  // namespace qrn
