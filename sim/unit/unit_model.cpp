/*
 * Each request datagram goes through checks in a fixed order, then bytes are copied between it and
 * the addressed module's memory. The register bank is called before a bank read and after a bank
 * write, and the running time tags are settled around any access that touches them. A write that
 * sets a module's event byte to 1 records the sender as an armer; raising the interrupt, by hand
 * or from Poll, bumps the counter, builds one notification per armer and forgets them. Public
 * methods take mutex_; the *Locked helpers expect it held.
 */
#include "sim/unit/unit_model.h"

#include <algorithm>

#include "sim/unit/register_map.h"

namespace tvr::sim::unit {

using reg = RegisterMap;  // the bank's offsets and bits, named as reg::kIrCommand

// Members are built in declaration order, so memory_ and timeTags_ exist before bank_ takes
// references to them.
UnitModel::UnitModel(const UnitConfig& config)
    : config_(config),
      memory_(std::make_unique<std::array<ModuleMemory, kModuleCount>>()),
      timeTags_(Clock::now()),
      bank_((*memory_)[reg::kRegisterBankModule], timeTags_, config, Clock::now()) {}

bool UnitModel::HandleRequest(std::span<const std::uint8_t> datagram, const ClientAddress& from,
                              std::vector<std::uint8_t>& reply) {
  // Cleared before anything else, so a dropped request or a write leaves the reply empty.
  reply.clear();
  std::lock_guard lock(mutex_);
  return HandleLocked(datagram, from, reply, Clock::now());
}

bool UnitModel::HandleLocked(std::span<const std::uint8_t> datagram, const ClientAddress& from,
                             std::vector<std::uint8_t>& reply, Clock::time_point now) {
  // A failed check counts under exactly one rejected* counter and drops the request; the size
  // limit applies before the header is parsed.
  if (datagram.size() > config_.maxMessageSize) {
    ++counters_.rejectedSize;
    return false;
  }
  const std::optional<WireHeader> parsed = ParseHeader(datagram);
  if (!parsed) {
    ++counters_.rejectedHeader;
    return false;
  }
  const WireHeader& h = *parsed;
  // Unused command bits must be 0; the end-of-message clear belongs to word reads only.
  if ((h.command & kCmdUnusedMask) != 0 || (h.ClearsEom() && (h.IsWrite() || !h.IsWordAccess()))) {
    ++counters_.rejectedHeader;
    return false;
  }
  if (h.offset >= kModuleMemoryBytes) {
    ++counters_.rejectedOffset;
    return false;
  }
  if (config_.strictHeaderVersion && !SpeaksVersionOf(h)) {
    ++counters_.rejectedVersion;
    return false;
  }
  const std::size_t headerSize = h.HeaderSize();
  const std::size_t bodySize = h.BodySize();
  const unsigned module = h.Module();
  ModuleMemory& memory = (*memory_)[module];
  const bool isBank = module == reg::kRegisterBankModule;

  if (h.IsWrite()) {
    // A write must carry exactly header plus body; a byte short or long is dropped, not truncated.
    if (datagram.size() != headerSize + bodySize) {
      ++counters_.rejectedLength;
      return false;
    }
    // Words travel little-endian and the memory holds them so: a word write is a byte copy.
    ShowTimeTagLocked(module, h.offset, bodySize, now);
    for (std::size_t i = 0; i < bodySize; ++i) {
      memory.SetByte(h.offset + static_cast<std::uint32_t>(i), datagram[headerSize + i]);
    }
    LoadTimeTagLocked(module, h.offset, bodySize, now);
    // The bank acts on the values now in memory, so it has to follow the copy.
    if (isBank) bank_.AfterWrite(h.offset, bodySize, now);
    // Arming is checked after the copy, since it reads the event byte as the host left it.
    NoteArming(module, h.offset, bodySize, from, h.version);
    ++(h.IsWordAccess() ? counters_.wordWrites : counters_.byteWrites);
  } else {
    if (datagram.size() != headerSize) {
      ++counters_.rejectedLength;
      return false;
    }
    // A read's request is header only but its reply adds the body, so the limit is checked against
    // what would go back.
    if (headerSize + bodySize > config_.maxMessageSize) {
      ++counters_.rejectedSize;
      return false;
    }
    // Behavioural bank registers are refreshed into memory before they are copied out.
    if (isBank) bank_.BeforeRead(h.offset, bodySize, now);
    ShowTimeTagLocked(module, h.offset, bodySize, now);
    // The reply carries the request's header unchanged, byte for byte, then the data.
    reply.reserve(headerSize + bodySize);
    reply.assign(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(headerSize));
    if (h.version == 1 && !config_.echoesDebugByte) reply[kHeaderSizeV1 - 1] = 0;  // bits 31..24 of the offset field
    for (std::size_t i = 0; i < bodySize; ++i) reply.push_back(memory.Byte(h.offset + static_cast<std::uint32_t>(i)));
    if (h.ClearsEom()) {
      ++counters_.eomClearReads;
      ++counters_.eomClears[module];
    }
    ++(h.IsWordAccess() ? counters_.wordReads : counters_.byteReads);
  }
  ++(h.version == 0 ? counters_.headerV0 : counters_.headerV1);
  if (h.OnInterruptChannel()) ++counters_.interruptChannel;
  return !h.IsWrite();
}

// Announced 0 accepts version 0, announced 1 to 6 accepts version 1, and announced 7 accepts
// neither, leaving only the two discovery reads below.
bool UnitModel::SpeaksVersionOf(const WireHeader& h) const {
  const unsigned announced = bank_.AnnouncedHeaderVersion();
  if (announced != 7 && h.version == (announced == 0 ? 0u : 1u)) return true;
  // What a host reads before it knows the version: the probe, and the CommOptions register itself.
  if (h.IsWrite()) return false;
  const bool probe = h.Module() == 0 && h.offset == 0;
  const bool commOptions =
      h.Module() == reg::kRegisterBankModule && RangeCovers(h.offset, h.BodySize(), reg::kCommOptions);
  return probe || commOptions;
}

void UnitModel::NoteArming(unsigned module, std::uint32_t offset, std::size_t length, const ClientAddress& from,
                           unsigned version) {
  const std::optional<InterruptOffsets> offsets = InterruptOffsetsForModule(module, config_);
  // Only a write whose range covers the event byte and leaves it equal to 1 arms; any other value
  // there neither arms nor disarms anyone.
  if (!offsets || !RangeCovers(offset, length, offsets->event)) return;
  if ((*memory_)[module].Byte(offsets->event) != 1) return;
  ++counters_.arms;
  std::vector<Armer>& armers = armers_[module];
  const auto same = std::find_if(armers.begin(), armers.end(), [&](const Armer& a) { return a.host == from; });
  // A host that arms again is kept once, but its notifications switch to this latest write's
  // header version; the arms counter still counts the write.
  if (same != armers.end()) {
    same->version = version;
    return;
  }
  // At 16 armers the oldest, first in the vector, is dropped to make room.
  if (armers.size() == kMaxArmersPerModule) armers.erase(armers.begin());  // the longest-waiting gives way
  armers.push_back(Armer{from, version});
}

void UnitModel::RaiseLocked(unsigned module, std::uint64_t times, std::optional<std::uint32_t> eventOffset,
                            std::vector<Notification>& out) {
  if (module >= kModuleCount || times == 0) return;
  counters_.interrupts += times;
  interruptCounts_[module] += static_cast<std::uint32_t>(times);
  const std::optional<InterruptOffsets> offsets = InterruptOffsetsForModule(module, config_);
  ModuleMemory& memory = (*memory_)[module];
  if (offsets) {
    if (offsets->counter && config_.countsInterrupts)
      memory.SetDword(*offsets->counter, memory.Dword(*offsets->counter) + static_cast<std::uint32_t>(times));
    // The event byte is cleared even when countsInterrupts is off.
    memory.SetByte(offsets->event, 0);  // the event request is consumed
  }
  // eventOffset changes only what the notification says; the counter and event byte above are the
  // module's own.
  const std::uint32_t offset = eventOffset ? *eventOffset : (offsets ? offsets->event : 0);
  // Each armer gets one notification however many times were raised: a header in its own version
  // with the interrupt command and module number, count 1, and one data byte of 1.
  for (const Armer& armer : armers_[module]) {
    WireHeader h;
    h.version = armer.version;
    h.command = static_cast<std::uint16_t>(kCmdInterrupt | module);
    h.offset = offset;
    h.count = 1;
    Notification n{armer.host, {}};
    AppendHeader(h, n.bytes);
    n.bytes.push_back(1);
    out.push_back(std::move(n));
    ++counters_.notifications;
  }
  // Arming is one-shot: a host must write the event byte again to hear the next interrupt.
  armers_[module].clear();
}

std::vector<Notification> UnitModel::TriggerInterrupt(unsigned module, std::optional<std::uint32_t> eventOffset) {
  std::vector<Notification> out;
  std::lock_guard lock(mutex_);
  RaiseLocked(module, 1, eventOffset, out);
  return out;
}

void UnitModel::SetPeriodicInterrupt(unsigned module, std::chrono::milliseconds period) {
  if (module >= kModuleCount) return;
  std::lock_guard lock(mutex_);
  // Negative periods clamp to 0, which stops the interrupt; otherwise the first falls due one full
  // period from now.
  periods_[module] = period < std::chrono::milliseconds(0) ? std::chrono::milliseconds(0) : period;
  nextPeriodic_[module] = Clock::now() + periods_[module];
}

std::vector<Notification> UnitModel::Poll() {
  std::lock_guard lock(mutex_);
  return PollLocked(Clock::now());
}

std::vector<Notification> UnitModel::PollLocked(Clock::time_point now) {
  std::vector<Notification> out;
  // The bank settles first so that timer expiries due by now are raised in this same poll, on the
  // bank's module.
  bank_.Advance(now);
  RaiseLocked(reg::kRegisterBankModule, bank_.TakeTimerInterrupts(), std::nullopt, out);
  for (unsigned m = 0; m < kModuleCount; ++m) {
    if (periods_[m].count() == 0 || now < nextPeriodic_[m]) continue;
    // Missed periods are caught up in one raise: with 10 ms due at t and now at t + 25 ms, missed
    // is 2, the next deadline becomes t + 30 ms and the interrupt is raised 3 times.
    const auto missed = (now - nextPeriodic_[m]) / periods_[m];
    nextPeriodic_[m] += periods_[m] * (missed + 1);
    RaiseLocked(m, static_cast<std::uint64_t>(missed) + 1, std::nullopt, out);
  }
  return out;
}

std::optional<UnitModel::Clock::time_point> UnitModel::NextDeadline() const {
  std::lock_guard lock(mutex_);
  // The earliest of the bank's deadline and each running periodic interrupt; empty when nothing is
  // scheduled.
  std::optional<Clock::time_point> next = bank_.NextDeadline();
  for (unsigned m = 0; m < kModuleCount; ++m) {
    if (periods_[m].count() == 0) continue;
    if (!next || nextPeriodic_[m] < *next) next = nextPeriodic_[m];
  }
  return next;
}

bool UnitModel::KeepsTimeTag(unsigned module) const {
  return module < kModuleCount && HasTimeTag(module, config_.moduleTypes[module]);
}

void UnitModel::ShowTimeTagLocked(unsigned module, std::uint32_t offset, std::size_t length,
                                  Clock::time_point now) const {
  if (!KeepsTimeTag(module) || !ModuleTimeTags::Touches(offset, length)) return;
  // A pending IRIG-armed reset is applied before the count is shown, so the shown value already
  // reflects it.
  bank_.SettleTimeTagReset(now);
  timeTags_.Show(module, (*memory_)[module], now);
}

void UnitModel::LoadTimeTagLocked(unsigned module, std::uint32_t offset, std::size_t length, Clock::time_point now) {
  if (!KeepsTimeTag(module) || !ModuleTimeTags::Touches(offset, length)) return;
  // Takes the whole dword at kTimeTagOffset, whichever bytes of it the write covered.
  timeTags_.Load(module, (*memory_)[module].Dword(kTimeTagOffset), now);
}

std::uint8_t UnitModel::PeekByte(unsigned module, std::uint32_t offset) const {
  std::lock_guard lock(mutex_);
  if (module >= kModuleCount) return 0;
  // Peeks settle time tags as a wire read does, but skip the bank's BeforeRead, so behavioural
  // bank registers show what was last stored.
  ShowTimeTagLocked(module, offset, 1, Clock::now());
  return (*memory_)[module].Byte(offset);
}

std::uint16_t UnitModel::PeekWord(unsigned module, std::uint32_t offset) const {
  std::lock_guard lock(mutex_);
  if (module >= kModuleCount) return 0;
  ShowTimeTagLocked(module, offset, 2, Clock::now());
  return (*memory_)[module].Word(offset);
}

void UnitModel::PokeByte(unsigned module, std::uint32_t offset, std::uint8_t value) {
  std::lock_guard lock(mutex_);
  if (module >= kModuleCount) return;
  const Clock::time_point now = Clock::now();
  // A poke loads the time tag as a wire write does, but skips the bank's AfterWrite and arming: it
  // changes bytes only.
  ShowTimeTagLocked(module, offset, 1, now);
  (*memory_)[module].SetByte(offset, value);
  LoadTimeTagLocked(module, offset, 1, now);
}

void UnitModel::PokeWord(unsigned module, std::uint32_t offset, std::uint16_t value) {
  std::lock_guard lock(mutex_);
  if (module >= kModuleCount) return;
  const Clock::time_point now = Clock::now();
  ShowTimeTagLocked(module, offset, 2, now);
  (*memory_)[module].SetWord(offset, value);
  LoadTimeTagLocked(module, offset, 2, now);
}

void UnitModel::SetAnnouncedHeaderVersion(unsigned version) {
  std::lock_guard lock(mutex_);
  bank_.SetAnnouncedHeaderVersion(version);
}

void UnitModel::SetStrictHeaderVersion(bool strict) {
  std::lock_guard lock(mutex_);
  config_.strictHeaderVersion = strict;
}

unsigned UnitModel::AnnouncedHeaderVersion() const {
  std::lock_guard lock(mutex_);
  return bank_.AnnouncedHeaderVersion();
}

void UnitModel::SetIrigAvailable(bool available) {
  std::lock_guard lock(mutex_);
  bank_.SetIrigAvailable(available, Clock::now());
}

void UnitModel::SetModuleType(unsigned module, std::uint16_t type) {
  if (module >= kModuleCount) return;
  std::lock_guard lock(mutex_);
  // Both copies change: config_ decides time tags and interrupt offsets here, and the bank keeps
  // its own configuration.
  config_.moduleTypes[module] = type;
  bank_.SetModuleType(module, type);
}

unsigned UnitModel::ArmedHosts(unsigned module) const {
  std::lock_guard lock(mutex_);
  return module < kModuleCount ? static_cast<unsigned>(armers_[module].size()) : 0;
}

std::uint32_t UnitModel::InterruptCount(unsigned module) const {
  std::lock_guard lock(mutex_);
  return module < kModuleCount ? interruptCounts_[module] : 0;
}

RequestCounters UnitModel::Counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

RegisterBankState UnitModel::RegisterState() const {
  std::lock_guard lock(mutex_);
  return bank_.State();
}

// Switching the unit off and on.
void UnitModel::PowerCycle() {
  std::lock_guard lock(mutex_);
  // Memory is cleared before the bank powers up again, so the clear does not wipe the bank's
  // power-up values; periodic schedules and request counters carry through the cycle.
  for (ModuleMemory& module : *memory_) module.Clear();
  for (auto& hosts : armers_) hosts.clear();
  const Clock::time_point now = Clock::now();
  timeTags_.ResetAll(now);
  bank_.PowerCycle(now);
}

}  // namespace tvr::sim::unit
