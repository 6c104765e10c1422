#include "updater/update_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <climits>

namespace upd {

namespace {

QString Tr(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

void StartProgramDetached(const QString& program, const QString& workDir) {
  // Never through a shell: the value names one program, nothing else.
  QProcess::startDetached(QDir(workDir).absoluteFilePath(program), {}, workDir);
}

TForm1::TForm1(TUpdaterContext context, IMessageBoxes& messageBoxes, QWidget* parent)
    // A title bar and nothing else: no system menu, minimise, maximise or close button (on X11
    // Qt then allows the window manager move and resize only, and the fixed size rules out
    // resizing and maximising).
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FContext(std::move(context)),
      FMessageBoxes(messageBoxes) {
  setObjectName("Form1");
  setWindowTitle(Tr("Brivo - Alkalmazás frissítő:"));
  setFixedSize(440, 249);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setGeometry(8, 8, 424, 177);
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Text, Qt::blue);
  Memo1->setPalette(palette);

  auto* separator = new QFrame(this);
  separator->setObjectName("Bevel1");
  separator->setFrameShape(QFrame::HLine);
  separator->setFrameShadow(QFrame::Sunken);
  separator->setGeometry(8, 191, 424, 4);

  BitBtn1 = new QPushButton(Tr("Start"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(8, 200, 100, 25);
  BitBtn2 = new QPushButton(Tr("Befejezés"), this);
  BitBtn2->setObjectName("BitBtn2");
  BitBtn2->setGeometry(332, 200, 100, 25);
  // Enter presses the focused button, as in a dialog.
  BitBtn1->setAutoDefault(true);
  BitBtn2->setAutoDefault(true);
  setTabOrder(BitBtn1, BitBtn2);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(8, 232, 424, 12);
  ProgressBar1->setTextVisible(false);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);

  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });

  const QString instructionFile = FContext.Arguments.value(0);
  FProcedure = std::make_unique<TUpdateProcedure>(
      TUpdateJob{instructionFile, FContext.WorkDir, FContext.AppDir, FContext.SettingsFile},
      static_cast<IUpdateView&>(*this));
}

TForm1::~TForm1() = default;

bool TForm1::FormCreate() {
  if (FContext.Arguments.isEmpty()) {
    FMessageBoxes.Show(Tr("Ez az alkalmazás önmagában nem futtatható !!!"), Tr("Hiba történt:"));
    return false;
  }
  // A directory of that name is no instruction file either.
  if (!QFileInfo(QDir(FContext.WorkDir).absoluteFilePath(FContext.Arguments.front())).isFile()) {
    FMessageBoxes.Show(Tr("Nem található a konfigurációs állomány !!!"), Tr("Hiba történt:"));
    return false;
  }
  return true;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  if (const QScreen* screen = this->screen())
    move(screen->availableGeometry().center() - rect().center());
  FormShow();
}

void TForm1::FormShow() {
  Log(Tr("Az alkalmazásfrissítő futtatásra kész (kattintson a Start gombra)."));
  ProgressBar1->setValue(0);
  BitBtn1->setFocus(Qt::OtherFocusReason);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // "Befejezés" is the way out: it cleans up and starts the program.
  if (FFinishing) event->accept();
  else event->ignore();
}

void TForm1::BitBtn1Click() {
  if (FRunning || !BitBtn1->isEnabled()) return;
  BitBtn1->setEnabled(false);
  FRunning = true;
  // Busy while the procedure runs, waits on the server included.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FOutcome = FProcedure->Run();
  RestoreCursor();
  FRunning = false;
  BitBtn2->setFocus(Qt::OtherFocusReason);
}

void TForm1::BitBtn2Click() {
  if (FRunning) return;
  const QString program = FProcedure->Finish();
  if (!program.isEmpty() && FContext.StartProgram) FContext.StartProgram(program, FContext.WorkDir);
  FFinishing = true;
  if (FContext.Quit) FContext.Quit();
}

void TForm1::Log(const QString& line) { Memo1->appendPlainText(line); }

void TForm1::ShowMessage(const QString& text, const QString& caption) {
  // A box that waits for the user shows the normal pointer, then the busy one comes back.
  const bool busy = QApplication::overrideCursor() != nullptr;
  if (busy) QApplication::setOverrideCursor(Qt::ArrowCursor);
  FMessageBoxes.Show(text, caption);
  if (busy) QApplication::restoreOverrideCursor();
}

void TForm1::TransferBegin() { FTPWorkBegin(); }

void TForm1::TransferProgress(qint64 bytes) { FTPWork(bytes); }

void TForm1::FTPWorkBegin() { ProgressBar1->setValue(0); }

void TForm1::SetProgressMaximum(qint64 bytes) {
  FProgressShift = 0;
  while ((bytes >> FProgressShift) > INT_MAX) ++FProgressShift;
  // An empty range would turn the bar into a busy indicator that never stops.
  ProgressBar1->setRange(0, std::max(1, static_cast<int>(bytes >> FProgressShift)));
}

void TForm1::FTPWork(qint64 bytes) {
  // A position beyond the range shows a full bar (the information file is read before any
  // maximum is set).
  const qint64 value = std::min<qint64>(bytes >> FProgressShift, ProgressBar1->maximum());
  ProgressBar1->setValue(static_cast<int>(value));
  Idle();
}

void TForm1::Idle() {
  // The procedure runs in this thread: let the window repaint while it waits. User input
  // waits until the procedure is over.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::RestoreCursor() {
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
}

}  // namespace upd
