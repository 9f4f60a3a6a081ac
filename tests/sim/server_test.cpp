/*
 * Checks UnitServer's life on loopback: port zero takes a free data port with the interrupt port
 * one above it, and taken or invalid settings make Start return a negative errno with ErrorText
 * naming the cause. Stop frees both ports and refuses a restart, and control calls from another
 * thread run alongside the serving thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "support/sim_fixture.h"
#include "sim/unit/udp_endpoint.h"

namespace {

using tvr::sim::unit::ServerConfig;
using tvr::sim::unit::UnitServer;
using tvr::test::ReadWordsCmd;
using tvr::test::SimulatedUnit;
using namespace std::chrono_literals;

bool PortIsFree(std::uint16_t port) {
  tvr::sim::unit::FileDescriptor fd;
  std::uint16_t bound = 0;
  return tvr::sim::unit::BindUdpSocket(0x7F000001, port, fd, bound) == 0;
}

TEST(UnitServer, PortZeroPicksAFreeAdjacentPairOnLoopback) {
  UnitServer a;
  UnitServer b;
  ASSERT_EQ(a.Start(), 0) << a.ErrorText();
  ASSERT_EQ(b.Start(), 0) << b.ErrorText();
  EXPECT_NE(a.DataPort(), 0);
  EXPECT_EQ(a.InterruptPort(), a.DataPort() + 1);
  EXPECT_EQ(b.InterruptPort(), b.DataPort() + 1);
  EXPECT_NE(a.DataPort(), b.DataPort());
}

TEST(UnitServer, AnExplicitPortPairThatIsTakenIsRefusedWithTheReason) {
  SimulatedUnit first;
  ServerConfig config;
  config.port = first.DataPort();
  UnitServer clash(config);
  EXPECT_EQ(clash.Start(), -EADDRINUSE);
  EXPECT_NE(clash.ErrorText().find("data port"), std::string::npos) << clash.ErrorText();
  EXPECT_FALSE(clash.Running());

  // This pair's interrupt port would be first's data port, so Start fails and names a port.
  config.port = static_cast<std::uint16_t>(first.DataPort() - 1);  // its interrupt port is first's data port
  UnitServer below(config);
  EXPECT_NE(below.Start(), 0);
  EXPECT_NE(below.ErrorText().find("port"), std::string::npos);
}

TEST(UnitServer, BadSettingsAreRefusedBeforeAnythingIsBound) {
  ServerConfig badAddress;
  badAddress.bindAddress = "127.0.0";
  UnitServer a(badAddress);
  EXPECT_EQ(a.Start(), -EINVAL);
  EXPECT_NE(a.ErrorText().find("127.0.0"), std::string::npos);

  ServerConfig topPort;
  // The interrupt port would be 0x10000, past the 16-bit range, so this port is refused as
  // invalid.
  topPort.port = 0xFFFF;
  UnitServer b(topPort);
  EXPECT_EQ(b.Start(), -EINVAL);
}

TEST(UnitServer, StopIsCleanIdempotentAndFreesBothPorts) {
  UnitServer server;
  ASSERT_EQ(server.Start(), 0);
  const std::uint16_t data = server.DataPort();
  EXPECT_TRUE(server.Running());
  server.Stop();
  server.Stop();
  EXPECT_FALSE(server.Running());
  EXPECT_TRUE(PortIsFree(data));
  EXPECT_TRUE(PortIsFree(static_cast<std::uint16_t>(data + 1)));
  // A stopped server isn't started again, and later control calls return 0.
  EXPECT_EQ(server.Start(), -EALREADY);
  EXPECT_EQ(server.TriggerInterrupt(0), 0u) << "control calls after stop are harmless";
}

// Control calls from a test thread while the serving thread answers: every read still gets its own reply.
TEST(UnitServer, ControlCallsRunAlongsideTheServingThread) {
  SimulatedUnit unit;
  std::atomic<bool> done{false};
  std::thread control([&] {
    for (unsigned i = 0; !done; ++i) {
      unit.Server().TriggerInterrupt(i % 8);
      unit.Model().PokeWord(7, 0x10, static_cast<std::uint16_t>(i));
      (void)unit.Model().Counters();
      (void)unit.Server().Traffic();
      std::this_thread::yield();
    }
  });
  // Reads alternate header versions 0 and 1 while the other thread pokes the same word; each of
  // the 300 reads must get its own reply, no more and no fewer.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(unit.Read(i % 2, ReadWordsCmd(7), 0x10, 1)) << i;
  done = true;
  control.join();
  EXPECT_EQ(unit.Model().Counters().wordReads, 300u);
  EXPECT_EQ(unit.Server().Traffic().repliesSent, 300u);
}

}  // namespace
