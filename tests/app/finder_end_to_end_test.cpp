// End to end: the real Kodvar executable without a display, and on its own X server (Xvfb) with a
// settlement name typed with real key events (the X test extension, as a keyboard would send
// them) and the grid read back through the search probe's output (app/search_probe.h).
#include <dlfcn.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include "tests/app/app_test_fixture.h"

namespace kodvar::test {
namespace {

// The few Xlib and XTest calls the test needs, loaded at run time: the test links no X library.
class TXKeyboard {
 public:
  explicit TXKeyboard(const QByteArray& Display) {
    FX11 = dlopen("libX11.so.6", RTLD_NOW);
    FXtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!FX11 || !FXtst) return;
    OpenDisplay = reinterpret_cast<void* (*)(const char*)>(dlsym(FX11, "XOpenDisplay"));
    CloseDisplay = reinterpret_cast<int (*)(void*)>(dlsym(FX11, "XCloseDisplay"));
    StringToKeysym = reinterpret_cast<unsigned long (*)(const char*)>(dlsym(FX11, "XStringToKeysym"));
    KeysymToKeycode = reinterpret_cast<unsigned char (*)(void*, unsigned long)>(dlsym(FX11, "XKeysymToKeycode"));
    Sync = reinterpret_cast<int (*)(void*, int)>(dlsym(FX11, "XSync"));
    FakeKeyEvent = reinterpret_cast<int (*)(void*, unsigned, int, unsigned long)>(dlsym(FXtst, "XTestFakeKeyEvent"));
    if (OpenDisplay && CloseDisplay && StringToKeysym && KeysymToKeycode && Sync && FakeKeyEvent)
      FDisplay = OpenDisplay(Display.constData());
  }
  ~TXKeyboard() {
    if (FDisplay) CloseDisplay(FDisplay);
    if (FXtst) dlclose(FXtst);
    if (FX11) dlclose(FX11);
  }
  bool Ok() const { return FDisplay != nullptr; }

  // Types ASCII letters, holding Shift for capitals.
  void Type(const QString& Text) {
    const unsigned Shift = KeysymToKeycode(FDisplay, StringToKeysym("Shift_L"));
    for (const QChar Letter : Text) {
      const unsigned Key = KeysymToKeycode(FDisplay, StringToKeysym(QString(Letter).toLatin1().constData()));
      if (Letter.isUpper()) FakeKeyEvent(FDisplay, Shift, 1, 0);
      FakeKeyEvent(FDisplay, Key, 1, 0);
      FakeKeyEvent(FDisplay, Key, 0, 0);
      if (Letter.isUpper()) FakeKeyEvent(FDisplay, Shift, 0, 0);
      Sync(FDisplay, 0);
    }
  }

 private:
  void* FX11 = nullptr;
  void* FXtst = nullptr;
  void* FDisplay = nullptr;
  void* (*OpenDisplay)(const char*) = nullptr;
  int (*CloseDisplay)(void*) = nullptr;
  unsigned long (*StringToKeysym)(const char*) = nullptr;
  unsigned char (*KeysymToKeycode)(void*, unsigned long) = nullptr;
  int (*Sync)(void*, int) = nullptr;
  int (*FakeKeyEvent)(void*, unsigned, int, unsigned long) = nullptr;
};

// Reads lines from Process until one satisfies Wanted or the deadline passes; returns it.
template <class TPredicate>
QString WaitForLine(QProcess& Process, TPredicate Wanted, int Seconds) {
  QDeadlineTimer Deadline(Seconds * 1000);
  while (!Deadline.hasExpired()) {
    while (Process.canReadLine()) {
      const QString Line = QString::fromUtf8(Process.readLine()).trimmed();
      if (Wanted(Line)) return Line;
    }
    if (Process.state() == QProcess::NotRunning) break;
    Process.waitForReadyRead(200);
  }
  return QString();
}

void Stop(QProcess& Process) {
  if (Process.state() == QProcess::NotRunning) return;
  Process.terminate();
  if (!Process.waitForFinished(5000)) {
    Process.kill();
    Process.waitForFinished(5000);
  }
}

QString KodvarPath() { return QCoreApplication::applicationDirPath() + "/../../app/Kodvar"; }

TEST(FinderEndToEndTest, WithoutADisplayKodvarSaysSoAndExits1) {
  if (!QFileInfo(KodvarPath()).isExecutable()) GTEST_SKIP() << "needs Kodvar";
  QProcess Finder;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) Environment.remove(Name);
  Finder.setProcessEnvironment(Environment);
  Finder.start(KodvarPath(), {});
  ASSERT_TRUE(Finder.waitForFinished(30000));
  EXPECT_EQ(Finder.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Finder.exitCode(), 1);
  EXPECT_TRUE(Finder.readAllStandardError().contains("no display"));
}

TEST(FinderEndToEndTest, TypedSettlementNameMovesTheSearchGrid) {
  const QString Kodvar = KodvarPath();
  const QString Xvfb = QStandardPaths::findExecutable("Xvfb");
  if (!QFileInfo(Kodvar).isExecutable() || Xvfb.isEmpty()) GTEST_SKIP() << "needs Kodvar and Xvfb";
  TIrszDirectory Directory;
  ASSERT_TRUE(Directory.Copied);

  QProcess Server;
  Server.start(Xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
  const QString Number = WaitForLine(Server, [](const QString& Line) { return !Line.isEmpty(); }, 20);
  ASSERT_FALSE(Number.isEmpty()) << "Xvfb did not start";
  const QByteArray Display = ":" + Number.toLatin1();

  QProcess Finder;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert("DISPLAY", QString::fromLatin1(Display));
  Environment.insert("QT_QPA_PLATFORM", "xcb");
  Environment.insert("KODVAR_SEARCH_PROBE", "1");
  Finder.setProcessEnvironment(Environment);
  Finder.setWorkingDirectory(Directory.Path());
  Finder.setProcessChannelMode(QProcess::SeparateChannels);
  Finder.start(Kodvar, {});
  const QString Ready = WaitForLine(Finder, [](const QString& Line) { return Line == "ready"; }, 30);
  EXPECT_EQ(Ready, "ready") << Finder.readAllStandardError().toStdString();

  {
    // Closed before the server ends: Xlib ends the process when its connection breaks.
    TXKeyboard Keyboard(Display);
    EXPECT_TRUE(Keyboard.Ok()) << "cannot send key events to " << Display.constData();
    if (!Ready.isEmpty() && Keyboard.Ok()) {
      Keyboard.Type("Szeged");
      const QString Line =
          WaitForLine(Finder, [](const QString& Line) { return Line.startsWith("search Szeged "); }, 30);
      // The current record is a Szeged, and the grid's current row shows it.
      EXPECT_TRUE(Line.contains(QRegularExpression("-> (\\d{4};Szeged) grid \\1$"))) << Line.toStdString();
    }
  }
  Stop(Finder);
  Stop(Server);
}

}  // namespace
}  // namespace kodvar::test
