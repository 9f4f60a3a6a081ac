#include "sim/board/live_irig_decoder.h"

#include <cstdio>

#include "sim/board/bank_word.h"
#include "sim/unit/irig_time.h"
#include "sim/unit/register_map.h"

namespace tvr::sim::board {

using reg = unit::RegisterMap;  // the bank's offsets and bits, named as reg::kIrCommand

namespace {

std::atomic_ref<std::uint16_t> CommandWord(volatile std::uint8_t* bank) { return BankWord(bank, reg::kIrCommand); }

}  // namespace

LiveIrigDecoder::LiveIrigDecoder(SimulatedBoardDriver& driver, int device, LiveIrigSettings settings)
    : driver_(driver),
      device_(device),
      bank_(driver.BankMemory(device, static_cast<int>(SimulatedBoardDriver::kRegisterBank))),
      settings_(std::move(settings)),
      startedAt_(std::chrono::steady_clock::now()) {
  CommandWord(bank_).store(0);  // power-up: no flags, no time yet
}

LiveIrigDecoder::~LiveIrigDecoder() { Stop(); }

void LiveIrigDecoder::Start() {
  std::lock_guard guard(mutex_);
  if (thread_.joinable()) return;
  stop_ = false;
  startedAt_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this] { Run(); });
}

void LiveIrigDecoder::Stop() {
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void LiveIrigDecoder::Run() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    std::vector<std::string> events;
    RefreshLocked(std::chrono::steady_clock::now(), events);
    if (settings_.onEvent) {
      lock.unlock();
      for (const std::string& event : events) settings_.onEvent(event);
      lock.lock();
    }
    wake_.wait_for(lock, settings_.refreshPeriod, [this] { return stop_; });
  }
}

void LiveIrigDecoder::Refresh() {
  std::vector<std::string> events;
  {
    std::lock_guard guard(mutex_);
    RefreshLocked(std::chrono::steady_clock::now(), events);
  }
  if (settings_.onEvent)
    for (const std::string& event : events) settings_.onEvent(event);
}

// The registers are device memory that the host reads and writes with no lock, as it would a board's:
// the thread sanitizer is told not to hold this side of that sharing against the host's plain accesses.
__attribute__((no_sanitize("thread"))) void LiveIrigDecoder::RefreshLocked(std::chrono::steady_clock::time_point now, std::vector<std::string>& events) {
  std::atomic_ref<std::uint16_t> command = CommandWord(bank_);
  std::uint16_t seen = command.load();
  if (seen != published_) {
    flags_ = seen & reg::kIrFlagsMask;
    commandWrites_.push_back(flags_);
    resetPending_ = (flags_ & reg::kIrResetTagsOnTime) != 0;
    char text[32];
    std::snprintf(text, sizeof text, "IRcommand 0x%04X", static_cast<unsigned>(flags_));
    events.emplace_back(text);
  }

  const bool available = settings_.signalPresent && now - startedAt_ >= settings_.lockDelay;
  std::uint16_t status = 0;
  if (available) {
    const auto wall = settings_.wallClock ? settings_.wallClock() : std::chrono::system_clock::now();
    const unit::IrigRegisters r = unit::IrigRegistersAt(wall);
    // The time registers first: a host that sees the available bit finds the frame already in place.
    BankWord(bank_, reg::kIrSecondsOfDay).store(r.secondsOfDay);
    BankWord(bank_, reg::kIrDaysHours).store(r.daysHours);
    BankWord(bank_, reg::kIrMinsSecs).store(r.minsSecs);
    BankWord(bank_, reg::kIrControl1).store(r.control1);
    BankWord(bank_, reg::kIrControl2).store(r.control2);
    status = static_cast<std::uint16_t>(reg::kIrTimeAvailable | r.sbsBit16);
  }
  const auto next = static_cast<std::uint16_t>(flags_ | status);
  if (command.compare_exchange_strong(seen, next)) published_ = next;
  // else: the host wrote meanwhile; the next refresh takes that write.

  if (resetPending_ && available) {
    resetPending_ = false;
    ++timeTagResets_;
    if (SimulatedTimeTags* timeTags = driver_.TimeTags(device_)) timeTags->ResetAll();
    events.emplace_back("time tags reset");
  }
}

void LiveIrigDecoder::SetSignalPresent(bool present) {
  std::lock_guard guard(mutex_);
  settings_.signalPresent = present;
}

std::vector<std::uint16_t> LiveIrigDecoder::CommandWrites() const {
  std::lock_guard guard(mutex_);
  return commandWrites_;
}

std::uint64_t LiveIrigDecoder::TimeTagResets() const {
  std::lock_guard guard(mutex_);
  return timeTagResets_;
}

}  // namespace tvr::sim::board
