#pragma once
// The UDP transport against a simulated unit on loopback, and a test view of its protected steps.
#include <gtest/gtest.h>

#include <memory>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "protocol/reply_account.h"
#include "support/sim_fixture.h"

namespace tvr::test {

// Opens the transport's own steps to the tests.
class UdpLinkProbe : public CUdpLink2Ram {
 public:
  using CUdpLink2Ram::CUdpLink2Ram;
  using CUdpLink2Ram::mReadBufferFromDevice;
  using CUdpLink2Ram::mReadMessageFromDpr;
  using CUdpLink2Ram::mWriteBufferToDevice;
  const BYTE* ReadMessage() const { return mReadMessage; }
  int SocketDescriptor() const { return mSocketDescriptorSaR; }
  // The unit was seen to echo the debug byte: requests carry a reply tag.
  bool Tagged() const { return mpReplyAccount->Tagged(); }
};

inline std::unique_ptr<UdpLinkProbe> Connect(std::uint16_t port) {
  return std::make_unique<UdpLinkProbe>("127.0.0.1", port, "0.0.0.0", 0);
}

// A unit simulator speaking `version`, with the library following whatever the unit announces.
class UdpLinkTest : public testing::Test {
 protected:
  explicit UdpLinkTest(unsigned version = 0) : unit_(ConfigFor(version)) {
    iniOptions.option_MsgHeader_VersionOverride = -1;
  }

  static sim::unit::ServerConfig ConfigFor(unsigned version) {
    sim::unit::ServerConfig config;
    config.unit.headerVersion = version;
    return config;
  }

  SimulatedUnit unit_;
};

}  // namespace tvr::test
