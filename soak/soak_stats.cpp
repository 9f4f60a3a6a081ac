/*
 * Counts soak calls from many worker threads without a lock: per-kind atomic counters, a lock-free
 * running maximum of call time, and a short mutex-guarded list of wrong-value descriptions. Print
 * and the totals read these while workers may still run. CallClock keeps each worker's current
 * call start in a slot, so the watchdog can find the oldest call still running.
 */
#include "soak/soak_stats.h"

#include <algorithm>
#include <iomanip>

namespace tvr::soak {

const char* KindName(Kind kind) {
  // The names are in Kind's order, so a kind added to the enum needs its name at the same
  // position.
  static constexpr std::array<const char*, static_cast<std::size_t>(Kind::kCount)> kNames{
      "word write",        "word read",        "byte write",       "byte read",         "dword write",
      "dword read",        "word buffer write", "word buffer read", "byte buffer write", "byte buffer read",
      "one-call write",    "one-call read",    "interrupt wait",   "board API",        "connect/release"};
  const auto index = static_cast<std::size_t>(kind);
  // An index past the table gives "?".
  return index < kNames.size() ? kNames[index] : "?";
}

void Stats::Record(Kind kind, Outcome outcome, Clock::duration took) {
  PerKind& counters = kinds_[static_cast<std::size_t>(kind)];
  switch (outcome) {
    case Outcome::kSuccess: ++counters.success; break;
    case Outcome::kFailedStatus: ++counters.failed; break;
    case Outcome::kWrongValue: ++counters.wrong; break;
  }
  const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::int64_t longest = longestUs_.load();
  // On failure, compare_exchange_weak reloads longest with the stored value, so the loop ends once
  // us is no longer larger. For example, with 500 stored and us at 800, if another thread stores
  // 900 first, the reload gives 900 and the loop stops. The weak form can fail spuriously, which
  // the loop also absorbs.
  while (us > longest && !longestUs_.compare_exchange_weak(longest, us)) {
  }
}

void Stats::NoteWrongValue(std::string description) {
  constexpr std::size_t kKept = 10;
  std::lock_guard lock(wrongMutex_);
  // Only the first ten descriptions are kept; later wrong values still count in the per-kind
  // counters.
  if (wrongValues_.size() < kKept) wrongValues_.push_back(std::move(description));
}

void Stats::PrintWrongValues(std::ostream& out) const {
  std::lock_guard lock(wrongMutex_);
  for (const std::string& line : wrongValues_) out << "  wrong value: " << line << "\n";
}

std::uint64_t Stats::Calls() const {
  std::uint64_t calls = 0;
  // Each counter is loaded separately, so a total taken while workers run can mix moments.
  for (const PerKind& k : kinds_) calls += k.success.load() + k.failed.load() + k.wrong.load();
  return calls;
}

std::uint64_t Stats::WrongValues() const {
  std::uint64_t wrong = 0;
  for (const PerKind& k : kinds_) wrong += k.wrong.load();
  return wrong;
}

void Stats::Print(std::ostream& out) const {
  out << "  " << std::left << std::setw(20) << "kind" << std::right << std::setw(10) << "calls" << std::setw(10)
      << "success" << std::setw(16) << "failed (status)" << std::setw(14) << "wrong value" << "\n";
  std::uint64_t success = 0, failed = 0, wrong = 0;
  for (std::size_t i = 0; i < kinds_.size(); ++i) {
    const PerKind& k = kinds_[i];
    const std::uint64_t s = k.success.load(), f = k.failed.load(), w = k.wrong.load();
    success += s;
    failed += f;
    wrong += w;
    out << "  " << std::left << std::setw(20) << KindName(static_cast<Kind>(i)) << std::right << std::setw(10)
        << s + f + w << std::setw(10) << s << std::setw(16) << f << std::setw(14) << w << "\n";
  }
  // The last row sums the per-kind columns gathered in the loop.
  out << "  " << std::left << std::setw(20) << "all" << std::right << std::setw(10) << success + failed + wrong
      << std::setw(10) << success << std::setw(16) << failed << std::setw(14) << wrong << "\n";
}

std::int64_t CallClock::Now() {
  // Offset by one so that a call begun at the clock's epoch is not taken for "no call".
  return std::chrono::duration_cast<std::chrono::milliseconds>(Stats::Clock::now().time_since_epoch()).count() + 1;
}

std::chrono::milliseconds CallClock::OldestRunning() const {
  const std::int64_t now = Now();
  std::int64_t oldest = 0;
  for (const auto& slot : started_) {
    const std::int64_t started = slot.load();
    // A slot at 0 is idle. The answer is the largest age among the rest: slots begun 40 ms and
    // 7000 ms ago give 7000 ms.
    if (started != 0) oldest = std::max(oldest, now - started);
  }
  return std::chrono::milliseconds(oldest);
}

}  // namespace tvr::soak
