/*
 * Holds the process-wide message boxes used for errors, turns an exception_ptr into a message (the
 * silent abort into nothing), and wraps Qt's event delivery so that an escaping exception is
 * reported instead of ending the program.
 */
#include "app/widgets/default_error_box.h"

#include <cstdio>

#include "dataset/framework/abort.h"

namespace kodvar {

namespace {
IMessageBoxes* GErrorBoxes = nullptr;
}  // namespace

void SetErrorBoxes(IMessageBoxes* Boxes) { GErrorBoxes = Boxes; }

IMessageBoxes* ErrorBoxes() { return GErrorBoxes; }

void ShowException(std::exception_ptr Error) noexcept {
  if (!Error) return;
  QString Text;
  try {
    // Rethrowing is how the exception's type is reached from an exception_ptr.
    std::rethrow_exception(Error);
  } catch (const qrn::EAbort&) {
    return;
  } catch (const std::exception& E) {
    Text = QString::fromUtf8(E.what());
  } catch (...) {
    Text = QStringLiteral("Unknown exception");
  }
  try {
    if (GErrorBoxes != nullptr) {
      GErrorBoxes->Show(Text, QGuiApplication::applicationDisplayName(), TBoxIcon::Error);
      return;
    }
  } catch (...) {
    // A box that fails to show leaves only the stream below.
  }
  // Reached when no boxes are set or showing one threw.
  std::fprintf(stderr, "%s\n", Text.toUtf8().constData());
}

TKodvarApplication::TKodvarApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {}

bool TKodvarApplication::notify(QObject* Receiver, QEvent* Event) {
  try {
    return QApplication::notify(Receiver, Event);
  } catch (...) {
    ShowCurrentException();
    // The event counts as not handled.
    return false;
  }
}

}  // namespace kodvar
