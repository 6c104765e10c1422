// The CSV reader: quoting, line ends, the byte-order mark, and where malformed input is reported.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tools/qrn/csv_reader.h"

namespace qrn::tool {
namespace {

// Records as "line:field|field" with quoted fields in <>, e.g. "1:a|<b,c>".
std::vector<std::string> ReadAllRecords(const std::string& Input, char Separator = ',') {
  // The reader pulls from an in-memory stream, so each case sees exactly the bytes of its literal,
  // with no line-end translation on the way.
  std::istringstream In(Input);
  TCsvReader Reader(In, Separator);
  std::vector<std::string> Out;
  TCsvRecord R;
  // Next fills R and returns false once the input is used up; for an empty input the loop never
  // runs and the result is empty.
  while (Reader.Next(R)) {
    // R.Line is the line where the record starts, so a quoted line break makes the numbers jump:
    // "2:<x\r\ny>|z" is followed by "4:next".
    std::string Line = std::to_string(R.Line) + ":";
    for (std::size_t i = 0; i < R.Fields.size(); ++i) {
      if (i) Line += "|";
      // The angle brackets show Quoted, which keeps a quoted empty field (shown as <>) apart from
      // an unquoted empty one (shown as nothing).
      Line += R.Fields[i].Quoted ? "<" + R.Fields[i].Text + ">" : R.Fields[i].Text;
    }
    Out.push_back(Line);
  }
  return Out;
}

TEST(CsvReader, Records) {
  const struct {
    const char* What;
    std::string Input;
    char Separator;
    std::vector<std::string> Expected;
  } Cases[] = {
      {"CRLF and LF line ends, no end at the last line", "a,b\r\nc,d\ne,f", ',', {"1:a|b", "2:c|d", "3:e|f"}},
      {"empty quoted and unquoted fields", "\"\",,x\n", ',', {"1:<>||x"}},
      {"doubled quotes, separator and line ends inside quotes", "\"a\"\"b\",\"c,d\"\n\"x\r\ny\",z\nnext\n", ',',
       {"1:<a\"b>|<c,d>", "2:<x\r\ny>|z", "4:next"}},
      {"other separator; the comma is text", "IRSZ;TELEP\n1011;Budapest, I.\n", ';',
       {"1:IRSZ|TELEP", "2:1011|Budapest, I."}},
      {"byte-order mark skipped", "\xEF\xBB\xBFID\n1\n", ',', {"1:ID", "2:1"}},
      {"bytes that only begin like a mark are text", "\xEF\xBBx\n", ',', {"1:\xEF\xBBx"}},
      {"empty line is a record of one empty field", "a\n\nb\n", ',', {"1:a", "2:", "3:b"}},
      {"a quote inside an unquoted field is text", "a\"b,c\n", ',', {"1:a\"b|c"}},
      {"a lone CR is text", "a\rb\n", ',', {"1:a\rb"}},
      {"empty input", "", ',', {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(ReadAllRecords(C.Input, C.Separator), C.Expected);
  }
}

TEST(CsvReader, MalformedRecordsNameTheirLine) {
  const struct {
    std::string Input;
    int Line;
    const char* Message;
  } Cases[] = {
      {"a\n\"open\nstill open\n", 2, "without its closing quote"},
      {"a\nb\n\"x\"y,z\n", 3, "text after the closing quote"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Input);
    std::istringstream In(C.Input);
    TCsvReader Reader(In);
    TCsvRecord R;
    // Next is driven until it throws; if it instead returns false at the end of the input,
    // ADD_FAILURE records that no error came.
    try {
      while (Reader.Next(R)) {
      }
      ADD_FAILURE() << "no error";
    } catch (const ECsvError& Error) {
      EXPECT_EQ(Error.FLine, C.Line);
      // Only a substring of what() is required, so the rest of the message may change freely.
      EXPECT_NE(std::string(Error.what()).find(C.Message), std::string::npos) << Error.what();
    }
  }
}

}  // namespace
}  // namespace qrn::tool
