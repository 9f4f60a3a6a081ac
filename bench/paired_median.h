#pragma once
// The paired benchmarks measure a baseline and ours back to back in each iteration and report the
// median of the iterations' ratios: loopback times swing several-fold between runs, their ratio does not.
#include <algorithm>
#include <cstddef>
#include <vector>

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}
