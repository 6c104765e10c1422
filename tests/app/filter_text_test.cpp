// The filter window's text rules: rows to lines, lines to the table's filter text.
#include <gtest/gtest.h>

#include "app/filter_text.h"

namespace kodvar {
namespace {

// Each case carries a name for the generated test name, a row of column, operator, value and
// connector, and the line that row must become.
struct TLineCase {
  const char* Name;
  TFilterRow Row;
  QString Line;
};

// Makes gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const TLineCase& Case, std::ostream* Out) { *Out << Case.Name; }

class FilterLineTest : public ::testing::TestWithParam<TLineCase> {};

TEST_P(FilterLineTest, BuildsTheRowsLine) {
  EXPECT_EQ(FilterLine(GetParam().Row), GetParam().Line);
}

// List words map to column names: Település to TELEP, Irányító szám to IRSZ, Telefon körzet to
// TELK. Any other column or connector text is quoted as a constant, and an inner quote in the
// value is not doubled. The connector follows a space, so an empty connector leaves the line
// ending in a blank.
const TLineCase LineCases[] = {
    {"SettlementEqual", {"Település", "=", "Budapest", ""}, "TELEP = 'Budapest' "},
    {"PostalCodeWithAnd", {"Irányító szám", ">=", "1000", "And"}, "IRSZ >= '1000' And"},
    {"AreaCodeEmptyValue", {"Telefon körzet", "<>", "", ""}, "TELK <> '' "},
    {"OnlyConnector", {"", "", "", "Or"}, "   Or"},
    {"AllEmpty", {"", "", "", ""}, ""},
    {"ControlsTrimmed", {"  Település ", " <= ", "  Pécs  ", " Xor "}, "TELEP <= 'Pécs' Xor"},
    {"ColumnAndOperatorOnlyComparesWithEmpty", {"Település", "=", "   ", ""}, "TELEP = '' "},
    // Without both column and operator the value edit's blanks stay as typed.
    {"BlankValueWithoutOperatorKeptUntrimmed", {"Település", "", "  ", ""}, "TELEP" + QString(5, ' ')},
    {"BlankValueAloneMakesALine", {"", "", "  ", ""}, QString(5, ' ')},
    {"HandTypedColumnQuoted", {"Varos", "=", "Eger", ""}, "'Varos' = 'Eger' "},
    {"ListWordInLowerCaseQuoted", {"irányító szám", "=", "1000", ""}, "'irányító szám' = '1000' "},
    {"HandTypedOperatorKept", {"Település", "like", "Buda*", ""}, "TELEP like 'Buda*' "},
    {"HandTypedConnectorQuoted", {"Település", "=", "Eger", "and"}, "TELEP = 'Eger' 'and'"},
    {"QuoteInsideValueNotDoubled", {"Település", "=", "O'Neil", ""}, "TELEP = 'O'Neil' "},
    {"ValueWithoutColumn", {"", "=", "5", ""}, " = '5' "},
};

// The generator names each instance after the case's Name, so that name identifies the case.
INSTANTIATE_TEST_SUITE_P(FilterRows, FilterLineTest, ::testing::ValuesIn(LineCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FilterTextTest, RowsWithoutALineAreLeftOut) {
  const std::array<TFilterRow, 3> Rows{{{"Irányító szám", ">=", "1000", "And"},
                                        {"", "", "", ""},
                                        {"Irányító szám", "<", "2000", ""}}};
  // The middle row, with every control empty, yields no line and is left out of the list.
  const QStringList Lines = BuildFilterLines(Rows);
  EXPECT_EQ(Lines, QStringList({"IRSZ >= '1000' And", "IRSZ < '2000' "}));
  // The lines are joined with one space, and the trailing blank of the last line is trimmed away.
  EXPECT_EQ(JoinFilterLines(Lines), "IRSZ >= '1000' And IRSZ < '2000'");
}

TEST(FilterTextTest, JoinTrimsEachLineAndTheWhole) {
  struct TCase {
    QStringList Lines;
    QString Text;
  };
  // Each line is trimmed, the lines are joined with single spaces, and the whole is trimmed. A
  // line that becomes empty still takes its place between its neighbours.
  const TCase Cases[] = {
      {{}, ""},
      {{"   ", ""}, ""},
      {{"  TELEP = 'Eger'  "}, "TELEP = 'Eger'"},
      // A blank line between two lines leaves two blanks.
      {{"IRSZ > '1' Or", "   ", "TELK = '2'"}, "IRSZ > '1' Or  TELK = '2'"},
      {{"   Or", "TELEP = 'x'"}, "Or TELEP = 'x'"},
  };
  for (const TCase& Case : Cases) EXPECT_EQ(JoinFilterLines(Case.Lines), Case.Text) << Case.Lines.join('|').toStdString();
}

TEST(FilterTextTest, TrimRemovesControlCharactersButNotOtherSpaces) {
  // Control characters such as \x01 are trimmed like spaces, tabs and line ends.
  EXPECT_EQ(TrimBlanks(QString("\t\r\n x \x01")), "x");
  // A no-break space is text, not a blank.
  EXPECT_EQ(TrimBlanks(QString(QChar(0xA0)) + "x"), QString(QChar(0xA0)) + "x");
}

TEST(FilterTextTest, FilterTextKeepsEveryLetter) {
  // ToFilterText returns UTF-16 text, and ő, a letter outside Latin-1, comes through unchanged.
  EXPECT_EQ(ToFilterText("TELEP = 'Győr'"), u"TELEP = 'Győr'");
}

}  // namespace
}  // namespace kodvar
