// Exit statuses: 2 for a command line that makes no sense (nothing is sent), 1 for an operation that
// failed, 0 for help; and --help on every subcommand.
#include "kivoctl_fixture.h"

namespace tvr::test {
namespace {

// One command line the program must refuse as bad usage, and a fragment its complaint on standard
// error must contain. Matching a fragment checks which argument was blamed without pinning the
// whole message.
struct UsageCase {
  std::vector<std::string> args;
  std::string says;  // part of the complaint on standard error
};

// Each case must end with exit status 2 and its fragment in the errors. For example, "dump 25 0 1
// 65536" asks for bytes 1 through 65536, one past the last offset 0xFFFF, so it is refused as past
// the module's last byte.
TEST_F(KivoctlTest, BadUsageExitsWithTwoAndSendsNothing) {
  const UsageCase cases[] = {
      {{}, "subcommand"},
      {{"frobnicate"}, "unknown subcommand 'frobnicate'"},
      {{"peek", "udp://0.0.0.0", "4", "0"}, "unspecified address"},
      {{"peek", "25", "0"}, "OFF"},
      {{"peek", "25", "8", "0"}, "MOD is a number from 0 to 7"},
      {{"peek", "25", "0", "0x10000"}, "OFF is a number"},
      {{"peek", "25", "0", "1"}, "even offset"},
      {{"peek", "25", "0", "0xFFFE", "2"}, "past the module's last byte"},
      {{"peek", "25", "0", "0", "0"}, "at least 1"},
      {{"peek", "25", "0", "0", "--bytes", "--words"}, "excludes"},
      {{"poke", "25", "0", "0", "0x10000"}, "VALUE is a number from 0 to 65535"},
      {{"poke", "--bytes", "25", "0", "0", "256"}, "VALUE is a number from 0 to 255"},
      {{"dump", "25", "0", "0", "65537"}, "LEN is a number"},
      {{"dump", "25", "0", "1", "65536"}, "past the module's last byte"},
      {{"watch", "25", "0", "0", "--interval", "soon"}, "--interval"},
      {{"peek", "twenty-five", "0", "0"}, "DEV is a device number"},
      {{"peek", "udp://", "0", "0"}, "names a host"},
      {{"peek", "udp://127.0.0.1:70000", "0", "0"}, "port"},
      {{"peek", "udp://127.0.0.1:0", "0", "0"}, "port"},
      {{"peek", "usb://", "0", "0"}, "serial"},
      {{"peek", "70000", "0", "0"}, "DEV is a device number"},
      {{"irq", "25", "8"}, "MOD is a number from 0 to 7"},
      {{"irq", "25", "0", "--timeout", "soon"}, "--timeout"},
      {{"net", "25", "--set", "10.0.0", "02:00:00:00:00:01"}, "IPv4"},
      {{"net", "25", "--set", "0.0.0.0", "02:00:00:00:00:01"}, "IPv4"},
      {{"net", "25", "--set", "10.0.0.2", "02:00:00:00:01"}, "MAC"},
      {{"net", "25", "--set", "10.0.0.2", "02:00-00:00:00:01"}, "MAC"},
      {{"net", "25", "--set", "10.0.0.2"}, "--set"},
  };
  for (const UsageCase& c : cases) {
    const ProgramResult result = Kivoctl(c.args);
    // The empty command line has no first argument to show, so its failures are labelled "(none)"
    // instead of indexing an empty vector.
    const std::string shown = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(result.exitStatus, 2) << shown << ": " << result.Describe();
    EXPECT_NE(result.errors.find(c.says), std::string::npos) << shown << ": " << result.errors;
  }
  // This is checked once after every case has run, so a single request sent by any of them makes
  // the count nonzero.
  EXPECT_EQ(server->Traffic().dataPortDatagrams, 0u);
}

// Module 9 is outside 0 to 7. Even in JSON mode the refusal is a document, with a null status
// under "error" and a message that names MOD.
TEST_F(KivoctlTest, UsageErrorsInJsonModeAlsoGiveADocument) {
  const nlohmann::json failure = KivoctlJson({"peek", "25", "9", "0"}, 2);
  EXPECT_TRUE(failure["error"]["status"].is_null());
  EXPECT_NE(failure["error"]["message"].get<std::string>().find("MOD"), std::string::npos);
}

// The top-level help must name each of the ten subcommands, and each subcommand's own --help must
// exit 0 and print a usage text.
TEST_F(KivoctlTest, EverySubcommandHasHelp) {
  const ProgramResult top = Kivoctl({"--help"});
  EXPECT_EQ(top.exitStatus, 0) << top.Describe();
  for (const char* command : {"list", "probe", "peek", "poke", "dump", "load", "watch", "irig", "irq", "net"}) {
    EXPECT_NE(top.output.find(command), std::string::npos) << command;
    const ProgramResult help = Kivoctl({command, "--help"});
    EXPECT_EQ(help.exitStatus, 0) << command << ": " << help.Describe();
    EXPECT_NE(help.output.find("Usage"), std::string::npos) << command << ": " << help.output;
  }
}

}  // namespace
}  // namespace tvr::test
