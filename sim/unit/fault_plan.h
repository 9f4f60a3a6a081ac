#pragma once
// Seeded, reproducible damage to the datagrams of one direction (to the unit, or to the host): loss,
// duplication, delay (which reorders), a corrupted header, truncation, oversize, and stray datagrams
// from another port. The decisions for the n-th datagram of a direction depend only on the seed, the
// direction and n, so the same traffic meets the same faults on every run.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvr::sim::unit {

enum class Direction { kToUnit, kToHost };

// Probabilities from 0 to 1, each rolled independently per datagram.
struct FaultSpec {
  double loss = 0;
  double duplicate = 0;
  double reorder = 0;        // hold the datagram for a delay in [delayMin, delayMax]; later ones overtake it
  double corruptHeader = 0;  // one header byte XORed with a random non-zero value
  double truncate = 0;       // cut to a random shorter length, possibly empty
  double oversize = 0;       // random bytes appended: a few, or past 2048 bytes in all
  double stray = 0;          // a random datagram from another port goes along
  std::chrono::milliseconds delayMin{1};
  std::chrono::milliseconds delayMax{20};

  bool Any() const {
    return loss > 0 || duplicate > 0 || reorder > 0 || corruptHeader > 0 || truncate > 0 || oversize > 0 || stray > 0;
  }
};

struct FaultSettings {
  std::uint64_t seed = 1;
  FaultSpec toUnit;
  FaultSpec toHost;
};

struct FaultCounters {
  std::uint64_t datagrams = 0;  // passed through the injector
  std::uint64_t lost = 0;
  std::uint64_t duplicated = 0;
  std::uint64_t delayed = 0;
  std::uint64_t corrupted = 0;
  std::uint64_t truncated = 0;
  std::uint64_t oversized = 0;
  std::uint64_t strays = 0;

  std::uint64_t Injected() const { return lost + duplicated + delayed + corrupted + truncated + oversized + strays; }
  friend bool operator==(const FaultCounters&, const FaultCounters&) = default;
};

// The fate of one datagram: the copies to deliver, each after its delay, and a stray to send along.
struct FaultOutcome {
  struct Copy {
    std::vector<std::uint8_t> bytes;
    std::chrono::microseconds delay{0};
  };
  std::vector<Copy> copies;  // empty when lost
  std::optional<std::vector<std::uint8_t>> stray;
};

// One direction's injector. Not thread-safe by itself; its owner serialises it.
class FaultPlan {
 public:
  FaultPlan(std::uint64_t seed, Direction direction, const FaultSpec& spec);

  FaultOutcome Apply(std::span<const std::uint8_t> datagram);
  // With no fault configured, a datagram only needs counting: PassThrough() does that without a copy.
  bool Active() const { return spec_.Any(); }
  void PassThrough() {
    ++index_;
    ++counters_.datagrams;
  }
  const FaultSpec& Spec() const { return spec_; }
  const FaultCounters& Counters() const { return counters_; }

 private:
  std::uint64_t seed_;
  FaultSpec spec_;
  std::uint64_t index_ = 0;
  FaultCounters counters_;
};

// Parses "loss=0.1,dup=0.05,reorder=0.05,delay=2-20,corrupt=0.01,truncate=0.01,oversize=0.01,stray=0.01"
// (any subset, any order; delay in milliseconds, "N" or "MIN-MAX") into `spec`, over the values it
// already holds. Answers an empty text on success, else what is wrong.
std::string ParseFaultSpec(std::string_view text, FaultSpec& spec);

}  // namespace tvr::sim::unit
