#pragma once
// A target's own checks: a broken expectation ends the run as a crash, which libFuzzer keeps as a finding.
#include <cstdlib>

namespace tvr::fuzz {

inline void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace tvr::fuzz
