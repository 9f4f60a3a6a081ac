// Network channels: UDP connections from any local port to the unit.
#include <new>

#include "UdpLink2Ram.h"
#include "transport/channels.h"

namespace tvr::transport {

namespace {
constexpr char kAnyLocalAddress[] = "0.0.0.0";
}  // namespace

ChannelAttempt OpenNetChannel(const tvr::config::UnitRecord& unit, ChannelRole role) {
  const WORD port = role == ChannelRole::kData ? unit.net.port : static_cast<WORD>(unit.net.port + 1);
  ChannelAttempt attempt;
  // The local side binds any address and port 0, so the system picks a free port for each channel.
  attempt.channel.reset(new (std::nothrow) CUdpLink2Ram(unit.net.ipAddress.data(), port, kAnyLocalAddress, 0));
  // Only a failed allocation leaves no channel; LastError then reports this stored reason.
  if (attempt.channel == nullptr) attempt.failure = ekappluey;
  return attempt;
}

// Construction runs the probe read, so readiness means the unit answered; the channel closes when
// the attempt goes out of scope.
bool NetUnitAnswers(const tvr::config::UnitRecord& unit) { return OpenNetChannel(unit, ChannelRole::kData).Ready(); }

}  // namespace tvr::transport
