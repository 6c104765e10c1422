// TForm1: the updater's one window. It checks the command line at start-up, shows the log and
// the progress of the update procedure (TUpdateProcedure), and on "Befejezés" cleans up, starts
// the program named in the instruction file and ends the updater.
//
// Everything the window reaches outside itself comes through TUpdaterContext and IMessageBoxes,
// so that tests can run it on the offscreen platform without starting programs or ending the
// test process.
#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "updater/message_boxes.h"
#include "updater/update_procedure.h"
#include "updater/update_view.h"

class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace upd {

struct TUpdaterContext {
  QStringList Arguments;  // command-line arguments without the program name
  QString WorkDir;        // the current directory
  QString AppDir;         // the updater's own directory (target of the unpacking)
  QString SettingsFile;   // server settings
  // Starts `program` (a path relative to `workDir` or absolute) without waiting for it.
  std::function<void(const QString& program, const QString& workDir)> StartProgram;
  // Ends the application.
  std::function<void()> Quit;
};

// Starts a program detached, as the updater does on "Befejezés".
void StartProgramDetached(const QString& program, const QString& workDir);

class TForm1 : public QWidget, private IUpdateView {
 public:
  TForm1(TUpdaterContext context, IMessageBoxes& messageBoxes, QWidget* parent = nullptr);
  ~TForm1() override;

  // Start-up checks of the command line. False after telling the user why the updater cannot
  // run; the caller then ends the application without showing the window.
  bool FormCreate();

  void FormShow();
  void BitBtn1Click();  // "Start": the update procedure
  void BitBtn2Click();  // "Befejezés": clean up, start the program, end
  void FTPWorkBegin();           // a transfer begins: progress back to 0
  void FTPWork(qint64 bytes);    // bytes of the current transfer moved so far

  // Result of the last run of the procedure (for tests).
  TUpdateOutcome LastOutcome() const { return FOutcome; }

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Log(const QString& line) override;
  void ShowMessage(const QString& text, const QString& caption) override;
  void TransferBegin() override;
  void SetProgressMaximum(qint64 bytes) override;
  void TransferProgress(qint64 bytes) override;
  void RestoreCursor() override;
  void Idle() override;

  TUpdaterContext FContext;
  IMessageBoxes& FMessageBoxes;
  std::unique_ptr<TUpdateProcedure> FProcedure;
  TUpdateOutcome FOutcome = TUpdateOutcome::Failed;
  bool FShown = false;
  bool FRunning = false;
  bool FFinishing = false;
  int FProgressShift = 0;  // bytes are shifted right by this to fit the progress bar's int range

  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
};

}  // namespace upd
