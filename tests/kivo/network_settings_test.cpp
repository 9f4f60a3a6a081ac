// The unit's network settings: the programming sequence, the settings surviving a power cycle, the
// unit's failure and busy answers, and addresses refused before anything reaches the unit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kivo/kivo_fixture.h"
#include "kivo/kivo_internal.h"

namespace {

using tvr::test::KivoUnitTest;
using tvr::test::UnitWith;

class KivoNetSettings : public KivoUnitTest {
 protected:
  explicit KivoNetSettings(const tvr::sim::ServerConfig& config = {}) : KivoUnitTest(config) {}
  void SetUp() override { Connect(); }

  std::string Ip() {
    char ip[16] = "";
    char mac[18] = "";
    eKivoUDPport port = en1553UDPport;
    EXPECT_EQ(kivo.GetNetInfo_Kivo(ip, mac, &port), 0);
    EXPECT_EQ(port, enInvalidPort);
    return ip;
  }
  std::string Mac() {
    char ip[16] = "";
    char mac[18] = "";
    eKivoUDPport port = enInvalidPort;
    EXPECT_EQ(kivo.GetNetInfo_Kivo(ip, mac, &port), 0);
    return mac;
  }
};

TEST_F(KivoNetSettings, ProgrammedSettingsSurviveAPowerCycle) {
  EXPECT_EQ(Ip(), "192.168.1.20");
  EXPECT_EQ(Mac(), "02:54:56:00:15:53");
  ASSERT_EQ(kivo.SetNetInfo_Kivo("10.1.200.7", "00-11-22-AA-BB-CC"), 0);
  EXPECT_EQ(Model().PeekWord(4, 0x1D0), 0x0A01);
  EXPECT_EQ(Model().PeekWord(4, 0x1D2), 0xC807);
  EXPECT_EQ(Model().PeekWord(4, 0x1C0), 0x0000);
  EXPECT_EQ(Model().PeekWord(4, 0x1C2), 0x0011);
  EXPECT_EQ(Model().PeekWord(4, 0x1C4), 0x22AA);
  EXPECT_EQ(Model().PeekWord(4, 0x1C6), 0xBBCC);
  EXPECT_EQ(Model().RegisterState().netProgrammings, 1u);

  Model().PowerCycle();
  EXPECT_EQ(Ip(), "10.1.200.7");
  EXPECT_EQ(Mac(), "00:11:22:AA:BB:CC");
}

TEST_F(KivoNetSettings, SettingsWrittenButNotProgrammedAreLostInAPowerCycle) {
  WORD words[2] = {0x0A00, 0x0001};
  ASSERT_EQ(kivo.PokeWORDBuffer_Kivo(4, 2, 0x1D0, words), 0);
  EXPECT_EQ(Ip(), "10.0.0.1");
  Model().PowerCycle();
  EXPECT_EQ(Ip(), "192.168.1.20");
}

class KivoFailingProgramming : public KivoNetSettings {
 protected:
  KivoFailingProgramming() : KivoNetSettings(UnitWith([](tvr::sim::UnitConfig& c) { c.netProgrammingFails = true; })) {}
};

TEST_F(KivoFailingProgramming, ReportsTheFailureAndKeepsTheStoredSettings) {
  EXPECT_EQ(kivo.SetNetInfo_Kivo("10.1.200.7", "00:11:22:AA:BB:CC"), eKivoProgrammingFailed);
  WORD status = 0;
  EXPECT_EQ(kivo.GetKIVOstatus_Kivo(&status), 0);
  EXPECT_EQ(status & 0xF0, 0xE0);
  Model().PowerCycle();
  EXPECT_EQ(Ip(), "192.168.1.20");
}

class KivoStuckProgramming : public KivoNetSettings {
 protected:
  KivoStuckProgramming() : KivoNetSettings(UnitWith([](tvr::sim::UnitConfig& c) { c.netProgrammingStuck = true; })) {}
};

TEST_F(KivoStuckProgramming, AUnitBusyForGoodEndsThePollWithAStatus) {
  tvr::kivo::SetProgrammingTimeLimit(std::chrono::milliseconds(100));
  EXPECT_EQ(kivo.SetNetInfo_Kivo("10.1.200.7", "00:11:22:AA:BB:CC"), eKivoProgrammingFailed);
  WORD status = 0;
  EXPECT_EQ(kivo.GetKIVOstatus_Kivo(&status), 0);
  EXPECT_EQ(status, 0x8F);
}

struct BadAddressCase {
  const char* name;
  const char* ip;
  const char* mac;
  int expected;
};

class KivoBadAddress : public KivoNetSettings, public ::testing::WithParamInterface<BadAddressCase> {};

TEST_P(KivoBadAddress, IsRefusedBeforeAnythingIsWritten) {
  const auto writes = Model().Counters().Writes();
  EXPECT_EQ(kivo.SetNetInfo_Kivo(GetParam().ip, GetParam().mac), GetParam().expected);
  EXPECT_EQ(Model().Counters().Writes(), writes);
  EXPECT_EQ(Model().PeekWord(4, 0x0E0), 0);  // no programming mode
}

constexpr char kGoodMac[] = "00:11:22:33:44:55";
constexpr char kGoodIp[] = "10.0.0.1";

INSTANTIATE_TEST_SUITE_P(
    Table, KivoBadAddress,
    ::testing::Values(BadAddressCase{"NullIp", nullptr, kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"EmptyIp", "", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"ThreeOctets", "10.0.1", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"OctetAbove255", "10.0.0.256", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"HugeOctet", "4294967297.0.0.1", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"IpTrailingText", "10.0.0.1x", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"FiveOctets", "10.0.0.1.5", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"AnyAddress", "0.0.0.0", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"NegativeOctet", "10.0.-1.1", kGoodMac, eNet_InvalidIpAddr},
                      BadAddressCase{"NullMac", kGoodIp, nullptr, eNet_InvalidMacAddr},
                      BadAddressCase{"FiveFields", kGoodIp, "00:11:22:33:44", eNet_InvalidMacAddr},
                      BadAddressCase{"SevenFields", kGoodIp, "00:11:22:33:44:55:66", eNet_InvalidMacAddr},
                      BadAddressCase{"ByteAbove255", kGoodIp, "00:11:22:33:44:155", eNet_InvalidMacAddr},
                      BadAddressCase{"MixedSeparators", kGoodIp, "00:11-22:33:44:55", eNet_InvalidMacAddr},
                      BadAddressCase{"HugeField", kGoodIp, "100000000:11:22:33:44:55", eNet_InvalidMacAddr},
                      BadAddressCase{"MacTrailingText", kGoodIp, "00:11:22:33:44:55 and more", eNet_InvalidMacAddr},
                      BadAddressCase{"NotHex", kGoodIp, "00:11:22:33:44:GG", eNet_InvalidMacAddr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
