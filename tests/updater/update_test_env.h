// A complete update scene for tests: an FTP server home holding the remote directory, a working
// directory (where the instruction file lies and downloads land), an install directory (where
// the archive is unpacked), a settings file and a signing key.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "test_archives.h"
#include "test_ftp_server.h"
#include "updater/instruction_file.h"
#include "updater/update_procedure.h"
#include "updater/update_view.h"

namespace upd::test {

// Remembers everything the procedure reports.
class TRecordingView : public IUpdateView {
 public:
  void Log(const QString& line) override { Lines << line; }
  void ShowMessage(const QString& text, const QString& caption) override {
    Messages.emplace_back(text, caption);
  }
  void TransferBegin() override { ++TransferBegins; }
  void SetProgressMaximum(qint64 bytes) override { Maximum = bytes; }
  void TransferProgress(qint64 bytes) override {
    if (bytes != LastProgress) LastMove = std::chrono::steady_clock::now();
    LastProgress = bytes;
  }
  void RestoreCursor() override {}
  void Idle() override { ++Idles; }

  QStringList Lines;
  std::vector<std::pair<QString, QString>> Messages;
  int TransferBegins = 0;
  int Idles = 0;
  qint64 Maximum = -1;
  qint64 LastProgress = -1;
  std::chrono::steady_clock::time_point LastMove;  // when LastProgress last changed
};

// Collects what the updater writes to standard error (Qt warnings) while it lives.
class TWarningCapture {
 public:
  TWarningCapture();
  ~TWarningCapture();
  QString Text() const { return FLines.join('\n'); }

 private:
  QStringList FLines;
};

inline constexpr const char* kInfoFileName = "736ipo-kodvard.cfg";
inline constexpr const char* kArchiveName = "kodvar-update.zip";

class TUpdateTestEnv {
 public:
  TUpdateTestEnv();

  // Starts the FTP server and points the settings at it.
  bool StartServer(const TFtpServerOptions& options = {});

  static TUpdateInstructions DefaultInstructions();
  void WriteInstructions(const TUpdateInstructions& instructions = DefaultInstructions());
  // Writes the settings file from Settings.
  void WriteSettings();

  // The server information file in the remote directory.
  void PublishInfo(const std::string& name, const std::string& version, const std::string& type,
                   const std::string& archive = kArchiveName);
  // The archive in the remote directory, and its signature by `key` unless `key` is null.
  // Returns the archive's bytes.
  std::string PublishArchive(const std::vector<TArchiveEntry>& entries, const TSigningKey* key,
                             const std::string& name = kArchiveName);

  TUpdateJob Job() const;
  // Writes the settings, runs the procedure once and returns its outcome.
  TUpdateOutcome Run(TRecordingView& view);

  std::string InstallPath(const std::string& name) const;
  std::string WorkPath(const std::string& name) const;
  std::string RemotePath(const std::string& name) const;

  QTemporaryDir Root;
  QString FtpHome, RemoteDir, WorkDir, InstallDir, SettingsFile;
  std::map<std::string, std::string> Settings;
  TSigningKey Key;
  std::unique_ptr<TTestFtpServer> Server;
};

// The log of a successful run, line by line.
QStringList SuccessfulLog(const std::string& installed, const std::string& offered,
                          std::int64_t archiveSize);

}  // namespace upd::test
