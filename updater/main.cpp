// Update: fetches and installs a newer version of the program that started it.
// Usage: Update <instruction file>
#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "updater/qt_message_boxes.h"
#include "updater/update_settings.h"
#include "updater/update_window.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8("Alkalmazás frissítő"));

  // Hungarian texts on the standard buttons.
  QTranslator qtTranslator;
  // A missing translation file only leaves the standard button texts untranslated, and start-up
  // goes on.
  if (qtTranslator.load(QLocale(QLocale::Hungarian, QLocale::Hungary), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTranslator);

  upd::TUpdaterContext context;
  // mid(1) drops the program path, leaving only the command-line arguments, such as the
  // instruction file.
  context.Arguments = QApplication::arguments().mid(1);
  context.WorkDir = QDir::currentPath();
  context.AppDir = QApplication::applicationDirPath();
  // The settings file is looked up beside the executable, not in the working directory.
  context.SettingsFile = QDir(context.AppDir).filePath(QString::fromUtf8(upd::kSettingsFileName));
  context.StartProgram = upd::StartProgramDetached;
  context.Quit = [] { QCoreApplication::quit(); };

  upd::TQtMessageBoxes messageBoxes;
  upd::TForm1 form(context, messageBoxes);
  // Set after the form exists, so that later message boxes are centered over it once it is
  // visible.
  messageBoxes.SetParent(&form);
  if (!form.FormCreate()) return 0;
  form.show();
  return QApplication::exec();
}
