#pragma once
// Module 4 of the simulated unit: the global register bank. Plain memory, with the registers that have
// behaviour refreshed before a read touches them (IRIG-B time, timer count, programming status) and
// acted on after a write touches them (software reset, IRIG command flags, timer, network programming).
// Its time-tag resets act on the modules' counters it is given.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "sim/unit/interval_timer.h"
#include "sim/unit/module_memory.h"
#include "sim/unit/module_time_tags.h"
#include "sim/unit/unit_config.h"

namespace tvr::sim::unit {

// What the bank has been told to do, for tests to read.
struct RegisterBankState {
  std::uint16_t lastSoftwareReset = 0;
  std::uint64_t softwareResetWrites = 0;
  std::uint64_t timeTagResets = 0;  // softwareReset writes with bit 4
  std::array<std::uint64_t, kModuleCount> moduleResets{};
  std::uint16_t irigFlags = 0;  // IRcommand bits 8..9 as last written
  std::uint64_t irigCommandWrites = 0;
  std::uint64_t irigTimeTagResets = 0;  // resets done by flag 0x0100 once IRIG time was in
  std::uint64_t timerExpiries = 0;
  std::uint64_t watchdogResets = 0;   // global resets: expiries with the global-reset bit set
  std::uint64_t netProgrammings = 0;  // completed network programming sequences
};

class RegisterBank {
 public:
  using Clock = std::chrono::steady_clock;

  RegisterBank(ModuleMemory& memory, ModuleTimeTags& timeTags, const UnitConfig& config, Clock::time_point powerUp);

  void BeforeRead(std::uint32_t offset, std::size_t length, Clock::time_point now);
  void AfterWrite(std::uint32_t offset, std::size_t length, Clock::time_point now);
  // Settles time-driven behaviour. Timer interrupts that became due wait in the bank until taken, so a
  // host read that settles the timer between two polls does not swallow them.
  void Advance(Clock::time_point now);
  // Answers the timer interrupts that became due since the last call, and forgets them.
  std::uint64_t TakeTimerInterrupts();
  std::optional<Clock::time_point> NextDeadline() const;

  void SetIrigAvailable(bool available, Clock::time_point now);
  // Carries out an IRIG-armed time-tag reset that is due by now, dated when IRIG time came in, so the
  // counters read the same whether or not the bank was touched in between.
  void SettleTimeTagReset(Clock::time_point now);
  // The header version the bank announces (bits 2..0 of CommOptions).
  unsigned AnnouncedHeaderVersion() const;
  void SetAnnouncedHeaderVersion(unsigned version);
  void SetModuleType(unsigned module, std::uint16_t type);
  const RegisterBankState& State() const { return state_; }
  // Power off and on: the registers come back as at power-up, with the network settings the last
  // successful programming stored; the timer stops and a programming in progress is lost.
  void PowerCycle(Clock::time_point now);

 private:
  void PowerUp();
  bool IrigAvailable(Clock::time_point now) const;
  Clock::time_point IrigSince() const;
  void RefreshIrig(Clock::time_point now);
  void OnIrigCommand(Clock::time_point now);
  void OnSoftwareReset(Clock::time_point now);
  void OnNetworkRegisters(std::uint32_t offset, std::size_t length);
  void StoreNetworkSettings();
  void LoadNetworkSettings();
  void OnTimer(std::uint32_t offset, std::size_t length, Clock::time_point now);
  // The watchdog's bite: every register back to its power-up value.
  void GlobalReset();

  ModuleMemory& memory_;
  ModuleTimeTags& timeTags_;
  UnitConfig config_;
  Clock::time_point powerUp_;
  bool irigAvailable_;
  Clock::time_point irigAvailableSince_;  // when the signal last appeared (before any lock delay)
  bool irigTagResetPending_ = false;
  Clock::time_point irigTagResetArmedAt_;
  unsigned netBusyReadsLeft_ = 0;
  IntervalTimer timer_;
  std::uint64_t timerInterruptsDue_ = 0;  // settled expiries with the interrupt bit, not yet raised
  RegisterBankState state_;
};

}  // namespace tvr::sim::unit
