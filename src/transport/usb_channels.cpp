// USB channels: interface A (transactions) or B (interrupts) of the unit's FT2232H, found by the
// record's vendor and product ids and serial number ("*": whichever single unit is attached).
#include <new>

#include "Bulkwire.h"
#include "UsbLink2Ram.h"
#include "transport/channels.h"

namespace tvr::transport {

ChannelAttempt OpenUsbChannel(const tvr::config::UnitRecord& unit, ChannelRole role) {
  const BYTE selector = role == ChannelRole::kData ? kUsbDataInterface : kUsbInterruptInterface;
  ChannelAttempt attempt;
  attempt.channel.reset(new (std::nothrow) CUsbLink2Ram(unit.usb.vendorId, unit.usb.productId,
                                                        unit.usb.serialNumber.data(), unit.deviceType.data(),
                                                        selector));
  if (attempt.channel == nullptr) attempt.failure = ekappluey;
  return attempt;
}

bool UsbUnitAttached(const tvr::config::UnitRecord& unit) {
  return IsUsbVkDevicePresent(unit.usb.vendorId, unit.usb.productId, unit.usb.serialNumber.data()) != FALSE;
}

}  // namespace tvr::transport
