#pragma once
// Kivo units on a simulated USB bus, each behind an FT2232H: interface A carries the request/reply
// blocks, interface B the interrupt channel, both with 512-byte high-speed bulk packets whose first two
// bytes are the chip's modem status. Each block the host writes is one request to the unit model (the
// same model the UDP simulator serves); each reply and notification joins the interface's receive
// queue. While a queue is empty the chip sends a status-only packet every latency period, as the real
// one does. Seeded loss and header corruption of whole blocks, in both directions, and blocks with
// bytes after their end (a unit that sends more than it was asked for). Units can be
// unplugged, plugged again and cycled. Thread-safe.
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

#include "sim/unit/fault_plan.h"
#include "sim/unit/unit_model.h"
#include "usbdriver/usb_backend.h"

namespace tvr::sim {

inline constexpr std::size_t kUsbPacketSize = 512;
inline constexpr std::size_t kUsbBlockSize = 512;  // the unit's USB message buffer

struct UsbUnitSpec {
  std::string serial = "DTVR1553001553";  // the chip's serial string; interfaces add "A" and "B"
  std::string product = "TVR-1553KIVO/Vk";
  std::uint16_t productId = 0x6010;
  std::uint16_t release = 0x0700;  // FT2232H
  // The unit behind the chip; null makes one from `unit` (its message limit cut to the USB block).
  std::shared_ptr<UnitModel> model;
  UnitConfig unit;
  bool powerInterface = false;  // an FT-X chip of the same product beside it, as 429 units have
};

struct UsbTraffic {
  std::uint64_t blocksToUnit = 0;       // bulk OUT transfers the units received
  std::uint64_t repliesQueued = 0;      // reply blocks put in a receive queue (after faults)
  std::uint64_t notificationsQueued = 0;
  std::uint64_t statusOnlyPackets = 0;  // idle packets sent
};

class SimulatedFt2232h final : public usbdriver::Backend {
 public:
  // Of the fault settings only loss, header corruption and oversize apply: a USB block is never
  // duplicated, delayed or cut on the bus.
  explicit SimulatedFt2232h(const FaultSettings& faults = {});
  ~SimulatedFt2232h() override;
  SimulatedFt2232h(const SimulatedFt2232h&) = delete;
  SimulatedFt2232h& operator=(const SimulatedFt2232h&) = delete;

  // Plugs a unit in; answers its number (1, 2, ...).
  unsigned AddUnit(const UsbUnitSpec& spec = {});
  UnitModel& Model(unsigned unit);
  void Unplug(unsigned unit);
  void Plug(unsigned unit);
  // Raises a module's interrupt; notifications go to the interfaces that armed it. Answers their number.
  std::size_t TriggerInterrupt(unsigned unit, unsigned module, std::optional<std::uint32_t> eventOffset = {});
  // Puts raw bytes in an interface's receive queue, as if the unit had sent them.
  void InjectToHost(unsigned unit, unsigned interfaceIndex, const std::vector<std::uint8_t>& bytes);
  // Replaces the fault settings; block counts start again from 0.
  void SetFaults(const FaultSettings& faults);
  FaultCounters Faults(Direction direction) const;
  UsbTraffic Traffic() const;
  // Interfaces of the unit's FT2232H that are claimed now.
  unsigned ClaimedInterfaces(unsigned unit) const;

  usbdriver::LinkStatus Enumerate(std::vector<usbdriver::ChipDescription>* chips) override;
  usbdriver::LinkStatus Open(const usbdriver::ChipDescription& chip, unsigned interfaceIndex,
                       std::unique_ptr<usbdriver::InterfaceLink>* link) override;

 private:
  friend class SimulatedLink;
  using Clock = std::chrono::steady_clock;

  struct Interface {
    bool claimed = false;
    std::deque<std::uint8_t> toHost;
    std::uint8_t latencyMs = 16;
    Clock::time_point lastPacket{};
  };
  struct Chip {
    usbdriver::ChipDescription description;
    std::shared_ptr<UnitModel> model;  // null for a power interface
    bool plugged = true;
    unsigned generation = 0;  // links of an older generation are gone
    std::array<Interface, 2> interfaces;
  };

  Chip* ChipLocked(unsigned number);
  Chip& AddChipLocked(const usbdriver::ChipDescription& description, std::shared_ptr<UnitModel> model);
  void DropChipStateLocked(Chip& chip);
  void ToHostLocked(unsigned chip, unsigned interfaceIndex, std::vector<std::uint8_t> bytes, bool notification);
  void RouteLocked(const std::vector<Notification>& notifications);
  void PollUnitsLocked();
  std::optional<Clock::time_point> NextUnitDeadlineLocked() const;
  unsigned ChipOfUnitLocked(unsigned unit) const;

  // For links.
  bool AliveLocked(unsigned chip, unsigned generation) const;
  usbdriver::LinkStatus WriteBlock(unsigned chip, unsigned interfaceIndex, unsigned generation,
                             std::span<const std::uint8_t> bytes, std::size_t* written);
  usbdriver::LinkStatus ReadPackets(unsigned chip, unsigned interfaceIndex, unsigned generation, const bool& cancelled,
                              std::span<std::uint8_t> raw, usbdriver::TimeLimit limit, std::size_t* received);
  usbdriver::LinkStatus Control(unsigned chip, unsigned interfaceIndex, unsigned generation, int what, std::uint8_t value);
  void Release(unsigned chip, unsigned interfaceIndex, unsigned generation);
  void Wake();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Chip>> chips_;  // chip number = index + 1
  std::vector<unsigned> unitChips_;           // unit number - 1 -> its FT2232H's chip number
  std::vector<unsigned> unitPowerChips_;      // unit number - 1 -> its power chip's number, 0 if none
  std::unique_ptr<FaultPlan> toUnit_;
  std::unique_ptr<FaultPlan> toHost_;
  UsbTraffic traffic_;
};

}  // namespace tvr::sim
