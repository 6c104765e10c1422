// Test runner: one application object for the window tests, on the offscreen platform unless
// told otherwise. It is the program's own application class, so an exception that escapes an
// event handler reaches the default error box as it does in the program.
#include <gtest/gtest.h>

#include "app/widgets/default_error_box.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  kodvar::TKodvarApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
