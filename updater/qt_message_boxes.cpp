#include "updater/qt_message_boxes.h"

#include <QMessageBox>

namespace upd {

void TQtMessageBoxes::Show(const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, FParent);
  box.exec();
}

}  // namespace upd
