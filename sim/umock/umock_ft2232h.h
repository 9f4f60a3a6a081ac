#pragma once
// Kivo units behind emulated FT2232H chips that the production libusb-1.0/libftdi1 path drives
// unchanged: each unit is a sysfs record and a /dev/bus/usb node in a umockdev testbed, and every
// usbdevfs request on that node is answered here from the same unit model the simulators use.
// The process (or its parent, for a child program) must run under umockdev's preload
// (umockdev-wrapper), and the testbed must exist before the first libusb_init.
//
// As the real chip does, each 512-byte bulk IN packet starts with two modem-status bytes, and an idle
// interface sends a packet of status alone every latency period. The answers run on a GLib main loop
// thread of their own; the public calls may come from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sim/unit/unit_model.h"

namespace tvr::sim {

struct UmockUnitSpec {
  std::string serial = "DTVR1553001553";  // the chip's serial string; interfaces add "A" and "B"
  std::string product = "TVR-1553KIVO/Vk";
  std::uint16_t productId = 0x6010;
  std::uint16_t release = 0x0700;  // FT2232H
  std::shared_ptr<UnitModel> model;  // null makes one from `unit`, its message limit cut to 512 bytes
  UnitConfig unit;
};

// What the chips were asked to do, for tests.
struct UmockChipCounters {
  std::uint64_t chipResets = 0;       // vendor reset requests
  std::uint64_t receivePurges = 0;    // vendor purges of the chip's to-host buffer
  std::uint64_t transmitPurges = 0;
  std::uint64_t portResets = 0;       // USBDEVFS_RESET
  std::uint64_t blocksToUnit = 0;     // bulk OUT URBs carried to the unit
  std::uint64_t discardedUrbs = 0;    // URBs the host cancelled
  std::uint8_t latencyMs[2] = {16, 16};
};

class UmockFt2232h {
 public:
  UmockFt2232h();
  ~UmockFt2232h();
  UmockFt2232h(const UmockFt2232h&) = delete;
  UmockFt2232h& operator=(const UmockFt2232h&) = delete;

  // Whether this process runs under umockdev's preload; nothing here works without it.
  static bool InMockEnvironment();

  // Plugs a unit in (a new device on bus 1); answers its number (1, 2, ...).
  unsigned AddUnit(const UmockUnitSpec& spec = {});
  UnitModel& Model(unsigned unit);
  // Removes the device: in-flight transfers end as on a real disconnect and later requests fail.
  void Unplug(unsigned unit);
  // Raises a module's interrupt; notifications go to the interfaces that armed it. Answers their number.
  std::size_t TriggerInterrupt(unsigned unit, unsigned module);
  UmockChipCounters Counters(unsigned unit);
  // Interfaces of the unit's chip claimed now.
  unsigned ClaimedInterfaces(unsigned unit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tvr::sim
