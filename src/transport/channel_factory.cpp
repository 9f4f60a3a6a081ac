// The channel factory's table: one row per connection type of the registry, with the openers of each.
#include "transport/channel_factory.h"

#include <array>
#include <new>

#include "Bulkwire.h"
#include "UdpLink2Ram.h"
#include "UsbLink2Ram.h"

namespace tvr::transport {
namespace {

// Network: UDP connections from any local port to the unit's address, the data port and the port above
// it for interrupts (port 65535 wraps to 0). Construction proves the unit answers.
constexpr char kAnyLocalAddress[] = "0.0.0.0";

ChannelAttempt OpenNetChannel(const tvr::config::UnitRecord& unit, ChannelRole role) {
  const WORD port = role == ChannelRole::kData ? unit.net.port : static_cast<WORD>(unit.net.port + 1);
  ChannelAttempt attempt;
  attempt.channel.reset(new (std::nothrow) CUdpLink2Ram(unit.net.ipAddress.data(), port, kAnyLocalAddress, 0));
  if (attempt.channel == nullptr) attempt.failure = ekappluey;
  return attempt;
}

bool NetUnitAnswers(const tvr::config::UnitRecord& unit) { return OpenNetChannel(unit, ChannelRole::kData).Ready(); }

// USB: interface 'A' (data) or 'B' (interrupts) of the unit's FT2232H, found by the record's vendor and
// product ids and serial number ("*": whichever single unit is attached).
constexpr char kUsbDataInterface = 'A';
constexpr char kUsbInterruptInterface = 'B';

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

constexpr std::array<ConnectionRow, 2> kConnectionRows{{
    {CONNECT_TYPE_NET, OpenNetChannel, false, NetUnitAnswers},
    {CONNECT_TYPE_USB, OpenUsbChannel, true, UsbUnitAttached},
}};

}  // namespace

const ConnectionRow* FindConnectionRow(ConnectionType type) noexcept {
  for (const ConnectionRow& row : kConnectionRows)
    if (row.type == type) return &row;
  return nullptr;
}

void PrepareInterruptChannel(const ConnectionRow& row, CLink2Ram& data, CLink2Ram& interrupt) {
  if (row.interruptTakesDataVersion) interrupt.SetMsgHeaderVersion(data.GetMsgHeaderVersion());
  interrupt.SetInterruptState(true);
}

}  // namespace tvr::transport
