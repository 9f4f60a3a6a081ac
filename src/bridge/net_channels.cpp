// Network channels: UDP connections from any local port to the unit.
#include <new>

#include "UdpLink2Ram.h"
#include "bridge/channels.h"

namespace tvr::bridge {

namespace {
constexpr char kAnyLocalAddress[] = "0.0.0.0";
}  // namespace

ChannelAttempt OpenNetChannel(const char* ipAddress, WORD port) {
  ChannelAttempt attempt;
  attempt.channel.reset(new (std::nothrow) CUdpLink2Ram(ipAddress, port, kAnyLocalAddress, 0));
  if (attempt.channel == nullptr) attempt.failure = ekappluey;
  return attempt;
}

}  // namespace tvr::bridge
