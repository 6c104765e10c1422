/*
 * Draws a one-line text bar by returning to the line start with a carriage return and overwriting
 * it. Update draws only on a terminal, after the start delay and at most once per redraw interval.
 * Finish erases the line only once something was drawn, and the destructor relies on that.
 */
#include "tools/qrn/progress_bar.h"

namespace qrn::tool {

namespace {
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kWidth = 30;
}  // namespace

TProgressBar::TProgressBar(std::string Label, int Fd, std::chrono::milliseconds Delay)
    : FLabel(std::move(Label)), FFd(Fd), FTerminal(::isatty(Fd) == 1), FDelay(Delay), FStart(TClock::now()) {}

TProgressBar::~TProgressBar() { Finish(); }

void TProgressBar::Write(const std::string& Text) const {
  for (std::size_t Done = 0; Done < Text.size();) {
    const ssize_t N = ::write(FFd, Text.data() + Done, Text.size() - Done);
    if (N <= 0) return;  // a bar that cannot be drawn is no reason to fail the command
    Done += static_cast<std::size_t>(N);
  }
}

void TProgressBar::Update(std::int64_t Done, std::int64_t Total) {
  if (!FTerminal) return;
  const auto Now = TClock::now();
  // When Done equals Total the redraw interval is skipped, so the last step shows.
  if (Now - FStart < FDelay || (FDrawn && Now - FLastDraw < kRedraw && Done != Total)) return;
  FLastDraw = Now;
  FDrawn = true;
  std::string Line = "\r" + FLabel;
  if (Total <= 0) {
    Line += " " + std::to_string(Done);
  } else {
    std::string Bar(static_cast<std::size_t>(Done * kWidth / Total), '#');
    Bar.resize(kWidth, '.');
    std::string Percent = std::to_string(Done * 100 / Total);
    // Example: Done 300, Total 1000 gives nine '#' and "30" padded to " 30".
    Percent.insert(0, 3 - std::min<std::size_t>(3, Percent.size()), ' ');
    Line += " [" + Bar + "] " + Percent + "% " + std::to_string(Done) + "/" + std::to_string(Total);
  }
  Write(Line);
}

void TProgressBar::Finish() {
  if (!FDrawn) return;
  FDrawn = false;
  Write("\r\033[K");
}

}  // namespace qrn::tool
