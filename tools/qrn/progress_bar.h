// A progress bar on standard error for the long commands (import, reindex).
//
// It draws only when standard error is a terminal and the work has taken longer than a moment
// (half a second), so that quick runs, pipes and logs stay free of it; it redraws at most ten
// times a second and clears its line when done or destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qrn::tool {

class TProgressBar {
 public:
  explicit TProgressBar(std::string Label);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  // Done of Total steps (Total 0: unknown).
  void Update(std::int64_t Done, std::int64_t Total);
  // Clears the bar's line, if it was drawn.
  void Finish();

 private:
  using TClock = std::chrono::steady_clock;
  std::string FLabel;
  bool FTerminal;
  bool FDrawn = false;
  TClock::time_point FStart;
  TClock::time_point FLastDraw;
};

}  // namespace qrn::tool
