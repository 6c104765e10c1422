/*
 * Splits a hint at its first bar, so A|B gives tool tip A and status tip B; a hint without a bar
 * is used whole for both.
 */
#include "app/widgets/hint.h"

#include <QWidget>

namespace kodvar {

void SetHint(QWidget* Control, const QString& Hint) {
  const qsizetype Bar = Hint.indexOf(u'|');
  Control->setToolTip(Bar < 0 ? Hint : Hint.left(Bar));
  Control->setStatusTip(Bar < 0 ? Hint : Hint.mid(Bar + 1));
}

}  // namespace kodvar
