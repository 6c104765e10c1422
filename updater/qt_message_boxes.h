// IMessageBoxes shown as Qt message boxes with an OK button.
#pragma once

#include "updater/message_boxes.h"

class QWidget;

namespace upd {

class TQtMessageBoxes : public IMessageBoxes {
 public:
  void SetParent(QWidget* parent) { FParent = parent; }
  void Show(const QString& text, const QString& caption) override;

 private:
  QWidget* FParent = nullptr;
};

}  // namespace upd
