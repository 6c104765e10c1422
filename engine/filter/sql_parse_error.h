// Errors of the SQL condition parser.
//
// ESqlParser carries the engine error code, the formatted message and where the offending token
// starts: row (1 + line feeds before it), column (1 + characters between the last line feed before
// it and the token) and the text of that line (up to the next carriage return or line feed). Its
// unit name is "SQL command". EQrnSqlUnexpectedToken is code 56 ""%s" expected but "%s" found" and
// also keeps the found token's text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/engine_error.h"

namespace qrn {

struct TSqlTextPosition {
  std::uint32_t Row = 1;
  std::uint32_t Column = 1;
  std::string Line;  // UTF-8
};
// Where the character at the 1-based position Pos of Text stands.
TSqlTextPosition SqlTextPosition(std::u16string_view Text, std::size_t Pos);

class ESqlParser : public EQrnCompilerError {
 public:
  // Text is the statement; Pos the 1-based position of the token the error is about.
  ESqlParser(std::int16_t Code, std::initializer_list<TQrnErrorArg> Args, std::u16string_view Text, std::size_t Pos)
      : ESqlParser(Code, Args, SqlTextPosition(Text, Pos)) {}

 private:
  ESqlParser(std::int16_t Code, std::initializer_list<TQrnErrorArg> Args, TSqlTextPosition At);
};

class EQrnSqlUnexpectedToken : public ESqlParser {
 public:
  EQrnSqlUnexpectedToken(const std::string& Expected, const std::string& Found, std::u16string_view Text,
                         std::size_t Pos);
  std::string FFoundToken;
};

}  // namespace qrn
