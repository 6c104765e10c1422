/*
 * Runs one update as a chain of steps: read the instruction file, connect and change to the remote
 * directory, fetch the server information file, compare versions, download the archive and its
 * signature, then verify and unpack. Each step reports through IUpdateView and returns false to
 * end the chain, after a log line and usually a message box. FOutcome stays Failed unless a step
 * sets another outcome. Downloads land in a folder created inside the target directory, which
 * Finish or the destructor deletes. Finish also closes the connection, deletes the instruction
 * file and returns the program to start afterwards.
 */
#include "updater/update_procedure.h"

#include <QDir>
#include <QFile>
#include <QtDebug>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "updater/archive_signature.h"
#include "updater/ftp_client.h"
#include "updater/update_settings.h"
#include "updater/version_compare.h"
#include "updater/zip_installer.h"

namespace upd {

namespace {

// Texts are kept as UTF-8 literals and converted here.
QString Tr(const char* utf8) { return QString::fromUtf8(utf8); }

const char* const kCaptionError = "Hiba történt:";
const char* const kCaptionWarning = "Figyelem:";
const char* const kClickFinish = "Kattintson a BEFEJEZÉS gombra !";
const char* const kClickFinishLoud = "KATTINTSON A BEFEJEZÉS GOMBRA !";
const char* const kBadInformation = "HIBA TÖRTÉNT: Hibás információs adatok !!!";
const char* const kNoNewer = "Nincs elérhető újabb verzió !!!";

// Converts to the local file-name encoding used by std and POSIX calls.
std::string NativePath(const QString& path) { return QFile::encodeName(path).toStdString(); }

QString FromInstruction(const std::string& utf8) { return QString::fromStdString(utf8); }

// A name that stays in the directory it is joined to.
bool IsPlainFileName(const QString& name) {
  // "update.zip" passes; "..", "a/b", "a\\b" and an empty name do not.
  return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
         !name.contains('\\') && !name.contains(QChar(0));
}

}  // namespace

TUpdateProcedure::TUpdateProcedure(TUpdateJob job, IUpdateView& view)
    : FJob(std::move(job)), FView(view) {}

// Deletes the download folder when Finish was not called.
TUpdateProcedure::~TUpdateProcedure() { RemoveDownloadDir(); }

QString TUpdateProcedure::LocalPath(const QString& name) const {
  return QDir(FJob.WorkDir).absoluteFilePath(name);
}

QString TUpdateProcedure::DownloadPath(const QString& name) const {
  return QDir(FDownloadDir).absoluteFilePath(name);
}

bool TUpdateProcedure::MakeDownloadDir() {
  // mkdtemp replaces the trailing XXXXXX in place with a unique suffix and creates the folder with
  // access for its owner only, so name must be a writable buffer.
  std::string name = NativePath(QDir(FJob.TargetDir).absoluteFilePath(".update-XXXXXX"));
  if (!mkdtemp(name.data())) {
    qWarning("Update: cannot create a download folder in %s: %s",
             NativePath(FJob.TargetDir).c_str(), std::strerror(errno));
    return false;
  }
  FDownloadDir = QFile::decodeName(name.c_str());
  return true;
}

void TUpdateProcedure::RemoveDownloadDir() {
  if (FDownloadDir.isEmpty()) return;
  std::error_code ignored;
  // Errors are ignored; clearing the path makes a second call do nothing.
  std::filesystem::remove_all(NativePath(FDownloadDir), ignored);
  FDownloadDir.clear();
}

void TUpdateProcedure::Stop(const QString& message, const QString& caption, const QString& logLine) {
  // An empty message skips the dialog, but the log lines are always written.
  if (!message.isEmpty()) FView.ShowMessage(message, caption);
  FView.Log(logLine);
  FView.Log(Tr(kClickFinish));
}

TUpdateOutcome TUpdateProcedure::Run() {
  FOutcome = TUpdateOutcome::Failed;
  // Each step runs only after the previous one succeeded. ConnectToServer creates FFtp and stores
  // the public key that the later steps use.
  if (!ReadInstructions()) return FOutcome;
  if (!ConnectToServer() || !FetchServerInfo() || !VersionOffered() || !DownloadArchive())
    return FOutcome;
  FOutcome = Install() ? TUpdateOutcome::Updated : TUpdateOutcome::Failed;
  return FOutcome;
}

bool TUpdateProcedure::ReadInstructions() {
  FView.Log(Tr("Konfigurációs állomány beolvasása..."));
  std::optional<TUpdateInstructions> read;
  TUpdateInstructions readSoFar;
  std::string reason;
  const std::string path = NativePath(LocalPath(FJob.InstructionFile));
  try {
    // Only open or read errors throw; a malformed file returns nothing and fills readSoFar and
    // reason.
    read = ReadInstructionFile(path, &readSoFar, &reason);
  } catch (const std::system_error& error) {
    FView.ShowMessage(QString::fromLocal8Bit(error.what()), Tr("Alkalmazás frissítő"));
    // A distinct outcome; FInstructionsRead stays false, so Finish returns no program.
    FOutcome = TUpdateOutcome::InstructionsUnreadable;
    return false;
  }
  // Values read before a fault still count for "Befejezés" (the program to start).
  FInstructions = read ? *read : readSoFar;
  FInstructionsRead = true;
  const QString infoFileName = FromInstruction(FInstructions.ServerInfFile);
  // A server file name such as "../x.cfg" is rejected, which leaves FInfoFileName empty and fails
  // the check below.
  if (IsPlainFileName(infoFileName)) FInfoFileName = infoFileName;
  // Supplies a reason only when the file itself was good; otherwise the decoder's reason stands.
  if (read && FInfoFileName.isEmpty()) reason = "the information file name is not a plain file name";
  if (!read || FInfoFileName.isEmpty()) {
    qWarning("Update: bad instruction file %s: %s", path.c_str(), reason.c_str());
    Stop(Tr("Hibás konfigurációs állomány !!!"), Tr(kCaptionError),
         Tr("HIBA TÖRTÉNT: Hibás konfigurációs állomány !!!"));
    return false;
  }
  FView.Log(Tr("Konfigurációs állomány beolvasása kész."));
  FView.Log(Tr("Frissítendő program: ") + FromInstruction(FInstructions.ProgramName) + " V" +
            FromInstruction(FInstructions.ProgramVersion));
  return true;
}

bool TUpdateProcedure::ConnectToServer() {
  FView.Log(Tr("Csatlakozás a frissítő kiszolgálóhoz..."));
  const QString message = Tr("Nem hozható létre kapcsolat a frissítő kiszolgálóval !!!");
  TUpdateSettings settings;
  try {
    // Any exception from loading the settings is logged and shown as a connection failure.
    settings = LoadUpdateSettings(NativePath(FJob.SettingsFile));
  } catch (const std::exception& error) {
    qWarning("Update: %s", error.what());
    Stop(message, Tr(kCaptionError), Tr("HIBA TÖRTÉNT: ") + message);
    return false;
  }
  FPublicKeyPem = QString::fromStdString(settings.PublicKeyPem());
  TFtpEndpoint endpoint;
  endpoint.Host = settings.Host;
  endpoint.Port = settings.Port;
  endpoint.User = settings.User;
  endpoint.Password = settings.Password;
  endpoint.ConnectTimeoutSeconds = settings.ConnectTimeoutSeconds;
  endpoint.StallTimeoutSeconds = settings.StallTimeoutSeconds;
  endpoint.RequireTls = settings.RequireTls;
  endpoint.CaFile = settings.CaFile;
  FFtp = std::make_unique<TFtpClient>(std::move(endpoint));
  // Lets the view stay responsive while libcurl waits on the server.
  FFtp->SetIdle([this] { FView.Idle(); });
  if (!FFtp->Connect()) {
    qWarning("Update: connecting failed: %s", FFtp->LastError().c_str());
    Stop(message, Tr(kCaptionError), Tr("HIBA TÖRTÉNT: ") + message);
    return false;
  }
  FView.Log(Tr("Csatlakozás a frissítő kiszolgálóhoz: RENDBEN."));
  FView.Log(Tr("Információs állomány letöltése..."));
  FView.Log(Tr("Távoli könyvtár beállítása..."));
  // The directory comes from the settings file.
  if (!FFtp->ChangeDir(settings.RemoteDir)) {
    qWarning("Update: changing directory failed: %s", FFtp->LastError().c_str());
    Stop(Tr("Távoli könyvtár beállítása nem lehetsége !!!"), Tr(kCaptionError),
         Tr("HIBA TÖRTÉNT: Távoli könyvtár beállítása nem lehetséges!!!"));
    return false;
  }
  FView.Log(Tr("Távoli könyvtár beállítása: RENDBEN."));
  return true;
}

bool TUpdateProcedure::FetchServerInfo() {
  FView.TransferBegin();
  // The folder is made first. If that fails, Get is never called and its LastError would be stale,
  // hence the check on FDownloadDir below.
  const bool fetched =
      MakeDownloadDir() &&
      FFtp->Get(FInstructions.ServerInfFile, NativePath(DownloadPath(FInfoFileName)), false, 0,
                [this](std::int64_t bytes) { FView.TransferProgress(bytes); });
  if (!fetched) {
    if (!FDownloadDir.isEmpty()) qWarning("Update: information file: %s", FFtp->LastError().c_str());
    const QString message = Tr("Információs állomány nem tölthető le (átviteli hiba)!!!");
    Stop(message, Tr(kCaptionError), Tr("HIBA TÖRTÉNT: ") + message);
    return false;
  }
  FView.Log(Tr("Információs állomány letöltése: RENDBEN."));
  FView.Log(Tr("Információs állomány beolvasása..."));

  // Four lines are read as name, version, edition and archive name, each value taken unencoded as
  // Latin-1 from the 19th byte, the same column as in the instruction file. An unreadable file or
  // short lines leave values empty, and VersionOffered or DownloadArchive then fails on them.
  QString values[4];
  QFile file(DownloadPath(FInfoFileName));
  if (file.open(QIODevice::ReadOnly)) {
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i < 4 && i < lines.size(); ++i) {
      QByteArray line = lines[i];
      if (line.endsWith('\r')) line.chop(1);
      // The empty piece after a final LF is not a line: "a\nb\n" splits into "a", "b" and "", and
      // the last piece is skipped.
      if (i == lines.size() - 1 && line.isEmpty()) break;
      values[i] = QString::fromLatin1(line.mid(18));
    }
    file.close();
  }
  FOfferedName = values[0];
  FOfferedVersion = values[1];
  FOfferedType = values[2];
  FArchiveName = values[3];
  FView.Log(Tr("Információs állomány beolvasása: RENDBEN."));
  FView.Log(Tr("Elérhető verzió: ") + FOfferedName + " V" + FOfferedVersion);
  return true;
}

bool TUpdateProcedure::VersionOffered() {
  const QString installedName = FromInstruction(FInstructions.ProgramName);
  const QString installedType = FromInstruction(FInstructions.ProgramType);
  // Name and edition must match exactly, case included.
  if (installedName != FOfferedName || installedType != FOfferedType) {
    if (installedName != FOfferedName)
      qWarning("Update: the server offers the program '%s', not '%s'", qUtf8Printable(FOfferedName),
               qUtf8Printable(installedName));
    else
      qWarning("Update: the server offers the edition '%s', not '%s'", qUtf8Printable(FOfferedType),
               qUtf8Printable(installedType));
    Stop({}, {}, Tr(kBadInformation));
    return false;
  }
  // A positive result means the offered version is older than the installed one; zero means they
  // are equal.
  const int order = CompareVersions(FInstructions.ProgramVersion, FOfferedVersion.toStdString());
  if (order > 0) {
    qWarning("Update: the offered version '%s' is older than the installed '%s'",
             qUtf8Printable(FOfferedVersion), FInstructions.ProgramVersion.c_str());
    Stop(Tr(kNoNewer), Tr(kCaptionWarning), Tr(kBadInformation));
    return false;
  }
  if (order == 0) {
    FView.ShowMessage(Tr(kNoNewer), Tr(kCaptionWarning));
    FView.Log(QString());
    FView.Log(Tr("FIGYELEM: NINCS ELÉRHETŐ ÚJABB VERZIÓ !!!"));
    FView.Log(Tr(kClickFinishLoud));
    // Equal versions are not a failure: a message is shown and the chain ends with NoNewerVersion.
    FOutcome = TUpdateOutcome::NoNewerVersion;
    return false;
  }
  // The archive name comes from the server: it must not lead out of the working directory.
  if (!FArchiveName.isEmpty() && !IsPlainFileName(FArchiveName)) {
    qWarning("Update: the archive name '%s' is not a plain file name", qUtf8Printable(FArchiveName));
    Stop({}, {}, Tr(kBadInformation));
    FArchiveName.clear();
    return false;
  }
  return true;
}

bool TUpdateProcedure::DownloadArchive() {
  FView.Log(Tr("Frissítő állomány letöltése..."));
  const std::string remoteName = FArchiveName.toStdString();
  const std::optional<std::int64_t> size =
      FArchiveName.isEmpty() ? std::nullopt : FFtp->Size(FArchiveName.toStdString());
  if (!size) {
    if (FArchiveName.isEmpty()) qWarning("Update: the information file names no archive");
    else qWarning("Update: archive size: %s", FFtp->LastError().c_str());
    const QString message = Tr("Frissítő állomány mérete nem határozható meg !!!");
    Stop(message, Tr(kCaptionError), Tr("HIBA TÖRTÉNT: ") + message);
    return false;
  }
  // The bar is scaled to the archive size, and TransferProgress receives byte counts that include
  // any resumed part.
  FView.SetProgressMaximum(*size);
  FView.Log(Tr("Frissítő állomány mérete: ") + QString::number(*size) + Tr(" byte."));

  FView.TransferBegin();
  if (!FFtp->Get(remoteName, NativePath(DownloadPath(FArchiveName)), true, *size,
                 [this](std::int64_t bytes) { FView.TransferProgress(bytes); })) {
    qWarning("Update: archive: %s", FFtp->LastError().c_str());
    const QString message = Tr("Frissítő állomány nem tölthető le !!!");
    Stop(message, Tr(kCaptionError), Tr("HIBA TÖRTÉNT: ") + message);
    return false;
  }
  // The signature is checked before unpacking; a missing one is reported there.
  FSignatureName = QString::fromStdString(SignatureFileName(remoteName));
  // Fetched without progress reporting; a failure here only logs a warning.
  if (!FFtp->Get(SignatureFileName(remoteName), NativePath(DownloadPath(FSignatureName)), false, 0, {}))
    qWarning("Update: signature: %s", FFtp->LastError().c_str());
  FView.Log(Tr("Frissítő állomány letöltése: RENDBEN."));
  FView.Log(Tr("Frissítő állomány telepítése..."));
  return true;
}

bool TUpdateProcedure::Install() {
  const std::string archive = NativePath(DownloadPath(FArchiveName));
  std::string reason;
  // The signature is checked first, and the archive content is validated only when it holds;
  // either failure shows the same warning message.
  bool valid = VerifyArchiveSignature(archive, NativePath(DownloadPath(FSignatureName)),
                                      FPublicKeyPem.toStdString(), &reason);
  if (!valid) {
    qWarning("Update: signature check failed: %s", reason.c_str());
    FView.Log(Tr("HIBA TÖRTÉNT: A frissítő állomány aláírásának ellenőrzése sikertelen !!!"));
  } else if (!(valid = IsValidUpdateArchive(archive, &reason))) {
    qWarning("Update: archive not valid: %s", reason.c_str());
  }

  bool installed = false;
  if (!valid) {
    FView.RestoreCursor();
    FView.ShowMessage(Tr("Nem elérhető, vagy hibás a megadott fájl !!!"), Tr(kCaptionWarning));
    FView.Log(Tr("HIBA TÖRTÉNT: Nem elérhető vagy hibás a kicsomagolandó állomány !!!"));
  } else {
    try {
      // Unpacks into the target directory; any std::exception counts as a failed install.
      ExtractUpdateArchive(archive, NativePath(FJob.TargetDir));
      installed = true;
    } catch (const std::exception& error) {
      qWarning("Update: unpacking failed: %s", error.what());
      FView.RestoreCursor();
      FView.ShowMessage(Tr("Hiba az állományok kicsomagolásakor !!!"), Tr(kCaptionWarning));
      FView.Log(Tr("HIBA TÖRTÉNT: Hiba az állományok kicsomagolásakor !!!"));
    }
  }

  // Shown after either kind of failure, so a failed install shows two dialogs: the warning above,
  // then this error.
  if (!installed) {
    FView.ShowMessage(Tr("A telepítési folyamat nem zajlott le !!!"), Tr(kCaptionError));
    FView.Log(QString());
    FView.Log(Tr("FRISSÍTÉSI MŰVELET NEM ZAJLOTT LE !!!"));
  } else {
    FView.ShowMessage(Tr("A telepítési folyamat rendben lezajlott !!!"),
                      Tr("Frissítési művelet kész:"));
    FView.Log(QString());
    FView.Log(Tr("FRISSÍTÉSI MŰVELET RENDBEN LEZAJLOTT !!!"));
  }
  FView.Log(Tr(kClickFinishLoud));
  return installed;
}

QString TUpdateProcedure::Finish() {
  // Sends QUIT before the client is destroyed.
  if (FFtp) FFtp->Disconnect();
  FFtp.reset();
  // The instruction file is deleted whatever the outcome.
  if (!FJob.InstructionFile.isEmpty()) QFile::remove(LocalPath(FJob.InstructionFile));
  RemoveDownloadDir();
  // There is nothing to start when the instruction file could not be read at all.
  if (!FInstructionsRead) return {};
  const QString program = FromInstruction(FInstructions.AfterRun);
  // A value of blanks only means no program; any other value is returned untrimmed.
  return program.trimmed().isEmpty() ? QString() : program;
}

}  // namespace upd
