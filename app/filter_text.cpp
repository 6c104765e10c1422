// The filter window's text rules (filter_text.h).
#include "app/filter_text.h"

namespace kodvar {
namespace {

// Wraps the text in single quotes: Quoted("Pécs") gives 'Pécs'.
QString Quoted(const QString& Text) { return QLatin1Char('\'') + Text + QLatin1Char('\''); }

}  // namespace

// Two indices walk inward past characters up to U+0020. An all-blank text meets in the middle and
// gives an empty string; "  Or\t" gives "Or".
QString TrimBlanks(const QString& Text) {
  qsizetype First = 0;
  qsizetype Last = Text.size();
  while (First < Last && Text.at(First).unicode() <= 0x20) ++First;
  while (Last > First && Text.at(Last - 1).unicode() <= 0x20) --Last;
  return Text.mid(First, Last - First);
}

QString FilterColumnPart(const QString& ColumnText) {
  const QString Column = TrimBlanks(ColumnText);
  // Matched after trimming but with exact letter case, so "település" falls through to the quoted
  // form.
  if (Column == QStringLiteral("Irányító szám")) return QStringLiteral("IRSZ");
  if (Column == QStringLiteral("Település")) return QStringLiteral("TELEP");
  if (Column == QStringLiteral("Telefon körzet")) return QStringLiteral("TELK");
  if (Column.isEmpty()) return QString();
  return Quoted(Column);
}

QString FilterOperatorPart(const QString& OperatorText) { return TrimBlanks(OperatorText); }

QString FilterValuePart(const QString& ColumnText, const QString& OperatorText, const QString& ValueText) {
  const QString Value = TrimBlanks(ValueText);
  if (!Value.isEmpty()) return Quoted(Value);
  // Example: column "Település", operator "=", value of only blanks give '' and so the line "TELEP
  // = '' ".
  if (!TrimBlanks(ColumnText).isEmpty() && !TrimBlanks(OperatorText).isEmpty()) return QStringLiteral("''");
  // The untrimmed text comes back here: a value of two blanks with every other control empty gives
  // a line of five blanks, which JoinFilterLines trims away.
  return ValueText;
}

QString FilterConnectorPart(const QString& ConnectorText) {
  const QString Connector = TrimBlanks(ConnectorText);
  if (Connector.isEmpty() || Connector == QStringLiteral("And") || Connector == QStringLiteral("Or") ||
      Connector == QStringLiteral("Xor")) {
    return Connector;
  }
  return Quoted(Connector);
}

QString FilterLine(const TFilterRow& Row) {
  const QString Column = FilterColumnPart(Row.Column);
  const QString Operator = FilterOperatorPart(Row.Operator);
  const QString Value = FilterValuePart(Row.Column, Row.Operator, Row.Value);
  const QString Connector = FilterConnectorPart(Row.Connector);
  // The test joins the parts without separators, so a row whose four parts are all empty gives no
  // line.
  if ((Column + Operator + Value + Connector).isEmpty()) return QString();
  return Column + QLatin1Char(' ') + Operator + QLatin1Char(' ') + Value + QLatin1Char(' ') + Connector;
}

QStringList BuildFilterLines(const std::array<TFilterRow, 3>& Rows) {
  QStringList Lines;
  for (const TFilterRow& Row : Rows) {
    if (QString Line = FilterLine(Row); !Line.isEmpty()) Lines.append(Line);
  }
  return Lines;
}

QString JoinFilterLines(const QStringList& Lines) {
  QString Text;
  // Example: "IRSZ > '1000' And" and "TELEP = 'Pécs' " join into "IRSZ > '1000' And TELEP =
  // 'Pécs'".
  for (const QString& Line : Lines) Text += TrimBlanks(Line) + QLatin1Char(' ');
  return TrimBlanks(Text);
}

std::u16string ToFilterText(const QString& Text) {
  // Copies the UTF-16 code units; the size is counted in code units, not characters.
  return std::u16string(reinterpret_cast<const char16_t*>(Text.utf16()), static_cast<std::size_t>(Text.size()));
}

}  // namespace kodvar
