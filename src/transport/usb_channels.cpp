// USB channels. This build carries no USB transport: no unit is ever found on USB, and every attempt to
// open a channel fails with eFunctionNotImplemented, which the connect reports as a unit not found.
// The USB transport plugs in here: a CUsbLink2Ram on the unit's interface (kUsbDataInterface or
// kUsbInterruptInterface), made from the record's ids, serial number and device type, and the USB layer's
// presence test.
#include "transport/channels.h"

namespace tvr::transport {

ChannelAttempt OpenUsbChannel(const tvr::config::UnitRecord& /*unit*/, ChannelRole /*role*/) {
  ChannelAttempt attempt;
  attempt.failure = eFunctionNotImplemented;
  return attempt;
}

bool UsbUnitAttached(const tvr::config::UnitRecord& /*unit*/) { return false; }

}  // namespace tvr::transport
