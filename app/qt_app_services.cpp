// The real platform services of the finder's windows.
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>

#include "app/app_services.h"

namespace kodvar {
namespace {

// TBoxIcon::None, and any value not listed, maps to NoIcon.
QMessageBox::Icon QtIcon(TBoxIcon Icon) {
  switch (Icon) {
    case TBoxIcon::Information: return QMessageBox::Information;
    case TBoxIcon::Warning: return QMessageBox::Warning;
    case TBoxIcon::Error: return QMessageBox::Critical;
    case TBoxIcon::Question: return QMessageBox::Question;
    case TBoxIcon::None: break;
  }
  return QMessageBox::NoIcon;
}

// Each box is parented to whichever window is active at the time; when no window is active, it
// opens as a top-level window.
class TQtMessageBoxes final : public IMessageBoxes {
 public:
  void Show(const QString& Text, const QString& Caption, TBoxIcon Icon) override {
    QMessageBox Box(QtIcon(Icon), Caption, Text, QMessageBox::Ok, QApplication::activeWindow());
    Box.exec();
  }
  bool AskYesNo(const QString& Text, const QString& Caption, TBoxIcon Icon) override {
    QMessageBox Box(QtIcon(Icon), Caption, Text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    // Any answer other than Yes counts as No, including closing the box.
    return Box.exec() == QMessageBox::Yes;
  }
};

class TQtDesktop final : public IDesktop {
 public:
  // A missing file returns false without asking the desktop; otherwise the result is what openUrl
  // reports.
  bool OpenDocument(const QString& Path) override {
    const QFileInfo Info(Path);
    return Info.exists() && QDesktopServices::openUrl(QUrl::fromLocalFile(Info.absoluteFilePath()));
  }
  bool OpenUrl(const QUrl& Url) override { return QDesktopServices::openUrl(Url); }
};

class TQtProgramStarter final : public IProgramStarter {
 public:
  bool Start(const QString& Program, const QStringList& Arguments,
             const QString& WorkingDirectory) override {
    // The program is started detached, so it runs independently of this process and its output is
    // not read.
    return QProcess::startDetached(Program, Arguments, WorkingDirectory);
  }
  bool IsInstalled(const QString& Program) const override {
    // A program counts as installed when findExecutable finds it in the executable search paths.
    return !QStandardPaths::findExecutable(Program).isEmpty();
  }
};

}  // namespace

// These are function-local statics, built on the first call and shared for the rest of the run.
// main hands them to every window.
TAppServices& DefaultAppServices() {
  static TQtMessageBoxes MessageBoxes;
  static TQtDesktop Desktop;
  static TQtProgramStarter Programs;
  static TAppServices Services{&MessageBoxes, &Desktop, &Programs};
  return Services;
}

}  // namespace kodvar
