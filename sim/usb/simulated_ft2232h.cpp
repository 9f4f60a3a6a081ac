/*
 * Simulates a USB bus of FT2232H chips, each claimed interface handed to the driver as a
 * SimulatedLink whose calls come back into SimulatedFt2232h. Writes feed blocks through the
 * to-unit plan into the chip's UnitModel and queue replies and notifications for the host;
 * ReadPackets takes them out as packets, or as a status-only packet once the latency timer runs
 * out, and otherwise sleeps on changed_. One mutex_ guards chips, claims, plans and counters, and
 * Wake follows changes a waiting reader needs to see. Unplugging or cycling a chip bumps its
 * generation, which turns every link opened before into one that answers kGone.
 */
#include "sim/usb/simulated_ft2232h.h"

#include <algorithm>
#include <stdexcept>

namespace tvr::sim::usb {
namespace {

using tvr::usbdriver::LinkStatus;

enum ControlOp { kReset, kPurgeReceive, kLatency, kCycle };

// Only loss, header corruption and oversize carry over to USB blocks; every other field of the
// spec keeps its FaultSpec default.
unit::FaultSpec BlockFaultsOf(const unit::FaultSpec& spec) {
  unit::FaultSpec blocks;
  blocks.loss = spec.loss;
  blocks.corruptHeader = spec.corruptHeader;
  blocks.oversize = spec.oversize;
  return blocks;
}

}  // namespace

// One claimed interface. Everything it does goes through the simulator under its lock.
class SimulatedLink final : public tvr::usbdriver::InterfaceLink {
 public:
  SimulatedLink(SimulatedFt2232h& bus, unsigned chip, unsigned interfaceIndex, unsigned generation)
      : bus_(bus), chip_(chip), interface_(interfaceIndex), generation_(generation) {}
  // Release ignores a link whose chip was unplugged or cycled since Open, so a stale link cannot
  // free a newer link's claim.
  ~SimulatedLink() override { bus_.Release(chip_, interface_, generation_); }

  LinkStatus Reset() override { return bus_.Control(chip_, interface_, generation_, kReset, 0); }
  // The transmit flag is not used; a transmit-only purge sends op -1, which Control takes as a
  // no-op that still answers kOk for a live link.
  LinkStatus Purge(bool receive, bool) override {
    return receive ? bus_.Control(chip_, interface_, generation_, kPurgeReceive, 0)
                   : bus_.Control(chip_, interface_, generation_, -1, 0);
  }
  LinkStatus SetLatencyTimer(std::uint8_t milliseconds) override {
    return bus_.Control(chip_, interface_, generation_, kLatency, milliseconds);
  }
  LinkStatus Write(std::span<const std::uint8_t> bytes, tvr::usbdriver::TimeLimit, std::size_t* written) override {
    // Write checks the flag once, before the block goes through; ReadRaw hands over a reference
    // instead, which ReadPackets reads under the lock on each pass.
    if (Cancelled()) return LinkStatus::kGone;
    return bus_.WriteBlock(chip_, interface_, generation_, bytes, written);
  }
  LinkStatus ReadRaw(std::span<std::uint8_t> raw, tvr::usbdriver::TimeLimit limit, std::size_t* received) override {
    return bus_.ReadPackets(chip_, interface_, generation_, cancelled_, raw, limit, received);
  }
  LinkStatus CyclePort() override { return bus_.Control(chip_, interface_, generation_, kCycle, 0); }
  // The flag is set under the simulator's lock and then every waiter is woken, so a ReadRaw
  // blocked in ReadPackets sees it and returns kGone.
  void Cancel() override {
    {
      std::lock_guard lock(bus_.mutex_);
      cancelled_ = true;
    }
    bus_.Wake();
  }

 private:
  bool Cancelled() {
    std::lock_guard lock(bus_.mutex_);
    return cancelled_;
  }

  SimulatedFt2232h& bus_;
  unsigned chip_;
  unsigned interface_;
  unsigned generation_;
  bool cancelled_ = false;  // under the simulator's lock
};

SimulatedFt2232h::SimulatedFt2232h(const unit::FaultSettings& faults) { SetFaults(faults); }

SimulatedFt2232h::~SimulatedFt2232h() = default;

SimulatedFt2232h::Device& SimulatedFt2232h::AddChipLocked(const tvr::usbdriver::ChipDescription& description,
                                                           std::shared_ptr<unit::UnitModel> model) {
  // Devices are held by unique_ptr, so the returned reference stays valid when chips_ grows.
  auto device = std::make_unique<Device>(description, std::move(model));
  // Chip numbers are 1-based positions in chips_: the third chip added gets key 3 and location
  // 0x103, and Open later finds the chip by this key.
  device->description.key = chips_.size() + 1;
  device->description.locationId = static_cast<std::uint32_t>(0x100 + chips_.size() + 1);
  chips_.push_back(std::move(device));
  return *chips_.back();
}

unsigned SimulatedFt2232h::AddUnit(const ft2232h::UsbUnitSpec& spec) {
  std::shared_ptr<unit::UnitModel> model = spec.MakeModel();
  std::lock_guard lock(mutex_);
  tvr::usbdriver::ChipDescription description;
  description.vendorId = ft2232h::kVendorId;
  description.productId = spec.productId;
  description.release = spec.release;
  description.interfaceCount = ft2232h::kInterfaces;
  description.packetSize = ft2232h::kPacketSize;
  description.serial = spec.serial;
  description.product = spec.product;
  Device& device = AddChipLocked(description, std::move(model));
  unitChips_.push_back(static_cast<unsigned>(device.description.key));
  // 0 stands for no power chip; ChipLocked(0) answers nullptr, so Plug and Unplug skip it.
  unitPowerChips_.push_back(0);
  if (spec.powerInterface) {
    tvr::usbdriver::ChipDescription power = description;
    power.productId = 0x6015;
    power.release = 0x1000;
    power.interfaceCount = 1;
    power.serial = spec.serial + "P";
    // The power chip is a separate one-interface chip with no model, added right after its unit's
    // chip: a first unit with power interface gets chips 1 and 2, and the next unit starts at chip
    // 3.
    unitPowerChips_.back() = static_cast<unsigned>(AddChipLocked(power, nullptr).description.key);
  }
  // Unit numbers are 1-based and count only unit chips.
  return static_cast<unsigned>(unitChips_.size());
}

unsigned SimulatedFt2232h::ChipOfUnitLocked(unsigned unit) const {
  // A unit number outside 1..count throws instead of yielding a null chip.
  if (unit == 0 || unit > unitChips_.size()) throw std::out_of_range("no such simulated USB unit");
  return unitChips_[unit - 1];
}

SimulatedFt2232h::Device* SimulatedFt2232h::ChipLocked(unsigned number) {
  return number >= 1 && number <= chips_.size() ? chips_[number - 1].get() : nullptr;
}

unit::UnitModel& SimulatedFt2232h::Model(unsigned unit) {
  std::lock_guard lock(mutex_);
  return *ChipLocked(ChipOfUnitLocked(unit))->chip.Model();
}

void SimulatedFt2232h::DropChipStateLocked(Device& device) {
  // Links opened before now answer kGone, claims are freed and bytes still queued for the host are
  // dropped.
  ++device.generation;
  device.claimed = {};
  device.chip.ClearAllToHost();
}

void SimulatedFt2232h::Unplug(unsigned unit) {
  {
    std::lock_guard lock(mutex_);
    // Elements of a braced list are evaluated in order, so an unknown unit throws in
    // ChipOfUnitLocked before unitPowerChips_ is indexed.
    for (unsigned number : {ChipOfUnitLocked(unit), unitPowerChips_[unit - 1]}) {
      Device* device = ChipLocked(number);
      if (device == nullptr) continue;
      device->chip.SetPlugged(false);
      DropChipStateLocked(*device);
    }
  }
  // Readers blocked in ReadPackets wake and find their link no longer alive.
  Wake();
}

void SimulatedFt2232h::Plug(unsigned unit) {
  std::lock_guard lock(mutex_);
  // Plugging back does not restore old links: the generation bumped by Unplug keeps them answering
  // kGone, so the host has to Open again.
  for (unsigned number : {ChipOfUnitLocked(unit), unitPowerChips_[unit - 1]}) {
    Device* device = ChipLocked(number);
    if (device != nullptr) device->chip.SetPlugged(true);
  }
}

void SimulatedFt2232h::Wake() { changed_.notify_all(); }

void SimulatedFt2232h::ToHostLocked(unsigned chipNumber, unsigned interfaceIndex, std::vector<std::uint8_t> bytes,
                                    bool notification) {
  Device* device = ChipLocked(chipNumber);
  // Blocks for a missing or unplugged chip, or for an interface the chip lacks, are dropped
  // without being counted.
  if (device == nullptr || !device->chip.Plugged() || interfaceIndex >= device->description.interfaceCount) return;
  auto append = [&](const std::vector<std::uint8_t>& block) {
    device->chip.ToHost(interfaceIndex, block);
    ++(notification ? traffic_.notificationsQueued : traffic_.repliesQueued);
  };
  if (!toHost_->Active()) {
    toHost_->PassThrough();
    append(bytes);
    return;
  }
  // Each copy the plan keeps is queued at once; no copies means the block is lost.
  for (const unit::FaultOutcome::Copy& copy : toHost_->Apply(bytes).copies) append(copy.bytes);
}

void SimulatedFt2232h::RouteLocked(const std::vector<unit::Notification>& notifications) {
  // Notifications are addressed to (chip number, interface) of the interface that armed the module.
  for (const unit::Notification& n : notifications) ToHostLocked(n.to.ip, n.to.port, n.bytes, true);
}

void SimulatedFt2232h::PollUnitsLocked() {
  // Every chip is polled, so due notifications of any unit are queued before the caller goes on.
  for (const std::unique_ptr<Device>& device : chips_) RouteLocked(device->chip.PollUnit());
}

std::optional<SimulatedFt2232h::Clock::time_point> SimulatedFt2232h::NextUnitDeadlineLocked() const {
  std::optional<Clock::time_point> next;
  for (const std::unique_ptr<Device>& device : chips_) {
    const std::optional<Clock::time_point> due = device->chip.UnitDeadline();
    // The earliest deadline over all chips, empty when none has one.
    if (due && (!next || *due < *next)) next = due;
  }
  return next;
}

std::size_t SimulatedFt2232h::TriggerInterrupt(unsigned unit, unsigned module, std::optional<std::uint32_t> eventOffset) {
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    Device& device = *ChipLocked(ChipOfUnitLocked(unit));
    const std::vector<unit::Notification> notifications = device.chip.Model()->TriggerInterrupt(module, eventOffset);
    count = notifications.size();
    // The notifications are counted in the answer even for an unplugged chip, but only routed when
    // it is plugged.
    if (device.chip.Plugged()) RouteLocked(notifications);
  }
  Wake();
  return count;
}

void SimulatedFt2232h::InjectToHost(unsigned unit, unsigned interfaceIndex, const std::vector<std::uint8_t>& bytes) {
  {
    std::lock_guard lock(mutex_);
    Device* device = ChipLocked(ChipOfUnitLocked(unit));
    // Injected bytes skip the to-host plan and the traffic counters.
    if (device->chip.Plugged() && interfaceIndex < ft2232h::kInterfaces) device->chip.ToHost(interfaceIndex, bytes);
  }
  Wake();
}

void SimulatedFt2232h::SetFaults(const unit::FaultSettings& faults) {
  std::lock_guard lock(mutex_);
  // Both plans are replaced under the lock, so a write or read in progress sees either the old
  // pair or the new one.
  toUnit_ = std::make_unique<unit::FaultPlan>(faults.seed, unit::Direction::kToUnit, BlockFaultsOf(faults.toUnit));
  toHost_ = std::make_unique<unit::FaultPlan>(faults.seed, unit::Direction::kToHost, BlockFaultsOf(faults.toHost));
}

unit::FaultCounters SimulatedFt2232h::Faults(unit::Direction direction) const {
  std::lock_guard lock(mutex_);
  // The constructor builds both plans, so neither is null here.
  return (direction == unit::Direction::kToUnit ? toUnit_ : toHost_)->Counters();
}

UsbTraffic SimulatedFt2232h::Traffic() const {
  std::lock_guard lock(mutex_);
  return traffic_;
}

unsigned SimulatedFt2232h::ClaimedInterfaces(unsigned unit) const {
  std::lock_guard lock(mutex_);
  // ChipOfUnitLocked has checked the unit, and chip numbers are 1-based, hence the - 1.
  const Device& device = *chips_[ChipOfUnitLocked(unit) - 1];
  return static_cast<unsigned>(std::count(device.claimed.begin(), device.claimed.end(), true));
}

LinkStatus SimulatedFt2232h::Enumerate(std::vector<tvr::usbdriver::ChipDescription>* chips) {
  std::lock_guard lock(mutex_);
  chips->clear();
  for (const std::unique_ptr<Device>& device : chips_) {
    if (device->chip.Plugged()) chips->push_back(device->description);
  }
  return LinkStatus::kOk;
}

LinkStatus SimulatedFt2232h::Open(const tvr::usbdriver::ChipDescription& description, unsigned interfaceIndex,
                                  std::unique_ptr<tvr::usbdriver::InterfaceLink>* link) {
  std::lock_guard lock(mutex_);
  Device* device = ChipLocked(static_cast<unsigned>(description.key));
  // Only a plugged chip that has this interface can be opened.
  if (device == nullptr || !device->chip.Plugged() || interfaceIndex >= device->description.interfaceCount)
    return LinkStatus::kNotFound;
  // One link per interface: a second Open answers kBusy until the first link is destroyed or the
  // chip is cycled or unplugged.
  if (device->claimed[interfaceIndex]) return LinkStatus::kBusy;
  device->claimed[interfaceIndex] = true;
  // The latency timer of a new link starts at Open, and the link then records the current
  // generation, which every later call checks through AliveLocked.
  device->chip.RestartLatency(interfaceIndex, Clock::now());
  *link = std::make_unique<SimulatedLink>(*this, static_cast<unsigned>(description.key), interfaceIndex,
                                          device->generation);
  return LinkStatus::kOk;
}

bool SimulatedFt2232h::AliveLocked(unsigned chipNumber, unsigned generation) const {
  const Device* device = chipNumber >= 1 && chipNumber <= chips_.size() ? chips_[chipNumber - 1].get() : nullptr;
  return device != nullptr && device->chip.Plugged() && device->generation == generation;
}

void SimulatedFt2232h::Release(unsigned chipNumber, unsigned interfaceIndex, unsigned generation) {
  std::lock_guard lock(mutex_);
  if (AliveLocked(chipNumber, generation)) ChipLocked(chipNumber)->claimed[interfaceIndex] = false;
}

LinkStatus SimulatedFt2232h::Control(unsigned chipNumber, unsigned interfaceIndex, unsigned generation, int what,
                                     std::uint8_t value) {
  {
    std::lock_guard lock(mutex_);
    // A link whose chip was unplugged or cycled since Open gets kGone and changes nothing.
    if (!AliveLocked(chipNumber, generation)) return LinkStatus::kGone;
    Device& device = *ChipLocked(chipNumber);
    switch (what) {
      case kReset:
      case kPurgeReceive:
        device.chip.ClearToHost(interfaceIndex);
        break;
      case kLatency:
        device.chip.SetLatencyMs(interfaceIndex, value);
        break;
      case kCycle:
        DropChipStateLocked(device);  // it comes back at once, as a new device
        break;
      default:
        break;
    }
  }
  // Waiting readers re-check after any control call; after a cycle their link is stale and they
  // return kGone.
  Wake();
  return LinkStatus::kOk;
}

LinkStatus SimulatedFt2232h::WriteBlock(unsigned chipNumber, unsigned interfaceIndex, unsigned generation,
                                        std::span<const std::uint8_t> bytes, std::size_t* written) {
  *written = 0;
  {
    std::lock_guard lock(mutex_);
    if (!AliveLocked(chipNumber, generation)) return LinkStatus::kGone;
    // From here the whole block counts as written, even if the fault plan then loses it or the
    // chip is the power interface.
    Device& device = *ChipLocked(chipNumber);
    *written = bytes.size();
    unit::UnitModel* model = device.chip.Model();
    if (model == nullptr) return LinkStatus::kOk;  // the power interface takes and ignores
    ++traffic_.blocksToUnit;
    // Notifications due by now are queued before this block's reply, so the host reads them in the
    // order they fell due.
    PollUnitsLocked();
    std::vector<std::vector<std::uint8_t>> arriving;
    if (!toUnit_->Active()) {
      toUnit_->PassThrough();
      arriving.emplace_back(bytes.begin(), bytes.end());
    } else {
      // The plan's copies become the blocks that arrive: zero copies mean the block was lost, two
      // mean it arrives twice.
      for (unit::FaultOutcome::Copy& copy : toUnit_->Apply(bytes).copies) arriving.push_back(std::move(copy.bytes));
    }
    std::vector<std::uint8_t> reply;
    // The sender is named by chip number and interface in place of IP and port, which is how
    // ToHostLocked and RouteLocked find the way back.
    const unit::ClientAddress from{chipNumber, static_cast<std::uint16_t>(interfaceIndex)};
    for (const std::vector<std::uint8_t>& block : arriving) {
      if (model->HandleRequest(block, from, reply)) ToHostLocked(chipNumber, interfaceIndex, reply, false);
    }
  }
  Wake();
  return LinkStatus::kOk;
}

LinkStatus SimulatedFt2232h::ReadPackets(unsigned chipNumber, unsigned interfaceIndex, unsigned generation,
                                         const bool& cancelled, std::span<std::uint8_t> raw,
                                         tvr::usbdriver::TimeLimit limit, std::size_t* received) {
  *received = 0;
  // The host must offer whole packets; a tail shorter than a packet is not used.
  const std::size_t packets = raw.size() / ft2232h::kPacketSize;
  // A buffer smaller than one packet is an I/O error; one of 2.5 packets is cut to 2.
  if (packets == 0) return LinkStatus::kIo;
  raw = raw.first(packets * ft2232h::kPacketSize);
  std::unique_lock lock(mutex_);
  // Without a limit the wait only ends on data, a status packet, cancellation or loss of the link.
  const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  for (;;) {
    // Checked on each pass under the lock, so Cancel, Unplug or a cycle ends the wait with kGone.
    if (cancelled || !AliveLocked(chipNumber, generation)) return LinkStatus::kGone;
    PollUnitsLocked();
    ft2232h::Chip& chip = ChipLocked(chipNumber)->chip;
    const Clock::time_point now = Clock::now();
    *received = chip.TakeData(interfaceIndex, raw, now);
    // Queued data goes first; a status-only packet is only sent when no data is ready.
    if (*received > 0) return LinkStatus::kOk;
    const Clock::time_point idlePacket = chip.StatusDue(interfaceIndex);
    // Once the latency timer has run out with no data, the host gets a status-only packet.
    if (now >= idlePacket) {
      *received = chip.TakeStatus(interfaceIndex, raw, now);
      ++traffic_.statusOnlyPackets;
      return LinkStatus::kOk;
    }
    // A time-out is not an error: it answers kOk with nothing received.
    if (now >= deadline) return LinkStatus::kOk;
    Clock::time_point wake = std::min(deadline, idlePacket);
    const std::optional<Clock::time_point> unitDue = NextUnitDeadlineLocked();
    // A unit deadline already passed is clamped to now, so the wait returns at once and the next
    // pass polls the units.
    if (unitDue) wake = std::min(wake, std::max(*unitDue, now));
    // Any Wake or timeout leads to a full re-check on the next pass, so a spurious wakeup does no
    // harm.
    changed_.wait_until(lock, wake);
  }
}

}  // namespace tvr::sim::usb
