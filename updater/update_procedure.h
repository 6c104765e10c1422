// The update procedure, without any widget: read the instruction file, connect to the update
// server, fetch the server information file, compare versions, download the archive and its
// signature, verify and unpack it. Every step reports through IUpdateView.
//
// Files: the instruction file is named as on the command line, relative to the working
// directory. The server information file, the archive and "<archive>.sig" are downloaded under
// their own names (which must be plain file names) into a private directory that the run makes
// with mkdtemp inside the target directory (the updater's own directory, which is also the
// installation), so that no name the server chooses can replace or remove an installed file.
// They are verified there, and the archive is unpacked into the target directory all or nothing
// (see zip_installer.h). Finish closes the connection and removes the instruction file and the
// private directory; nothing else is ever deleted. The destructor removes the private directory
// too.
//
// Server information file: plain text, four lines; in each the first 18 characters are a label
// that is not checked and the value is the rest of the line: program name, version, edition,
// archive name. Bytes are read one per character.
#pragma once

#include <QString>

#include <memory>

#include "updater/instruction_file.h"
#include "updater/update_view.h"

namespace upd {

class TFtpClient;

struct TUpdateJob {
  QString InstructionFile;  // as given on the command line
  QString WorkDir;          // the current directory
  QString TargetDir;        // where the archive is unpacked
  QString SettingsFile;     // server settings (see update_settings.h)
};

enum class TUpdateOutcome {
  Updated,             // newer version unpacked
  NoNewerVersion,      // installed version is the offered one
  Failed,              // stopped at a failure; the log says where
  InstructionsUnreadable,  // the instruction file could not be opened
};

class TUpdateProcedure {
 public:
  TUpdateProcedure(TUpdateJob job, IUpdateView& view);
  ~TUpdateProcedure();

  // Runs the whole procedure once.
  TUpdateOutcome Run();

  // Closes the connection and deletes the instruction file and the private download directory.
  // Returns the program to start afterwards, as read from the
  // instruction file, or an empty text when there is none (not read yet, or only blanks).
  QString Finish();

 private:
  bool ReadInstructions();
  bool ConnectToServer();
  bool MakeDownloadDir();
  bool FetchServerInfo();
  bool VersionOffered();  // logs and reports the outcome of the comparison when not newer
  bool DownloadArchive();
  bool Install();
  void Stop(const QString& message, const QString& caption, const QString& logLine);
  QString LocalPath(const QString& name) const;     // in the working directory
  QString DownloadPath(const QString& name) const;  // in the private download directory
  void RemoveDownloadDir();

  TUpdateJob FJob;
  IUpdateView& FView;
  std::unique_ptr<TFtpClient> FFtp;
  TUpdateInstructions FInstructions;
  bool FInstructionsRead = false;
  TUpdateOutcome FOutcome = TUpdateOutcome::Failed;
  QString FDownloadDir;  // made by this run; empty before
  QString FInfoFileName;
  QString FArchiveName;
  QString FSignatureName;
  QString FPublicKeyPem;
  // Offered in the server information file.
  QString FOfferedName, FOfferedVersion, FOfferedType;
};

}  // namespace upd
