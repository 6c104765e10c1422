/*
 * Drives the update procedure end to end against a real FTP server set up by TUpdateTestEnv and
 * checks the outcome, the log lines and messages a TRecordingView records, and the files left in
 * the installation and working directories. Successful runs publish an information file and a
 * signed archive. Each failure case arranges one fault in a fresh environment and requires that
 * nothing is installed and that the expected log tail and standard-error reason appear. Further
 * tests cover hostile archive names, silent and stalling servers, damaged archive data, the TLS
 * settings and what Finish removes or returns.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>

#include "update_test_env.h"
#include "updater/instruction_file.h"
#include "updater/update_procedure.h"

namespace upd {
namespace {

using test::TArchiveEntry;
using test::TRecordingView;
using test::TUpdateTestEnv;

// Expected texts are written as UTF-8 literals; this turns them into QString for comparison with
// the view.
QString U(const char* text) { return QString::fromUtf8(text); }

using TMessages = std::vector<std::pair<QString, QString>>;

// Kodvar is a regular file with mode 0755 so the execute bit can be checked after installing;
// Irsz.qrnt is not in the archive, so its unchanged copy shows that other installed files survive.
std::vector<TArchiveEntry> NewVersionEntries() {
  return {{"Kodvar", "new program 2.0.0.1", S_IFREG | 0755},
          {"Update.conf.example", "# settings"},
          {"docs/Le\xc3\xadr\xc3\xa1s.pdf", "new guide"}};
}

class UpdateProcedure : public ::testing::Test {
 protected:
  // ASSERT in SetUp aborts the test; every test then starts with the old program and a table file
  // that the archive does not contain.
  void SetUp() override {
    ASSERT_TRUE(Env.Root.isValid());
    ASSERT_TRUE(Env.StartServer()) << "the test FTP server did not start";
    Env.WriteInstructions();
    ASSERT_TRUE(test::WriteFile(Env.InstallPath("Kodvar"), "old program 2.0.0.0"));
    ASSERT_TRUE(test::WriteFile(Env.InstallPath("Irsz.qrnt"), "table"));
  }

  void ExpectInstalled() {
    EXPECT_EQ(test::ReadFile(Env.InstallPath("Kodvar")), "new program 2.0.0.1");
    EXPECT_EQ(test::ReadFile(Env.InstallPath("docs/Le\xc3\xadr\xc3\xa1s.pdf")), "new guide");
    EXPECT_EQ(test::ReadFile(Env.InstallPath("Irsz.qrnt")), "table");
  }

  // Checks the places an escaping archive entry could reach, both inside the installation and at
  // the environment root.
  void ExpectNothingInstalled() {
    EXPECT_EQ(test::ReadFile(Env.InstallPath("Kodvar")), "old program 2.0.0.0");
    EXPECT_FALSE(std::filesystem::exists(Env.InstallPath("docs")));
    EXPECT_FALSE(std::filesystem::exists(Env.InstallPath("evil")));
    EXPECT_FALSE(std::filesystem::exists(Env.Root.path().toStdString() + "/evil"));
  }

  TUpdateTestEnv Env;
};

TEST_F(UpdateProcedure, InstallsANewerSignedVersion) {
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  // The returned archive bytes give the expected size for the log, the progress maximum and the
  // last progress value.
  const std::string archive = Env.PublishArchive(NewVersionEntries(), &Env.Key);
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Updated);

  EXPECT_EQ(view.Lines, test::SuccessfulLog("2.0.0.0", "2.0.0.1", archive.size()));
  EXPECT_EQ(view.Messages, (TMessages{{U("A telepítési folyamat rendben lezajlott !!!"),
                                       U("Frissítési művelet kész:")}}));
  // Progress is counted in archive bytes: both the maximum and the final value equal the archive
  // size.
  EXPECT_EQ(view.Maximum, static_cast<qint64>(archive.size()));
  EXPECT_EQ(view.LastProgress, static_cast<qint64>(archive.size()));
  ExpectInstalled();
  struct stat info;
  ASSERT_EQ(stat(Env.InstallPath("Kodvar").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  // The downloads went into a private folder that is gone with the run.
  EXPECT_EQ(test::DirectoryListing(Env.InstallDir.toStdString()),
            (std::vector<std::string>{"Irsz.qrnt", "Kodvar", "Update.conf.example", "docs",
                                      "docs/Le\xc3\xadr\xc3\xa1s.pdf"}));
  // Before Finish only the instruction file is left in the working directory.
  EXPECT_EQ(test::DirectoryListing(Env.WorkDir.toStdString()), std::vector<std::string>{"update.nfo"});
}

// Offered versions are compared part by part as numbers, blanks around them not counting.
TEST_F(UpdateProcedure, ComparesVersionPartsAsNumbers) {
  for (const char* offered : {"2.0.0.10", "2.0.0.10 "}) {
    SCOPED_TRACE(offered);
    // Each pass installs the new version, so the old program is restored before the next one.
    ASSERT_TRUE(test::WriteFile(Env.InstallPath("Kodvar"), "old program 2.0.0.0"));
    TUpdateInstructions installed = TUpdateTestEnv::DefaultInstructions();
    installed.ProgramVersion = "2.0.0.9";
    Env.WriteInstructions(installed);
    Env.PublishInfo("Kodvar", offered, "Alap");
    const std::string archive = Env.PublishArchive(NewVersionEntries(), &Env.Key);
    TRecordingView view;
    EXPECT_EQ(Env.Run(view), TUpdateOutcome::Updated);
    EXPECT_EQ(view.Lines, test::SuccessfulLog("2.0.0.9", offered, archive.size()));
    ExpectInstalled();
  }
}

// Proxy lines must be present but are not applied: the connection is made directly.
TEST_F(UpdateProcedure, ProxyLinesAreNotApplied) {
  TUpdateInstructions instructions = TUpdateTestEnv::DefaultInstructions();
  // Proxy use is switched on with a host and port, yet the outcome must still be Updated through
  // the local server.
  instructions.ProxyUsing = "1";
  instructions.ProxyHost = "192.0.2.1";
  instructions.ProxyPort = "3128";
  Env.WriteInstructions(instructions);
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  Env.PublishArchive(NewVersionEntries(), &Env.Key);
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Updated);
  ExpectInstalled();
}

TEST_F(UpdateProcedure, InstructionFileGoneBeforeStartIsAnInputOutputError) {
  // With update.nfo gone the very first step fails, so the log holds only the reading line and one
  // message is shown.
  std::filesystem::remove(Env.WorkPath("update.nfo"));
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::InstructionsUnreadable);
  ASSERT_EQ(view.Messages.size(), 1u);
  EXPECT_EQ(view.Messages[0].second, U("Alkalmazás frissítő"));
  EXPECT_EQ(view.Lines, QStringList{U("Konfigurációs állomány beolvasása...")});
}

// Files of an earlier run or of someone else that bear the names of the downloads are neither
// used nor touched.
TEST_F(UpdateProcedure, FilesNamedLikeTheDownloadsAreLeftAlone) {
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  const std::string archive = Env.PublishArchive(NewVersionEntries(), &Env.Key);
  // A well-formed information file, with CRLF line ends, for an older version that names a
  // different archive.
  const std::string staleInfo = "PROGRAM NAME    : Kodvar\r\nPROGRAM VERSION : 2.0.0.0\r\n"
                                "PROGRAM TYPE    : Alap\r\nUPDATE FILE     : old.zip\r\n";
  // Half of the real archive, shaped like an interrupted download that could be resumed.
  const std::string partial = archive.substr(0, archive.size() / 2);
  for (const std::string& dir : {Env.WorkDir.toStdString(), Env.InstallDir.toStdString()}) {
    ASSERT_TRUE(test::WriteFile(dir + "/" + test::kInfoFileName, staleInfo));
    ASSERT_TRUE(test::WriteFile(dir + "/" + test::kArchiveName, partial));
    ASSERT_TRUE(test::WriteFile(dir + "/" + test::kArchiveName + ".sig", "not a signature"));
  }
  TRecordingView view;
  // The procedure is built by hand instead of through Env.Run so that Finish can be called too;
  // the settings are written first.
  Env.WriteSettings();
  TUpdateProcedure procedure(Env.Job(), view);
  EXPECT_EQ(procedure.Run(), TUpdateOutcome::Updated) << view.Lines.join('\n').toStdString();
  EXPECT_EQ(view.Lines, test::SuccessfulLog("2.0.0.0", "2.0.0.1", archive.size()));
  EXPECT_EQ(procedure.Finish(), "Kodvar");
  ExpectInstalled();
  // After Finish the stale files in both directories must be byte for byte as they were.
  for (const std::string& dir : {Env.WorkDir.toStdString(), Env.InstallDir.toStdString()}) {
    EXPECT_EQ(test::ReadFile(dir + "/" + test::kInfoFileName), staleInfo);
    EXPECT_EQ(test::ReadFile(dir + "/" + test::kArchiveName), partial);
    EXPECT_EQ(test::ReadFile(dir + "/" + test::kArchiveName + ".sig"), "not a signature");
  }
}

// The server names the archive. Whatever plain name it chooses, the installation (where the
// updater is started, so the working directory too) is byte for byte what it was, apart from
// what a valid signed archive installs; "Befejezés" removes only the instruction file.
TEST(UpdateProcedureHostileServer, ArchiveNamesCannotReplaceOrRemoveInstalledFiles) {
  // Unsigned serves a shell script under the archive name, Absent names an installed file but puts
  // nothing on the server, and SignedUpdate serves a valid signed archive under that name.
  struct Case {
    const char* archiveName;
    enum { Unsigned, Absent, SignedUpdate } served;
    TUpdateOutcome outcome;
  } cases[] = {
      {"Kodvar", Case::Unsigned, TUpdateOutcome::Failed},
      {"Update.conf", Case::Unsigned, TUpdateOutcome::Failed},
      {"Update", Case::Unsigned, TUpdateOutcome::Failed},
      {"Irsz.dat", Case::Absent, TUpdateOutcome::Failed},
      {"Kodvar", Case::SignedUpdate, TUpdateOutcome::Updated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archiveName + std::string(c.served == Case::SignedUpdate ? ", signed" : ""));
    TUpdateTestEnv env;
    // Working directory and installation are one folder, and the settings file lives there as
    // Update.conf, so each archive name in the table points at a real installed file.
    env.WorkDir = env.InstallDir;
    env.SettingsFile = env.InstallDir + "/Update.conf";
    ASSERT_TRUE(env.StartServer());
    env.WriteInstructions();
    env.WriteSettings();
    ASSERT_TRUE(test::WriteFile(env.InstallPath("Kodvar"), "old program 2.0.0.0"));
    ASSERT_TRUE(test::WriteFile(env.InstallPath("Update"), "updater"));
    ASSERT_TRUE(test::WriteFile(env.InstallPath("Irsz.dat"), "table data"));
    std::filesystem::permissions(env.InstallPath("Kodvar"), std::filesystem::perms(0755));
    std::filesystem::permissions(env.InstallPath("Update"), std::filesystem::perms(0755));
    // The snapshot records type, permission bits and bytes of every file; update.nfo is dropped
    // because Finish deletes it.
    std::map<std::string, std::string> expected = test::DirectorySnapshot(env.InstallDir.toStdString());
    expected.erase("update.nfo");

    env.PublishInfo("Kodvar", "2.0.0.1", "Alap", c.archiveName);
    if (c.served == Case::Unsigned) {
      ASSERT_TRUE(test::WriteFile(env.RemotePath(c.archiveName), "#!/bin/sh\necho not from the publisher\n"));
    } else if (c.served == Case::SignedUpdate) {
      env.PublishArchive({{"Kodvar", "new program 2.0.0.1", S_IFREG | 0755}}, &env.Key, c.archiveName);
      // Only the contents of Kodvar may change: its type and permission bits are taken as they are
      // and the 19-character old text is swapped for the 19-character new text.
      expected["Kodvar"] = test::DirectorySnapshot(env.InstallDir.toStdString())["Kodvar"];
      expected["Kodvar"].replace(expected["Kodvar"].find("old program 2.0.0.0"), 19, "new program 2.0.0.1");
    }
    TRecordingView view;
    TUpdateProcedure procedure(env.Job(), view);
    EXPECT_EQ(procedure.Run(), c.outcome) << view.Lines.join('\n').toStdString();
    EXPECT_EQ(procedure.Finish(), "Kodvar");
    // Finish runs before this comparison, so it also shows that Finish removed nothing except
    // update.nfo.
    EXPECT_EQ(test::DirectorySnapshot(env.InstallDir.toStdString()), expected);
  }
}

// Runs that stop before anything is installed.
struct TFailureCase {
  const char* Name;
  // Applies the case's fault to a fresh environment whose server and instruction file are already
  // set up.
  std::function<void(TUpdateTestEnv&)> Arrange;
  TUpdateOutcome Outcome;
  TMessages Messages;
  // The lines the log must end with, compared against the last lines only.
  QStringList LogTail;
  QString Reason;  // in what the updater writes to standard error; empty = nothing written
};

// Size of the archive Publish puts on the server.
qint64 ArchiveSize() {
  // Builds the same entries into a temporary ZIP so the expected size line can be written before
  // any environment exists.
  const QTemporaryDir dir;
  const std::string path = dir.path().toStdString() + "/a.zip";
  test::MakeArchive(path, NewVersionEntries());
  return static_cast<qint64>(test::ReadFile(path).size());
}

void Publish(TUpdateTestEnv& env) {
  env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  env.PublishArchive(NewVersionEntries(), &env.Key);
}

const QString kClick = U("Kattintson a BEFEJEZÉS gombra !");
const QString kBadInfo = U("HIBA TÖRTÉNT: Hibás információs adatok !!!");
const QString kNotValidMessage = U("Nem elérhető, vagy hibás a megadott fájl !!!");
const QString kNotValidLog = U("HIBA TÖRTÉNT: Nem elérhető vagy hibás a kicsomagolandó állomány !!!");
const QString kSignatureLog = U("HIBA TÖRTÉNT: A frissítő állomány aláírásának ellenőrzése sikertelen !!!");
const QStringList kNotInstalledTail = {QString(), U("FRISSÍTÉSI MŰVELET NEM ZAJLOTT LE !!!"),
                                       U("KATTINTSON A BEFEJEZÉS GOMBRA !")};
const TMessages kNotValidMessages = {{kNotValidMessage, U("Figyelem:")},
                                     {U("A telepítési folyamat nem zajlott le !!!"), U("Hiba történt:")}};

// Each case either publishes a good update and then breaks one thing, or publishes only part of
// it.
std::vector<TFailureCase> FailureCases() {
  const QString noConnection = U("Nem hozható létre kapcsolat a frissítő kiszolgálóval !!!");
  const QString noInfo = U("Információs állomány nem tölthető le (átviteli hiba)!!!");
  const QString noSize = U("Frissítő állomány mérete nem határozható meg !!!");
  const QString noDownload = U("Frissítő állomány nem tölthető le !!!");
  const QString noNewer = U("Nincs elérhető újabb verzió !!!");
  return {
      {"equal version",
       [](TUpdateTestEnv& env) {
         Publish(env);
         // Publishing the information file again replaces the offered version with the installed
         // one, 2.0.0.0.
         env.PublishInfo("Kodvar", "2.0.0.0", "Alap");
       },
       TUpdateOutcome::NoNewerVersion,
       {{noNewer, U("Figyelem:")}},
       {U("Elérhető verzió: Kodvar V2.0.0.0"), QString(), U("FIGYELEM: NINCS ELÉRHETŐ ÚJABB VERZIÓ !!!"),
        U("KATTINTSON A BEFEJEZÉS GOMBRA !")},
       QString()},
      {"installed version newer",
       [](TUpdateTestEnv& env) {
         Publish(env);
         // An older offer ends in Failed, unlike an equal one, although the user sees the same
         // no-newer message.
         env.PublishInfo("Kodvar", "1.9.9.9", "Alap");
       },
       TUpdateOutcome::Failed,
       {{noNewer, U("Figyelem:")}},
       {U("Elérhető verzió: Kodvar V1.9.9.9"), kBadInfo, kClick},
       U("the offered version '1.9.9.9' is older than the installed '2.0.0.0'")},
      {"other program",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.PublishInfo("Kodvar2", "2.0.0.1", "Alap");
       },
       TUpdateOutcome::Failed, {}, {U("Elérhető verzió: Kodvar2 V2.0.0.1"), kBadInfo, kClick},
       U("the server offers the program 'Kodvar2', not 'Kodvar'")},
      {"edition differs in letter case",
       [](TUpdateTestEnv& env) {
         Publish(env);
         // Edition names are compared with letter case, so "alap" does not match "Alap".
         env.PublishInfo("Kodvar", "2.0.0.1", "alap");
       },
       TUpdateOutcome::Failed, {}, {U("Elérhető verzió: Kodvar V2.0.0.1"), kBadInfo, kClick},
       U("the server offers the edition 'alap', not 'Alap'")},
      {"archive name leading out of the working directory",
       [](TUpdateTestEnv& env) {
         Publish(env);
         // A name with a directory part is rejected from the information file alone, before any
         // download.
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap", "../kodvar-update.zip");
       },
       TUpdateOutcome::Failed, {}, {U("Elérhető verzió: Kodvar V2.0.0.1"), kBadInfo, kClick},
       U("the archive name '../kodvar-update.zip' is not a plain file name")},
      {"bad instruction file",
       [](TUpdateTestEnv& env) {
         Publish(env);
         test::WriteFile(env.WorkPath("update.nfo"), "not encoded\r\n");
       },
       TUpdateOutcome::Failed,
       {{U("Hibás konfigurációs állomány !!!"), U("Hiba történt:")}},
       {U("Konfigurációs állomány beolvasása..."), U("HIBA TÖRTÉNT: Hibás konfigurációs állomány !!!"), kClick},
       U("line 1 (PROGRAM NAME) is not a valid UUE line")},
      {"server down",
       [](TUpdateTestEnv& env) {
         Publish(env);
         // A port nothing listens on makes the connection fail.
         env.Settings["port"] = std::to_string(test::UnusedPort());
       },
       TUpdateOutcome::Failed,
       {{noConnection, U("Hiba történt:")}},
       {U("Csatlakozás a frissítő kiszolgálóhoz..."), U("HIBA TÖRTÉNT: ") + noConnection, kClick},
       U("connecting failed: Failed to connect")},
      {"wrong password",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings["password"] = "wrong";
       },
       TUpdateOutcome::Failed,
       {{noConnection, U("Hiba történt:")}},
       {U("Csatlakozás a frissítő kiszolgálóhoz..."), U("HIBA TÖRTÉNT: ") + noConnection, kClick},
       U("connecting failed: Access denied: 530")},
      {"no settings file",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings["colour"] = "blue";  // an unknown key makes the file unreadable
       },
       TUpdateOutcome::Failed,
       {{noConnection, U("Hiba történt:")}},
       {U("Csatlakozás a frissítő kiszolgálóhoz..."), U("HIBA TÖRTÉNT: ") + noConnection, kClick},
       U("settings line 2: unknown key 'colour'")},
      {"wrong remote directory",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings["remote_dir"] = "anon_ftp/nincs";
       },
       TUpdateOutcome::Failed,
       {{U("Távoli könyvtár beállítása nem lehetsége !!!"), U("Hiba történt:")}},
       {U("Távoli könyvtár beállítása..."), U("HIBA TÖRTÉNT: Távoli könyvtár beállítása nem lehetséges!!!"),
        kClick},
       U("changing directory failed: ")},
      {"information file missing",
       [](TUpdateTestEnv& env) { env.PublishArchive(NewVersionEntries(), &env.Key); },
       TUpdateOutcome::Failed,
       {{noInfo, U("Hiba történt:")}},
       {U("Távoli könyvtár beállítása: RENDBEN."), U("HIBA TÖRTÉNT: ") + noInfo, kClick},
       U("information file: ")},
      {"archive missing",
       [](TUpdateTestEnv& env) { env.PublishInfo("Kodvar", "2.0.0.1", "Alap"); },
       TUpdateOutcome::Failed,
       {{noSize, U("Hiba történt:")}},
       {U("Frissítő állomány letöltése..."), U("HIBA TÖRTÉNT: ") + noSize, kClick},
       U("archive size: ")},
      {"archive download refused",
       [](TUpdateTestEnv& env) {
         Publish(env);
         // The size is still answered, so the size line with ArchiveSize() appears before the
         // download failure.
         env.StartServer({.RefuseDownloadOf = test::kArchiveName});
       },
       TUpdateOutcome::Failed,
       {{noDownload, U("Hiba történt:")}},
       {U("Frissítő állomány letöltése..."),
        U("Frissítő állomány mérete: ") + QString::number(ArchiveSize()) + U(" byte."),
        U("HIBA TÖRTÉNT: ") + noDownload, kClick},
       U("archive: ")},
      {"corrupt archive",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         // Signed with the right key, so only the archive check fails and the log has no signature
         // line.
         const std::string junk = "PK\x03\x04 not really an archive";
         test::WriteFile(env.RemotePath(test::kArchiveName), junk);
         test::WriteFile(env.RemotePath(std::string(test::kArchiveName) + ".sig"), env.Key.Sign(junk));
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kNotValidLog} + kNotInstalledTail,
       U("archive not valid: ")},
      {"archive with a parent-directory entry",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         std::vector<TArchiveEntry> entries = NewVersionEntries();
         // An entry climbing two levels up must make the archive invalid before anything is
         // unpacked.
         entries.push_back({"../../evil", "escaped"});
         env.PublishArchive(entries, &env.Key);
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kNotValidLog} + kNotInstalledTail,
       U("archive not valid: entry leaves the target directory: ../../evil")},
      {"signed by another key",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         // A fresh key whose public half is not in the settings, so its signature cannot verify.
         const test::TSigningKey other;
         env.PublishArchive(NewVersionEntries(), &other);
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kSignatureLog, kNotValidLog} + kNotInstalledTail,
       U("signature check failed: ")},
      {"signature missing",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         env.PublishArchive(NewVersionEntries(), nullptr);
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kSignatureLog, kNotValidLog} + kNotInstalledTail,
       U("signature check failed: ")},
      {"no public key configured",
       [](TUpdateTestEnv& env) {
         Publish(env);
         // Without a configured public key the signature check fails even for a correctly signed
         // archive.
         env.Settings.erase("public_key");
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kSignatureLog, kNotValidLog} + kNotInstalledTail,
       U("signature check failed: ")},
  };
}

TEST_F(UpdateProcedure, StopsWithoutInstalling) {
  // Each case gets its own environment, since Arrange changes settings, server and remote files.
  for (const TFailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.Name);
    TUpdateTestEnv env;
    ASSERT_TRUE(env.StartServer());
    env.WriteInstructions();
    ASSERT_TRUE(test::WriteFile(env.InstallPath("Kodvar"), "old program 2.0.0.0"));
    c.Arrange(env);
    TRecordingView view;
    // Collects what the updater writes to standard error while this case runs.
    test::TWarningCapture warnings;
    EXPECT_EQ(env.Run(view), c.Outcome);
    // An empty Reason requires that nothing was written; otherwise the reason only has to appear
    // somewhere in the captured text.
    if (c.Reason.isEmpty()) {
      EXPECT_EQ(warnings.Text(), QString());
    } else {
      EXPECT_TRUE(warnings.Text().contains(c.Reason)) << warnings.Text().toStdString();
    }
    EXPECT_EQ(view.Messages, c.Messages);
    // Makes sure the log is at least as long as the expected tail before its end is sliced off for
    // comparison.
    ASSERT_GE(view.Lines.size(), c.LogTail.size()) << view.Lines.join('\n').toStdString();
    EXPECT_EQ(view.Lines.mid(view.Lines.size() - c.LogTail.size()), c.LogTail)
        << view.Lines.join('\n').toStdString();
    EXPECT_EQ(test::ReadFile(env.InstallPath("Kodvar")), "old program 2.0.0.0");
    EXPECT_FALSE(std::filesystem::exists(env.InstallPath("docs")));
    EXPECT_FALSE(std::filesystem::exists(env.Root.path().toStdString() + "/evil"));
    // The password appears nowhere the user or a log could see it.
    for (const QString& line : view.Lines) EXPECT_FALSE(line.contains("Tx9kQ2mV7pLa"));
  }
}

// A host that takes the connection but never answers ends in the connection failure after the
// connect time-out instead of hanging, and the view is kept alive while it waits.
TEST_F(UpdateProcedure, SilentServerEndsInTheConnectionFailure) {
  const test::TSilentServer silent;
  ASSERT_NE(silent.Port(), 0);
  Env.Settings["port"] = std::to_string(silent.Port());
  // With a 2-second connect time-out the run must end in Failed instead of waiting on a host that
  // never sends its greeting.
  Env.Settings["connect_timeout"] = "2";
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Failed);
  const QString message = U("Nem hozható létre kapcsolat a frissítő kiszolgálóval !!!");
  EXPECT_EQ(view.Messages, (TMessages{{message, U("Hiba történt:")}}));
  EXPECT_EQ(view.Lines.mid(view.Lines.size() - 2), (QStringList{U("HIBA TÖRTÉNT: ") + message, kClick}));
  // A positive count shows the view was given time while the procedure waited.
  EXPECT_GT(view.Idles, 0);
}

// A download that stalls fails when the stall time-out has passed, not seconds later.
TEST_F(UpdateProcedure, StalledDownloadFailsAtTheStallTimeOut) {
  // The server sends only the start of the archive, so the last progress value must be 64.
  ASSERT_TRUE(Env.StartServer({.StallDownloadOf = test::kArchiveName}));
  Publish(Env);
  // The archive must be longer than 64 bytes, or the download would complete instead of stalling.
  ASSERT_GT(ArchiveSize(), 64);
  Env.Settings["stall_timeout"] = "2";
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Failed);
  // Time from the last progress change to the return of Run.
  const auto stalled = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - view.LastMove).count();
  const QString noDownload = U("Frissítő állomány nem tölthető le !!!");
  EXPECT_EQ(view.Messages, (TMessages{{noDownload, U("Hiba történt:")}}));
  EXPECT_EQ(view.LastProgress, 64);
  // The limit is checked at least once a second.
  EXPECT_GE(stalled, 2000);
  // The 2 s limit plus at most one second until the next check gives 3000 ms; the further 200 ms
  // allow for scheduling.
  EXPECT_LT(stalled, 3200) << "a 2 s stall limit fired after " << stalled << " ms";
}

// A correctly signed archive whose last entry is damaged installs nothing at all.
TEST_F(UpdateProcedure, DamagedArchiveDataIsAnUnpackingError) {
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  std::vector<TArchiveEntry> entries = NewVersionEntries();
  // Stored uncompressed so PatchFile can find the payload literally in the file; it bears the name
  // of an installed file.
  entries.push_back({"Irsz.qrnt", "PAYLOAD-TO-DAMAGE", 0, true});
  test::MakeArchive(Env.RemotePath(test::kArchiveName), entries);
  // Changing one byte keeps the length, so the archive structure stays intact and only that
  // entry's checksum no longer matches.
  ASSERT_TRUE(test::PatchFile(Env.RemotePath(test::kArchiveName), "PAYLOAD-TO-DAMAGE", "PAYLOAD-TO-DAMAGX"));
  // The signature is made over the patched bytes, so it verifies and the fault shows up only while
  // unpacking.
  test::WriteFile(Env.RemotePath(std::string(test::kArchiveName) + ".sig"),
                  Env.Key.Sign(test::ReadFile(Env.RemotePath(test::kArchiveName))));
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Failed);
  EXPECT_EQ(view.Messages,
            (TMessages{{U("Hiba az állományok kicsomagolásakor !!!"), U("Figyelem:")},
                       {U("A telepítési folyamat nem zajlott le !!!"), U("Hiba történt:")}}));
  const QStringList tail = QStringList{U("Frissítő állomány telepítése..."),
                                       U("HIBA TÖRTÉNT: Hiba az állományok kicsomagolásakor !!!")} +
                           kNotInstalledTail;
  EXPECT_EQ(view.Lines.mid(view.Lines.size() - 5), tail);
  // Even the entries before the damaged one are absent: nothing from the archive is placed.
  EXPECT_EQ(test::DirectoryListing(Env.InstallDir.toStdString()),
            (std::vector<std::string>{"Irsz.qrnt", "Kodvar"}));
  ExpectNothingInstalled();
  // The installed Irsz.qrnt keeps its old contents although the damaged entry has its name.
  EXPECT_EQ(test::ReadFile(Env.InstallPath("Irsz.qrnt")), "table");
}

// "tls = required" refuses a server without TLS before the user name and password are sent;
// "optional" (the default) uses TLS where the server has it; a certificate is checked either
// way, against ca_file when one is given.
TEST(UpdateProcedureTls, SettingsDecideHowTheServerIsReached) {
  QTemporaryDir certificates;
  ASSERT_TRUE(test::MakeTestCertificates(certificates.path())) << "openssl could not make the test CA";
  // tls null leaves the key out of the settings; caFile sets ca_file to the test CA. In the last
  // case the server's certificate comes from that CA but no ca_file is given, so the check fails.
  struct Case {
    const char* name;
    bool tlsServer;
    const char* tls;  // value in the settings; null = not given
    bool caFile;
    TUpdateOutcome outcome;
  } cases[] = {
      {"required, server with TLS", true, "required", true, TUpdateOutcome::Updated},
      {"not given, server with TLS", true, nullptr, true, TUpdateOutcome::Updated},
      {"optional, server without TLS", false, "optional", false, TUpdateOutcome::Updated},
      {"required, server without TLS", false, "required", true, TUpdateOutcome::Failed},
      {"optional, certificate from an unknown authority", true, "optional", false,
       TUpdateOutcome::Failed},
  };
  const QString noConnection = U("Nem hozható létre kapcsolat a frissítő kiszolgálóval !!!");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUpdateTestEnv env;
    test::TFtpServerOptions options;
    // The server appends every command it receives here, which shows whether AUTH, PROT, USER or
    // PASS were sent.
    options.RecordFile = env.Root.path() + "/commands";
    if (c.tlsServer) {
      options.TlsCert = certificates.path() + "/server.pem";
      options.TlsKey = certificates.path() + "/server.key";
    }
    ASSERT_TRUE(env.StartServer(options));
    env.WriteInstructions();
    Publish(env);
    if (c.tls) env.Settings["tls"] = c.tls;
    if (c.caFile) env.Settings["ca_file"] = certificates.path().toStdString() + "/ca.pem";
    TRecordingView view;
    test::TWarningCapture warnings;
    EXPECT_EQ(env.Run(view), c.outcome) << warnings.Text().toStdString();
    const std::string commands = test::ReadFile(options.RecordFile.toStdString());
    // On success AUTH and PROT appear exactly when the server offered TLS.
    if (c.outcome == TUpdateOutcome::Updated) {
      EXPECT_EQ(test::ReadFile(env.InstallPath("Kodvar")), "new program 2.0.0.1");
      EXPECT_EQ(commands.find("AUTH") != std::string::npos && commands.find("PROT") != std::string::npos,
                c.tlsServer)
          << commands;
    } else {
      EXPECT_EQ(view.Messages, (TMessages{{noConnection, U("Hiba történt:")}}));
      EXPECT_EQ(view.Lines.mid(view.Lines.size() - 2),
                (QStringList{U("HIBA TÖRTÉNT: ") + noConnection, kClick}));
      EXPECT_TRUE(warnings.Text().startsWith("Update: connecting failed: ")) << warnings.Text().toStdString();
      // On failure the connection ends before the user name or password is sent.
      EXPECT_EQ(commands.find("PASS"), std::string::npos) << commands;
      EXPECT_EQ(commands.find("USER"), std::string::npos) << commands;
    }
  }
}

TEST_F(UpdateProcedure, FinishRemovesTheFilesOfTheRun) {
  Publish(Env);
  TRecordingView view;
  Env.WriteSettings();
  TUpdateProcedure procedure(Env.Job(), view);
  ASSERT_EQ(procedure.Run(), TUpdateOutcome::Updated);
  EXPECT_EQ(procedure.Finish(), "Kodvar");
  // Finish leaves the working directory empty while the installed files stay.
  EXPECT_TRUE(test::DirectoryListing(Env.WorkDir.toStdString()).empty());
  EXPECT_EQ(test::DirectoryListing(Env.InstallDir.toStdString()),
            (std::vector<std::string>{"Irsz.qrnt", "Kodvar", "Update.conf.example", "docs",
                                      "docs/Le\xc3\xadr\xc3\xa1s.pdf"}));
  ExpectInstalled();
}

// "Befejezés" after a run that stopped early acts on the values read before the stop: the program
// named there is started; a stale copy of the information file from elsewhere is kept.
TEST(UpdateProcedureFinish, ActsOnTheValuesReadBeforeTheStop) {
  TUpdateInstructions proxied = TUpdateTestEnv::DefaultInstructions();
  proxied.ProxyUsing = "1";
  std::string proxiedSevenLines;
  {
    // Keeps the encoded file up to and including its seventh newline; with proxy use switched on,
    // the lines after that are then missing.
    const std::string full = EncodeInstructionFile(proxied);
    std::size_t end = 0;
    // Each find starts one past the previous newline, so after seven passes end is one past the
    // seventh.
    for (int line = 0; line < 7; ++line) end = full.find('\n', end) + 1;
    proxiedSevenLines = full.substr(0, end);
  }
  TUpdateInstructions shortType = TUpdateTestEnv::DefaultInstructions();
  shortType.ProgramType.clear();  // line 3 holds 18 characters
  // serverUp false points the port at one nothing listens on; program is the name Finish must
  // return.
  struct Case {
    const char* name;
    std::string instructions;
    bool serverUp;
    const char* program;   // what Finish returns
  } cases[] = {
      {"server down", EncodeInstructionFile(TUpdateTestEnv::DefaultInstructions()), false, "Kodvar"},
      {"proxy lines missing", proxiedSevenLines, true, "Kodvar"},
      {"bad third line", EncodeInstructionFile(shortType), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TUpdateTestEnv env;
    if (c.serverUp) {
      ASSERT_TRUE(env.StartServer());
    } else {
      env.Settings["port"] = std::to_string(test::UnusedPort());
    }
    Publish(env);
    // update.nfo is overwritten with the case's instructions after Publish, together with a stale
    // information file the updater did not write.
    ASSERT_TRUE(test::WriteFile(env.WorkPath("update.nfo"), c.instructions));
    ASSERT_TRUE(test::WriteFile(env.WorkPath(test::kInfoFileName), "stale copy\r\n"));
    TRecordingView view;
    env.WriteSettings();
    TUpdateProcedure procedure(env.Job(), view);
    EXPECT_EQ(procedure.Run(), TUpdateOutcome::Failed);
    // For the bad third line Finish returns an empty name; otherwise it returns the program read
    // before the stop.
    EXPECT_EQ(procedure.Finish(), U(c.program));
    // Finish removes the instruction file in every case, whatever stopped the run.
    EXPECT_FALSE(std::filesystem::exists(env.WorkPath("update.nfo")));
    // A file the updater did not make is not its to delete.
    EXPECT_EQ(test::ReadFile(env.WorkPath(test::kInfoFileName)), "stale copy\r\n");
  }
}

}  // namespace
}  // namespace upd
