/*
 * Draws a one-line percentage bar on standard error, redrawn in place with a carriage return and
 * cleared when the object is destroyed. It tells the signal cleanup code whether such a line is on
 * screen.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "signal_cleanup.h"

namespace kivoctl {

// shown_ is decided once here: off for totals under the threshold, or when standard error is not a
// terminal.
ProgressBar::ProgressBar(std::string label, std::size_t total, std::size_t threshold)
    : label_(std::move(label)), total_(total), shown_(total >= threshold && isatty(STDERR_FILENO) == 1) {}

ProgressBar::~ProgressBar() {
  // Clear the line so that what follows starts at its beginning.
  if (shown_ && lastPercent_ >= 0) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    SetProgressLineShown(false);
  }
}

void ProgressBar::Update(std::size_t done) {
  if (!shown_ || total_ == 0) return;
  // The percentage is an integer: 1500 of 4096 bytes gives 36. The bar is redrawn only when that
  // number changes.
  const int percent = static_cast<int>(done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  SetProgressLineShown(true);
  constexpr int kWidth = 40;
  // At 36 percent, 14 of the 40 cells are filled.
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r%s [%-*s] %3d%% %zu/%zu bytes", label_.c_str(), kWidth, std::string(filled, '#').c_str(),
               percent, done, total_);
  std::fflush(stderr);
}

}  // namespace kivoctl
