/*
 * Sets up the grid's three Irsz columns with bold navy titles based on the grid's own font, then
 * binds the grid to the given data source.
 */
#include "app/irsz_grid.h"

#include <QColor>
#include <QFont>

#include "app/widgets/db_grid.h"

namespace kodvar {

void SetUpIrszGrid(TDBGrid& Grid, qrn::TDataSource* Source) {
  // This is a copy of the grid's font, so the titles keep its family and size and only the weight
  // changes.
  QFont TitleFont = Grid.font();
  TitleFont.setBold(true);
  const QColor Navy(0, 0, 0x80);
  Grid.AddColumn(QStringLiteral("IRSZ"), QString::fromUtf8("Ir. szám."), Qt::AlignHCenter, &TitleFont, Navy);
  Grid.AddColumn(QStringLiteral("TELEP"), QString::fromUtf8("Település"), Qt::AlignLeft, &TitleFont, Navy);
  Grid.AddColumn(QStringLiteral("TELK"), QString::fromUtf8("Tel. Körz."), Qt::AlignHCenter, &TitleFont, Navy);
  Grid.SetDataSource(Source);
}

}  // namespace kodvar
