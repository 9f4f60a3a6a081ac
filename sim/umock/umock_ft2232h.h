#pragma once
// Kivo units behind emulated FT2232H chips that the production libusb-1.0/libftdi1 path drives
// unchanged: each unit is a sysfs record and a /dev/bus/usb node in a umockdev testbed, and every
// usbdevfs request on that node is answered (UsbdevfsResponder) from the FT2232H model and the same
// unit model the simulators use. The process (or its parent, for a child program) must run under
// umockdev's preload (umockdev-wrapper), and the testbed must exist before the first libusb_init.
// The public calls may come from any thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/ft2232h/usb_unit_spec.h"
#include "sim/umock/usbdevfs_responder.h"
#include "sim/unit/unit_model.h"

namespace tvr::sim::umock {

class UmockFt2232h {
 public:
  UmockFt2232h();
  ~UmockFt2232h();
  UmockFt2232h(const UmockFt2232h&) = delete;
  UmockFt2232h& operator=(const UmockFt2232h&) = delete;

  // Whether this process runs under umockdev's preload; nothing here works without it.
  static bool InMockEnvironment();

  // Plugs a unit in (a new device on bus 1); answers its number (1, 2, ...). The unit's power
  // interface is not emulated here.
  unsigned AddUnit(const ft2232h::UsbUnitSpec& spec = {});
  unit::UnitModel& Model(unsigned unit);
  // Removes the device: in-flight transfers end as on a real disconnect and later requests fail.
  void Unplug(unsigned unit);
  // Raises a module's interrupt; notifications go to the interfaces that armed it. Answers their number.
  std::size_t TriggerInterrupt(unsigned unit, unsigned module);
  UmockChipCounters Counters(unsigned unit);
  // Interfaces of the unit's chip claimed now.
  unsigned ClaimedInterfaces(unsigned unit);

 private:
  UMockdevTestbed* testbed_ = nullptr;
  std::unique_ptr<UsbdevfsResponder> responder_;
  std::vector<std::string> sysPaths_;  // unit number - 1 -> its device in the testbed
};

}  // namespace tvr::sim::umock
