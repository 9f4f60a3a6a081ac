// USB channels. This build carries no USB transport: no unit is ever found on USB, and every attempt to
// open a channel fails with eFunctionNotImplemented, which the connect reports as a unit not found.
// The USB transport plugs in here: a CUsbLink2Ram on the unit's interface, and the USB layer's
// presence test.
#include "bridge/channels.h"

namespace tvr::bridge {

ChannelAttempt OpenUsbChannel(const UsbUnit& /*unit*/, char /*interfaceSelector*/) {
  ChannelAttempt attempt;
  attempt.failure = eFunctionNotImplemented;
  return attempt;
}

bool UsbUnitPresent(const UsbUnit& /*unit*/) { return false; }

}  // namespace tvr::bridge
