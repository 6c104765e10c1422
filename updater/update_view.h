// What the update procedure needs from whoever shows it: a log, message boxes with an OK
// button, a progress indicator and the mouse pointer. The window implements it; tests record it.
#pragma once

#include <QString>
#include <QtGlobal>

namespace upd {

class IUpdateView {
 public:
  virtual ~IUpdateView() = default;

  // Appends one line to the log.
  virtual void Log(const QString& line) = 0;
  // Shows a message box with an OK button and waits until it is closed.
  virtual void ShowMessage(const QString& text, const QString& caption) = 0;
  // A transfer begins: progress back to 0.
  virtual void TransferBegin() = 0;
  // The size of the coming transfer.
  virtual void SetProgressMaximum(qint64 bytes) = 0;
  // Bytes moved so far in the current transfer (also the moment to keep a window responsive).
  virtual void TransferProgress(qint64 bytes) = 0;
  // Back to the default mouse pointer.
  virtual void RestoreCursor() = 0;
  // Called now and then while the procedure waits on the server outside a transfer.
  virtual void Idle() {}
};

}  // namespace upd
