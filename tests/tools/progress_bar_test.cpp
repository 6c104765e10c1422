// The progress bar draws on a terminal only, after its delay, and clears its line at the end.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tools/qrn/progress_bar.h"

namespace qrn::tool {
namespace {

std::string ReadAvailable(int Fd) {
  std::string Out;
  char Buffer[512];
  for (ssize_t N; (N = ::read(Fd, Buffer, sizeof Buffer)) > 0;) Out.append(Buffer, static_cast<std::size_t>(N));
  return Out;
}

TEST(ProgressBar, DrawsOnATerminalOnlyAndClearsItsLine) {
  const int Master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(Master, 0);
  ASSERT_EQ(::grantpt(Master), 0);
  ASSERT_EQ(::unlockpt(Master), 0);
  const int Terminal = ::open(::ptsname(Master), O_RDWR | O_NOCTTY);
  ASSERT_GE(Terminal, 0);
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  ::fcntl(Master, F_SETFL, O_NONBLOCK);
  ::fcntl(Pipe[0], F_SETFL, O_NONBLOCK);
  {
    TProgressBar Shown("importing", Terminal, std::chrono::milliseconds(0));
    TProgressBar Piped("importing", Pipe[1], std::chrono::milliseconds(0));
    TProgressBar Quick("importing", Terminal, std::chrono::hours(1));
    for (TProgressBar* Bar : {&Shown, &Piped, &Quick}) Bar->Update(10, 10);
  }
  // The terminal turns "\n" into "\r\n" but leaves "\r" and the escape alone.
  EXPECT_EQ(ReadAvailable(Master), "\rimporting [##############################] 100% 10/10\r\033[K");
  EXPECT_EQ(ReadAvailable(Pipe[0]), "");
  for (int Fd : {Master, Terminal, Pipe[0], Pipe[1]}) ::close(Fd);
}

}  // namespace
}  // namespace qrn::tool
