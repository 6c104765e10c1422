// The filter window's text rules: how the three condition rows become the lines of the filter
// text box, and how the lines of that box become the table's filter text. Pure functions on
// the controls' texts, no widgets.
//
// A row gives four parts, each from its control's text trimmed of leading and trailing blanks
// (every character up to U+0020):
//   column     "Irányító szám" -> IRSZ, "Település" -> TELEP, "Telefon körzet" -> TELK,
//              empty -> empty, anything else (a hand-typed name, other letter case) -> 'text'
//   operator   the trimmed text as it stands (the list's <, >, =, <=, >=, <> or anything typed)
//   value      non-empty -> 'text' (quotes inside are not doubled); empty -> '' when both the
//              column and the operator are non-empty; otherwise the edit's text untrimmed
//   connector  "And", "Or", "Xor" -> themselves, empty -> empty, anything else -> 'text'
// The row's line is the four parts joined by single blanks, and exists only when the parts put
// together without blanks are not empty. The list words match exactly, letter case included.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <string>

namespace kodvar {

// The texts of one condition row exactly as its four controls hold them.
struct TFilterRow {
  QString Column;
  QString Operator;
  QString Value;
  QString Connector;
};

// Leading and trailing characters up to U+0020 removed.
QString TrimBlanks(const QString& Text);

QString FilterColumnPart(const QString& ColumnText);
QString FilterOperatorPart(const QString& OperatorText);
QString FilterValuePart(const QString& ColumnText, const QString& OperatorText, const QString& ValueText);
QString FilterConnectorPart(const QString& ConnectorText);

// The line of one row; empty when the row gives no line (see above). A line is never empty
// otherwise: it holds at least the three separating blanks.
QString FilterLine(const TFilterRow& Row);

// The lines of the filter text box for rows 1, 2 and 3, in that order, rows without a line left out.
QStringList BuildFilterLines(const std::array<TFilterRow, 3>& Rows);

// The filter text handed to the table: each line trimmed and followed by one blank, the whole
// then trimmed. A blank line therefore leaves two blanks between its neighbours; no lines give
// an empty text.
QString JoinFilterLines(const QStringList& Lines);

// The table component's filter text type.
std::u16string ToFilterText(const QString& Text);

}  // namespace kodvar
