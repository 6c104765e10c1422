#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <functional>

#include "update_test_env.h"
#include "updater/instruction_file.h"
#include "updater/update_procedure.h"

namespace upd {
namespace {

using test::TArchiveEntry;
using test::TRecordingView;
using test::TUpdateTestEnv;

QString U(const char* text) { return QString::fromUtf8(text); }

using TMessages = std::vector<std::pair<QString, QString>>;

std::vector<TArchiveEntry> NewVersionEntries() {
  return {{"Kodvar", "new program 2.0.0.1", S_IFREG | 0755},
          {"Update.conf.example", "# settings"},
          {"docs/Le\xc3\xadr\xc3\xa1s.pdf", "new guide"}};
}

class UpdateProcedure : public ::testing::Test {
 protected:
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
  const std::string archive = Env.PublishArchive(NewVersionEntries(), &Env.Key);
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Updated);

  EXPECT_EQ(view.Lines, test::SuccessfulLog("2.0.0.0", "2.0.0.1", archive.size()));
  EXPECT_EQ(view.Messages, (TMessages{{U("A telepítési folyamat rendben lezajlott !!!"),
                                       U("Frissítési művelet kész:")}}));
  EXPECT_EQ(view.Maximum, static_cast<qint64>(archive.size()));
  EXPECT_EQ(view.LastProgress, static_cast<qint64>(archive.size()));
  ExpectInstalled();
  struct stat info;
  ASSERT_EQ(stat(Env.InstallPath("Kodvar").c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
  // Downloads land in the working directory.
  EXPECT_EQ(test::ReadFile(Env.WorkPath(test::kArchiveName)), archive);
  EXPECT_TRUE(std::filesystem::exists(Env.WorkPath(test::kInfoFileName)));
}

TEST_F(UpdateProcedure, ComparesVersionPartsAsNumbers) {
  TUpdateInstructions installed = TUpdateTestEnv::DefaultInstructions();
  installed.ProgramVersion = "2.0.0.9";
  Env.WriteInstructions(installed);
  Env.PublishInfo("Kodvar", "2.0.0.10", "Alap");
  const std::string archive = Env.PublishArchive(NewVersionEntries(), &Env.Key);
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Updated);
  EXPECT_EQ(view.Lines, test::SuccessfulLog("2.0.0.9", "2.0.0.10", archive.size()));
  ExpectInstalled();
}

// Proxy lines must be present but are not applied: the connection is made directly.
TEST_F(UpdateProcedure, ProxyLinesAreNotApplied) {
  TUpdateInstructions instructions = TUpdateTestEnv::DefaultInstructions();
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
  std::filesystem::remove(Env.WorkPath("update.nfo"));
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::InstructionsUnreadable);
  ASSERT_EQ(view.Messages.size(), 1u);
  EXPECT_EQ(view.Messages[0].second, U("Alkalmazás frissítő"));
  EXPECT_EQ(view.Lines, QStringList{U("Konfigurációs állomány beolvasása...")});
}

// Left-over local files from an earlier run, against servers with and without resuming.
TEST_F(UpdateProcedure, LeftOverLocalFilesDoNotSpoilTheDownload) {
  struct Case { const char* name; bool refuseResume; int archiveLeftOver; } cases[] = {
      {"partial archive, resuming server", false, 1},
      {"partial archive, server without resuming", true, 1},
      {"longer foreign archive, resuming server", false, 2},
      {"stale information file only, server without resuming", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Env.StartServer(c.refuseResume));
    ASSERT_TRUE(test::WriteFile(Env.InstallPath("Kodvar"), "old program 2.0.0.0"));
    std::filesystem::remove_all(Env.InstallPath("docs"));
    Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
    const std::string archive = Env.PublishArchive(NewVersionEntries(), &Env.Key);
    // A longer stale copy of the information file that offers nothing new.
    ASSERT_TRUE(test::WriteFile(Env.WorkPath(test::kInfoFileName),
                                "PROGRAM NAME    : Kodvar\r\nPROGRAM VERSION : 2.0.0.0\r\n"
                                "PROGRAM TYPE    : Alap\r\nUPDATE FILE     : old.zip\r\n"
                                "padding padding padding padding padding padding padding\r\n"));
    std::filesystem::remove(Env.WorkPath(test::kArchiveName));
    if (c.archiveLeftOver == 1) {
      ASSERT_TRUE(test::WriteFile(Env.WorkPath(test::kArchiveName), archive.substr(0, archive.size() / 2)));
    } else if (c.archiveLeftOver == 2) {
      ASSERT_TRUE(test::WriteFile(Env.WorkPath(test::kArchiveName), std::string(archive.size() + 100, 'x')));
    }

    TRecordingView view;
    EXPECT_EQ(Env.Run(view), TUpdateOutcome::Updated) << view.Lines.join('\n').toStdString();
    EXPECT_EQ(view.Lines, test::SuccessfulLog("2.0.0.0", "2.0.0.1", archive.size()));
    EXPECT_EQ(test::ReadFile(Env.WorkPath(test::kArchiveName)), archive);
    EXPECT_EQ(view.LastProgress, static_cast<qint64>(archive.size()));
    ExpectInstalled();
  }
}

// Runs that stop before anything is installed.
struct TFailureCase {
  const char* Name;
  std::function<void(TUpdateTestEnv&)> Arrange;
  TUpdateOutcome Outcome;
  TMessages Messages;
  QStringList LogTail;
};

// Size of the archive Publish puts on the server.
qint64 ArchiveSize() {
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
         env.PublishInfo("Kodvar", "2.0.0.0", "Alap");
       },
       TUpdateOutcome::NoNewerVersion,
       {{noNewer, U("Figyelem:")}},
       {U("Elérhető verzió: Kodvar V2.0.0.0"), QString(), U("FIGYELEM: NINCS ELÉRHETŐ ÚJABB VERZIÓ !!!"),
        U("KATTINTSON A BEFEJEZÉS GOMBRA !")}},
      {"installed version newer",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.PublishInfo("Kodvar", "1.9.9.9", "Alap");
       },
       TUpdateOutcome::Failed,
       {{noNewer, U("Figyelem:")}},
       {U("Elérhető verzió: Kodvar V1.9.9.9"), kBadInfo, kClick}},
      {"other program",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.PublishInfo("Kodvar2", "2.0.0.1", "Alap");
       },
       TUpdateOutcome::Failed, {}, {U("Elérhető verzió: Kodvar2 V2.0.0.1"), kBadInfo, kClick}},
      {"edition differs in letter case",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.PublishInfo("Kodvar", "2.0.0.1", "alap");
       },
       TUpdateOutcome::Failed, {}, {U("Elérhető verzió: Kodvar V2.0.0.1"), kBadInfo, kClick}},
      {"archive name leading out of the working directory",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap", "../kodvar-update.zip");
       },
       TUpdateOutcome::Failed, {}, {U("Elérhető verzió: Kodvar V2.0.0.1"), kBadInfo, kClick}},
      {"bad instruction file",
       [](TUpdateTestEnv& env) {
         Publish(env);
         test::WriteFile(env.WorkPath("update.nfo"), "not encoded\r\n");
       },
       TUpdateOutcome::Failed,
       {{U("Hibás konfigurációs állomány !!!"), U("Hiba történt:")}},
       {U("Konfigurációs állomány beolvasása..."), U("HIBA TÖRTÉNT: Hibás konfigurációs állomány !!!"), kClick}},
      {"server down",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings["port"] = std::to_string(test::UnusedPort());
       },
       TUpdateOutcome::Failed,
       {{noConnection, U("Hiba történt:")}},
       {U("Csatlakozás a frissítő kiszolgálóhoz..."), U("HIBA TÖRTÉNT: ") + noConnection, kClick}},
      {"wrong password",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings["password"] = "wrong";
       },
       TUpdateOutcome::Failed,
       {{noConnection, U("Hiba történt:")}},
       {U("Csatlakozás a frissítő kiszolgálóhoz..."), U("HIBA TÖRTÉNT: ") + noConnection, kClick}},
      {"no settings file",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings["colour"] = "blue";  // an unknown key makes the file unreadable
       },
       TUpdateOutcome::Failed,
       {{noConnection, U("Hiba történt:")}},
       {U("Csatlakozás a frissítő kiszolgálóhoz..."), U("HIBA TÖRTÉNT: ") + noConnection, kClick}},
      {"wrong remote directory",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings["remote_dir"] = "anon_ftp/nincs";
       },
       TUpdateOutcome::Failed,
       {{U("Távoli könyvtár beállítása nem lehetsége !!!"), U("Hiba történt:")}},
       {U("Távoli könyvtár beállítása..."), U("HIBA TÖRTÉNT: Távoli könyvtár beállítása nem lehetséges!!!"),
        kClick}},
      {"information file missing",
       [](TUpdateTestEnv& env) { env.PublishArchive(NewVersionEntries(), &env.Key); },
       TUpdateOutcome::Failed,
       {{noInfo, U("Hiba történt:")}},
       {U("Távoli könyvtár beállítása: RENDBEN."), U("HIBA TÖRTÉNT: ") + noInfo, kClick}},
      {"archive missing",
       [](TUpdateTestEnv& env) { env.PublishInfo("Kodvar", "2.0.0.1", "Alap"); },
       TUpdateOutcome::Failed,
       {{noSize, U("Hiba történt:")}},
       {U("Frissítő állomány letöltése..."), U("HIBA TÖRTÉNT: ") + noSize, kClick}},
      {"archive download refused",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.StartServer(false, test::kArchiveName);
       },
       TUpdateOutcome::Failed,
       {{noDownload, U("Hiba történt:")}},
       {U("Frissítő állomány letöltése..."),
        U("Frissítő állomány mérete: ") + QString::number(ArchiveSize()) + U(" byte."),
        U("HIBA TÖRTÉNT: ") + noDownload, kClick}},
      {"corrupt archive",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         const std::string junk = "PK\x03\x04 not really an archive";
         test::WriteFile(env.RemotePath(test::kArchiveName), junk);
         test::WriteFile(env.RemotePath(std::string(test::kArchiveName) + ".sig"), env.Key.Sign(junk));
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kNotValidLog} + kNotInstalledTail},
      {"archive with a parent-directory entry",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         std::vector<TArchiveEntry> entries = NewVersionEntries();
         entries.push_back({"../../evil", "escaped"});
         env.PublishArchive(entries, &env.Key);
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kNotValidLog} + kNotInstalledTail},
      {"signed by another key",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         const test::TSigningKey other;
         env.PublishArchive(NewVersionEntries(), &other);
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kSignatureLog, kNotValidLog} + kNotInstalledTail},
      {"signature missing",
       [](TUpdateTestEnv& env) {
         env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
         env.PublishArchive(NewVersionEntries(), nullptr);
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kSignatureLog, kNotValidLog} + kNotInstalledTail},
      {"no public key configured",
       [](TUpdateTestEnv& env) {
         Publish(env);
         env.Settings.erase("public_key");
       },
       TUpdateOutcome::Failed, kNotValidMessages,
       QStringList{U("Frissítő állomány telepítése..."), kSignatureLog, kNotValidLog} + kNotInstalledTail},
  };
}

TEST_F(UpdateProcedure, StopsWithoutInstalling) {
  for (const TFailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.Name);
    TUpdateTestEnv env;
    ASSERT_TRUE(env.StartServer());
    env.WriteInstructions();
    ASSERT_TRUE(test::WriteFile(env.InstallPath("Kodvar"), "old program 2.0.0.0"));
    c.Arrange(env);
    TRecordingView view;
    EXPECT_EQ(env.Run(view), c.Outcome);
    EXPECT_EQ(view.Messages, c.Messages);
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
  Env.Settings["connect_timeout"] = "2";
  TRecordingView view;
  EXPECT_EQ(Env.Run(view), TUpdateOutcome::Failed);
  const QString message = U("Nem hozható létre kapcsolat a frissítő kiszolgálóval !!!");
  EXPECT_EQ(view.Messages, (TMessages{{message, U("Hiba történt:")}}));
  EXPECT_EQ(view.Lines.mid(view.Lines.size() - 2), (QStringList{U("HIBA TÖRTÉNT: ") + message, kClick}));
  EXPECT_GT(view.Idles, 0);
}

TEST_F(UpdateProcedure, DamagedArchiveDataIsAnUnpackingError) {
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  test::MakeArchive(Env.RemotePath(test::kArchiveName),
                    {{"Kodvar", "PAYLOAD-TO-DAMAGE", S_IFREG | 0755, true}});
  ASSERT_TRUE(test::PatchFile(Env.RemotePath(test::kArchiveName), "PAYLOAD-TO-DAMAGE", "PAYLOAD-TO-DAMAGX"));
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
  EXPECT_EQ(test::ReadFile(Env.InstallPath("Kodvar")), "old program 2.0.0.0");
}

TEST_F(UpdateProcedure, FinishRemovesTheFilesOfTheRun) {
  Publish(Env);
  TRecordingView view;
  Env.WriteSettings();
  TUpdateProcedure procedure(Env.Job(), view);
  ASSERT_EQ(procedure.Run(), TUpdateOutcome::Updated);
  EXPECT_EQ(procedure.Finish(), "Kodvar");
  for (const std::string name : {"update.nfo", test::kInfoFileName, test::kArchiveName, "kodvar-update.zip.sig"})
    EXPECT_FALSE(std::filesystem::exists(Env.WorkPath(name))) << name;
  ExpectInstalled();
}

// "Befejezés" after a run that stopped early acts on the values read before the stop: the local
// copy of the information file named in the instruction file is removed (a stale one from an
// earlier run too) and the program named there is started.
TEST(UpdateProcedureFinish, ActsOnTheValuesReadBeforeTheStop) {
  TUpdateInstructions proxied = TUpdateTestEnv::DefaultInstructions();
  proxied.ProxyUsing = "1";
  std::string proxiedSevenLines;
  {
    const std::string full = EncodeInstructionFile(proxied);
    std::size_t end = 0;
    for (int line = 0; line < 7; ++line) end = full.find('\n', end) + 1;
    proxiedSevenLines = full.substr(0, end);
  }
  TUpdateInstructions shortType = TUpdateTestEnv::DefaultInstructions();
  shortType.ProgramType.clear();  // line 3 holds 18 characters
  struct Case {
    const char* name;
    std::string instructions;
    bool serverUp;
    const char* program;   // what Finish returns
    bool infoCopyRemoved;
  } cases[] = {
      {"server down", EncodeInstructionFile(TUpdateTestEnv::DefaultInstructions()), false, "Kodvar",
       true},
      {"proxy lines missing", proxiedSevenLines, true, "Kodvar", true},
      {"bad third line", EncodeInstructionFile(shortType), true, "", false},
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
    ASSERT_TRUE(test::WriteFile(env.WorkPath("update.nfo"), c.instructions));
    ASSERT_TRUE(test::WriteFile(env.WorkPath(test::kInfoFileName), "stale copy\r\n"));
    TRecordingView view;
    env.WriteSettings();
    TUpdateProcedure procedure(env.Job(), view);
    EXPECT_EQ(procedure.Run(), TUpdateOutcome::Failed);
    EXPECT_EQ(procedure.Finish(), U(c.program));
    EXPECT_FALSE(std::filesystem::exists(env.WorkPath("update.nfo")));
    EXPECT_EQ(std::filesystem::exists(env.WorkPath(test::kInfoFileName)), !c.infoCopyRemoved);
  }
}

}  // namespace
}  // namespace upd
