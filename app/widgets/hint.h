// Hints as the windows write them: "short|long". The short part is the control's tool tip, the
// long part its status tip (shown in the main window's status bar); a hint without a bar is both.
#pragma once

#include <QString>

class QWidget;

namespace kodvar {

void SetHint(QWidget* Control, const QString& Hint);

}  // namespace kodvar
