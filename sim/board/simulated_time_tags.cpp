#include "sim/board/simulated_time_tags.h"

#include <bit>

#include "sim/board/bank_word.h"
#include "sim/unit/register_map.h"

namespace tvr::sim::board {

using reg = unit::RegisterMap;  // the bank's offsets and bits, named as reg::kSoftwareReset

SimulatedTimeTags::SimulatedTimeTags(volatile std::uint8_t* registers, const ModuleBanks& modules)
    : registers_(registers), tags_(Clock::now()) {
  for (unsigned m = 0; m < unit::kModuleCount; ++m) {
    const ModuleBank& bank = modules[m];
    if (bank.memory == nullptr || !std::has_single_bit(bank.length) || bank.length < unit::kTimeTagBytes) continue;
    volatile std::uint8_t* counter = bank.memory + unit::TimeTagOffsetIn(bank.length);
    if (reinterpret_cast<std::uintptr_t>(counter) % unit::kTimeTagBytes != 0) continue;  // no atomic view
    counters_[m] = counter;
  }
  PublishLocked(Clock::now());  // the counters are in place before the host can look (no thread yet)
  thread_ = std::thread([this] { Run(); });
}

SimulatedTimeTags::~SimulatedTimeTags() {
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

volatile std::uint8_t* SimulatedTimeTags::CounterOf(unsigned module) const { return counters_[module]; }

bool SimulatedTimeTags::Populated(unsigned module) const {
  const std::size_t typeWord =
      module < 4 ? reg::kModuleInfo + 2 * module : reg::kModuleInfoSecondGroup + 2 * (module - 4);
  return unit::HasTimeTag(module, BankWord(registers_, typeWord).load());
}

void SimulatedTimeTags::AfterStore(std::size_t bankOffset) {
  if ((bankOffset & ~std::size_t{1}) != reg::kSoftwareReset) return;
  const std::uint16_t value = BankWord(registers_, reg::kSoftwareReset).load();
  const Clock::time_point now = Clock::now();
  std::lock_guard guard(mutex_);
  PublishLocked(now);  // takes host writes to the counters made before the reset
  if ((value & reg::kResetTimeTags) != 0) tags_.ResetAll(now);
  for (unsigned m = 0; m < unit::kModuleCount; ++m) {
    if ((value & reg::ModuleResetBit(m)) != 0) tags_.Reset(m, now);
  }
  PublishLocked(now);
}

void SimulatedTimeTags::ResetAll() {
  const Clock::time_point now = Clock::now();
  std::lock_guard guard(mutex_);
  PublishLocked(now);
  tags_.ResetAll(now);
  PublishLocked(now);
}

// The counters are device memory that the host reads and writes with no lock, as it would a board's:
// the thread sanitizer is told not to hold this side of that sharing against the host's plain accesses.
__attribute__((no_sanitize("thread"))) void SimulatedTimeTags::PublishLocked(Clock::time_point now) {
  for (unsigned m = 0; m < unit::kModuleCount; ++m) {
    volatile std::uint8_t* counter = CounterOf(m);
    if (counter == nullptr || !Populated(m)) {
      shown_[m] = false;  // plain memory while the slot is empty
      continue;
    }
    std::atomic_ref<std::uint32_t> word = BankDword(counter, 0);
    std::uint32_t seen = word.load();
    if (shown_[m] && seen != published_[m]) tags_.Load(m, seen, now);  // the host wrote the counter
    const std::uint32_t value = tags_.Value(m, now);
    if (word.compare_exchange_strong(seen, value)) {
      published_[m] = value;
      shown_[m] = true;
    }
    // else: the host wrote meanwhile; the next refresh takes that write.
  }
}

void SimulatedTimeTags::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    PublishLocked(Clock::now());
    wake_.wait_for(lock, kRefresh, [this] { return stop_; });
  }
}

}  // namespace tvr::sim::board
