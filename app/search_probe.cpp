/*
 * Prints diagnostics only when KODVAR_SEARCH_PROBE is set. Each change of the search text prints
 * the text, the table's current record and the grid's current row. After start-up it opens the
 * search window itself and prints "ready" once the edit has focus. Every line goes to standard
 * output and is flushed at once, so another process can follow it.
 */
#include "app/search_probe.h"

#include <QAbstractItemModel>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

#include "app/main_window.h"
#include "app/search_window.h"
#include "app/widgets/db_grid.h"
#include "dataset/components/qrn_table.h"

namespace kodvar {
namespace {

QString CurrentRecord(qrn::TQrnTable& Table) {
  // A dash stands for no record (the table is closed or empty); otherwise the line is IRSZ and
  // TELEP joined by a semicolon.
  if (!Table.Active() || Table.IsEmpty()) return QStringLiteral("-");
  return QString::fromStdU16String(Table.FieldByName(u"IRSZ").AsString()) + ';' +
         QString::fromStdU16String(Table.FieldByName(u"TELEP").AsString());
}

QString CurrentGridRow(TDBGrid& Grid) {
  QAbstractItemModel* Model = Grid.model();
  const int Row = Grid.currentIndex().row();
  // A dash is printed when the grid has no model or no current row.
  if (!Model || Row < 0) return QStringLiteral("-");
  return Model->index(Row, 0).data().toString() + ';' + Model->index(Row, 1).data().toString();
}

void Print(const QString& Line) {
  std::fputs((Line + '\n').toUtf8().constData(), stdout);
  std::fflush(stdout);
}

}  // namespace

TSearchProbe::TSearchProbe(TForm1& MainWindow, TForm5& SearchWindow) {
  if (qEnvironmentVariableIsEmpty("KODVAR_SEARCH_PROBE")) return;
  QObject::connect(SearchWindow.Edit1, &QLineEdit::textChanged, &SearchWindow, [&MainWindow, &SearchWindow] {
    Print(QStringLiteral("search ") + SearchWindow.Edit1->text() + QStringLiteral(" -> ") +
          CurrentRecord(*MainWindow.Data().Table1) + QStringLiteral(" grid ") + CurrentGridRow(*SearchWindow.DBGrid1));
  });
  // The outer zero-delay timer waits for the main event loop to start. Keress1Click then blocks in
  // exec, so the 200 ms timer, armed just before it, fires inside the dialog's loop.
  QTimer::singleShot(0, &MainWindow, [&MainWindow, &SearchWindow] {
    // Fires inside the search window's own event loop, once it is shown.
    QTimer::singleShot(200, &SearchWindow, [&SearchWindow] {
      SearchWindow.activateWindow();
      SearchWindow.Edit1->setFocus();
      Print(QStringLiteral("ready"));
    });
    MainWindow.Keress1Click();
  });
}

}  // namespace kodvar
