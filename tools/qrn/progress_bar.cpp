#include "tools/qrn/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace qrn::tool {

namespace {
constexpr auto kDelay = std::chrono::milliseconds(500);
constexpr auto kRedraw = std::chrono::milliseconds(100);
constexpr int kWidth = 30;
}  // namespace

TProgressBar::TProgressBar(std::string Label)
    : FLabel(std::move(Label)), FTerminal(::isatty(STDERR_FILENO) == 1), FStart(TClock::now()) {}

TProgressBar::~TProgressBar() { Finish(); }

void TProgressBar::Update(std::int64_t Done, std::int64_t Total) {
  if (!FTerminal) return;
  const auto Now = TClock::now();
  if (Now - FStart < kDelay || (FDrawn && Now - FLastDraw < kRedraw && Done != Total)) return;
  FLastDraw = Now;
  FDrawn = true;
  if (Total <= 0) {
    std::fprintf(stderr, "\r%s %lld", FLabel.c_str(), static_cast<long long>(Done));
  } else {
    const int Filled = static_cast<int>(Done * kWidth / Total);
    std::string Bar(static_cast<std::size_t>(Filled), '#');
    Bar.resize(kWidth, '.');
    std::fprintf(stderr, "\r%s [%s] %3d%% %lld/%lld", FLabel.c_str(), Bar.c_str(), static_cast<int>(Done * 100 / Total),
                 static_cast<long long>(Done), static_cast<long long>(Total));
  }
  std::fflush(stderr);
}

void TProgressBar::Finish() {
  if (!FDrawn) return;
  FDrawn = false;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

}  // namespace qrn::tool
