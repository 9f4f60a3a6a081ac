#include "sim/usb/simulated_ft2232h.h"

#include <algorithm>
#include <stdexcept>

namespace tvr::sim {
namespace {

constexpr std::uint8_t kModemStatus = 0x31;  // CTS and DSR up, as the unit's chip reports
constexpr std::uint8_t kLineStatus = 0x60;   // transmitter empty
constexpr std::size_t kStatusBytes = 2;

enum ControlOp { kReset, kPurgeReceive, kLatency, kCycle };

FaultSpec BlockFaultsOf(const FaultSpec& spec) {
  FaultSpec blocks;
  blocks.loss = spec.loss;
  blocks.corruptHeader = spec.corruptHeader;
  blocks.oversize = spec.oversize;
  return blocks;
}

}  // namespace

// One claimed interface. Everything it does goes through the simulator under its lock.
class SimulatedLink final : public usbdriver::InterfaceLink {
 public:
  SimulatedLink(SimulatedFt2232h& bus, unsigned chip, unsigned interfaceIndex, unsigned generation)
      : bus_(bus), chip_(chip), interface_(interfaceIndex), generation_(generation) {}
  ~SimulatedLink() override { bus_.Release(chip_, interface_, generation_); }

  usbdriver::LinkStatus Reset() override { return bus_.Control(chip_, interface_, generation_, kReset, 0); }
  usbdriver::LinkStatus Purge(bool receive, bool) override {
    return receive ? bus_.Control(chip_, interface_, generation_, kPurgeReceive, 0)
                   : bus_.Control(chip_, interface_, generation_, -1, 0);
  }
  usbdriver::LinkStatus SetLatencyTimer(std::uint8_t milliseconds) override {
    return bus_.Control(chip_, interface_, generation_, kLatency, milliseconds);
  }
  usbdriver::LinkStatus Write(std::span<const std::uint8_t> bytes, usbdriver::TimeLimit, std::size_t* written) override {
    if (Cancelled()) return usbdriver::LinkStatus::kGone;
    return bus_.WriteBlock(chip_, interface_, generation_, bytes, written);
  }
  usbdriver::LinkStatus ReadRaw(std::span<std::uint8_t> raw, usbdriver::TimeLimit limit, std::size_t* received) override {
    return bus_.ReadPackets(chip_, interface_, generation_, cancelled_, raw, limit, received);
  }
  usbdriver::LinkStatus CyclePort() override { return bus_.Control(chip_, interface_, generation_, kCycle, 0); }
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

SimulatedFt2232h::SimulatedFt2232h(const FaultSettings& faults) { SetFaults(faults); }

SimulatedFt2232h::~SimulatedFt2232h() = default;

SimulatedFt2232h::Chip& SimulatedFt2232h::AddChipLocked(const usbdriver::ChipDescription& description,
                                                         std::shared_ptr<UnitModel> model) {
  auto chip = std::make_unique<Chip>();
  chip->description = description;
  chip->description.key = chips_.size() + 1;
  chip->description.locationId = static_cast<std::uint32_t>(0x100 + chips_.size() + 1);
  chip->model = std::move(model);
  chips_.push_back(std::move(chip));
  return *chips_.back();
}

unsigned SimulatedFt2232h::AddUnit(const UsbUnitSpec& spec) {
  std::shared_ptr<UnitModel> model = spec.model;
  if (model == nullptr) {
    UnitConfig config = spec.unit;
    config.maxMessageSize = std::min(config.maxMessageSize, kUsbBlockSize);
    model = std::make_shared<UnitModel>(config);
  }
  std::lock_guard lock(mutex_);
  usbdriver::ChipDescription description;
  description.vendorId = 0x0403;
  description.productId = spec.productId;
  description.release = spec.release;
  description.interfaceCount = 2;
  description.packetSize = kUsbPacketSize;
  description.serial = spec.serial;
  description.product = spec.product;
  Chip& chip = AddChipLocked(description, std::move(model));
  unitChips_.push_back(static_cast<unsigned>(chip.description.key));
  unitPowerChips_.push_back(0);
  if (spec.powerInterface) {
    usbdriver::ChipDescription power = description;
    power.productId = 0x6015;
    power.release = 0x1000;
    power.interfaceCount = 1;
    power.serial = spec.serial + "P";
    unitPowerChips_.back() = static_cast<unsigned>(AddChipLocked(power, nullptr).description.key);
  }
  return static_cast<unsigned>(unitChips_.size());
}

unsigned SimulatedFt2232h::ChipOfUnitLocked(unsigned unit) const {
  if (unit == 0 || unit > unitChips_.size()) throw std::out_of_range("no such simulated USB unit");
  return unitChips_[unit - 1];
}

SimulatedFt2232h::Chip* SimulatedFt2232h::ChipLocked(unsigned number) {
  return number >= 1 && number <= chips_.size() ? chips_[number - 1].get() : nullptr;
}

UnitModel& SimulatedFt2232h::Model(unsigned unit) {
  std::lock_guard lock(mutex_);
  return *ChipLocked(ChipOfUnitLocked(unit))->model;
}

void SimulatedFt2232h::DropChipStateLocked(Chip& chip) {
  ++chip.generation;
  for (Interface& i : chip.interfaces) {
    i.claimed = false;
    i.toHost.clear();
  }
}

void SimulatedFt2232h::Unplug(unsigned unit) {
  {
    std::lock_guard lock(mutex_);
    for (unsigned number : {ChipOfUnitLocked(unit), unitPowerChips_[unit - 1]}) {
      Chip* chip = ChipLocked(number);
      if (chip == nullptr) continue;
      chip->plugged = false;
      DropChipStateLocked(*chip);
    }
  }
  Wake();
}

void SimulatedFt2232h::Plug(unsigned unit) {
  std::lock_guard lock(mutex_);
  for (unsigned number : {ChipOfUnitLocked(unit), unitPowerChips_[unit - 1]}) {
    Chip* chip = ChipLocked(number);
    if (chip != nullptr) chip->plugged = true;
  }
}

void SimulatedFt2232h::Wake() { changed_.notify_all(); }

void SimulatedFt2232h::ToHostLocked(unsigned chipNumber, unsigned interfaceIndex, std::vector<std::uint8_t> bytes,
                                    bool notification) {
  Chip* chip = ChipLocked(chipNumber);
  if (chip == nullptr || !chip->plugged || interfaceIndex >= chip->description.interfaceCount) return;
  std::deque<std::uint8_t>& queue = chip->interfaces[interfaceIndex].toHost;
  auto append = [&](const std::vector<std::uint8_t>& block) {
    queue.insert(queue.end(), block.begin(), block.end());
    ++(notification ? traffic_.notificationsQueued : traffic_.repliesQueued);
  };
  if (!toHost_->Active()) {
    toHost_->PassThrough();
    append(bytes);
    return;
  }
  for (const FaultOutcome::Copy& copy : toHost_->Apply(bytes).copies) append(copy.bytes);
}

void SimulatedFt2232h::RouteLocked(const std::vector<Notification>& notifications) {
  // Notifications are addressed to (chip number, interface) of the interface that armed the module.
  for (const Notification& n : notifications) ToHostLocked(n.to.ip, n.to.port, n.bytes, true);
}

void SimulatedFt2232h::PollUnitsLocked() {
  for (const std::unique_ptr<Chip>& chip : chips_) {
    if (chip->model != nullptr && chip->plugged) RouteLocked(chip->model->Poll());
  }
}

std::optional<SimulatedFt2232h::Clock::time_point> SimulatedFt2232h::NextUnitDeadlineLocked() const {
  std::optional<Clock::time_point> next;
  for (const std::unique_ptr<Chip>& chip : chips_) {
    if (chip->model == nullptr || !chip->plugged) continue;
    const std::optional<Clock::time_point> due = chip->model->NextDeadline();
    if (due && (!next || *due < *next)) next = due;
  }
  return next;
}

std::size_t SimulatedFt2232h::TriggerInterrupt(unsigned unit, unsigned module, std::optional<std::uint32_t> eventOffset) {
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    Chip& chip = *ChipLocked(ChipOfUnitLocked(unit));
    const std::vector<Notification> notifications = chip.model->TriggerInterrupt(module, eventOffset);
    count = notifications.size();
    if (chip.plugged) RouteLocked(notifications);
  }
  Wake();
  return count;
}

void SimulatedFt2232h::InjectToHost(unsigned unit, unsigned interfaceIndex, const std::vector<std::uint8_t>& bytes) {
  {
    std::lock_guard lock(mutex_);
    Chip* chip = ChipLocked(ChipOfUnitLocked(unit));
    if (chip->plugged && interfaceIndex < chip->interfaces.size()) {
      std::deque<std::uint8_t>& queue = chip->interfaces[interfaceIndex].toHost;
      queue.insert(queue.end(), bytes.begin(), bytes.end());
    }
  }
  Wake();
}

void SimulatedFt2232h::SetFaults(const FaultSettings& faults) {
  std::lock_guard lock(mutex_);
  toUnit_ = std::make_unique<FaultPlan>(faults.seed, Direction::kToUnit, BlockFaultsOf(faults.toUnit));
  toHost_ = std::make_unique<FaultPlan>(faults.seed, Direction::kToHost, BlockFaultsOf(faults.toHost));
}

FaultCounters SimulatedFt2232h::Faults(Direction direction) const {
  std::lock_guard lock(mutex_);
  return (direction == Direction::kToUnit ? toUnit_ : toHost_)->Counters();
}

UsbTraffic SimulatedFt2232h::Traffic() const {
  std::lock_guard lock(mutex_);
  return traffic_;
}

unsigned SimulatedFt2232h::ClaimedInterfaces(unsigned unit) const {
  std::lock_guard lock(mutex_);
  const Chip& chip = *chips_[ChipOfUnitLocked(unit) - 1];
  return static_cast<unsigned>(std::count_if(chip.interfaces.begin(), chip.interfaces.end(),
                                             [](const Interface& i) { return i.claimed; }));
}

usbdriver::LinkStatus SimulatedFt2232h::Enumerate(std::vector<usbdriver::ChipDescription>* chips) {
  std::lock_guard lock(mutex_);
  chips->clear();
  for (const std::unique_ptr<Chip>& chip : chips_) {
    if (chip->plugged) chips->push_back(chip->description);
  }
  return usbdriver::LinkStatus::kOk;
}

usbdriver::LinkStatus SimulatedFt2232h::Open(const usbdriver::ChipDescription& description, unsigned interfaceIndex,
                                       std::unique_ptr<usbdriver::InterfaceLink>* link) {
  std::lock_guard lock(mutex_);
  Chip* chip = ChipLocked(static_cast<unsigned>(description.key));
  if (chip == nullptr || !chip->plugged || interfaceIndex >= chip->description.interfaceCount)
    return usbdriver::LinkStatus::kNotFound;
  Interface& wanted = chip->interfaces[interfaceIndex];
  if (wanted.claimed) return usbdriver::LinkStatus::kBusy;
  wanted.claimed = true;
  wanted.lastPacket = Clock::now();
  *link = std::make_unique<SimulatedLink>(*this, static_cast<unsigned>(description.key), interfaceIndex,
                                          chip->generation);
  return usbdriver::LinkStatus::kOk;
}

bool SimulatedFt2232h::AliveLocked(unsigned chipNumber, unsigned generation) const {
  const Chip* chip = chipNumber >= 1 && chipNumber <= chips_.size() ? chips_[chipNumber - 1].get() : nullptr;
  return chip != nullptr && chip->plugged && chip->generation == generation;
}

void SimulatedFt2232h::Release(unsigned chipNumber, unsigned interfaceIndex, unsigned generation) {
  std::lock_guard lock(mutex_);
  if (AliveLocked(chipNumber, generation)) ChipLocked(chipNumber)->interfaces[interfaceIndex].claimed = false;
}

usbdriver::LinkStatus SimulatedFt2232h::Control(unsigned chipNumber, unsigned interfaceIndex, unsigned generation, int what,
                                          std::uint8_t value) {
  {
    std::lock_guard lock(mutex_);
    if (!AliveLocked(chipNumber, generation)) return usbdriver::LinkStatus::kGone;
    Chip& chip = *ChipLocked(chipNumber);
    Interface& i = chip.interfaces[interfaceIndex];
    switch (what) {
      case kReset:
      case kPurgeReceive:
        i.toHost.clear();
        break;
      case kLatency:
        i.latencyMs = value;
        break;
      case kCycle:
        DropChipStateLocked(chip);  // it comes back at once, as a new device
        break;
      default:
        break;
    }
  }
  Wake();
  return usbdriver::LinkStatus::kOk;
}

usbdriver::LinkStatus SimulatedFt2232h::WriteBlock(unsigned chipNumber, unsigned interfaceIndex, unsigned generation,
                                             std::span<const std::uint8_t> bytes, std::size_t* written) {
  *written = 0;
  {
    std::lock_guard lock(mutex_);
    if (!AliveLocked(chipNumber, generation)) return usbdriver::LinkStatus::kGone;
    Chip& chip = *ChipLocked(chipNumber);
    *written = bytes.size();
    if (chip.model == nullptr) return usbdriver::LinkStatus::kOk;  // the power interface takes and ignores
    ++traffic_.blocksToUnit;
    PollUnitsLocked();
    std::vector<std::vector<std::uint8_t>> arriving;
    if (!toUnit_->Active()) {
      toUnit_->PassThrough();
      arriving.emplace_back(bytes.begin(), bytes.end());
    } else {
      for (FaultOutcome::Copy& copy : toUnit_->Apply(bytes).copies) arriving.push_back(std::move(copy.bytes));
    }
    std::vector<std::uint8_t> reply;
    const ClientAddress from{chipNumber, static_cast<std::uint16_t>(interfaceIndex)};
    for (const std::vector<std::uint8_t>& block : arriving) {
      if (chip.model->HandleRequest(block, from, reply)) ToHostLocked(chipNumber, interfaceIndex, reply, false);
    }
  }
  Wake();
  return usbdriver::LinkStatus::kOk;
}

usbdriver::LinkStatus SimulatedFt2232h::ReadPackets(unsigned chipNumber, unsigned interfaceIndex, unsigned generation,
                                              const bool& cancelled, std::span<std::uint8_t> raw, usbdriver::TimeLimit limit,
                                              std::size_t* received) {
  *received = 0;
  const std::size_t packets = raw.size() / kUsbPacketSize;
  if (packets == 0) return usbdriver::LinkStatus::kIo;  // the host must offer whole packets
  std::unique_lock lock(mutex_);
  const Clock::time_point deadline = limit ? Clock::now() + *limit : Clock::time_point::max();
  for (;;) {
    if (cancelled || !AliveLocked(chipNumber, generation)) return usbdriver::LinkStatus::kGone;
    PollUnitsLocked();
    Interface& i = ChipLocked(chipNumber)->interfaces[interfaceIndex];
    const Clock::time_point now = Clock::now();
    if (!i.toHost.empty()) {
      std::size_t at = 0;
      for (std::size_t p = 0; p < packets; ++p) {
        raw[at++] = kModemStatus;
        raw[at++] = kLineStatus;
        const std::size_t n = std::min(kUsbPacketSize - kStatusBytes, i.toHost.size());
        std::copy_n(i.toHost.begin(), n, raw.begin() + static_cast<std::ptrdiff_t>(at));
        i.toHost.erase(i.toHost.begin(), i.toHost.begin() + static_cast<std::ptrdiff_t>(n));
        at += n;
        if (n < kUsbPacketSize - kStatusBytes) break;  // a short packet ends the transfer
      }
      *received = at;
      i.lastPacket = now;
      return usbdriver::LinkStatus::kOk;
    }
    const Clock::time_point idlePacket = i.lastPacket + std::chrono::milliseconds(i.latencyMs);
    if (now >= idlePacket) {
      raw[0] = kModemStatus;
      raw[1] = kLineStatus;
      *received = kStatusBytes;
      i.lastPacket = now;
      ++traffic_.statusOnlyPackets;
      return usbdriver::LinkStatus::kOk;
    }
    if (now >= deadline) return usbdriver::LinkStatus::kOk;
    Clock::time_point wake = std::min(deadline, idlePacket);
    const std::optional<Clock::time_point> unitDue = NextUnitDeadlineLocked();
    if (unitDue) wake = std::min(wake, std::max(*unitDue, now));
    changed_.wait_until(lock, wake);
  }
}

}  // namespace tvr::sim
