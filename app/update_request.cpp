/*
 * Builds the finder's update instruction file from the fixed build values and hands control to the
 * updater. The text from UpdateInstructionFileContents and the file on disk come from the same
 * FinderInstructions call. WriteUpdateInstructionFile reports a failure as the exception's text
 * instead of throwing. RequestUpdate starts the updater and quits only when that text is empty.
 */
#include "app/update_request.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <exception>

#include "app/app_services.h"
#include "updater/instruction_file.h"

namespace kodvar {

namespace {

upd::TUpdateInstructions FinderInstructions() {
  return upd::FinderUpdateInstructions(kUpdateProgramVersion, kUpdateEdition);
}

}  // namespace

std::string UpdateInstructionFileContents() {
  return upd::EncodeInstructionFile(FinderInstructions());
}

QString WriteUpdateInstructionFile(const QString& Directory) {
  const QString Path = QDir(Directory).filePath(QString::fromLatin1(kUpdateInstructionFileName));
  try {
    // Any std::exception the writer throws becomes the returned message; other exception types are
    // not caught here.
    upd::WriteInstructionFile(QDir::toNativeSeparators(Path).toStdString(), FinderInstructions());
  } catch (const std::exception& Error) {
    return QString::fromUtf8(Error.what());
  }
  return {};
}

void RequestUpdate(TAppServices& Services, QWidget* MainWindow) {
  RequestUpdate(Services, MainWindow, [] { QCoreApplication::exit(0); });
}

void RequestUpdate(TAppServices& Services, QWidget* /*MainWindow*/,
                   const std::function<void()>& Quit) {
  const QString Error = WriteUpdateInstructionFile(QDir::currentPath());
  if (!Error.isEmpty()) {
    Services.MessageBoxes->Show(Error, QCoreApplication::applicationName(), TBoxIcon::Error);
    return;
  }
  const QString Updater =
      QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kUpdaterProgramName));
  // The result is not looked at: the finder ends whether or not the updater started.
  Services.Programs->Start(Updater, {QString::fromLatin1(kUpdateInstructionFileName)}, QString());
  Quit();
}

}  // namespace kodvar
