#pragma once
// The channel openers of each connection type, behind the channel factory's table.
#include "config/unit_record.h"
#include "transport/channel_factory.h"

namespace tvr::transport {

// UDP connections from any local port to the unit's address: the data port, and the port above it for
// interrupts (port 65535 wraps to 0). Construction proves the unit answers.
ChannelAttempt OpenNetChannel(const tvr::config::UnitRecord& unit, ChannelRole role);
bool NetUnitAnswers(const tvr::config::UnitRecord& unit);

// Interfaces 'A' (data) and 'B' (interrupts) of the unit's FT2232H USB engine; serial "*" means
// whichever single unit is attached.
inline constexpr char kUsbDataInterface = 'A';
inline constexpr char kUsbInterruptInterface = 'B';
ChannelAttempt OpenUsbChannel(const tvr::config::UnitRecord& unit, ChannelRole role);
bool UsbUnitAttached(const tvr::config::UnitRecord& unit);

}  // namespace tvr::transport
