/*
 * Applies the program's style sheet on top of Qt's Fusion style and supplies the main window's
 * title type. A style sheet that cannot be read or is blank leaves the current look unchanged and
 * returns false. The title face is loaded once; if that fails, TitleFont falls back to a bold
 * system serif. Every failure is reported through qWarning and never stops the program.
 */
#include "app/look.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QStyleFactory>
#include <QtGlobal>

namespace kodvar {

bool ApplyIcebergClassico(QApplication& Application) {
  QFile File(QString::fromLatin1(kIcebergClassicoResource));
  if (!File.open(QIODevice::ReadOnly)) {
    qWarning("Kodvar: the look \"Iceberg Classico\" cannot be applied: %s: %s",
             kIcebergClassicoResource, qUtf8Printable(File.errorString()));
    return false;
  }
  const QString Sheet = QString::fromUtf8(File.readAll());
  // A sheet of only whitespace is refused as well, so a blank resource never replaces the default
  // look with nothing.
  if (Sheet.trimmed().isEmpty()) {
    qWarning("Kodvar: the look \"Iceberg Classico\" cannot be applied: %s is empty",
             kIcebergClassicoResource);
    return false;
  }
  // The sheet sets frames and backgrounds; Fusion draws the same on every platform beneath it.
  if (QStyle* Fusion = QStyleFactory::create(QStringLiteral("Fusion"))) Application.setStyle(Fusion);
  Application.setStyleSheet(Sheet);
  return true;
}

QString TitleFontFamily() {
  // Loaded once: the font database keeps the face for the whole run.
  static const QString Family = [] {
    const int Id = QFontDatabase::addApplicationFont(QString::fromLatin1(kTitleFontResource));
    // A negative Id means the resource could not be added, and Families stays empty; value(0) then
    // yields an empty string, which TitleFont turns into the serif fallback.
    const QStringList Families = Id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(Id);
    if (Families.isEmpty())
      qWarning("Kodvar: the title type %s cannot be loaded; a serif is used", kTitleFontResource);
    return Families.value(0);
  }();
  return Family;
}

QFont TitleFont() {
  QFont Font;
  const QString Family = TitleFontFamily();
  if (Family.isEmpty()) {
    Font.setFamily(QStringLiteral("serif"));
    Font.setStyleHint(QFont::Serif);
  } else {
    Font.setFamily(Family);
  }
  Font.setPixelSize(16);
  Font.setBold(true);
  return Font;
}

}  // namespace kodvar
