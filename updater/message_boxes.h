// Message boxes of the updater behind one small interface, so that tests can answer them.
#pragma once

#include <QString>

namespace upd {

class IMessageBoxes {
 public:
  virtual ~IMessageBoxes() = default;
  // A message box with `text`, the window caption `caption` and an OK button; returns when closed.
  virtual void Show(const QString& text, const QString& caption) = 0;
};

}  // namespace upd
