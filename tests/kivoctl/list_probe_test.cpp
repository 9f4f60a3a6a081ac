// list and probe, by registry number and by address, and what a silent unit or an unlisted device gives.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kivoctl_fixture.h"
#include "support/build_paths.h"

namespace tvr::test {
namespace {

// The sections are written as 25, 3, 7, 9, but the JSON list is checked as 3, 7, 9, 25. The
// program therefore orders devices by number, not by their place in the file. Device 25 points at
// port 6000 rather than the simulated unit, since the test only checks the address as the registry
// states it.
TEST_F(KivoctlTest, ListShowsEveryRegistryDeviceWithItsLink) {
  WriteRegistry(NetUnitSection(25, "127.0.0.1", 6000, -1, "KIVO") +
                DeviceSection(3, "IsRemote=1\nConnectType=USB\nVendorID=0403\nProductID=6010\n"
                                 "Serial_Number=ATVR15530000012\n") +
                DeviceSection(7, "DebugTheseModules=1\n") + DeviceSection(9, "IsRemote=1\nConnectType=usb\n"));
  // KivoctlJson expects exit status 0 here even though device 9 is malformed. A bad entry is
  // reported inside its own record, under "error", and does not make the whole listing fail.
  const nlohmann::json list = KivoctlJson({"list"});
  ASSERT_EQ(list["devices"].size(), 4u);
  EXPECT_EQ(list["registry"], (dir / "TavrinDevices.ini").string());
  const nlohmann::json& usb = list["devices"][0];
  EXPECT_EQ(usb["device"], 3);
  EXPECT_EQ(usb["connection"], "USB");
  // A USB entry's address joins the serial number with the vendor and product IDs in parentheses,
  // as "serial (vendor:product)".
  EXPECT_EQ(usb["address"], "ATVR15530000012 (0403:6010)");
  EXPECT_EQ(list["devices"][1]["remote"], false);  // a heading without IsRemote is a local board
  EXPECT_EQ(list["devices"][2]["error"]["status"], eInvalidKivoConnectType);  // the type is case-sensitive
  EXPECT_EQ(list["devices"][3]["address"], "127.0.0.1:6000");
  // No unit is attached over USB while the tests run.
  EXPECT_EQ(list["usb_units"], nlohmann::json::array());

  // The text form prints a table. The searches match its exact spacing, so a change to the column
  // widths breaks these checks.
  const ProgramResult text = Kivoctl({"list"});
  EXPECT_EQ(text.exitStatus, 0) << text.Describe();
  EXPECT_NE(text.output.find("25     remote  NET  127.0.0.1:6000"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("7      local"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("units attached over USB: none"), std::string::npos) << text.output;
}

// A registry file that does not exist gives an empty device list with exit status 0, which is the
// default that KivoctlJson expects.
TEST_F(KivoctlTest, ListOfAMissingRegistryIsEmpty) {
  std::filesystem::remove(dir / "TavrinDevices.ini");
  const nlohmann::json list = KivoctlJson({"list"});
  EXPECT_TRUE(list["devices"].empty());
}

// Device 25 is the unit that SetUp started with a default ServerConfig, so every expected value
// below is one of that configuration's defaults.
TEST_F(KivoctlTest, ProbeReportsTheRegisterBankAndWhatTheUnitSaysOfItself) {
  const nlohmann::json probe = KivoctlJson({"probe", Dev()});
  EXPECT_EQ(probe["reachable"], true);
  EXPECT_EQ(probe["header_version"], 0);
  EXPECT_EQ(probe["signature"], 0x4E01);
  EXPECT_EQ(probe["family"], "7100 series");
  EXPECT_EQ(probe["board_type"], 0xE553);
  EXPECT_EQ(probe["module_types"], nlohmann::json({4, 4, 5, 13, 0, 5, 0, 0}));
  EXPECT_EQ(probe["firmware_revision"], nlohmann::json({{"major", 3}, {"minor", 12}}));
  EXPECT_EQ(probe["hardware_revision"], nlohmann::json({{"major", 0x23}, {"minor", 1}}));  // fpgaRevision 0x0231
  EXPECT_EQ(probe["serial_number"], 1553);
  EXPECT_EQ(probe["ip_address"], "192.168.1.20");
  EXPECT_EQ(probe["mac_address"], "02:54:56:00:15:53");
  EXPECT_EQ(probe["battery"]["installed"], true);
  EXPECT_EQ(probe["battery"]["relative_charge_percent"], 84);
  EXPECT_EQ(probe["battery"]["voltage_mv"], 8120);
  const nlohmann::json& power = probe["power_state"];
  EXPECT_EQ(power["word"], 0xBEAF);
  EXPECT_EQ(power["power_port_has_power"], true);
  EXPECT_EQ(power["comm_port_enumerated"], true);
  EXPECT_EQ(power["comm_port_suspended"], false);
  EXPECT_EQ(power["power_port_exceeds_safe_current"], false);

  // In the text form each label is padded to one column. The battery line also shows the capacity,
  // "4200 of 5000 mAh", which the JSON checks above do not cover.
  const ProgramResult text = Kivoctl({"probe", Dev()});
  EXPECT_EQ(text.exitStatus, 0) << text.Describe();
  for (const char* line : {"board type         0xE553", "firmware revision  3.12", "serial number      1553",
                           "battery            installed, 84 % charged, 8120 mV, 4200 of 5000 mAh",
                           "power state        0xBEAF: power port powered, comm port enumerated, comm port powered"}) {
    EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
  }
}

// StartUnit rewrites the registry, so device 25 then points at the new server's port and not the
// stopped one.
TEST_F(KivoctlTest, ProbeOfAUnitWithoutBatteryOrPower) {
  server->Stop();
  tvr::sim::unit::ServerConfig config;
  config.unit.powerStatus = 0xFFFF;  // active low: no flag set
  StartUnit(config);
  const nlohmann::json probe = KivoctlJson({"probe", Dev()});
  EXPECT_EQ(probe["battery"], nlohmann::json({{"installed", false}}));
  // Every reported flag, whatever its name, must be false; only the raw word is skipped. This
  // covers all the flags the program emits, not just the four named in the previous test.
  for (const auto& [name, value] : probe["power_state"].items()) {
    if (name != "word") {
      EXPECT_EQ(value, false) << name;
    }
  }
  const ProgramResult text = Kivoctl({"probe", Dev()});
  EXPECT_NE(text.output.find("battery            not installed"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("power state        0xFFFF: no port powered"), std::string::npos) << text.output;
}

// Header version 1 and board type 0xE664 differ from the defaults, so the answer can only have
// come from this unit.
TEST_F(KivoctlTest, ProbeByAddressNeedsNoRegistryAndSeesTheNegotiatedHeaderVersion) {
  server->Stop();
  tvr::sim::unit::ServerConfig config;
  config.unit.headerVersion = 1;
  config.unit.identity.boardType = 0xE664;
  StartUnit(config);
  std::filesystem::remove(dir / "TavrinDevices.ini");
  // Without an options file the library forces version 0; this one lets the unit's version count.
  std::ofstream(dir / "TvrKivoMs.ini") << "option_MsgHeader_VersionOverride=-1\n";
  // TMPDIR points at a new empty directory, and the last check requires it to be empty again after
  // the run.
  std::filesystem::create_directory(dir / "tmp");
  // The program runs without the fixture registry's environment, and TAVRIN_DEVICES_INI names a
  // file that does not exist. The address form must therefore work with no registry at all. The
  // working directory stays dir, where the options file was written.
  const ProgramResult result = RunProgram({build::kKivoctl, "probe", Udp(), "--json"},
                                          {{"TAVRIN_DEVICES_INI", (dir / "none.ini").string()},
                                           {"TMPDIR", (dir / "tmp").string()}},
                                          dir.path());
  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  const nlohmann::json probe = nlohmann::json::parse(result.output);
  EXPECT_EQ(probe["reachable"], true);
  EXPECT_EQ(probe["header_version"], 1);
  EXPECT_EQ(probe["board_type"], 0xE664);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp")) << "the private registry stays behind";
}

TEST_F(KivoctlTest, IrigByAddressGoesThroughAFreeNumberOfThePrivateRegistry) {
  // The board API opens devices by number only: the address becomes a number the registry leaves free.
  const nlohmann::json irig = KivoctlJson({"irig", Udp()});
  EXPECT_EQ(irig["available"], true);
  // The number chosen must not be 25, the only number the fixture registry lists.
  EXPECT_NE(irig["device"], kListedDevice);
}

// A unit that never answers: a loopback socket that takes the datagrams and says nothing.
class SilentUnit {
 public:
  // The socket binds to loopback with port 0, so the system picks a free port, and getsockname
  // reads that port back. Datagrams sent to it queue unread, so kivoctl never gets a reply.
  SilentUnit() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  // Closing the socket in the destructor releases the port when the test's object goes out of
  // scope.
  ~SilentUnit() { close(fd_); }
  unsigned Port() const { return port_; }

 private:
  int fd_ = -1;
  unsigned port_ = 0;
};

TEST_F(KivoctlTest, SilentUnitIsUnreachableWithTheLibrarysStatus) {
  SilentUnit silent;
  const std::string address = "udp://127.0.0.1:" + std::to_string(silent.Port());
  // The probe exits 1 but still prints JSON, which carries reachable false and the library's
  // status code.
  const nlohmann::json probe = KivoctlJson({"probe", address}, 1);
  EXPECT_EQ(probe["reachable"], false);
  EXPECT_EQ(probe["error"]["status"], eNetKivoDeviceNotFound);

  // Every other command that opens a unit must fail the same way. Each exits 1, writes the
  // library's text for the status to standard error and prints nothing to standard output.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"peek", address, "0", "0"},
        {"dump", address, "0", "0", "16"},
        {"irig", address},
        {"irq", address, "2", "--timeout", "10"},
        {"net", address}}) {
    const ProgramResult result = Kivoctl(command);
    EXPECT_EQ(result.exitStatus, 1) << command[0] << ": " << result.Describe();
    EXPECT_NE(result.errors.find(KivoText(eNetKivoDeviceNotFound)), std::string::npos) << result.errors;
    EXPECT_TRUE(result.output.empty()) << result.output;
  }
}

TEST_F(KivoctlTest, UsbAddressOpensThroughTheUsbTransport) {
  // No unit is attached: the USB transport, not the network, says so.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"peek", "usb://CTVR155301553", "0", "0"}, {"net", "usb://CTVR155301553"}}) {
    const nlohmann::json failure = KivoctlJson(command, 1);
    EXPECT_EQ(failure["error"]["status"], eUsbKivoDeviceNotFound) << command[0];
  }
}

TEST_F(KivoctlTest, UnlistedDeviceFailsWithTheLibrarysStatus) {
  // Device 99 is not in the registry. The text form writes the library's message to standard
  // error, and the JSON form carries the numeric status.
  const ProgramResult result = Kivoctl({"peek", "99", "0", "0"});
  EXPECT_EQ(result.exitStatus, 1) << result.Describe();
  EXPECT_NE(result.errors.find(KivoText(eDeviceNotListedAsKivo)), std::string::npos) << result.errors;
  const nlohmann::json failure = KivoctlJson({"peek", "99", "0", "0"}, 1);
  EXPECT_EQ(failure["error"]["status"], eDeviceNotListedAsKivo);
}

}  // namespace
}  // namespace tvr::test
