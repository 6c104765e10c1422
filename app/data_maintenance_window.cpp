/*
 * Builds the maintenance dialog around the shared Table1. A top strip holds the navigator and the
 * close button, and a grid fills the rest; both are bound to DataSource1 from TKodvarData. The
 * navigator gets the message box service and its ten hints in button order, and its own delete
 * confirmation is off. Showing the window by code sets the index, Escape is swallowed, and closing
 * leaves the table as it stands.
 */
#include "app/data_maintenance_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "app/irsz_grid.h"
#include "app/widgets/db_grid.h"
#include "app/widgets/db_navigator.h"
#include "app/widgets/default_error_box.h"
#include "dataset/components/qrn_table.h"

namespace kodvar {

TForm2::TForm2(TKodvarData& Data, TAppServices& Services, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FData(Data),
      FServices(Services) {
  setObjectName("Form2");
  setWindowTitle(QString::fromUtf8(" Adatok Karbantartása:"));
  setFixedSize(395, 277);

  auto* Top = new QFrame(this);
  Top->setFrameShape(QFrame::StyledPanel);
  DBNavigator1 = new TDBNavigator(Top);
  DBNavigator1->setObjectName("DBNavigator1");
  // The question belongs to the table (Table1BeforeDelete), not to the navigator.
  DBNavigator1->SetConfirmDelete(false);
  DBNavigator1->SetMessageBoxes(FServices.MessageBoxes);
  DBNavigator1->SetHints({QString::fromUtf8("Első rekord|Első rekord !"),
                          QString::fromUtf8("Előző rekord|Előző rekord !"),
                          QString::fromUtf8("Következő rekord|Következő rekord !"),
                          QString::fromUtf8("Utolsó rekord|Utolsó rekord !"),
                          QString::fromUtf8("Új rekord|Új rekord !"),
                          QString::fromUtf8("Rekord törlése|Rekord törlése !"),
                          QString::fromUtf8("Rekord szerkesztése|Rekord szerkesztése !"),
                          QString::fromUtf8("Rekord tárolása|Rekord tárolása !"),
                          QString::fromUtf8("Elvetés|Elvetés !"),
                          QString::fromUtf8("Frissítés|Frissítés !")});
  DBNavigator1->SetDataSource(FData.DataSource1);
  BitBtn1 = new QPushButton(QString::fromUtf8("Befejezés"), Top);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  // With auto-default off, Enter pressed in the grid's editor is not taken as a press of
  // Befejezés, which would close the window in the middle of an edit.
  BitBtn1->setAutoDefault(false);
  BitBtn1->setToolTip(QString::fromUtf8("Befejezés !"));
  BitBtn1->setStatusTip(QString::fromUtf8("Befejezés !"));
  auto* TopRow = new QHBoxLayout(Top);
  TopRow->setContentsMargins(6, 4, 6, 4);
  TopRow->addWidget(DBNavigator1);
  TopRow->addStretch(1);
  TopRow->addWidget(BitBtn1);

  auto* Bottom = new QFrame(this);
  Bottom->setFrameShape(QFrame::Box);
  DBGrid1 = new TDBGrid(Bottom);
  DBGrid1->setObjectName("DBGrid1");
  SetUpIrszGrid(*DBGrid1, FData.DataSource1);
  auto* BottomBox = new QVBoxLayout(Bottom);
  BottomBox->setContentsMargins(2, 2, 2, 2);
  BottomBox->addWidget(DBGrid1);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(Top);
  // A stretch factor of 1 gives the grid all the height of the fixed 395 by 277 window that the
  // top strip does not take.
  Layout->addWidget(Bottom, 1);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TForm2::~TForm2() = default;

void TForm2::FormShow() {
  // Sorts Table1 by the TELEP index each time the window is shown by code; the call runs inside
  // RunGuarded.
  RunGuarded([this] { FData.Table1->SetIndexName(u"TELEP"); });
}

void TForm2::BitBtn1Click() { close(); }

void TForm2::showEvent(QShowEvent* Event) {
  // The base class runs first, then FormShow. Spontaneous shows, such as a restore after the
  // window was minimised, do not reset the index.
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

void TForm2::keyPressEvent(QKeyEvent* Event) {
  // Escape belongs to the grid (cancel); the window has no cancel button to close it with.
  if (Event->key() == Qt::Key_Escape) {
    // The key is accepted and not passed on, so QDialog never treats Escape as a reject, which
    // would close the window.
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

}  // namespace kodvar
