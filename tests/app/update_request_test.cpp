// The update request: the exact bytes of update.nfo, what happens when it cannot be written, and
// the hand-over to the updater (started through a test double of the program starter).
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDevice>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "app/update_request.h"
#include "updater/instruction_file.h"

namespace kodvar {
namespace {

struct TShownBox {
  QString Text;
  QString Caption;
  TBoxIcon Icon;
};

class TRecordingBoxes final : public IMessageBoxes {
 public:
  void Show(const QString& Text, const QString& Caption, TBoxIcon Icon) override {
    Shown.push_back({Text, Caption, Icon});
  }
  bool AskYesNo(const QString& Text, const QString& Caption, TBoxIcon Icon) override {
    Shown.push_back({Text, Caption, Icon});
    return true;
  }
  std::vector<TShownBox> Shown;
};

struct TStartedProgram {
  QString Program;
  QStringList Arguments;
  QString WorkingDirectory;
};

class TRecordingStarter final : public IProgramStarter {
 public:
  bool Start(const QString& Program, const QStringList& Arguments,
             const QString& WorkingDirectory) override {
    Started.push_back({Program, Arguments, WorkingDirectory});
    return Succeeds;
  }
  bool IsInstalled(const QString&) const override { return true; }
  bool Succeeds = true;
  std::vector<TStartedProgram> Started;
};

// Runs each test in a scratch directory made the current one, as the finder's working directory.
class UpdateRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FOldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(FDir.path()));
    FServices.MessageBoxes = &FBoxes;
    FServices.Programs = &FStarter;
  }
  void TearDown() override { QDir::setCurrent(FOldCurrent); }

  QString NfoPath() const { return FDir.filePath("update.nfo"); }
  QByteArray ReadNfo() const {
    QFile File(NfoPath());
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }
  // Runs the request; true when it asked the application to end.
  bool Request() {
    bool Quit = false;
    RequestUpdate(FServices, nullptr, [&] { Quit = true; });
    return Quit;
  }

  QTemporaryDir FDir;
  QString FOldCurrent;
  TRecordingBoxes FBoxes;
  TRecordingStarter FStarter;
  TAppServices FServices;
};

// The twelve lines the updater expects, UUE-encoded (backquote for 0) and each ended with CR LF.
const char kExpectedFile[] =
    "84%)/1U)!32!.04U%(\"`@(#H@2V]D=F%R\r\n"
    "94%)/1U)!32!615)324].(#H@,BXP+C`N,```\r\n"
    "64%)/1U)!32!465!%(\"`@(#H@06QA<```\r\n"
    "C4T525D52($1)4B`@(\"`@(#H@86YO;E]F='`O=7!D871E<V(`\r\n"
    "D4T525D52($E.1B!&24Q%(#H@-S,V:7!O+6MO9'9A<F0N8V9G\r\n"
    "8049415(@4E5.(\"`@(\"`@(#H@2V]D=F%R\r\n"
    "34%)/6%D@55-)3D<@(\"`@(#H@,```\r\n"
    "54%)/6%D@2$]35\"`@(\"`@(#H@3FEL\r\n"
    "54%)/6%D@55-%4B`@(\"`@(#H@3FEL\r\n"
    "54%)/6%D@4$%34U=/4D0@(#H@3FEL\r\n"
    "54%)/6%D@4$]25\"`@(\"`@(#H@3FEL\r\n"
    "54%)/6%D@5%E012`@(\"`@(#H@3FEL\r\n";

TEST_F(UpdateRequestTest, WritesTheInstructionFileTheUpdaterReads) {
  EXPECT_TRUE(Request());
  const QByteArray Written = ReadNfo();
  EXPECT_EQ(Written.toStdString(), std::string(kExpectedFile));

  std::string Reason;
  const auto Read = upd::DecodeInstructionFile(Written.toStdString(), nullptr, &Reason);
  ASSERT_TRUE(Read) << Reason;
  EXPECT_EQ(Read->ProgramName, "Kodvar");
  EXPECT_EQ(Read->ProgramVersion, "2.0.0.0");
  EXPECT_EQ(Read->ProgramType, kUpdateEdition);
  EXPECT_EQ(Read->ServerDir, "anon_ftp/updatesb");
  EXPECT_EQ(Read->ServerInfFile, "736ipo-kodvard.cfg");
  EXPECT_EQ(Read->AfterRun, "Kodvar");
  EXPECT_EQ(Read->ProxyUsing, "0");
  EXPECT_TRUE(FBoxes.Shown.empty());
}

TEST_F(UpdateRequestTest, ReplacesAnOldFileWhole) {
  {
    QFile Old(NfoPath());
    ASSERT_TRUE(Old.open(QIODevice::WriteOnly));
    Old.write(QByteArray(4096, 'x'));
  }
  EXPECT_TRUE(Request());
  EXPECT_EQ(ReadNfo().toStdString(), std::string(kExpectedFile));
  EXPECT_TRUE(Request());  // the second request of a later run
  EXPECT_EQ(ReadNfo().toStdString(), std::string(kExpectedFile));
}

TEST_F(UpdateRequestTest, StartsTheUpdaterBesideTheExecutableWithTheFileName) {
  EXPECT_TRUE(Request());
  ASSERT_EQ(FStarter.Started.size(), 1u);
  EXPECT_EQ(FStarter.Started[0].Program,
            QDir(QCoreApplication::applicationDirPath()).filePath("Update"));
  EXPECT_EQ(FStarter.Started[0].Arguments, QStringList{"update.nfo"});
  EXPECT_TRUE(FStarter.Started[0].WorkingDirectory.isEmpty());  // the current one is inherited
}

TEST_F(UpdateRequestTest, EndsEvenWhenTheUpdaterCannotBeStarted) {
  FStarter.Succeeds = false;
  EXPECT_TRUE(Request());
  EXPECT_EQ(FStarter.Started.size(), 1u);
  EXPECT_TRUE(FBoxes.Shown.empty());
}

// A file that cannot be made or written: the error names the file, the updater is not started
// and the finder goes on.
TEST_F(UpdateRequestTest, AFileThatCannotBeWrittenIsReportedAndNothingElseHappens) {
  struct TCase {
    const char* Name;
    std::function<bool(const QString&)> Prepare;  // false: the case cannot be made here
  };
  const std::vector<TCase> Cases = {
      {"a folder in the way", [](const QString& Path) { return QDir().mkdir(Path); }},
      {"a full device (write fails)",
       [](const QString& Path) { return QFile::link("/dev/full", Path); }},
      {"write-protected",
       [](const QString& Path) {
         if (geteuid() == 0) return false;  // root writes it all the same
         QFile File(Path);
         return File.open(QIODevice::WriteOnly) && File.write("old") == 3 &&
                File.setPermissions(QFileDevice::ReadOwner);
       }},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    const QString Path = Dir.filePath("update.nfo");
    if (!Case.Prepare(Path)) continue;
    FBoxes.Shown.clear();
    FStarter.Started.clear();

    EXPECT_FALSE(Request());
    EXPECT_TRUE(FStarter.Started.empty());
    ASSERT_EQ(FBoxes.Shown.size(), 1u);
    EXPECT_TRUE(FBoxes.Shown[0].Text.contains(Path)) << FBoxes.Shown[0].Text.toStdString();
    EXPECT_EQ(FBoxes.Shown[0].Caption, QCoreApplication::applicationName());
    EXPECT_EQ(FBoxes.Shown[0].Icon, TBoxIcon::Error);
  }
}

// A window that refuses to close, as the main window does when its exit question is answered No.
class TRefusingWindow final : public QWidget {
 public:
  int CloseEvents = 0;

 protected:
  void closeEvent(QCloseEvent* Event) override {
    ++CloseEvents;
    Event->ignore();
  }
};

// The real request ends the running event loop without closing the windows (a close would ask
// the exit question, which the update request does not ask).
TEST_F(UpdateRequestTest, EndsTheEventLoopWithoutClosingTheWindows) {
  TRefusingWindow Window;
  Window.show();
  QEventLoop Loop;
  QTimer::singleShot(0, [&] { RequestUpdate(FServices, &Window); });
  QTimer::singleShot(10000, [&] { Loop.exit(1); });
  EXPECT_EQ(Loop.exec(), 0);
  EXPECT_EQ(Window.CloseEvents, 0);
  EXPECT_EQ(FStarter.Started.size(), 1u);
}

}  // namespace
}  // namespace kodvar
