#pragma once
// Kivo units on a simulated USB bus, each behind an FT2232H (the chip of sim/ft2232h), installed as the
// backend of the FT_* calls. Each block the host writes is one request to the unit model (the same model
// the UDP simulator serves); each reply and notification joins the interface's receive queue. Seeded
// loss and header corruption of whole blocks, in both directions, and blocks with bytes after their end
// (a unit that sends more than it was asked for). Units can be unplugged, plugged again and cycled.
// Thread-safe.
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/ft2232h/chip.h"
#include "sim/ft2232h/usb_unit_spec.h"
#include "sim/unit/fault_plan.h"
#include "sim/unit/unit_model.h"
#include "usbdriver/usb_backend.h"

namespace tvr::sim::usb {

struct UsbTraffic {
  std::uint64_t blocksToUnit = 0;       // bulk OUT transfers the units received
  std::uint64_t repliesQueued = 0;      // reply blocks put in a receive queue (after faults)
  std::uint64_t notificationsQueued = 0;
  std::uint64_t statusOnlyPackets = 0;  // idle packets sent
};

class SimulatedFt2232h final : public tvr::usbdriver::Backend {
 public:
  // Of the fault settings only loss, header corruption and oversize apply: a USB block is never
  // duplicated, delayed or cut on the bus.
  explicit SimulatedFt2232h(const unit::FaultSettings& faults = {});
  ~SimulatedFt2232h() override;
  SimulatedFt2232h(const SimulatedFt2232h&) = delete;
  SimulatedFt2232h& operator=(const SimulatedFt2232h&) = delete;

  // Plugs a unit in; answers its number (1, 2, ...).
  unsigned AddUnit(const ft2232h::UsbUnitSpec& spec = {});
  unit::UnitModel& Model(unsigned unit);
  void Unplug(unsigned unit);
  void Plug(unsigned unit);
  // Raises a module's interrupt; notifications go to the interfaces that armed it. Answers their number.
  std::size_t TriggerInterrupt(unsigned unit, unsigned module, std::optional<std::uint32_t> eventOffset = {});
  // Puts raw bytes in an interface's receive queue, as if the unit had sent them.
  void InjectToHost(unsigned unit, unsigned interfaceIndex, const std::vector<std::uint8_t>& bytes);
  // Replaces the fault settings; block counts start again from 0.
  void SetFaults(const unit::FaultSettings& faults);
  unit::FaultCounters Faults(unit::Direction direction) const;
  UsbTraffic Traffic() const;
  // Interfaces of the unit's FT2232H that are claimed now.
  unsigned ClaimedInterfaces(unsigned unit) const;

  tvr::usbdriver::LinkStatus Enumerate(std::vector<tvr::usbdriver::ChipDescription>* chips) override;
  tvr::usbdriver::LinkStatus Open(const tvr::usbdriver::ChipDescription& chip, unsigned interfaceIndex,
                            std::unique_ptr<tvr::usbdriver::InterfaceLink>* link) override;

 private:
  friend class SimulatedLink;
  using Clock = std::chrono::steady_clock;

  // One chip on the bus: an FT2232H with the unit behind it, or a unit's power interface.
  struct Device {
    Device(const tvr::usbdriver::ChipDescription& d, std::shared_ptr<unit::UnitModel> model)
        : description(d), chip(std::move(model)) {}
    tvr::usbdriver::ChipDescription description;
    ft2232h::Chip chip;
    unsigned generation = 0;  // links of an older generation are gone
    std::array<bool, ft2232h::kInterfaces> claimed{};
  };

  Device* ChipLocked(unsigned number);
  Device& AddChipLocked(const tvr::usbdriver::ChipDescription& description, std::shared_ptr<unit::UnitModel> model);
  void DropChipStateLocked(Device& device);
  void ToHostLocked(unsigned chip, unsigned interfaceIndex, std::vector<std::uint8_t> bytes, bool notification);
  void RouteLocked(const std::vector<unit::Notification>& notifications);
  void PollUnitsLocked();
  std::optional<Clock::time_point> NextUnitDeadlineLocked() const;
  unsigned ChipOfUnitLocked(unsigned unit) const;

  // For links.
  bool AliveLocked(unsigned chip, unsigned generation) const;
  tvr::usbdriver::LinkStatus WriteBlock(unsigned chip, unsigned interfaceIndex, unsigned generation,
                                  std::span<const std::uint8_t> bytes, std::size_t* written);
  tvr::usbdriver::LinkStatus ReadPackets(unsigned chip, unsigned interfaceIndex, unsigned generation, const bool& cancelled,
                                   std::span<std::uint8_t> raw, tvr::usbdriver::TimeLimit limit, std::size_t* received);
  tvr::usbdriver::LinkStatus Control(unsigned chip, unsigned interfaceIndex, unsigned generation, int what,
                               std::uint8_t value);
  void Release(unsigned chip, unsigned interfaceIndex, unsigned generation);
  void Wake();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Device>> chips_;  // chip number = index + 1
  std::vector<unsigned> unitChips_;             // unit number - 1 -> its FT2232H's chip number
  std::vector<unsigned> unitPowerChips_;        // unit number - 1 -> its power chip's number, 0 if none
  std::unique_ptr<unit::FaultPlan> toUnit_;
  std::unique_ptr<unit::FaultPlan> toHost_;
  UsbTraffic traffic_;
};

}  // namespace tvr::sim::usb
