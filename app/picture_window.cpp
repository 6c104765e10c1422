// The picture window (picture_window.h).
#include "app/picture_window.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>

namespace kodvar {

// The window is frameless and fixed at the panel's size, so the picture and its 8-pixel margins
// fill it exactly: 8 + 129 + 8 = 145 and 8 + 137 + 8 = 153.
TForm8::TForm8(QWidget* Parent) : QDialog(Parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("Form8"));
  setFixedSize(145, 153);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(4);
  Panel1->setGeometry(0, 0, 145, 153);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(8, 8, 129, 137);
  Image1->setScaledContents(true);
  const QPixmap Picture(QStringLiteral(":/pictures/about.jpg"));
  if (!Picture.isNull()) Image1->setPixmap(Picture);

  // Both widgets are filtered by this window, so a left-button release on either one closes it;
  // other buttons and events fall through to QDialog.
  Panel1->installEventFilter(this);
  Image1->installEventFilter(this);
}

void TForm8::Image1Click() { close(); }

void TForm8::Panel1Click() { close(); }

bool TForm8::eventFilter(QObject* Watched, QEvent* Event) {
  if (Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
    if (Watched == Image1) {
      Image1Click();
      return true;
    }
    if (Watched == Panel1) {
      Panel1Click();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TForm8::showEvent(QShowEvent* Event) {
  // The window is centred on every non-spontaneous show, before the base handler runs. A restore
  // from the minimised state keeps the current position.
  if (const QScreen* Screen = screen(); Screen && !Event->spontaneous()) move(Screen->availableGeometry().center() - rect().center());
  QDialog::showEvent(Event);
}

}  // namespace kodvar
