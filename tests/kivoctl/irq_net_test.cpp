// irq against interrupts the simulated unit raises, and net reading and programming the unit's stored
// network settings, with the unit's programming failure.
#include <chrono>
#include <future>

#include "kivoctl_fixture.h"
#include "tvr7100_errors.h"

namespace tvr::test {
namespace {

using namespace std::chrono_literals;

// The module the irq tests wait on; the "2" passed to kivoctl names the same module.
constexpr unsigned kModule = 2;

TEST_F(KivoctlTest, IrqPrintsTheCountOnceTheModuleInterrupts) {
  // The unit raises the interrupt only once kivoctl's wait has armed it, so the wait cannot miss it.
  auto raise = [&] {
    // Waits until kivoctl has armed the module's interrupt, so the trigger cannot come before the
    // wait.
    ASSERT_TRUE(server->WaitForArmed(kModule, 60s));
    ASSERT_EQ(server->TriggerInterrupt(kModule), 1u);
  };
  // Runs kivoctl on another thread because it blocks until the interrupt arrives, which raise()
  // then triggers on this thread.
  auto json = std::async(std::launch::async, [&] { return KivoctlJson({"irq", Dev(), "2", "--timeout", "60000"}); });
  raise();
  const nlohmann::json first = json.get();
  EXPECT_EQ(first["interrupted"], true);
  EXPECT_EQ(first["module"], kModule);
  EXPECT_EQ(first["count"], 1);

  // Same wait by network address and in text form; the count reads 2 because the model's count
  // carries over from the first run.
  auto text = std::async(std::launch::async, [&] { return Kivoctl({"irq", Udp(), "2"}); });  // no time limit
  raise();
  const ProgramResult second = text.get();
  EXPECT_EQ(second.exitStatus, 0) << second.Describe();
  EXPECT_EQ(second.output, "module 2: interrupt received, count 2\n");
  EXPECT_EQ(server->Model().InterruptCount(kModule), 2u);
}

TEST_F(KivoctlTest, IrqWithoutAnInterruptEndsAtItsTimeOutWithTheLibrarysStatus) {
  const nlohmann::json failure = KivoctlJson({"irq", Dev(), "2", "--timeout", "50"}, 1);
  EXPECT_EQ(failure["error"]["status"], ekerneltimeout);
  const ProgramResult text = Kivoctl({"irq", Dev(), "2", "--timeout", "50"});
  EXPECT_EQ(text.exitStatus, 1) << text.Describe();
  EXPECT_NE(text.errors.find("within 50 ms"), std::string::npos) << text.errors;
  // The error text holds both the time limit and the library's own text for ekerneltimeout.
  EXPECT_NE(text.errors.find(KivoText(ekerneltimeout)), std::string::npos) << text.errors;
  // A failure writes nothing to standard output.
  EXPECT_TRUE(text.output.empty()) << text.output;
}

TEST_F(KivoctlTest, NetReadsTheUnitsStoredSettings) {
  const nlohmann::json net = KivoctlJson({"net", Dev()});
  EXPECT_EQ(net["ip_address"], "192.168.1.20");
  EXPECT_EQ(net["mac_address"], "02:54:56:00:15:53");
  // A plain read reports programmed as false.
  EXPECT_EQ(net["programmed"], false);
  const ProgramResult text = Kivoctl({"net", Udp()});
  EXPECT_EQ(text.exitStatus, 0) << text.Describe();
  EXPECT_NE(text.output.find("IP address         192.168.1.20"), std::string::npos) << text.output;
}

TEST_F(KivoctlTest, NetSetProgramsTheUnitAndReadsTheSettingsBack) {
  const nlohmann::json set = KivoctlJson({"net", Dev(), "--set", "10.1.2.3", "00-11-22-aa-bb-cc"});
  EXPECT_EQ(set["programmed"], true);
  EXPECT_EQ(set["ip_address"], "10.1.2.3");
  // The MAC address given with dashes and lowercase letters is reported colon-separated in
  // uppercase.
  EXPECT_EQ(set["mac_address"], "00:11:22:AA:BB:CC");
  // A later program sees what the unit stored.
  const nlohmann::json read = KivoctlJson({"net", Dev()});
  EXPECT_EQ(read["ip_address"], "10.1.2.3");
  EXPECT_EQ(read["mac_address"], "00:11:22:AA:BB:CC");
}

TEST_F(KivoctlTest, NetSetThatTheUnitFailsExitsOneWithTheStatusText) {
  // Restarts the simulated unit with a configuration whose network programming fails.
  server->Stop();
  tvr::sim::unit::ServerConfig config;
  config.unit.netProgrammingFails = true;
  StartUnit(config);
  const ProgramResult result = Kivoctl({"net", Dev(), "--set", "10.1.2.3", "00:11:22:AA:BB:CC"});
  EXPECT_EQ(result.exitStatus, 1) << result.Describe();
  EXPECT_NE(result.errors.find(KivoText(eKivoProgrammingFailed)), std::string::npos) << result.errors;
  // What the unit keeps after the failure, not what was asked for.
  EXPECT_NE(result.output.find("programming failed; the unit keeps"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("192.168.1.20"), std::string::npos) << result.output;
  // The requested address never appears; the output shows only what the unit kept.
  EXPECT_EQ(result.output.find("10.1.2.3"), std::string::npos) << result.output;
  const nlohmann::json failure = KivoctlJson({"net", Dev(), "--set", "10.1.2.3", "00:11:22:AA:BB:CC"}, 1);
  EXPECT_EQ(failure["error"]["status"], eKivoProgrammingFailed);
  // The JSON failure still carries the unit's unchanged settings, with programmed false.
  EXPECT_EQ(failure["programmed"], false);
  EXPECT_EQ(failure["ip_address"], "192.168.1.20");
  EXPECT_EQ(failure["mac_address"], "02:54:56:00:15:53");
}

}  // namespace
}  // namespace tvr::test
