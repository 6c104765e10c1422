// The filter window (filter_window.h).
#include "app/filter_window.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QToolTip>

#include "app/app_services.h"
#include "app/filter_text.h"
#include "app/widgets/hint.h"
#include "dataset/components/qrn_table.h"

namespace kodvar {
namespace {

constexpr const char* Blue = "#0000ff";
constexpr const char* Navy = "#000080";
constexpr const char* Purple = "#800080";

// ColourSheet(Purple, true) gives "color: #800080; font-weight: bold;"; with false the bold part
// is left off.
QString ColourSheet(const char* Colour, bool Bold) {
  return QStringLiteral("color: %1;%2").arg(QLatin1String(Colour), Bold ? QStringLiteral(" font-weight: bold;") : QString());
}

// A null Name leaves the object name unset, which the row-number labels use since nothing refers
// to them later.
QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Caption, const QRect& Geometry,
                 const char* Colour, bool Bold, Qt::Alignment Alignment) {
  auto* Label = new QLabel(Caption, Parent);
  if (Name) Label->setObjectName(QLatin1String(Name));
  Label->setGeometry(Geometry);
  Label->setAlignment(Alignment);
  Label->setStyleSheet(ColourSheet(Colour, Bold));
  return Label;
}

QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption, QStyle::StandardPixmap Icon,
                       const QString& Hint, const QRect& Geometry) {
  auto* Button = new QPushButton(Parent->style()->standardIcon(Icon), Caption, Parent);
  Button->setObjectName(QLatin1String(Name));
  Button->setGeometry(Geometry);
  Button->setAutoDefault(false);  // Enter in a row's edit must not press a button
  SetHint(Button, Hint);
  return Button;
}

// An editable box: the user may type as well as choose; typed texts are not added to the list.
QComboBox* NewBox(QWidget* Parent, const char* Name, const QStringList& Items, const QRect& Geometry) {
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(QLatin1String(Name));
  Box->setEditable(true);
  // Typed texts stay out of the list, so the three fixed lists stay as given and BitBtn3 only has
  // to clear the text.
  Box->setInsertPolicy(QComboBox::NoInsert);
  Box->addItems(Items);
  // After addItems the box would show its first item; index -1 starts every box empty, which the
  // filter rules read as no part.
  Box->setCurrentIndex(-1);
  Box->setGeometry(Geometry);
  Box->setStyleSheet(ColourSheet(Blue, false));
  return Box;
}

// For an editable box currentText() is the edit's text, so a typed value counts just like a chosen
// one.
QString BoxText(const QComboBox* Box) { return Box->currentText(); }

// Both the selection and the typed text are cleared, so BoxText returns an empty string
// afterwards.
void ClearBox(QComboBox* Box) {
  Box->setCurrentIndex(-1);
  Box->setEditText(QString());
}

}  // namespace

// Controls sit at absolute positions inside the fixed 541 by 265 area: a top panel, three
// condition rows of four controls each, and the filter group below.
TForm6::TForm6(TKodvarData& Data, TAppServices& Services, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FData(Data),
      FServices(Services) {
  setObjectName(QStringLiteral("Form6"));
  setWindowTitle(QStringLiteral(" Megjelenítendő adatok szűrése:"));
  setFixedSize(541, 265);

  auto* Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(0, 0, 541, 44);
  BitBtn2 = NewButton(Panel1, "BitBtn2", QStringLiteral("Beállít"), QStyle::SP_DialogApplyButton,
                      QStringLiteral("Megadott szűrési feltétel beállítása !"), QRect(6, 6, 100, 32));
  BitBtn3 = NewButton(Panel1, "BitBtn3", QStringLiteral("Alaphelyzet"), QStyle::SP_DialogResetButton,
                      QStringLiteral("Értékek alaphelyzetbe állítása !"), QRect(110, 6, 110, 32));
  Label1 = NewLabel(Panel1, "Label1", QStringLiteral("Szűrés"), QRect(226, 4, 190, 18), Navy, false, Qt::AlignCenter);
  Label2 = NewLabel(Panel1, "Label2", QStringLiteral("Kikapcsolva"), QRect(226, 22, 190, 18), Blue, false,
                    Qt::AlignCenter);
  BitBtn1 = NewButton(Panel1, "BitBtn1", QStringLiteral("Befejezés"), QStyle::SP_DialogCloseButton,
                      QStringLiteral("Befejezés !"), QRect(425, 6, 110, 32));

  const QStringList Columns{QStringLiteral("Irányító szám"), QStringLiteral("Település"), QStringLiteral("Telefon körzet")};
  const QStringList Operators{"<", ">", "=", "<=", ">=", "<>"};
  const QStringList Connectors{"And", "Or", "Xor"};
  // These pointer tables let one loop fill the named members. Row r, counted from 0, gets ComboBox
  // 3r+1 for the column, 3r+2 for the operator, Edit r+1 for the value and 3r+3 for the connector,
  // at top 52+28r. Row 1 therefore uses ComboBox4, ComboBox5, Edit2 and ComboBox6 at top 80.
  QComboBox** const Boxes[] = {&ComboBox1, &ComboBox2, &ComboBox3, &ComboBox4, &ComboBox5,
                               &ComboBox6, &ComboBox7, &ComboBox8, &ComboBox9};
  const char* const BoxNames[] = {"ComboBox1", "ComboBox2", "ComboBox3", "ComboBox4", "ComboBox5",
                                  "ComboBox6", "ComboBox7", "ComboBox8", "ComboBox9"};
  QLineEdit** const Edits[] = {&Edit1, &Edit2, &Edit3};
  const char* const EditNames[] = {"Edit1", "Edit2", "Edit3"};
  for (int Row = 0; Row < 3; ++Row) {
    const int Top = 52 + Row * 28;
    NewLabel(this, nullptr, QStringLiteral("%1.").arg(Row + 1), QRect(8, Top, 20, 24), Purple, true,
             Qt::AlignLeft | Qt::AlignVCenter);
    *Boxes[3 * Row] = NewBox(this, BoxNames[3 * Row], Columns, QRect(30, Top, 150, 24));
    *Boxes[3 * Row + 1] = NewBox(this, BoxNames[3 * Row + 1], Operators, QRect(186, Top, 62, 24));
    auto* Edit = new QLineEdit(this);
    Edit->setObjectName(QLatin1String(EditNames[Row]));
    Edit->setGeometry(254, Top, 190, 24);
    Edit->setStyleSheet(ColourSheet(Blue, false));
    *Edits[Row] = Edit;
    *Boxes[3 * Row + 2] = NewBox(this, BoxNames[3 * Row + 2], Connectors, QRect(450, Top, 83, 24));
    // FRowControls keeps the twelve row controls in row order (column, operator, value, connector)
    // for the lookup in eventFilter. It is complete before the filters are installed at the end.
    FRowControls[4 * Row] = *Boxes[3 * Row];
    FRowControls[4 * Row + 1] = *Boxes[3 * Row + 1];
    FRowControls[4 * Row + 2] = Edit;
    FRowControls[4 * Row + 3] = *Boxes[3 * Row + 2];
  }

  auto* GroupBox1 = new QGroupBox(QStringLiteral(" Szűrési feltétel "), this);
  GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
  GroupBox1->setGeometry(8, 140, 525, 118);
  GroupBox1->setStyleSheet(QStringLiteral("QGroupBox { color: %1; font-weight: bold; }").arg(QLatin1String(Navy)));
  Memo1 = new QPlainTextEdit(GroupBox1);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setGeometry(10, 22, 380, 88);
  Memo1->setFrameStyle(QFrame::NoFrame);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Memo1 takes the tool tip background colour of the palette, read once here.
  Memo1->setStyleSheet(QStringLiteral("QPlainTextEdit { background-color: %1; color: %2; font-weight: bold; }")
                           .arg(QToolTip::palette().color(QPalette::ToolTipBase).name(), QLatin1String(Blue)));
  auto* Panel2 = new QFrame(GroupBox1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setGeometry(400, 30, 115, 64);
  RadioButton1 = new QRadioButton(QStringLiteral("Bekapcsolva"), Panel2);
  RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
  RadioButton1->setGeometry(8, 8, 104, 22);
  RadioButton1->setStyleSheet(ColourSheet(Purple, true));
  RadioButton2 = new QRadioButton(QStringLiteral("Kikapcsolva"), Panel2);
  RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
  RadioButton2->setGeometry(8, 34, 104, 22);
  RadioButton2->setStyleSheet(ColourSheet(Purple, true));
  // Both radio buttons have Panel2 as parent and so exclude each other; the window starts on
  // Kikapcsolva until FormShow reads the table.
  RadioButton2->setChecked(true);

  // Tab order: the buttons of the top panel first, so that showing the window does not put
  // the focus into a row control (which would rebuild Memo1).
  QWidget* const Chain[] = {BitBtn2, BitBtn3, BitBtn1, ComboBox1, ComboBox2, Edit1, ComboBox3,
                            ComboBox4, ComboBox5, Edit2, ComboBox6, ComboBox7, ComboBox8, Edit3,
                            ComboBox9, Memo1, RadioButton1, RadioButton2};
  // setTabOrder links consecutive pairs, so the chain runs from BitBtn2 to RadioButton2 in the
  // listed order.
  for (std::size_t At = 1; At < std::size(Chain); ++At) setTabOrder(Chain[At - 1], Chain[At]);
  BitBtn2->setFocus();

  connect(BitBtn1, &QPushButton::clicked, this, &TForm6::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm6::BitBtn2Click);
  connect(BitBtn3, &QPushButton::clicked, this, &TForm6::BitBtn3Click);
  // Only these twelve controls get the filter, and eventFilter also checks FRowControls, so Memo1
  // and the radio buttons never trigger a rebuild.
  for (QWidget* Control : FRowControls) Control->installEventFilter(this);
}

// Mirrors the table's Filtered state in Label2 and the radio buttons; the rows and Memo1 keep
// whatever they held.
void TForm6::FormShow() {
  if (FData.Table1->Filtered()) {
    Label2->setText(QStringLiteral("Bekapcsolva"));
    RadioButton1->setChecked(true);
  } else {
    Label2->setText(QStringLiteral("Kikapcsolva"));
    RadioButton2->setChecked(true);
  }
}

// Rebuilds Memo1 from the current texts of all three rows and replaces anything typed into Memo1
// by hand. Example: row 1 "Település", "=", "Pécs" with an empty connector, and rows 2 and 3
// empty, give the single line "TELEP = 'Pécs' ".
void TForm6::ComboBox1Enter() {
  const QLineEdit* const RowEdits[] = {Edit1, Edit2, Edit3};
  const QComboBox* const RowBoxes[] = {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5,
                                       ComboBox6, ComboBox7, ComboBox8, ComboBox9};
  std::array<TFilterRow, 3> Rows;
  for (int Row = 0; Row < 3; ++Row) {
    Rows[Row] = {BoxText(RowBoxes[3 * Row]), BoxText(RowBoxes[3 * Row + 1]), RowEdits[Row]->text(),
                 BoxText(RowBoxes[3 * Row + 2])};
  }
  Memo1->setPlainText(BuildFilterLines(Rows).join(QLatin1Char('\n')));
}

// Turns filtering off before changing the text, then sets the joined Memo1 text and switches
// filtering on only when Bekapcsolva is chosen. If SetFilter throws, the message box appears, the
// table stays unfiltered from the first step, and Label2 keeps its previous text.
void TForm6::BitBtn2Click() {
  qrn::TQrnTable& Table = *FData.Table1;
  Table.SetFiltered(false);
  const QString Text = JoinFilterLines(Memo1->toPlainText().split(QLatin1Char('\n')));
  try {
    Table.SetFilter(ToFilterText(Text));
    if (RadioButton1->isChecked()) {
      Table.SetFiltered(true);
      Label2->setText(QStringLiteral("Bekapcsolva"));
    }
    if (RadioButton2->isChecked()) {
      Table.SetFiltered(false);
      Label2->setText(QStringLiteral("Kikapcsolva"));
    }
  } catch (...) {
    FServices.MessageBoxes->Show(QStringLiteral("Hibás a szűrési feltétel !!!"), QStringLiteral("Szűrő beállítása:"));
  }
}

// Clears the rows and Memo1 and selects Kikapcsolva, but leaves the table's filter and Label2
// alone; only the next Beállít applies the reset state.
void TForm6::BitBtn3Click() {
  for (QComboBox* Box : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6, ComboBox7, ComboBox8, ComboBox9}) {
    ClearBox(Box);
  }
  for (QLineEdit* Edit : {Edit1, Edit2, Edit3}) Edit->clear();
  Memo1->clear();
  RadioButton2->setChecked(true);
}

void TForm6::BitBtn1Click() { close(); }

// Each row control reports both gaining and losing focus. Moving from one row control to the next
// rebuilds Memo1 twice, and leaving the rows for a button rebuilds it once more with the latest
// texts. The event always goes on to QDialog.
bool TForm6::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::FocusIn || Event->type() == QEvent::FocusOut) {
    // Focus that comes and goes with the window's activation or a drop-down list is no move
    // between controls.
    const Qt::FocusReason Reason = static_cast<QFocusEvent*>(Event)->reason();
    if (Reason != Qt::ActiveWindowFocusReason && Reason != Qt::PopupFocusReason &&
        std::find(FRowControls.begin(), FRowControls.end(), Watched) != FRowControls.end()) {
      ComboBox1Enter();
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// As in the about window, only shows started by code centre the window and refresh the filter
// state; for 541 by 265, rect().center() is (270, 132).
void TForm6::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    if (const QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
    FormShow();
  }
  QDialog::showEvent(Event);
}

}  // namespace kodvar
