#include "updater/qt_message_boxes.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace upd {

void TQtMessageBoxes::Show(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, FParent);
  // Over the window when it is on the screen; otherwise (start-up errors come before the window
  // is shown) in the middle of the screen rather than where the hidden window would be.
  if (!FParent || !FParent->isVisible()) {
    box.adjustSize();
    const QScreen* screen = FParent ? FParent->screen() : QGuiApplication::primaryScreen();
    if (screen) box.move(screen->availableGeometry().center() - box.rect().center());
  }
  box.exec();
}

}  // namespace upd
