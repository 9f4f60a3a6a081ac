#pragma once
// The module time tags of a simulated board (place, width and tick in sim/unit/register_map.h): each
// populated module's free-running 32-bit counter, kept in the board's memory, where the host reads it as
// plain memory. A thread of its own publishes every count every kRefresh, so what the host reads is at
// most that old; a host write to a counter loads it, taken at the next refresh (the word then differs
// from what was last published), and the counter counts on from there. Module banks shorter than 64 KiB
// show the counter at TimeTagOffsetIn(their length): 0x7F80 in the 32 KiB banks of a board.
//
// Resets: a store to softwareReset reaches AfterStore through register_store_trap.h on the storing
// thread (bit 4: every counter; a module's reset bit: that module's), and the IRIG decoder calls
// ResetAll when its armed reset falls due. Both publish at once.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "sim/board/register_store_trap.h"
#include "sim/unit/module_memory.h"
#include "sim/unit/module_time_tags.h"

namespace tvr::sim::board {

class SimulatedTimeTags final : public RegisterStoreObserver {
 public:
  static constexpr std::chrono::milliseconds kRefresh{1};
  // The register whose stores act: softwareReset.
  static constexpr std::size_t kFirstRegister = 2;
  static constexpr std::size_t kEndRegisters = 4;

  struct ModuleBank {
    volatile std::uint8_t* memory = nullptr;
    std::size_t length = 0;
  };
  using ModuleBanks = std::array<ModuleBank, unit::kModuleCount>;

  // `registers` is the board's own view of its register bank, whose module type words say which modules
  // are populated (read at every refresh); `modules` its views of the module banks 0..7.
  SimulatedTimeTags(volatile std::uint8_t* registers, const ModuleBanks& modules);
  ~SimulatedTimeTags();
  SimulatedTimeTags(const SimulatedTimeTags&) = delete;
  SimulatedTimeTags& operator=(const SimulatedTimeTags&) = delete;

  void AfterStore(std::size_t bankOffset) override;
  void ResetAll();

 private:
  using Clock = std::chrono::steady_clock;

  // The counter's place in module m's bank, or null when the bank has no room for it.
  volatile std::uint8_t* CounterOf(unsigned module) const;
  bool Populated(unsigned module) const;
  void PublishLocked(Clock::time_point now);
  void Run();

  volatile std::uint8_t* registers_;
  std::array<volatile std::uint8_t*, unit::kModuleCount> counters_{};

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  unit::ModuleTimeTags tags_;
  std::array<std::uint32_t, unit::kModuleCount> published_{};
  std::array<bool, unit::kModuleCount> shown_{};  // published_ is what the memory held after the last refresh
  std::thread thread_;  // last: starts once everything above is ready
};

}  // namespace tvr::sim::board
