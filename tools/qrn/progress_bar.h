// A progress bar on standard error for the long commands (import, reindex).
//
// It draws only when its file descriptor is a terminal and the work has taken longer than a
// moment (half a second by default), so that quick runs, pipes and logs stay free of it; it
// redraws at most ten times a second and clears its line when done or destroyed. A line reads
// "\r<label> [#########.....................]  30% 300/1000".
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace qrn::tool {

class TProgressBar {
 public:
  explicit TProgressBar(std::string Label, int Fd = STDERR_FILENO,
                        std::chrono::milliseconds Delay = std::chrono::milliseconds(500));
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  // Done of Total steps (Total 0: unknown).
  void Update(std::int64_t Done, std::int64_t Total);
  // Clears the bar's line, if it was drawn.
  void Finish();

 private:
  using TClock = std::chrono::steady_clock;
  void Write(const std::string& Text) const;

  std::string FLabel;
  int FFd;
  bool FTerminal;
  std::chrono::milliseconds FDelay;
  bool FDrawn = false;
  TClock::time_point FStart;
  TClock::time_point FLastDraw;
};

}  // namespace qrn::tool
