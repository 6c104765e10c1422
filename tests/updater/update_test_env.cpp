/*
 * Builds a complete update scene inside one temporary directory: an FTP home holding the remote
 * directory, a working directory, an install directory and a settings file, all created by the
 * constructor. Tests fill the Settings map, publish an info file and a signed archive into the
 * remote directory, then Run writes the settings file and runs TUpdateProcedure once against a
 * TRecordingView. StartServer must come before Run, because it is what puts the server's real port
 * into Settings. TWarningCapture routes Qt messages into a list for as long as it lives, and
 * SuccessfulLog gives the exact log lines of a good run.
 */
#include "update_test_env.h"

#include <QDir>

namespace upd::test {

namespace {

// The test server and the settings get the same user and password, so the procedure's login
// matches.
const char* const kUser = "frissito";
const char* const kPassword = "Tx9kQ2mV7pLa";

// Globals because a Qt message handler is a plain function with no context pointer; CaptureWarning
// drops messages while gWarnings is null.
QStringList* gWarnings = nullptr;
QtMessageHandler gPreviousHandler = nullptr;

// Type and context are ignored, so messages of every type end up in the list.
void CaptureWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (gWarnings) *gWarnings << text;
}

}  // namespace

TWarningCapture::TWarningCapture() {
  gWarnings = &FLines;
  // The handler that was active before is kept so the destructor can put it back.
  gPreviousHandler = qInstallMessageHandler(CaptureWarning);
}

TWarningCapture::~TWarningCapture() {
  qInstallMessageHandler(gPreviousHandler);
  gWarnings = nullptr;
}

TUpdateTestEnv::TUpdateTestEnv() {
  const QString root = Root.path();
  FtpHome = root + "/ftp";
  // RemoteDir sits below FtpHome at the same relative path as the remote_dir setting, so files
  // published here are what the server serves.
  RemoteDir = FtpHome + "/anon_ftp/updatesb";
  WorkDir = root + "/work";
  InstallDir = root + "/install";
  SettingsFile = root + "/Update.conf";
  QDir().mkpath(RemoteDir);
  QDir().mkpath(WorkDir);
  QDir().mkpath(InstallDir);
  // StartServer replaces the port with the one the server really listens on.
  Settings = {{"host", "127.0.0.1"},
              {"port", "21"},
              {"user", kUser},
              {"password", kPassword},
              {"remote_dir", "anon_ftp/updatesb"},
              {"public_key", Key.PublicKeyLine()},
              {"connect_timeout", "3"},
              {"stall_timeout", "5"}};
}

bool TUpdateTestEnv::StartServer(const TFtpServerOptions& options) {
  Server = std::make_unique<TTestFtpServer>(FtpHome, kUser, kPassword, options);
  Settings["port"] = std::to_string(Server->Port());
  // A port of 0 means the server is not listening; Settings then holds "0" as well.
  return Server->Port() != 0;
}

TUpdateInstructions TUpdateTestEnv::DefaultInstructions() {
  TUpdateInstructions in;
  in.ProgramName = "Kodvar";
  in.ProgramVersion = "2.0.0.0";
  in.ProgramType = "Alap";
  // These match the directory and file name that PublishInfo writes to.
  in.ServerDir = "anon_ftp/updatesb";
  in.ServerInfFile = kInfoFileName;
  in.AfterRun = "Kodvar";
  return in;
}

void TUpdateTestEnv::WriteInstructions(const TUpdateInstructions& instructions) {
  WriteInstructionFile(WorkPath("update.nfo"), instructions);
}

void TUpdateTestEnv::WriteSettings() {
  std::string text = "# test settings\n";
  // Settings is a std::map, so keys are written in sorted order, one "key = value" line each.
  for (const auto& [key, value] : Settings) text += key + " = " + value + "\n";
  WriteFile(SettingsFile.toStdString(), text);
}

void TUpdateTestEnv::PublishInfo(const std::string& name, const std::string& version,
                                 const std::string& type, const std::string& archive) {
  // Each field ends in CRLF, and the field names are padded so every colon lines up.
  WriteFile(RemotePath(kInfoFileName), "PROGRAM NAME    : " + name + "\r\n" +
                                           "PROGRAM VERSION : " + version + "\r\n" +
                                           "PROGRAM TYPE    : " + type + "\r\n" +
                                           "UPDATE FILE     : " + archive + "\r\n");
}

std::string TUpdateTestEnv::PublishArchive(const std::vector<TArchiveEntry>& entries,
                                           const TSigningKey* key, const std::string& name) {
  // The archive is built on disk and read back so that the signature covers exactly the bytes the
  // server will send; it is stored beside the archive as name + ".sig".
  MakeArchive(RemotePath(name), entries);
  const std::string bytes = ReadFile(RemotePath(name));
  if (key) WriteFile(RemotePath(name + ".sig"), key->Sign(bytes));
  return bytes;
}

TUpdateJob TUpdateTestEnv::Job() const {
  return TUpdateJob{"update.nfo", WorkDir, InstallDir, SettingsFile};
}

TUpdateOutcome TUpdateTestEnv::Run(TRecordingView& view) {
  // Settings are rewritten on every Run, so changes made after StartServer still reach the
  // procedure.
  WriteSettings();
  TUpdateProcedure procedure(Job(), view);
  return procedure.Run();
}

std::string TUpdateTestEnv::InstallPath(const std::string& name) const {
  return InstallDir.toStdString() + "/" + name;
}
std::string TUpdateTestEnv::WorkPath(const std::string& name) const {
  return WorkDir.toStdString() + "/" + name;
}
std::string TUpdateTestEnv::RemotePath(const std::string& name) const {
  return RemoteDir.toStdString() + "/" + name;
}

QStringList SuccessfulLog(const std::string& installed, const std::string& offered,
                          std::int64_t archiveSize) {
  auto u = [](const char* text) { return QString::fromUtf8(text); };
  // The empty QString stands for a blank line in the log between the install step and the final
  // message.
  return {u("Konfigurációs állomány beolvasása..."),
          u("Konfigurációs állomány beolvasása kész."),
          u("Frissítendő program: Kodvar V") + QString::fromStdString(installed),
          u("Csatlakozás a frissítő kiszolgálóhoz..."),
          u("Csatlakozás a frissítő kiszolgálóhoz: RENDBEN."),
          u("Információs állomány letöltése..."),
          u("Távoli könyvtár beállítása..."),
          u("Távoli könyvtár beállítása: RENDBEN."),
          u("Információs állomány letöltése: RENDBEN."),
          u("Információs állomány beolvasása..."),
          u("Információs állomány beolvasása: RENDBEN."),
          u("Elérhető verzió: Kodvar V") + QString::fromStdString(offered),
          u("Frissítő állomány letöltése..."),
          u("Frissítő állomány mérete: ") + QString::number(archiveSize) + u(" byte."),
          u("Frissítő állomány letöltése: RENDBEN."),
          u("Frissítő állomány telepítése..."),
          QString(),
          u("FRISSÍTÉSI MŰVELET RENDBEN LEZAJLOTT !!!"),
          u("KATTINTSON A BEFEJEZÉS GOMBRA !")};
}

}  // namespace upd::test
