#pragma once
// A progress bar on standard error for long transfers, drawn only when standard error is a terminal
// (never into a log file or a pipe).
#include <cstddef>
#include <string>

namespace kivoctl {

class ProgressBar {
 public:
  // Shown only for transfers of at least `threshold` bytes.
  ProgressBar(std::string label, std::size_t total, std::size_t threshold = 4096);
  ~ProgressBar();
  void Update(std::size_t done);

 private:
  std::string label_;
  std::size_t total_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace kivoctl
