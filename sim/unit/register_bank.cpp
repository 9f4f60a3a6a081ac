#include "sim/unit/register_bank.h"

#include <algorithm>
#include <utility>

#include "sim/unit/irig_time.h"
#include "sim/unit/register_map.h"

namespace tvr::sim::unit {

using reg = RegisterMap;  // the bank's offsets and bits, named as reg::kIrCommand

namespace {

// True when a write or read of [offset, offset + length) touches the word register at `reg`.
bool Touches(std::uint32_t offset, std::size_t length, std::uint32_t reg, std::size_t width = 2) {
  for (std::size_t i = 0; i < width; ++i) {
    if (RangeCovers(offset, length, reg + static_cast<std::uint32_t>(i))) return true;
  }
  return false;
}

}  // namespace

RegisterBank::RegisterBank(ModuleMemory& memory, ModuleTimeTags& timeTags, const UnitConfig& config,
                           Clock::time_point powerUp)
    : memory_(memory),
      timeTags_(timeTags),
      config_(config),
      powerUp_(powerUp),
      irigAvailable_(config.irigAvailable),
      irigAvailableSince_(powerUp) {
  PowerUp();
}

void RegisterBank::PowerUp() {
  const UnitIdentity& id = config_.identity;
  memory_.SetWord(reg::kBoardSigId, static_cast<std::uint16_t>((id.familyCode & 0xFF00) | id.uniqueId));
  for (unsigned m = 0; m < kModuleCount; ++m) SetModuleType(m, config_.moduleTypes[m]);
  memory_.SetWord(reg::kFpgaRevision, id.fpgaRevision);
  memory_.SetWord(reg::kBoardType, id.boardType);
  memory_.SetWord(reg::kSerialNumber, id.serialNumber);
  memory_.SetWord(reg::kFwRevMajor, id.firmwareMajor);
  memory_.SetWord(reg::kFwRevMinor, id.firmwareMinor);
  SetAnnouncedHeaderVersion(config_.headerVersion);
  memory_.SetWord(reg::kOptionsReg, config_.supportsEomClear ? 1 : 0);

  // A healthy battery: 84 % of 5000 mAh, 8.12 V, 25 C; power port and comm port powered, comm port
  // enumerated, battery installed (the power flags are active low).
  constexpr std::array<std::uint16_t, 16> kBattery{
      0, 250, 4200, 5000, 0x00C0, 84, 17, 2981, 0xBEAF, (43 << 9) | (6 << 5) | 15, 0x1234, 8120, 1, 0, 0, 0};
  for (std::size_t i = 0; i < kBattery.size(); ++i) {
    memory_.SetWord(reg::kBatteryInfo + static_cast<std::uint32_t>(2 * i), kBattery[i]);
  }
  memory_.SetWord(reg::kPowerStatus, config_.powerStatus);
  LoadNetworkSettings();
  memory_.SetWord(reg::kStatus, reg::kStatusIdle);
}

void RegisterBank::SetModuleType(unsigned module, std::uint16_t type) {
  if (module >= kModuleCount) return;
  config_.moduleTypes[module] = type;
  const auto word = static_cast<std::uint16_t>(type & 0x1F);
  if (module < 4) {
    memory_.SetWord(reg::kModuleInfo + 2 * module, word);
  } else {
    memory_.SetWord(reg::kModuleInfoSecondGroup + 2 * (module - 4), word);
  }
  // Hosts that read the words of modules 4..7 at 8 + 2 x module find module 5's in the reserved word
  // after clocksourceSelect; the words of 6 and 7 would land on IRIG registers and are not mirrored.
  if (module == 5) memory_.SetWord(reg::kModuleInfo + 2 * module, word);
}

unsigned RegisterBank::AnnouncedHeaderVersion() const { return memory_.Dword(reg::kCommOptions) & 0x7; }

void RegisterBank::SetAnnouncedHeaderVersion(unsigned version) {
  const std::uint32_t options = memory_.Dword(reg::kCommOptions);
  memory_.SetDword(reg::kCommOptions, (options & ~0x7u) | (version & 0x7u));
}

bool RegisterBank::IrigAvailable(Clock::time_point now) const {
  return irigAvailable_ && now - powerUp_ >= config_.irigLockDelay;
}

// The moment IRIG time came in: the decoder's lock after power-up, or the signal's return if later.
RegisterBank::Clock::time_point RegisterBank::IrigSince() const {
  return std::max(powerUp_ + config_.irigLockDelay, irigAvailableSince_);
}

void RegisterBank::SetIrigAvailable(bool available, Clock::time_point now) {
  SettleTimeTagReset(now);
  if (available && !irigAvailable_) irigAvailableSince_ = now;
  irigAvailable_ = available;
}

void RegisterBank::SettleTimeTagReset(Clock::time_point now) {
  if (!irigTagResetPending_ || !IrigAvailable(now)) return;
  irigTagResetPending_ = false;
  ++state_.irigTimeTagResets;
  timeTags_.ResetAll(std::max(irigTagResetArmedAt_, IrigSince()));
}

void RegisterBank::RefreshIrig(Clock::time_point now) {
  const std::uint16_t flags = state_.irigFlags;
  if (!IrigAvailable(now)) {
    memory_.SetWord(reg::kIrCommand, flags);
    return;
  }
  const auto wall = config_.wallClock ? config_.wallClock() : std::chrono::system_clock::now();
  const IrigRegisters r = IrigRegistersAt(wall);
  memory_.SetWord(reg::kIrCommand, static_cast<std::uint16_t>(flags | reg::kIrTimeAvailable | r.sbsBit16));
  memory_.SetWord(reg::kIrSecondsOfDay, r.secondsOfDay);
  memory_.SetWord(reg::kIrDaysHours, r.daysHours);
  memory_.SetWord(reg::kIrMinsSecs, r.minsSecs);
  memory_.SetWord(reg::kIrControl1, r.control1);
  memory_.SetWord(reg::kIrControl2, r.control2);
}

void RegisterBank::BeforeRead(std::uint32_t offset, std::size_t length, Clock::time_point now) {
  Advance(now);
  if (Touches(offset, length, reg::kIrCommand, reg::kIrControl2 + 2 - reg::kIrCommand)) RefreshIrig(now);
  if (Touches(offset, length, reg::kTmControl)) memory_.SetWord(reg::kTmControl, timer_.Control());
  if (Touches(offset, length, reg::kTmCounter)) memory_.SetWord(reg::kTmCounter, timer_.Counter(now));
  if (Touches(offset, length, reg::kStatus) && memory_.Word(reg::kStatus) == reg::kStatusProgramming) {
    if (config_.netProgrammingStuck) {
      // Busy for good.
    } else if (netBusyReadsLeft_ > 0) {
      --netBusyReadsLeft_;
    } else {
      memory_.SetWord(reg::kStatus, config_.netProgrammingFails ? reg::kStatusProgrammingFailed : reg::kStatusIdle);
      // A failed programming leaves the flash as it was, and the unit shows what it keeps.
      if (config_.netProgrammingFails) {
        LoadNetworkSettings();
      } else {
        StoreNetworkSettings();
      }
      ++state_.netProgrammings;
    }
  }
}

void RegisterBank::AfterWrite(std::uint32_t offset, std::size_t length, Clock::time_point now) {
  if (Touches(offset, length, reg::kSoftwareReset)) OnSoftwareReset(now);
  if (Touches(offset, length, reg::kIrCommand)) OnIrigCommand(now);
  OnTimer(offset, length, now);
  OnNetworkRegisters(offset, length);
}

void RegisterBank::OnSoftwareReset(Clock::time_point now) {
  const std::uint16_t value = memory_.Word(reg::kSoftwareReset);
  state_.lastSoftwareReset = value;
  ++state_.softwareResetWrites;
  if ((value & reg::kResetTimeTags) != 0) {
    ++state_.timeTagResets;
    timeTags_.ResetAll(now);
  }
  for (unsigned m = 0; m < kModuleCount; ++m) {
    if ((value & reg::ModuleResetBit(m)) == 0) continue;
    ++state_.moduleResets[m];
    timeTags_.Reset(m, now);
  }
  memory_.SetWord(reg::kSoftwareReset, 0);  // a command word: it reads back as 0
}

void RegisterBank::OnIrigCommand(Clock::time_point now) {
  state_.irigFlags = static_cast<std::uint16_t>(memory_.Word(reg::kIrCommand) & reg::kIrFlagsMask);
  ++state_.irigCommandWrites;
  SettleTimeTagReset(now);  // an earlier arming that fell due first
  // Flag 0x0100 resets the module time tags when IRIG time comes in: at once if it is already in.
  irigTagResetPending_ = (state_.irigFlags & reg::kIrResetTagsOnTime) != 0;
  irigTagResetArmedAt_ = now;
  Advance(now);
}

void RegisterBank::OnTimer(std::uint32_t offset, std::size_t length, Clock::time_point now) {
  if (Touches(offset, length, reg::kTmPrescale)) timer_.WritePrescale(memory_.Word(reg::kTmPrescale));
  if (Touches(offset, length, reg::kTmPreload)) timer_.WritePreload(memory_.Word(reg::kTmPreload), now);
  if (Touches(offset, length, reg::kTmCounter)) timer_.WriteCounter(memory_.Word(reg::kTmCounter), now);
  if (Touches(offset, length, reg::kTmControl)) timer_.WriteControl(memory_.Word(reg::kTmControl), now);
}

void RegisterBank::OnNetworkRegisters(std::uint32_t offset, std::size_t length) {
  if (Touches(offset, length, reg::kMode) && memory_.Word(reg::kMode) == reg::kModeProgramNetwork) {
    memory_.SetWord(reg::kStatus, reg::kStatusReadyToProgram);
  }
  if (Touches(offset, length, reg::kStart) && memory_.Word(reg::kStart) == 1 &&
      memory_.Word(reg::kStatus) == reg::kStatusReadyToProgram) {
    memory_.SetWord(reg::kStatus, reg::kStatusProgramming);
    memory_.SetWord(reg::kStart, 0);
    memory_.SetWord(reg::kMode, 0);
    netBusyReadsLeft_ = config_.netProgrammingBusyReads;
  }
}

void RegisterBank::Advance(Clock::time_point now) {
  SettleTimeTagReset(now);
  const IntervalTimer::Expiries expiries = timer_.Advance(now);
  if (expiries.count == 0) return;
  state_.timerExpiries += expiries.count;
  if (expiries.interrupt) timerInterruptsDue_ += expiries.count;
  if (expiries.globalReset) GlobalReset();
}

std::uint64_t RegisterBank::TakeTimerInterrupts() { return std::exchange(timerInterruptsDue_, 0); }

std::optional<RegisterBank::Clock::time_point> RegisterBank::NextDeadline() const {
  std::optional<Clock::time_point> next = timer_.NextExpiry();
  if (irigTagResetPending_ && irigAvailable_) {
    const Clock::time_point lock = powerUp_ + config_.irigLockDelay;
    if (!next || lock < *next) next = lock;
  }
  return next;
}

// The watchdog's bite: every register of the bank back to its power-up value, and the timer stopped. The
// message-header version the unit announces survives, as the unit's communication settings live outside
// the register bank's reset.
void RegisterBank::GlobalReset() {
  const std::uint32_t commOptions = memory_.Dword(reg::kCommOptions);
  for (std::uint32_t offset = 0; offset < reg::kBankSize; offset += 2) memory_.SetWord(offset, 0);
  PowerUp();
  memory_.SetDword(reg::kCommOptions, commOptions);
  timer_ = IntervalTimer{};
  state_.irigFlags = 0;
  irigTagResetPending_ = false;
  netBusyReadsLeft_ = 0;
  ++state_.watchdogResets;
}

// The unit's flash: the network settings a successful programming stores, which come back after a power
// cycle and after a programming that failed.
void RegisterBank::StoreNetworkSettings() {
  UnitIdentity& id = config_.identity;
  for (unsigned w = 0; w < 3; ++w) {
    const std::uint16_t word = memory_.Word(reg::kMacAddress + 2 + 2 * w);
    id.mac[2 * w] = static_cast<std::uint8_t>(word >> 8);
    id.mac[2 * w + 1] = static_cast<std::uint8_t>(word & 0xFF);
  }
  id.ipAddress = static_cast<std::uint32_t>(memory_.Word(reg::kIpAddress)) << 16 | memory_.Word(reg::kIpAddress + 2);
}

void RegisterBank::LoadNetworkSettings() {
  const UnitIdentity& id = config_.identity;
  memory_.SetWord(reg::kMacAddress, 0);
  for (unsigned w = 0; w < 3; ++w) {
    memory_.SetWord(reg::kMacAddress + 2 + 2 * w, static_cast<std::uint16_t>(id.mac[2 * w] << 8 | id.mac[2 * w + 1]));
  }
  memory_.SetWord(reg::kIpAddress, static_cast<std::uint16_t>(id.ipAddress >> 16));
  memory_.SetWord(reg::kIpAddress + 2, static_cast<std::uint16_t>(id.ipAddress & 0xFFFF));
}

void RegisterBank::PowerCycle(Clock::time_point now) {
  memory_.Clear();
  powerUp_ = now;
  irigAvailable_ = config_.irigAvailable;
  irigAvailableSince_ = now;
  irigTagResetPending_ = false;
  netBusyReadsLeft_ = 0;
  timer_ = IntervalTimer();
  PowerUp();
}

}  // namespace tvr::sim::unit
