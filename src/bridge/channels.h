#pragma once
// Opening the two channels of a remote handle. A channel is a connection object of a transport; it comes
// back ready, or not ready with the reason in its last error. The caller owns what it is handed.
#include <memory>

#include "Link2Ram.h"
#include "TvrKivoMs.h"

namespace tvr::bridge {

struct ChannelAttempt {
  std::unique_ptr<CLink2Ram> channel;  // null when no connection object could be made at all
  int failure = 0;                     // why, when channel is null

  bool Ready() const { return channel != nullptr && channel->IsReady(); }
  int LastError() const { return channel != nullptr ? channel->GetLastError() : failure; }
};

// A UDP connection from any local port to the unit's IPv4 address text and port; its construction
// proves the unit answers.
ChannelAttempt OpenNetChannel(const char* ipAddress, WORD port);

// A unit on USB as the registry names it: serial "*" means whichever single unit is attached.
struct UsbUnit {
  WORD vendorId;
  WORD productId;
  const char* serialNumber;
  const char* deviceType;
};
inline constexpr char kUsbDataInterface = 'A';
inline constexpr char kUsbInterruptInterface = 'B';

// A connection on interface 'A' (data) or 'B' (interrupts) of the unit's FT2232H USB engine.
ChannelAttempt OpenUsbChannel(const UsbUnit& unit, char interfaceSelector);
// Whether such a unit is attached now.
bool UsbUnitPresent(const UsbUnit& unit);

}  // namespace tvr::bridge
