/*
 * Simulates the register bank's interval timer on top of unit::IntervalTimer, using the board's
 * view of the bank as its registers. Host stores arrive through AfterStore, which settles any due
 * expiries first and then feeds the stored word to the model. A background thread does the same
 * settling and republishes TMcontrol and TMcounter at least once a millisecond. Both paths run
 * under mutex_. Each publish is a compare-and-swap against the value this object last wrote, so a
 * host store that lands in between stays.
 */
#include "sim/board/simulated_board_timer.h"

#include <algorithm>

#include "sim/board/bank_word.h"
#include "sim/unit/register_map.h"

namespace tvr::sim::board {

using reg = unit::RegisterMap;  // the bank's offsets and bits, named as reg::kIrCommand

SimulatedBoardTimer::SimulatedBoardTimer(volatile std::uint8_t* bank, std::function<void()> raiseInterrupt)
    : bank_(bank), raiseInterrupt_(std::move(raiseInterrupt)) {
  // Snapshots the whole bank as the image a global reset restores, then clears the timer's own
  // bytes in that image.
  for (std::size_t i = 0; i < kBankBytes; ++i) resetImage_[i] = bank_[i];
  // At reset the timer is stopped and clear.
  std::fill(resetImage_.begin() + kFirstRegister, resetImage_.begin() + kEndRegisters, std::uint8_t{0});
  // Starts the publish baselines at what the bank holds, so the first compare-and-swap matches.
  publishedControl_ = Load(reg::kTmControl);
  publishedCounter_ = Load(reg::kTmCounter);
  thread_ = std::thread([this] { Run(); });
}

SimulatedBoardTimer::~SimulatedBoardTimer() {
  // Unwatches before stopping, so no store arrives from a host thread while the object is torn
  // down.
  UnwatchObserver(this);
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::uint16_t SimulatedBoardTimer::Load(std::size_t offset) const {
  return BankWord(bank_, offset).load();
}

// Replaces the word only while it still holds what was last published there: a host store wins.
void SimulatedBoardTimer::Publish(std::size_t offset, std::uint16_t value, std::uint16_t& published) {
  std::uint16_t expected = published;
  if (BankWord(bank_, offset).compare_exchange_strong(expected, value)) published = value;
}

void SimulatedBoardTimer::AfterStore(std::size_t bankOffset) {
  // A store to a word's odd byte, say 37, acts on the word at 36.
  const std::size_t offset = bankOffset & ~std::size_t{1};
  if (offset < kFirstRegister || offset >= kEndRegisters) return;
  const Clock::time_point now = Clock::now();
  {
    std::lock_guard guard(mutex_);
    // Expiries that fell due before the store are settled under the old settings.
    SettleLocked(now);
    const std::uint16_t value = Load(offset);
    switch (offset) {
      case reg::kTmPrescale: timer_.WritePrescale(value); break;
      case reg::kTmPreload: timer_.WritePreload(value, now); break;
      case reg::kTmControl:
        timer_.WriteControl(value, now);
        // The host's value becomes the baseline, so the next publish can replace it.
        publishedControl_ = value;
        break;
      case reg::kTmCounter:
        timer_.WriteCounter(value, now);
        publishedCounter_ = value;
        break;
      default: break;
    }
    PublishLocked(now);
  }
  wake_.notify_all();
}

void SimulatedBoardTimer::SettleLocked(Clock::time_point now) {
  const unit::IntervalTimer::Expiries due = timer_.Advance(now);
  if (due.count == 0) return;
  expiries_ += due.count;
  if (due.interrupt) {
    for (std::uint64_t i = 0; i < due.count; ++i) raiseInterrupt_();
  }
  if (due.globalReset) GlobalResetLocked();
}

void SimulatedBoardTimer::GlobalResetLocked() {
  timer_ = unit::IntervalTimer{};
  // Word by word, atomically: the host may be reading the bank as it changes, as on the board.
  for (std::size_t i = 0; i < kBankBytes; i += 2)
    BankWord(bank_, i).store(static_cast<std::uint16_t>(resetImage_[i] | resetImage_[i + 1] << 8));
  // The reset image holds zero in these registers, so zero is what the bank now shows.
  publishedControl_ = 0;
  publishedCounter_ = 0;
  ++globalResets_;
}

void SimulatedBoardTimer::PublishLocked(Clock::time_point now) {
  Publish(reg::kTmControl, timer_.Control(), publishedControl_);
  Publish(reg::kTmCounter, timer_.Counter(now), publishedCounter_);
}

void SimulatedBoardTimer::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    const Clock::time_point now = Clock::now();
    SettleLocked(now);
    PublishLocked(now);
    Clock::time_point next = now + kRefresh;
    // Sleeps until the next expiry if it comes before the 1 ms refresh, or less when AfterStore
    // notifies.
    if (const auto expiry = timer_.NextExpiry()) next = std::min(next, *expiry);
    wake_.wait_until(lock, next);
  }
}

std::uint64_t SimulatedBoardTimer::Expiries() const {
  std::lock_guard guard(mutex_);
  return expiries_;
}

std::uint64_t SimulatedBoardTimer::GlobalResets() const {
  std::lock_guard guard(mutex_);
  return globalResets_;
}

}  // namespace tvr::sim::board
