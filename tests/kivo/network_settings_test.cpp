// The unit's network settings over each transport: the programming sequence, the settings surviving a
// power cycle, the unit's failure and busy answers, and addresses refused before anything reaches the unit.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "kivo_fixture.h"
#include "kivo/kivo_internal.h"

namespace {

using tvr::test::KivoTransportName;
using tvr::test::KivoTransports;

template <typename Transport>
class KivoNetSettings : public tvr::test::KivoOnBoth<Transport> {
 protected:
  // Lets subclasses pass a unit configuration through to KivoOnBoth.
  explicit KivoNetSettings(const tvr::sim::unit::UnitConfig& config = {}) : tvr::test::KivoOnBoth<Transport>(config) {}
  void SetUp() override { this->Connect(); }

  // The port is preset to en1553UDPport so the check can show that GetNetInfo_Kivo writes
  // enInvalidPort on both transports.
  std::string Ip() {
    char ip[16] = "";
    char mac[18] = "";
    eKivoUDPport port = en1553UDPport;
    EXPECT_EQ(this->kivo.GetNetInfo_Kivo(ip, mac, &port), 0);
    EXPECT_EQ(port, enInvalidPort);
    return ip;
  }
  std::string Mac() {
    char ip[16] = "";
    char mac[18] = "";
    eKivoUDPport port = enInvalidPort;
    EXPECT_EQ(this->kivo.GetNetInfo_Kivo(ip, mac, &port), 0);
    return mac;
  }
};
TYPED_TEST_SUITE(KivoNetSettings, KivoTransports, KivoTransportName);

TYPED_TEST(KivoNetSettings, ProgrammedSettingsSurviveAPowerCycle) {
  tvr::sim::unit::UnitModel& model = this->Model();
  EXPECT_EQ(this->Ip(), "192.168.1.20");
  EXPECT_EQ(this->Mac(), "02:54:56:00:15:53");
  ASSERT_EQ(this->kivo.SetNetInfo_Kivo("10.1.200.7", "00-11-22-AA-BB-CC"), 0);
  EXPECT_EQ(model.PeekWord(4, 0x1D0), 0x0A01);
  EXPECT_EQ(model.PeekWord(4, 0x1D2), 0xC807);
  EXPECT_EQ(model.PeekWord(4, 0x1C0), 0x0000);
  EXPECT_EQ(model.PeekWord(4, 0x1C2), 0x0011);
  EXPECT_EQ(model.PeekWord(4, 0x1C4), 0x22AA);
  EXPECT_EQ(model.PeekWord(4, 0x1C6), 0xBBCC);
  EXPECT_EQ(model.RegisterState().netProgrammings, 1u);

  model.PowerCycle();
  EXPECT_EQ(this->Ip(), "10.1.200.7");
  EXPECT_EQ(this->Mac(), "00:11:22:AA:BB:CC");
}

TYPED_TEST(KivoNetSettings, SettingsWrittenButNotProgrammedAreLostInAPowerCycle) {
  WORD words[2] = {0x0A00, 0x0001};
  ASSERT_EQ(this->kivo.PokeWORDBuffer_Kivo(4, 2, 0x1D0, words), 0);
  EXPECT_EQ(this->Ip(), "10.0.0.1");
  this->Model().PowerCycle();
  EXPECT_EQ(this->Ip(), "192.168.1.20");
}

struct BadAddressCase {
  const char* name;
  const char* ip;
  const char* mac;
  int expected;
};

constexpr char kGoodMac[] = "00:11:22:33:44:55";
constexpr char kGoodIp[] = "10.0.0.1";

// HugeOctet is 2^32+1, which a 32-bit unsigned would wrap to 1. ByteAbove255 reads "155" as hex,
// 0x155 = 341. HugeField reads 100000000 as hex. LongerThanAnAddress is 19 characters, more than
// the 15 of the longest dotted address.
constexpr BadAddressCase kBadAddresses[] = {
    {"NullIp", nullptr, kGoodMac, eNet_InvalidIpAddr},
    {"EmptyIp", "", kGoodMac, eNet_InvalidIpAddr},
    {"ThreeOctets", "10.0.1", kGoodMac, eNet_InvalidIpAddr},
    {"OctetAbove255", "10.0.0.256", kGoodMac, eNet_InvalidIpAddr},
    {"HugeOctet", "4294967297.0.0.1", kGoodMac, eNet_InvalidIpAddr},
    {"IpTrailingText", "10.0.0.1x", kGoodMac, eNet_InvalidIpAddr},
    {"FiveOctets", "10.0.0.1.5", kGoodMac, eNet_InvalidIpAddr},
    {"AnyAddress", "0.0.0.0", kGoodMac, eNet_InvalidIpAddr},
    {"NegativeOctet", "10.0.-1.1", kGoodMac, eNet_InvalidIpAddr},
    {"LongerThanAnAddress", "010.000.000.0000001", kGoodMac, eNet_InvalidIpAddr},
    {"NullMac", kGoodIp, nullptr, eNet_InvalidMacAddr},
    {"EmptyMac", kGoodIp, "", eNet_InvalidMacAddr},
    {"FiveFields", kGoodIp, "00:11:22:33:44", eNet_InvalidMacAddr},
    {"SevenFields", kGoodIp, "00:11:22:33:44:55:66", eNet_InvalidMacAddr},
    {"ByteAbove255", kGoodIp, "00:11:22:33:44:155", eNet_InvalidMacAddr},
    {"MixedSeparators", kGoodIp, "00:11-22:33:44:55", eNet_InvalidMacAddr},
    {"HugeField", kGoodIp, "100000000:11:22:33:44:55", eNet_InvalidMacAddr},
    {"MacTrailingText", kGoodIp, "00:11:22:33:44:55 and more", eNet_InvalidMacAddr},
    {"NotHex", kGoodIp, "00:11:22:33:44:GG", eNet_InvalidMacAddr},
    {"EmptyField", kGoodIp, "00::22:33:44:55", eNet_InvalidMacAddr},
};

// For each case, the write counter is unchanged and the word at module 4 offset 0x0E0 stays 0.
// Afterwards the stored address is still the default.
TYPED_TEST(KivoNetSettings, BadAddressesAreRefusedBeforeAnythingIsWritten) {
  tvr::sim::unit::UnitModel& model = this->Model();
  for (const BadAddressCase& bad : kBadAddresses) {
    SCOPED_TRACE(bad.name);
    const auto writes = model.Counters().Writes();
    EXPECT_EQ(this->kivo.SetNetInfo_Kivo(bad.ip, bad.mac), bad.expected);
    EXPECT_EQ(model.Counters().Writes(), writes);
    EXPECT_EQ(model.PeekWord(4, 0x0E0), 0);  // no programming mode
  }
  EXPECT_EQ(this->Ip(), "192.168.1.20");
}

template <typename Transport>
class KivoFailingProgramming : public KivoNetSettings<Transport> {
 protected:
  // netProgrammingFails makes the simulated unit report a failed programming.
  KivoFailingProgramming() : KivoNetSettings<Transport>(Failing()) {}
  static tvr::sim::unit::UnitConfig Failing() {
    tvr::sim::unit::UnitConfig config;
    config.netProgrammingFails = true;
    return config;
  }
};
TYPED_TEST_SUITE(KivoFailingProgramming, KivoTransports, KivoTransportName);

TYPED_TEST(KivoFailingProgramming, ReportsTheFailureAndKeepsTheStoredSettings) {
  EXPECT_EQ(this->kivo.SetNetInfo_Kivo("10.1.200.7", "00:11:22:AA:BB:CC"), eKivoProgrammingFailed);
  WORD status = 0;
  EXPECT_EQ(this->kivo.GetKIVOstatus_Kivo(&status), 0);
  // After the failure, bits 4 to 7 of the unit's status read 0xE.
  EXPECT_EQ(status & 0xF0, 0xE0);
  EXPECT_EQ(this->Ip(), "192.168.1.20");  // the unit shows what it keeps, before and after power
  EXPECT_EQ(this->Mac(), "02:54:56:00:15:53");
  this->Model().PowerCycle();
  EXPECT_EQ(this->Ip(), "192.168.1.20");
}

template <typename Transport>
class KivoStuckProgramming : public KivoNetSettings<Transport> {
 protected:
  KivoStuckProgramming() : KivoNetSettings<Transport>(Stuck()) {}
  static tvr::sim::unit::UnitConfig Stuck() {
    tvr::sim::unit::UnitConfig config;
    config.netProgrammingStuck = true;
    return config;
  }
};
TYPED_TEST_SUITE(KivoStuckProgramming, KivoTransports, KivoTransportName);

TYPED_TEST(KivoStuckProgramming, AUnitBusyForGoodEndsThePollWithAStatus) {
  // The limit is cut to 100 ms so that a unit that never finishes ends the test quickly. The
  // status then reads 0x8F.
  tvr::kivo::SetProgrammingTimeLimit(std::chrono::milliseconds(100));
  EXPECT_EQ(this->kivo.SetNetInfo_Kivo("10.1.200.7", "00:11:22:AA:BB:CC"), eKivoProgrammingFailed);
  WORD status = 0;
  EXPECT_EQ(this->kivo.GetKIVOstatus_Kivo(&status), 0);
  EXPECT_EQ(status, 0x8F);
}

// The unit's processor is busy writing its flash: the poll paces itself over the whole limit.
TYPED_TEST(KivoStuckProgramming, ThePollAsksAFewHundredTimesOverItsTenSeconds) {
  // With a 10 s limit, 50 to 300 reads mean one read every 200 ms at most and every 33 ms at least
  // on average. RecordProperty puts the count in the test's XML output.
  tvr::kivo::SetProgrammingTimeLimit(std::chrono::seconds(10));
  const auto reads = this->Model().Counters().Reads();
  EXPECT_EQ(this->kivo.SetNetInfo_Kivo("10.1.200.7", "00:11:22:AA:BB:CC"), eKivoProgrammingFailed);
  const auto statusReads = this->Model().Counters().Reads() - reads;
  this->RecordProperty("status_reads", static_cast<int>(statusReads));
  EXPECT_GE(statusReads, 50u);  // still asked throughout, not once at the end
  EXPECT_LE(statusReads, 300u);
}

}  // namespace
