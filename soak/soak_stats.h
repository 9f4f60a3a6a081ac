#pragma once
// What a soak run counts: calls by kind with their outcome, the longest single call, and the calls
// still running (so that a watchdog can tell a hang from a slow call).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tvr::soak {

enum class Kind {
  kWordWrite,
  kWordRead,
  kByteWrite,
  kByteRead,
  kDwordWrite,
  kDwordRead,
  kWordBufferWrite,
  kWordBufferRead,
  kByteBufferWrite,
  kByteBufferRead,
  kOneCallWrite,
  kOneCallRead,
  kInterruptWait,
  kBoard,
  kConnect,
  kCount
};

enum class Outcome { kSuccess, kFailedStatus, kWrongValue };

const char* KindName(Kind kind);

class Stats {
 public:
  using Clock = std::chrono::steady_clock;

  void Record(Kind kind, Outcome outcome, Clock::duration took);
  std::uint64_t Calls() const;
  std::uint64_t WrongValues() const;
  // The header versions the bound connections speak, as a bit per version.
  void NoteHeaderVersion(unsigned version) { headerVersions_.fetch_or(1u << (version & 7u)); }
  unsigned HeaderVersions() const { return headerVersions_.load(); }
  std::chrono::microseconds Longest() const { return std::chrono::microseconds(longestUs_.load()); }
  // What a wrong value looked like (where, what came back, what the unit holds); the first few are kept
  // for the report, so that a failing run says what to look for.
  void NoteWrongValue(std::string description);
  // An interrupt wait woken with no interrupt raised behind it: a copy of a notification that the
  // network delivered after the next arming, which nothing in the notification tells from a new one.
  void NoteDuplicateWakeUp() { duplicateWakeUps_.fetch_add(1); }
  std::uint64_t DuplicateWakeUps() const { return duplicateWakeUps_.load(); }
  // Prints the table of calls by kind and the totals.
  void Print(std::ostream& out) const;
  void PrintWrongValues(std::ostream& out) const;

 private:
  struct PerKind {
    std::atomic<std::uint64_t> success{0};
    std::atomic<std::uint64_t> failed{0};
    std::atomic<std::uint64_t> wrong{0};
  };
  std::array<PerKind, static_cast<std::size_t>(Kind::kCount)> kinds_{};
  std::atomic<std::int64_t> longestUs_{0};
  std::atomic<unsigned> headerVersions_{0};
  std::atomic<std::uint64_t> duplicateWakeUps_{0};
  mutable std::mutex wrongMutex_;
  std::vector<std::string> wrongValues_;
};

// One slot per worker: when its current call started (0 when none runs). The watchdog reads them.
class CallClock {
 public:
  static constexpr std::size_t kSlots = 16;
  void Begin(std::size_t slot) { started_[slot % kSlots].store(Now()); }
  void End(std::size_t slot) { started_[slot % kSlots].store(0); }
  // The age of the oldest call still running, zero when none is.
  std::chrono::milliseconds OldestRunning() const;

 private:
  static std::int64_t Now();
  std::array<std::atomic<std::int64_t>, kSlots> started_{};
};

}  // namespace tvr::soak
