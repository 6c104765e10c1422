// The application's default error box: an exception that no handler caught is shown with its
// message and the program goes on. Qt does not do this by itself (an exception that leaves an
// event handler ends the program), so:
//   - TKodvarApplication::notify() catches whatever an event handler lets through;
//   - the data-aware widgets catch at their own boundaries (button clicks, grid keys) and call
//     ShowCurrentException(), because Qt's own frames are not built to be unwound through.
// EAbort, the silent abort (dataset/framework/abort.h), is never shown.
#pragma once

#include <QApplication>
#include <exception>

#include "app/app_services.h"

namespace kodvar {

// The boxes the error box shows through (the real ones in the program, a double in tests).
// Without any the message goes to stderr. Process-wide; not owned.
void SetErrorBoxes(IMessageBoxes* Boxes);
IMessageBoxes* ErrorBoxes();

// Shows Error: its message (what() of a std::exception) in a box with an OK button, caption
// the application's display name, error icon. EAbort shows nothing. Never throws.
void ShowException(std::exception_ptr Error) noexcept;
// Call inside a catch block: shows the exception being handled.
inline void ShowCurrentException() noexcept { ShowException(std::current_exception()); }

// Runs Step; an exception it raises is shown and swallowed. True when Step completed.
template <class TStep>
bool RunGuarded(TStep&& Step) noexcept {
  try {
    Step();
    return true;
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

// The application object of Kodvar: a QApplication whose event delivery shows the exceptions
// that escape an event handler instead of ending the program.
class TKodvarApplication : public QApplication {
 public:
  TKodvarApplication(int& Argc, char** Argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
  static void SetErrorBoxes(IMessageBoxes* Boxes) { kodvar::SetErrorBoxes(Boxes); }
};

}  // namespace kodvar
