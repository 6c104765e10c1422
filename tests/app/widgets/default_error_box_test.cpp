// The default error box: an exception that escapes an event handler is shown through the
// error boxes, the silent abort is not, and the event loop goes on either way.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <stdexcept>

#include "app/widgets/default_error_box.h"
#include "dataset/framework/abort.h"
#include "dataset/framework/database_error.h"
#include "tests/app/widgets/widget_test_fixture.h"

namespace kodvar::widget_test {
namespace {

// Throws from its event handler what the test asks for, then counts what it receives.
class TThrowingReceiver : public QObject {
 public:
  std::function<void()> Throw;
  int Received = 0;
  bool event(QEvent* Event) override {
    if (Event->type() != QEvent::User) return QObject::event(Event);
    ++Received;
    if (Throw) Throw();
    return true;
  }
};

class DefaultErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { SetErrorBoxes(&Boxes); }
  void TearDown() override { SetErrorBoxes(nullptr); }
  void Deliver() {
    QCoreApplication::postEvent(&Receiver, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
  }
  TRecordingBoxes Boxes;
  TThrowingReceiver Receiver;
};

TEST_F(DefaultErrorBoxTest, UncaughtExceptionsAreShownAndTheLoopGoesOn) {
  ASSERT_NE(dynamic_cast<TKodvarApplication*>(QCoreApplication::instance()), nullptr);
  struct TCase {
    const char* Name;
    std::function<void()> Throw;
    const char* Shown;  // nullptr: nothing shown
  };
  const std::vector<TCase> Cases = {
      {"database error", [] { qrn::DatabaseError("Key violation"); }, "Key violation"},
      {"any std::exception", [] { throw std::runtime_error("Table \"Irsz\" not found"); }, "Table \"Irsz\" not found"},
      {"not a std::exception", [] { throw 42; }, "Unknown exception"},
      {"silent abort", [] { qrn::Abort(); }, nullptr},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Boxes.Shown.clear();
    Receiver.Throw = Case.Throw;
    Deliver();
    if (Case.Shown == nullptr) {
      EXPECT_TRUE(Boxes.Shown.empty());
    } else {
      ASSERT_EQ(Boxes.Shown.size(), 1u);
      EXPECT_EQ(Boxes.Shown[0].Text, QString::fromUtf8(Case.Shown));
      EXPECT_EQ(Boxes.Shown[0].Caption, QGuiApplication::applicationDisplayName());
    }
  }
  // The loop still delivers.
  Receiver.Throw = nullptr;
  int Before = Receiver.Received;
  Deliver();
  EXPECT_EQ(Receiver.Received, Before + 1);
}

TEST_F(DefaultErrorBoxTest, TimerHandlersAreCoveredToo) {
  bool Later = false;
  QTimer::singleShot(0, [] { qrn::DatabaseError("From a timer"); });
  QTimer::singleShot(0, [&] { Later = true; });
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "From a timer");
  EXPECT_TRUE(Later);
}

}  // namespace
}  // namespace kodvar::widget_test
