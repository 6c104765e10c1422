/*
 * Prepares the application before its first window: applies the look, sets the application name,
 * installs Qt's Hungarian qtbase texts only when they load from Qt's translations directory
 * (otherwise Qt's buttons keep their built-in texts), and sets the ANSI code page for older
 * tables' texts.
 */
#include "app/application_setup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/look.h"
#include "engine/types/text.h"

namespace kodvar {

void SetUpKodvarApplication(QApplication& Application, QTranslator& QtTexts) {
  ApplyIcebergClassico(Application);
  QApplication::setApplicationName(QStringLiteral("Kodvar"));
  if (QtTexts.load(QLocale(QLocale::Hungarian), QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&QtTexts);
  qrn::SetSystemAnsiCodePage(1250);
}

}  // namespace kodvar
