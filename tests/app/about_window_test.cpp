// The about window and the picture window: the machine report's texts with fixed values and on
// this machine, "MS Info", the mail and web links, and the picture window shown only on demand.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/utsname.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <limits>

#include "app/about_window.h"
#include "app/app_services.h"
#include "app/picture_window.h"
#include "app/system_info.h"

namespace kodvar {
namespace {

// Returns fixed values and records the name of each query in Calls. A test can then check both the
// texts the window shows and the order in which it asked for them.
struct TFixedSystemInfo final : ISystemInfo {
  TOsVersion Os{"Linux", 6, 1, 7};
  // 0xFFFFFFFF bytes is 4294967295 / 1024 = 4194303.999 KB, which rounds up to "4,194,304 KB". The
  // 42 is the load, shown as "42 %".
  TMemoryStatus Memory{0xFFFFFFFFull, 42};
  // Shown as "8664  Rev. 21767", because the revision 0x5507 is printed in decimal: 5·4096 + 5·256
  // + 7 = 21767.
  TProcessorId Cpu{8664, 0x5507};
  double MHz = 2893.456;
  QStringList Calls;

  TOsVersion OsVersion() override { Calls << "os"; return Os; }
  TMemoryStatus MemoryStatus() override { Calls << "memory"; return Memory; }
  TProcessorId Processor() override { Calls << "processor"; return Cpu; }
  double ProcessorSpeedMHz() override { Calls << "speed"; return MHz; }
};

// One object serves all three service interfaces. Show and AskYesNo record the text, and AskYesNo
// always answers No. OpenSucceeds is what OpenDocument, OpenUrl and Start return, and it is false
// unless a test sets it.
struct TRecordingServices final : IMessageBoxes, IDesktop, IProgramStarter {
  QStringList Boxes;
  QList<QUrl> Urls;
  QStringList Started;
  bool Installed = false;
  bool OpenSucceeds = false;

  void Show(const QString& Text, const QString&, TBoxIcon) override { Boxes << Text; }
  bool AskYesNo(const QString& Text, const QString&, TBoxIcon) override { Boxes << Text; return false; }
  bool OpenDocument(const QString&) override { return OpenSucceeds; }
  bool OpenUrl(const QUrl& Url) override { Urls << Url; return OpenSucceeds; }
  bool Start(const QString& Program, const QStringList& Arguments, const QString&) override {
    Started << (QStringList{Program} + Arguments).join(' ');
    return OpenSucceeds;
  }
  // Only "hardinfo" counts as installed, and only while Installed is set. The window's MS Info
  // button is enabled or greyed out from this answer.
  bool IsInstalled(const QString& Program) const override { return Installed && Program == "hardinfo"; }

  // Each of the three service slots points back at this object, so whatever the window asks of the
  // services lands in the lists above.
  TAppServices Services{this, this, this};
};

class AboutWindowTest : public ::testing::Test {
 protected:
  // ShowingFillsTheReportInOrder sets the default locale to US English. Restoring the system
  // locale keeps the other tests' expected formats independent of the test order.
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  TRecordingServices Recorder;
  TFixedSystemInfo Fixed;
  // Handed to the about window as its picture window. The tests check that it stays hidden until
  // the credit line is double-clicked.
  TForm8 Picture;
};

TEST(SystemInfoFormatTest, PhysicalMemory) {
  const QLocale English(QLocale::English, QLocale::UnitedStates);
  const QLocale German(QLocale::German, QLocale::Germany);
  struct TCase {
    std::uint64_t Bytes;
    QLocale Locale;
    QString Text;
  };
  // 511 bytes is 0.499 KB and rounds to 0, which the pattern writes with no digits, leaving " KB".
  // 512 bytes is exactly 0.5 KB and rounds up to "1 KB". The German locale groups with '.' instead
  // of ','.
  const TCase Cases[] = {
      {0xFFFFFFFFull, English, "4,194,304 KB"},  // all 32 bits set: rounded up
      {0xFFFFFFFFull, German, "4.194.304 KB"},
      {16ull << 30, English, "16,777,216 KB"},
      {1024ull * 999, English, "999 KB"},
      {1024ull * 1000, English, "1,000 KB"},
      {511, English, " KB"},  // rounds to 0, which the pattern writes without digits
      {512, English, "1 KB"},
      {0, English, " KB"},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(FormatPhysicalMemory(Case.Bytes, Case.Locale), Case.Text) << Case.Bytes;
  }
}

TEST(SystemInfoFormatTest, SpeedFromTheLow32BitsOfTheCounterDifference) {
  // The speed is the low 32 bits of the counter difference divided by 500,000: 1,446,728,000 /
  // 500,000 = 2893.456.
  EXPECT_DOUBLE_EQ(SpeedFromTimeStamps(1000, 1000 + 1'446'728'000), 2893.456);
  // Only the low 32 bits count, also across a wrap of the counter.
  EXPECT_DOUBLE_EQ(SpeedFromTimeStamps(0, (1ull << 32) + 500'000), 1.0);
  // The difference wraps modulo 2^64: 250,000 − (2^64 − 1 − 249,999) leaves 500,000, which gives
  // 1.0.
  EXPECT_DOUBLE_EQ(SpeedFromTimeStamps(std::numeric_limits<std::uint64_t>::max() - 249'999, 250'000), 1.0);
}

TEST(SystemInfoFormatTest, Texts) {
  const QLocale English(QLocale::English, QLocale::UnitedStates);
  const QLocale German(QLocale::German, QLocale::Germany);
  // Two decimals are always written, in the locale's decimal point and without a group separator.
  EXPECT_EQ(FormatProcessorSpeed(2893.456, English), "2893.46 MHz");
  EXPECT_EQ(FormatProcessorSpeed(12345.6, German), "12345,60 MHz");  // no grouping
  EXPECT_EQ(FormatProcessorSpeed(0, English), "0.00 MHz");
  // The OS name is followed by two spaces and the version in parentheses. An empty name therefore
  // leaves the text starting with two spaces.
  EXPECT_EQ(FormatOsVersion({"Linux", 6, 1, 1}), "Linux  (6.1.1)");
  EXPECT_EQ(FormatOsVersion({"", 5, 1, 2600}), "  (5.1.2600)");
  EXPECT_EQ(FormatProcessor({8664, 0x5507}), "8664  Rev. 21767");
  EXPECT_EQ(FormatMemoryLoad(37), "37 %");
}

TEST_F(AboutWindowTest, ShowingFillsTheReportInOrder) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TForm7 About(Recorder.Services, Picture, Fixed);
  About.show();
  // The window queries memory before speed and speed before processor, an order that differs from
  // the order of the labels.
  EXPECT_EQ(Fixed.Calls, QStringList({"os", "memory", "speed", "processor"}));
  EXPECT_EQ(About.Label13->text(), "Linux  (6.1.7)");
  EXPECT_EQ(About.Label14->text(), "8664  Rev. 21767");
  EXPECT_EQ(About.Label15->text(), "2893.46 MHz");
  EXPECT_EQ(About.Label16->text(), "4,194,304 KB");
  EXPECT_EQ(About.Label17->text(), "42 %");
  // The title keeps its leading space, and the window has a fixed designed size.
  EXPECT_EQ(About.windowTitle(), " Névjegy:");
  EXPECT_EQ(About.size(), QSize(296, 388));
  EXPECT_EQ(About.Label7->text(), "E-mail: " + MakerEmail());
  EXPECT_EQ(About.Label18->text(), "Internet: " + MakerWebAddress());
  EXPECT_EQ(About.Label7->toolTip(), "E-mail küldése");
  EXPECT_EQ(About.Label7->statusTip(), "E-mail küldése a szerzőnek !");
  EXPECT_EQ(About.BitBtn2->statusTip(), "Rendszerinformáció megjelenítése !");
  EXPECT_FALSE(Picture.isVisible());

  // Shown again: measured again.
  About.BitBtn1->click();
  EXPECT_FALSE(About.isVisible());
  // Changing the value while the window is hidden shows up on the next show. This proves the
  // values are measured on each show, not once at construction.
  Fixed.MHz = 1000;
  About.show();
  EXPECT_EQ(About.Label15->text(), "1000.00 MHz");
  EXPECT_TRUE(Recorder.Boxes.isEmpty());
}

TEST_F(AboutWindowTest, MsInfoGreyedOutWithoutTheToolAndStartsItWhenInstalled) {
  TForm7 About(Recorder.Services, Picture, Fixed);
  About.show();
  // Installed is false, so IsInstalled denies "hardinfo" and the button is greyed out. A click on
  // it starts nothing.
  EXPECT_FALSE(About.BitBtn2->isEnabled());
  QTest::mouseClick(About.BitBtn2, Qt::LeftButton);
  EXPECT_TRUE(Recorder.Started.isEmpty());
  About.close();

  // The same window becomes enabled after the flag is set, so the installation is checked again on
  // each show.
  Recorder.Installed = true;
  About.show();
  ASSERT_TRUE(About.BitBtn2->isEnabled());
  QTest::mouseClick(About.BitBtn2, Qt::LeftButton);
  // OpenSucceeds is false here, so Start reports failure, yet no box is shown.
  EXPECT_EQ(Recorder.Started, QStringList({"hardinfo"}));
  EXPECT_TRUE(Recorder.Boxes.isEmpty());  // a failed start is not reported
}

TEST_F(AboutWindowTest, LinksOpenMailAndWebAddressesSilently) {
  TForm7 About(Recorder.Services, Picture, Fixed);
  About.show();
  // OpenUrl returns false here, yet neither click shows a box, and the window stays open
  // afterwards.
  QTest::mouseClick(About.Label7, Qt::LeftButton);
  QTest::mouseClick(About.Label18, Qt::LeftButton);
  ASSERT_EQ(Recorder.Urls.size(), 2);
  EXPECT_EQ(Recorder.Urls[0], QUrl("mailto:" + MakerEmail()));
  EXPECT_EQ(Recorder.Urls[0].scheme(), "mailto");
  EXPECT_EQ(Recorder.Urls[1], QUrl(MakerWebAddress()));
  EXPECT_TRUE(Recorder.Urls[1].isValid());
  EXPECT_TRUE(Recorder.Boxes.isEmpty());
  EXPECT_TRUE(About.isVisible());
}

TEST_F(AboutWindowTest, CreditLineDoubleClickShowsThePictureModallyAndAClickClosesIt) {
  TForm7 About(Recorder.Services, Picture, Fixed);
  About.show();
  ASSERT_FALSE(Picture.isVisible());
  // The loop runs once for each of Image1 and Panel1. A click on either one closes the picture
  // window.
  for (QWidget* Target : {static_cast<QWidget*>(Picture.Image1), static_cast<QWidget*>(Picture.Panel1)}) {
    bool SeenModal = false;
    // The double-click opens the picture modally and returns only when it closes. This zero-delay
    // timer therefore fires inside the modal loop: it records whether the picture is visible and
    // modal, then clicks Target to end the loop. Point (60, 60) lies inside the 129×137 image.
    QTimer::singleShot(0, &Picture, [&] {
      SeenModal = Picture.isVisible() && Picture.isModal();
      // The frame's corner lies outside the picture.
      QTest::mouseClick(Target, Qt::LeftButton, {}, Target == Picture.Panel1 ? QPoint(2, 2) : QPoint(60, 60));
    });
    QTest::mouseDClick(About.Label3, Qt::LeftButton);
    EXPECT_TRUE(SeenModal) << Target->objectName().toStdString();
    EXPECT_FALSE(Picture.isVisible());
  }
}

TEST(PictureWindowTest, BorderlessFramedPictureOfTheDesignedSize) {
  TForm8 Picture;
  EXPECT_FALSE(Picture.isVisible());
  // The 145×153 window around the 129×137 image leaves an 8-pixel frame on each side, where a
  // click reaches Panel1.
  EXPECT_TRUE(Picture.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(Picture.size(), QSize(145, 153));
  EXPECT_EQ(Picture.Image1->size(), QSize(129, 137));
  // The decode check runs only when the picture resource is built in.
  if (QFile::exists(":/pictures/about.jpg")) {
    EXPECT_FALSE(Picture.Image1->pixmap().isNull()) << "the JPEG picture did not decode";
  }
}

TEST_F(AboutWindowTest, ThisMachinesValuesInTheDesignedFormats) {
  const int PolicyBefore = sched_getscheduler(0);
  // getpriority can return −1 as a valid nice value, so only a cleared errno tells an error apart.
  errno = 0;
  const int NiceBefore = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  // Without a system info argument the window measures this machine. The test then checks that the
  // scheduler policy and nice value measured before are back after the show.
  TForm7 About(Recorder.Services, Picture);
  About.show();
  // The measurement's raised priority does not outlive it.
  EXPECT_EQ(sched_getscheduler(0), PolicyBefore);
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), NiceBefore);

  utsname Name{};
  ASSERT_EQ(uname(&Name), 0);
  const QString Os = About.Label13->text();
  // The text must be uname's sysname, two spaces, and three dot-separated numbers in parentheses.
  EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(Name.sysname) + R"(  \(\d+\.\d+\.\d+\)$)")
                  .match(Os).hasMatch()) << Os.toStdString();
  // The kernel release's major number must come right after the opening parenthesis.
  EXPECT_TRUE(Os.contains(QString("(%1.").arg(QString(Name.release).section('.', 0, 0)))) << Os.toStdString();

  const QString Cpu = About.Label14->text();
  EXPECT_TRUE(QRegularExpression(R"(^\d+  Rev\. \d+$)").match(Cpu).hasMatch()) << Cpu.toStdString();
#if defined(__x86_64__)
  EXPECT_TRUE(Cpu.startsWith("8664  Rev. ")) << Cpu.toStdString();
#endif

  const QLocale Locale;
  const QString Speed = About.Label15->text();
  // The text is an integer part, the locale's decimal point, exactly two digits, then " MHz".
  const QRegularExpression SpeedForm("^(\\d+)" + QRegularExpression::escape(Locale.decimalPoint()) + R"(\d\d MHz$)");
  const auto SpeedMatch = SpeedForm.match(Speed);
  ASSERT_TRUE(SpeedMatch.hasMatch()) << Speed.toStdString();
  EXPECT_GT(SpeedMatch.captured(1).toInt(), 0);

  // The memory line agrees with the kernel's own figure.
  QFile MemInfo("/proc/meminfo");
  ASSERT_TRUE(MemInfo.open(QIODevice::ReadOnly));
  const auto Total = QRegularExpression(R"(MemTotal:\s+(\d+) kB)").match(QString(MemInfo.readAll()));
  ASSERT_TRUE(Total.hasMatch());
  QString Grouped = Total.captured(1);
  // Separators are inserted every three digits from the right. Each insertion lies left of the
  // ones still to come, so positions stay valid. For "16318480": At 5 gives "16318,480", At 2
  // gives "16,318,480", and At −1 stops the loop.
  for (qsizetype At = Grouped.size() - 3; At > 0; At -= 3) Grouped.insert(At, Locale.groupSeparator());
  EXPECT_EQ(About.Label16->text(), Grouped + " KB");

  const auto Load = QRegularExpression(R"(^(\d+) %$)").match(About.Label17->text());
  ASSERT_TRUE(Load.hasMatch()) << About.Label17->text().toStdString();
  // The load is a percentage, at most 100.
  EXPECT_LE(Load.captured(1).toInt(), 100);
}

}  // namespace
}  // namespace kodvar
