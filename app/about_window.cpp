// The about window (about_window.h).
#include "app/about_window.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QUrl>

#include "app/app_services.h"
#include "app/picture_window.h"
#include "app/system_info.h"
#include "app/widgets/hint.h"

// The maker's credit line and contact addresses are settings of the build: a build may give
// its own (UTF-8 string literals) with -DKODVAR_MAKER_CREDIT=... and the like; these are the
// project's own values.
#ifndef KODVAR_MAKER_CREDIT
#define KODVAR_MAKER_CREDIT "A Kodvar fejlesztői"
#endif
#ifndef KODVAR_MAKER_EMAIL
#define KODVAR_MAKER_EMAIL "kodvar@example.org"
#endif
#ifndef KODVAR_MAKER_WEB
#define KODVAR_MAKER_WEB "https://kodvar.example.org/"
#endif

namespace kodvar {
namespace {

// Creates a child label at a fixed geometry; Parent owns it through Qt's parent-child tree, so
// nothing here deletes it.
QLabel* NewLabel(QWidget* Parent, const char* Name, const QString& Caption, const QRect& Geometry,
                 Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter) {
  auto* Label = new QLabel(Caption, Parent);
  Label->setObjectName(QLatin1String(Name));
  Label->setGeometry(Geometry);
  Label->setAlignment(Alignment);
  return Label;
}

// Starts from the label's current font, so an empty Family or a PixelSize of zero or less keeps
// that property: Label2 passes QString() and 0 and changes only boldness and colour. Underline is
// always set, so false clears it. The colour goes through a style sheet.
void SetLook(QLabel* Label, const QString& Family, int PixelSize, bool Bold, const char* Colour,
             bool Underline = false) {
  QFont Font = Label->font();
  if (!Family.isEmpty()) Font.setFamily(Family);
  if (PixelSize > 0) Font.setPixelSize(PixelSize);
  Font.setBold(Bold);
  Font.setUnderline(Underline);
  Label->setFont(Font);
  Label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(Colour)));
}

constexpr const char* Blue = "#0000ff";
constexpr const char* Navy = "#000080";
constexpr const char* Purple = "#800080";

}  // namespace

// The build settings are wrapped in QStringLiteral, so each must expand to a string literal;
// anything else fails to compile.
QString MakerCredit() { return QStringLiteral(KODVAR_MAKER_CREDIT); }
QString MakerEmail() { return QStringLiteral(KODVAR_MAKER_EMAIL); }
QString MakerWebAddress() { return QStringLiteral(KODVAR_MAKER_WEB); }

// Delegates with the host's system information. The window keeps that reference, so
// HostSystemInfo() must hand out an object that outlives the window.
TForm7::TForm7(TAppServices& Services, TForm8& PictureWindow, QWidget* Parent)
    : TForm7(Services, PictureWindow, HostSystemInfo(), Parent) {}

// Services, PictureWindow and SystemInfo are held by reference and must outlive the dialog. Every
// child sits at absolute pixel positions inside the fixed 296 by 388 area with no layout, so
// moving one control means moving its neighbours by hand.
TForm7::TForm7(TAppServices& Services, TForm8& PictureWindow, ISystemInfo& SystemInfo, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      FServices(Services),
      FPictureWindow(PictureWindow),
      FSystemInfo(SystemInfo) {
  setObjectName(QStringLiteral("Form7"));
  setWindowTitle(QStringLiteral(" Névjegy:"));
  setFixedSize(296, 388);

  auto* Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(8, 8, 280, 150);

  Image1 = NewLabel(Panel1, "Image1", QString(), QRect(10, 10, 35, 33));
  Image1->setPixmap(QApplication::windowIcon().pixmap(35, 33));
  Label1 = NewLabel(Panel1, "Label1", QStringLiteral("Kodvar"), QRect(0, 8, 280, 26), Qt::AlignCenter);
  SetLook(Label1, QStringLiteral("Arial"), 19, true, Blue);
  Label2 = NewLabel(Panel1, "Label2", QStringLiteral("V2.0.0.0"), QRect(0, 36, 280, 20), Qt::AlignCenter);
  SetLook(Label2, QString(), 0, true, Blue);
  Label3 = NewLabel(Panel1, "Label3", MakerCredit(), QRect(0, 62, 280, 24), Qt::AlignCenter);
  SetLook(Label3, QStringLiteral("Times New Roman"), 16, true, Purple);
  Label7 = NewLabel(Panel1, "Label7", QStringLiteral("E-mail: ") + MakerEmail(), QRect(0, 94, 280, 20),
                    Qt::AlignCenter);
  SetLook(Label7, QString(), 0, false, Navy, true);
  // Label7 and Label18 only look like links; a QLabel sends no click signal, so their clicks are
  // caught in eventFilter.
  Label7->setCursor(Qt::PointingHandCursor);
  SetHint(Label7, QStringLiteral("E-mail küldése|E-mail küldése a szerzőnek !"));
  Label18 = NewLabel(Panel1, "Label18", QStringLiteral("Internet: ") + MakerWebAddress(), QRect(0, 118, 280, 20),
                     Qt::AlignCenter);
  SetLook(Label18, QString(), 0, false, Navy, true);
  Label18->setCursor(Qt::PointingHandCursor);
  SetHint(Label18, QStringLiteral("Cím behívása|Cím behívása böngésző programba !"));

  auto* Panel2 = new QFrame(this);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setGeometry(8, 166, 280, 160);
  const char* const Captions[] = {"Operációs rendszer:", "Processzor típusa:", "Processzor sebessége:",
                                  "Fizikai memória:", "Memória használatban:"};
  QLabel** const Values[] = {&Label13, &Label14, &Label15, &Label16, &Label17};
  const char* const ValueNames[] = {"Label13", "Label14", "Label15", "Label16", "Label17"};
  // Five rows 28 pixels apart, starting at 12: the last starts at 124 and ends at 146, inside
  // Panel2's 160-pixel height. Captions stay unnamed and unstored; only the value labels reach the
  // members, in the order of Captions.
  for (int Row = 0; Row < 5; ++Row) {
    const int Top = 12 + Row * 28;
    NewLabel(Panel2, "", QString::fromUtf8(Captions[Row]), QRect(8, Top, 152, 22));
    *Values[Row] = NewLabel(Panel2, ValueNames[Row], QString(), QRect(160, Top, 112, 22),
                            Qt::AlignRight | Qt::AlignVCenter);
  }

  BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxInformation), QStringLiteral("MS Info"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(24, 342, 110, 32);
  SetHint(BitBtn2, QStringLiteral("Rendszerinformáció megjelenítése !"));
  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Befejezés"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(162, 342, 110, 32);
  SetHint(BitBtn1, QStringLiteral("Befejezés !"));

  connect(BitBtn1, &QPushButton::clicked, this, &TForm7::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TForm7::BitBtn2Click);
  // These labels' mouse events reach this dialog's eventFilter first: Label3 for its double click,
  // the other two for clicks.
  Label3->installEventFilter(this);
  Label7->installEventFilter(this);
  Label18->installEventFilter(this);
}

// Reads every fact from FSystemInfo on each call, so the values are those of the moment the window
// is shown, formatted in the default QLocale. A null Programs service leaves BitBtn2 disabled.
void TForm7::FormShow() {
  const QLocale Locale;
  Label13->setText(FormatOsVersion(FSystemInfo.OsVersion()));
  const TMemoryStatus Memory = FSystemInfo.MemoryStatus();
  Label16->setText(FormatPhysicalMemory(Memory.TotalPhysical, Locale));
  Label17->setText(FormatMemoryLoad(Memory.Load));
  Label15->setText(FormatProcessorSpeed(FSystemInfo.ProcessorSpeedMHz(), Locale));
  Label14->setText(FormatProcessor(FSystemInfo.Processor()));
  BitBtn2->setEnabled(FServices.Programs && FServices.Programs->IsInstalled(QLatin1String(SystemInfoTool)));
}

void TForm7::BitBtn1Click() { close(); }

void TForm7::BitBtn2Click() {
  // Start's result is ignored; without a Programs service the click does nothing.
  if (FServices.Programs) FServices.Programs->Start(QLatin1String(SystemInfoTool), {}, QString());
}

// exec() shows the picture window modally and returns only when it closes.
void TForm7::Label3DblClick() { FPictureWindow.exec(); }

void TForm7::Label7Click() {
  // The mail address gets the mailto: scheme. Without a Desktop service, or when opening fails,
  // nothing happens.
  if (FServices.Desktop) FServices.Desktop->OpenUrl(QUrl(QStringLiteral("mailto:") + MakerEmail()));
}

void TForm7::Label18Click() {
  if (FServices.Desktop) FServices.Desktop->OpenUrl(QUrl(MakerWebAddress()));
}

// IsLeft casts to QMouseEvent, so each condition tests the event type before calling it, and &&
// keeps it from running on other events. A left double click on Label3, or a left release on
// Label7 or Label18, runs the handler and returns true, so the label sees no more of it.
// Everything else goes to QDialog.
bool TForm7::eventFilter(QObject* Watched, QEvent* Event) {
  const auto IsLeft = [Event] { return static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton; };
  if (Event->type() == QEvent::MouseButtonDblClick && Watched == Label3 && IsLeft()) {
    Label3DblClick();
    return true;
  }
  if (Event->type() == QEvent::MouseButtonRelease && IsLeft()) {
    if (Watched == Label7) {
      Label7Click();
      return true;
    }
    if (Watched == Label18) {
      Label18Click();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

// Only shows started by code centre and refill the window. Centring example: rect().center() of
// 296 by 388 is (147, 193); on an available area of 1920 by 1040 at the origin, centred at (959,
// 519), the window moves to (812, 326).
void TForm7::showEvent(QShowEvent* Event) {
  if (!Event->spontaneous()) {
    if (const QScreen* Screen = screen()) move(Screen->availableGeometry().center() - rect().center());
    FormShow();
  }
  QDialog::showEvent(Event);
}

}  // namespace kodvar
