/*
 * Tests the updater window TForm1 with a TUpdaterContext whose StartProgram and Quit callbacks
 * only record what they are asked, and with a message-box double that stores each text, caption
 * and pointer shape. Each test prepares its instruction and settings files through TUpdateTestEnv,
 * calls FormCreate, shows the form and clicks buttons found by object name. It then checks the
 * log, the progress bar, focus, the pointer and the files left in the working directory. Failed
 * runs are produced by pointing the port at a port with no listener or at a silent server. The
 * last two tests use real Qt message boxes and a detached program start.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <filesystem>

#include "update_test_env.h"
#include "updater/message_boxes.h"
#include "updater/qt_message_boxes.h"
#include "updater/update_window.h"

namespace upd {
namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

// The mouse pointer the application shows: the override cursor's shape, or the arrow.
Qt::CursorShape Pointer() {
  // overrideCursor() is null when no override is set, which counts as the normal arrow.
  return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
}

class TRecordingMessageBoxes : public IMessageBoxes {
 public:
  void Show(const QString& text, const QString& caption) override {
    Shown.emplace_back(text, caption);
    // The pointer is taken at the moment each box appears, so tests can tell which pointer a box
    // was shown with.
    Pointers.push_back(Pointer());
  }
  std::vector<std::pair<QString, QString>> Shown;
  std::vector<Qt::CursorShape> Pointers;
};

class UpdateWindow : public ::testing::Test {
 protected:
  // Directories come from Env, so the form finds the files written by WriteInstructions and
  // WriteSettings.
  TUpdaterContext Context(QStringList arguments) {
    TUpdaterContext context;
    context.Arguments = arguments;
    context.WorkDir = Env.WorkDir;
    context.AppDir = Env.InstallDir;
    context.SettingsFile = Env.SettingsFile;
    // These callbacks only record, so finishing never launches a process or quits the test run.
    context.StartProgram = [this](const QString& program, const QString& workDir) {
      Started << program;
      StartedIn = workDir;
    };
    context.Quit = [this] { ++Quits; };
    return context;
  }

  test::TUpdateTestEnv Env;
  TRecordingMessageBoxes Boxes;
  QStringList Started;
  QString StartedIn;
  int Quits = 0;
};

TEST_F(UpdateWindow, LooksAsDesigned) {
  Env.WriteInstructions();
  TForm1 form(Context({"update.nfo"}), Boxes);
  // FormCreate returns false when start-up is refused; here the instruction file exists, so it
  // must succeed.
  ASSERT_TRUE(form.FormCreate());
  form.show();

  EXPECT_EQ(form.windowTitle(), U("Brivo - Alkalmazás frissítő:"));
  EXPECT_EQ(form.size(), QSize(440, 249));
  // Equal minimum and maximum sizes fix the window at 440×249.
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  // A title bar only.
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

  auto* memo = form.findChild<QPlainTextEdit*>("Memo1");
  auto* start = form.findChild<QPushButton*>("BitBtn1");
  auto* finish = form.findChild<QPushButton*>("BitBtn2");
  auto* progress = form.findChild<QProgressBar*>("ProgressBar1");
  ASSERT_TRUE(memo && start && finish && progress);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->toPlainText(), U("Az alkalmazásfrissítő futtatásra kész (kattintson a Start gombra)."));
  EXPECT_EQ(start->text(), U("Start"));
  EXPECT_EQ(finish->text(), U("Befejezés"));
  EXPECT_EQ(progress->value(), 0);
  EXPECT_TRUE(Boxes.Shown.empty());

  // The window is not closed except through "Befejezés".
  form.close();
  // close() is refused, so the form stays visible.
  EXPECT_TRUE(form.isVisible());
}

TEST_F(UpdateWindow, StartUpRefusesWithoutAnInstructionFile) {
  // Each case must produce exactly one box with its message and the caption "Hiba történt:"; a
  // directory given as the file counts as missing.
  struct Case { const char* name; QStringList arguments; const char* message; } cases[] = {
      {"no argument", {}, "Ez az alkalmazás önmagában nem futtatható !!!"},
      {"missing file", {"update.nfo"}, "Nem található a konfigurációs állomány !!!"},
      {"a directory", {"."}, "Nem található a konfigurációs állomány !!!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Boxes is shared by all cases, so it is emptied before each one.
    Boxes.Shown.clear();
    TForm1 form(Context(c.arguments), Boxes);
    EXPECT_FALSE(form.FormCreate());
    EXPECT_EQ(Boxes.Shown, (std::vector<std::pair<QString, QString>>{{U(c.message), U("Hiba történt:")}}));
  }
}

// "Start" has the keyboard focus when the window appears, so Enter starts the update.
TEST_F(UpdateWindow, EnterPressesStartAtFirst) {
  Env.WriteInstructions();
  // With nothing listening on this port the run fails quickly with one box, which is enough to
  // test the buttons.
  Env.Settings["port"] = std::to_string(test::UnusedPort());
  Env.WriteSettings();
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  auto* start = form.findChild<QPushButton*>("BitBtn1");
  ASSERT_EQ(form.focusWidget(), start);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers the key synchronously, and the checks right after it show the whole run has
  // finished within this call.
  QApplication::sendEvent(form.focusWidget(), &press);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  // Afterwards Enter finishes.
  EXPECT_EQ(form.focusWidget(), form.findChild<QPushButton*>("BitBtn2"));
  QApplication::sendEvent(form.focusWidget(), &press);
  EXPECT_EQ(Quits, 1);
}

// While the procedure waits on the server the pointer is busy; message boxes show the normal
// pointer; afterwards the normal pointer is back.
TEST_F(UpdateWindow, BusyPointerWhileWaitingOnTheServer) {
  // The one-second connect timeout keeps the run inside click() past 300 ms; the timer can only
  // fire then if the run processes events while it waits.
  const test::TSilentServer silent;
  ASSERT_NE(silent.Port(), 0);
  Env.WriteInstructions();
  Env.Settings["port"] = std::to_string(silent.Port());
  Env.Settings["connect_timeout"] = "1";
  Env.WriteSettings();
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  Qt::CursorShape waiting = Qt::ArrowCursor;
  QTimer::singleShot(300, [&] { waiting = Pointer(); });
  form.findChild<QPushButton*>("BitBtn1")->click();
  EXPECT_EQ(waiting, Qt::WaitCursor);
  // The single failure box was shown with the arrow, and the override cursor was removed once the
  // run ended.
  EXPECT_EQ(Boxes.Pointers, std::vector<Qt::CursorShape>{Qt::ArrowCursor});
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(UpdateWindow, StartIsDisabledOncePressed) {
  Env.WriteInstructions();
  Env.Settings["port"] = std::to_string(test::UnusedPort());
  Env.WriteSettings();
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  auto* start = form.findChild<QPushButton*>("BitBtn1");
  start->click();
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(form.LastOutcome(), TUpdateOutcome::Failed);
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  // The button is disabled, so this click starts no second run and shows no second box.
  start->click();  // no second run
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_TRUE(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().endsWith(
      U("Kattintson a BEFEJEZÉS gombra !")));
}

TEST_F(UpdateWindow, FinishBeforeStartDeletesTheInstructionsAndStartsNothing) {
  Env.WriteInstructions();
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  // Finishing before starting deletes the instruction file and starts nothing, but still quits.
  form.findChild<QPushButton*>("BitBtn2")->click();
  EXPECT_FALSE(std::filesystem::exists(Env.WorkPath("update.nfo")));
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_EQ(Quits, 1);
}

TEST_F(UpdateWindow, FinishAfterAnUpdateCleansUpAndStartsTheProgram) {
  ASSERT_TRUE(Env.StartServer());
  Env.WriteInstructions();
  Env.WriteSettings();
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  // 0100755 is an octal file mode, a regular file executable by its owner; the archive is signed
  // with Env.Key, whose public key is already in Settings.
  const std::string archive = Env.PublishArchive({{"Kodvar", "new program", 0100755}}, &Env.Key);
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  form.findChild<QPushButton*>("BitBtn1")->click();
  ASSERT_EQ(form.LastOutcome(), TUpdateOutcome::Updated)
      << form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().toStdString();
  auto* progress = form.findChild<QProgressBar*>("ProgressBar1");
  // The bar's maximum is the archive's byte count, and a finished download leaves the bar full.
  EXPECT_EQ(progress->maximum(), static_cast<int>(archive.size()));
  EXPECT_EQ(progress->value(), progress->maximum());
  EXPECT_EQ(test::ReadFile(Env.InstallPath("Kodvar")), "new program");

  form.findChild<QPushButton*>("BitBtn2")->click();
  // After finishing, the instruction file, the downloaded info file and the archive are gone from
  // the working directory.
  for (const std::string name : {"update.nfo", test::kInfoFileName, test::kArchiveName})
    EXPECT_FALSE(std::filesystem::exists(Env.WorkPath(name))) << name;
  EXPECT_EQ(Started, QStringList{"Kodvar"});
  // The program named by AfterRun is started in the working directory.
  EXPECT_EQ(StartedIn, Env.WorkDir);
  EXPECT_EQ(Quits, 1);
}

// The information file comes before any maximum is known: its transfer fills the bar to the
// end of the default range instead of leaving it empty.
TEST_F(UpdateWindow, ProgressBeyondTheRangeShowsAFullBar) {
  ASSERT_TRUE(Env.StartServer());
  Env.WriteInstructions();
  Env.WriteSettings();
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");  // more than 100 bytes; no archive published
  ASSERT_GT(test::ReadFile(Env.RemotePath(test::kInfoFileName)).size(), 100u);
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  form.findChild<QPushButton*>("BitBtn1")->click();
  auto* progress = form.findChild<QProgressBar*>("ProgressBar1");
  // No archive is published, so the run stops after the info file; the bar keeps Qt's default
  // maximum of 100 and a transfer longer than that shows as 100.
  EXPECT_EQ(progress->maximum(), 100);
  EXPECT_EQ(progress->value(), 100);
}

// An empty archive on the server leaves an empty bar, not a busy indicator.
TEST_F(UpdateWindow, EmptyArchiveLeavesAnEmptyBar) {
  ASSERT_TRUE(Env.StartServer());
  Env.WriteInstructions();
  Env.WriteSettings();
  Env.PublishInfo("Kodvar", "2.0.0.1", "Alap");
  ASSERT_TRUE(test::WriteFile(Env.RemotePath(test::kArchiveName), ""));
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  form.findChild<QPushButton*>("BitBtn1")->click();
  EXPECT_TRUE(form.findChild<QPlainTextEdit*>("Memo1")->toPlainText().contains(
      U("Frissítő állomány mérete: 0 byte.")));
  auto* progress = form.findChild<QProgressBar*>("ProgressBar1");
  // A QProgressBar whose minimum equals its maximum shows a busy indicator, so an empty archive
  // must leave a real range.
  EXPECT_GT(progress->maximum(), progress->minimum());
  EXPECT_EQ(progress->value(), 0);
}

TEST_F(UpdateWindow, BlankProgramToStartStartsNothing) {
  TUpdateInstructions instructions = test::TUpdateTestEnv::DefaultInstructions();
  // An AfterRun made only of blanks counts as no program to start.
  instructions.AfterRun = "   ";
  Env.WriteInstructions(instructions);
  Env.Settings["port"] = std::to_string(test::UnusedPort());
  Env.WriteSettings();
  TForm1 form(Context({"update.nfo"}), Boxes);
  ASSERT_TRUE(form.FormCreate());
  form.show();
  form.findChild<QPushButton*>("BitBtn1")->click();
  form.findChild<QPushButton*>("BitBtn2")->click();
  EXPECT_TRUE(Started.isEmpty());
  EXPECT_EQ(Quits, 1);
}

}  // namespace
}  // namespace upd

namespace upd {
namespace {

// Start-up errors come before the window is shown: their box is in the middle of the screen, not
// where the hidden window would be.
TEST(QtMessageBoxes, StartUpErrorBoxIsCentredOnTheScreen) {
  test::TUpdateTestEnv env;
  TUpdaterContext context;
  context.WorkDir = env.WorkDir;
  TQtMessageBoxes boxes;
  TForm1 form(context, boxes);
  // The parent form is never shown, which is the situation this test checks.
  boxes.SetParent(&form);
  QRect shown;
  QString text;
  // Runs from inside the modal box's own event loop; it records the box's geometry and text, then
  // closes it so FormCreate can return.
  const auto answer = [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    shown = box->geometry();
    text = box->text();
    box->accept();
  };
  // A zero-delay timer fires only once an event loop runs, that is once the modal box is open.
  QTimer::singleShot(0, answer);
  // No arguments are given, so FormCreate refuses and shows the box.
  EXPECT_FALSE(form.FormCreate());
  EXPECT_EQ(text, U("Ez az alkalmazás önmagában nem futtatható !!!"));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // Up to 4 pixels of distance between the two centres are allowed.
  EXPECT_LE((shown.center() - screen.center()).manhattanLength(), 4)
      << shown.center().x() << "," << shown.center().y() << " on " << screen.width() << "x"
      << screen.height();
}

// The program named in the instruction file is found relative to the working directory and
// runs there, on its own.
TEST(StartProgramDetached, StartsTheProgramInTheWorkingDirectory) {
  QTemporaryDir dir;
  const std::string program = dir.path().toStdString() + "/Kodvar";
  // The script writes its working directory into started.txt, which proves where it ran.
  ASSERT_TRUE(test::WriteFile(program, "#!/bin/sh\npwd > started.txt\n"));
  // owner_all sets owner read, write and execute and clears all other permission bits, so the
  // script can run.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  StartProgramDetached("Kodvar", dir.path());
  const std::string marker = dir.path().toStdString() + "/started.txt";
  // The program runs detached, so the test polls for the marker for up to 200 × 25 ms = 5 s.
  for (int i = 0; i < 200 && test::ReadFile(marker).empty(); ++i) QThread::msleep(25);
  EXPECT_EQ(test::ReadFile(marker), dir.path().toStdString() + "\n");
}

}  // namespace
}  // namespace upd
