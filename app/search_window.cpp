/*
 * Builds the data search dialog over the shared Table1. It has a text edit with a filter and a
 * close button, two radio buttons that pick the table's index, and a read-only grid on
 * FData.DataSource1. Every text change asks Table1 for the nearest record on the current index.
 * Choosing a radio button clears the text and switches the index. Every table call goes through
 * RunGuarded, and Escape is swallowed so the window stays open.
 */
#include "app/search_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/irsz_grid.h"
#include "app/widgets/db_grid.h"
#include "app/widgets/default_error_box.h"
#include "app/widgets/hint.h"
#include "dataset/components/qrn_table.h"
#include "dataset/framework/database_error.h"
#include "engine/types/text.h"

namespace kodvar {
namespace {

// Each section of the window is one of these raised frames; Box gives the grid's frame a plain
// border instead of a styled panel.
QFrame* Panel(QWidget* Parent, QFrame::Shape Shape = QFrame::StyledPanel) {
  auto* Frame = new QFrame(Parent);
  Frame->setFrameShape(Shape);
  Frame->setFrameShadow(QFrame::Raised);
  return Frame;
}

}  // namespace

TForm5::TForm5(TKodvarData& Data, TAppServices& Services, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FData(Data),
      FServices(Services) {
  setObjectName("Form5");
  setWindowTitle(QString::fromUtf8(" Adatok keresése:"));
  setFixedSize(395, 277);

  auto* Top = Panel(this);
  Edit1 = new QLineEdit(Top);
  Edit1->setObjectName("Edit1");
  Edit1->setStyleSheet(QStringLiteral("color: blue;"));
  Edit1->setMaxLength(kSettlementKeyLength);
  SetHint(Edit1, kSettlementHint);
  SpeedButton1 = new QToolButton(Top);
  SpeedButton1->setObjectName("SpeedButton1");
  SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
  SetHint(SpeedButton1, "Szűrés|Megjelenített adatok szűrése !");
  BitBtn1 = new QPushButton(QString::fromUtf8("Befejezés"), Top);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  // Off so that Enter in Edit1 does not press this button. A dialog would otherwise press the next
  // auto-default button in the focus chain and close the window.
  BitBtn1->setAutoDefault(false);
  SetHint(BitBtn1, "Befejezés !");
  auto* TopRow = new QHBoxLayout(Top);
  TopRow->setContentsMargins(6, 4, 6, 4);
  TopRow->addWidget(Edit1, 1);
  TopRow->addWidget(SpeedButton1);
  TopRow->addWidget(BitBtn1);

  auto* Middle = Panel(this);
  Label1 = new QLabel(QString::fromUtf8("Keresés tárgya:"), Middle);
  Label1->setObjectName("Label1");
  Label1->setStyleSheet(QStringLiteral("color: navy; font-weight: bold;"));
  RadioButton1 = new QRadioButton(QString::fromUtf8("Irányító szám"), Middle);
  RadioButton1->setObjectName("RadioButton1");
  RadioButton2 = new QRadioButton(QString::fromUtf8("Település"), Middle);
  RadioButton2->setObjectName("RadioButton2");
  for (QRadioButton* Button : {RadioButton1, RadioButton2}) {
    Button->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    SetHint(Button, "Keresési feltétel típusa !");
  }
  // The handlers are connected only further down, so this check runs no RadioButton2Click and no
  // table call during construction.
  RadioButton2->setChecked(true);
  auto* MiddleRow = new QHBoxLayout(Middle);
  MiddleRow->setContentsMargins(6, 2, 6, 2);
  MiddleRow->addWidget(Label1);
  MiddleRow->addWidget(RadioButton1);
  MiddleRow->addWidget(RadioButton2);
  MiddleRow->addStretch(1);

  auto* Bottom = Panel(this, QFrame::Box);
  DBGrid1 = new TDBGrid(Bottom);
  DBGrid1->setObjectName("DBGrid1");
  DBGrid1->SetReadOnly(true);
  SetUpIrszGrid(*DBGrid1, FData.DataSource1);
  auto* BottomBox = new QVBoxLayout(Bottom);
  BottomBox->setContentsMargins(2, 2, 2, 2);
  BottomBox->addWidget(DBGrid1);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  Layout->addWidget(Top);
  Layout->addWidget(Middle);
  Layout->addWidget(Bottom, 1);

  // clear() also emits textChanged, so every clear in the handlers below runs one FindNearest with
  // an empty text on the index active at that moment.
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
  // A radio button's click handler runs when it becomes checked, by the user or by the program.
  connect(RadioButton1, &QRadioButton::toggled, this, [this](bool Checked) {
    if (Checked) RadioButton1Click();
  });
  connect(RadioButton2, &QRadioButton::toggled, this, [this](bool Checked) {
    if (Checked) RadioButton2Click();
  });
  connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

TForm5::~TForm5() = default;

// The clear comes before the switch, so the empty search runs on the old index. setChecked runs
// RadioButton2Click only when RadioButton1 was checked, and the closing SetIndexName sets "TELEP"
// even when it was not.
void TForm5::FormShow() {
  Edit1->clear();
  Edit1->setMaxLength(kSettlementKeyLength);
  RadioButton2->setChecked(true);
  SetIndexName("TELEP");
}

void TForm5::RadioButton1Click() {
  Edit1->clear();
  Edit1->setMaxLength(kPostalCodeKeyLength);
  SetHint(Edit1, kPostalCodeHint);
  SetIndexName("IRSZ");
}

void TForm5::RadioButton2Click() {
  Edit1->clear();
  Edit1->setMaxLength(kSettlementKeyLength);
  SetHint(Edit1, kSettlementHint);
  SetIndexName("TELEP");
}

// A database error is caught here and shown with this window's own text; any other exception is
// left to RunGuarded.
void TForm5::Edit1Change() {
  RunGuarded([this] {
    try {
      FData.Table1->FindNearest({qrn::TFieldValue(Edit1->text().toStdU16String())});
    } catch (const qrn::EDatabaseError&) {
      FServices.MessageBoxes->Show(QString::fromUtf8(kSearchError), QString::fromUtf8(kSearchErrorCaption));
    }
  });
}

// Does nothing until SetFilterWindow has been called; exec() blocks until the filter window
// closes.
void TForm5::SpeedButton1Click() {
  if (FFilterWindow) FFilterWindow->exec();
}

void TForm5::BitBtn1Click() {
  // When the table refuses the index, the window stays open with the error already shown.
  if (SetIndexName("TELEP")) close();
}

bool TForm5::SetIndexName(const char* Name) {
  return RunGuarded([this, Name] { FData.Table1->SetIndexName(qrn::Utf8ToUtf16(Name)); });
}

void TForm5::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // spontaneous() is true for shows the window system causes, such as a restore after minimizing,
  // so only a show by the program resets the search.
  if (!Event->spontaneous()) FormShow();
}

void TForm5::keyPressEvent(QKeyEvent* Event) {
  // The window has no cancel button: Escape does not close it.
  if (Event->key() == Qt::Key_Escape) {
    // Accepting it keeps QDialog::keyPressEvent from seeing Escape, which would reject and hide
    // the dialog.
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

}  // namespace kodvar
