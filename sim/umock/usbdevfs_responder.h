#pragma once
// The kernel side of emulated FT2232H device nodes: answers every usbdevfs request that libusb makes on
// a node of a umockdev testbed (claims, control transfers with the FTDI vendor requests, bulk URBs
// submitted, reaped and discarded) from the chip model and the unit behind it. The answers run on a
// thread of their own; the public calls may come from any thread.
#include <umockdev.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/ft2232h/chip.h"
#include "sim/ft2232h/usb_unit_spec.h"

namespace tvr::sim::umock {

// What the chips were asked to do, for tests.
struct UmockChipCounters {
  std::uint64_t chipResets = 0;       // vendor reset requests
  std::uint64_t receivePurges = 0;    // vendor purges of the chip's to-host buffer
  std::uint64_t transmitPurges = 0;
  std::uint64_t portResets = 0;       // USBDEVFS_RESET
  std::uint64_t blocksToUnit = 0;     // bulk OUT URBs carried to the unit
  std::uint64_t discardedUrbs = 0;    // URBs the host cancelled
  std::uint8_t latencyMs[2] = {ft2232h::kDefaultLatencyMs, ft2232h::kDefaultLatencyMs};
};

class UsbdevfsResponder {
 public:
  UsbdevfsResponder();
  ~UsbdevfsResponder();
  UsbdevfsResponder(const UsbdevfsResponder&) = delete;
  UsbdevfsResponder& operator=(const UsbdevfsResponder&) = delete;

  // The handler to attach to each device node.
  UMockdevIoctlBase* Handler() const { return handler_; }
  // Ends the answering thread (before the nodes are detached).
  void Stop();

  unsigned Units() const;
  // Answers requests on `devNode` from a chip with the unit of `spec` behind it; answers its number.
  unsigned Add(const ft2232h::UsbUnitSpec& spec, const std::string& devNode);
  unit::UnitModel& Model(unsigned unit);
  // Ends transfers in flight as a real disconnect does; false when the unit was already gone.
  bool Unplug(unsigned unit);
  std::size_t TriggerInterrupt(unsigned unit, unsigned module);
  UmockChipCounters Counters(unsigned unit);
  unsigned ClaimedInterfaces(unsigned unit);
  // The nodes of the units still plugged in.
  std::vector<std::string> PluggedNodes() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Setup;

  // A usbdevfs URB the host submitted: its memory in this process (synced back when it is reaped).
  struct Urb {
    UMockdevIoctlClient* client = nullptr;  // not owned
    gulong address = 0;                     // the URB's address in the client
    UMockdevIoctlData* urb = nullptr;       // owned references
    UMockdevIoctlData* buffer = nullptr;

    std::size_t Capacity() const { return buffer == nullptr ? 0 : static_cast<std::size_t>(buffer->data_len); }
    void Drop();
    void Finish(int status, std::size_t actual);
  };
  // A reap the host is waiting on; the client is referenced until it is answered.
  struct HeldReap {
    UMockdevIoctlClient* client = nullptr;
    Clock::time_point answerBy;
  };
  struct ClientState {
    unsigned chip = 0;
    std::deque<Urb> completed;
    std::optional<HeldReap> reap;
  };
  struct Device {
    Device(const ft2232h::UsbUnitSpec& unit, const std::string& node)
        : spec(unit), chip(unit.MakeModel()), devNode(node) {}
    ft2232h::UsbUnitSpec spec;  // the identity its descriptors show
    ft2232h::Chip chip;
    std::string devNode;
    std::array<UMockdevIoctlClient*, ft2232h::kInterfaces> claimedBy{};
    std::array<std::deque<Urb>, ft2232h::kInterfaces> pendingIn;
    UmockChipCounters counters;
  };

  Device& DeviceOf(unsigned unit);
  unsigned DeviceOfNode(const char* node) const;

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self);
  gboolean HandleIoctl(UMockdevIoctlClient* client);
  void SubmitLocked(UMockdevIoctlClient* client, ClientState& state, Device& device);
  void ReapLocked(UMockdevIoctlClient* client, ClientState& state);
  void DiscardLocked(UMockdevIoctlClient* client, ClientState& state, Device& device);
  bool ControlLocked(Device& device, const Setup& setup, std::uint8_t* data, std::size_t* actual);
  void SyncControl(UMockdevIoctlClient* client, Device& device);

  void CompleteLocked(Urb urb);
  void AnswerReapLocked(ClientState& state);
  void ServiceLocked(Clock::time_point now);
  Clock::time_point NextWakeLocked() const;
  void ToHostLocked(unsigned chip, unsigned interfaceIndex, const std::vector<std::uint8_t>& bytes);
  void RouteLocked(const std::vector<unit::Notification>& notifications);
  bool FillInLocked(Device& device, unsigned interfaceIndex, Urb& urb, Clock::time_point now);
  void Run();

  UMockdevIoctlBase* handler_ = nullptr;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::vector<std::unique_ptr<Device>> devices_;  // unit number = index + 1
  std::map<UMockdevIoctlClient*, ClientState> clients_;
  std::thread service_;
};

}  // namespace tvr::sim::umock
