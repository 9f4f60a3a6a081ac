// Battery and power state, and getters whose read fails: each reports the failure and leaves what the
// caller gave it as it was. Every body runs over each transport.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kivo_fixture.h"

namespace {

using tvr::test::KivoTransportName;
using tvr::test::KivoTransports;

template <typename Transport>
class KivoPower : public tvr::test::KivoOnBoth<Transport> {
 protected:
  void SetUp() override { this->Connect(); }
};
TYPED_TEST_SUITE(KivoPower, KivoTransports, KivoTransportName);

// True only when all nine flags equal value.
bool AllFlags(const t_KivoPowerFlags& f, bool value) {
  return f.flag_PowerPortHasPower == value && f.flag_PowerPortExceedsSafeCurrent == value &&
         f.flag_PowerPortExceedsSafeChargerCurrent == value && f.flag_PowerPortExceedsSafePcUsbCurrent == value &&
         f.flag_CommPortEnumerated == value && f.flag_CommPortHasPower == value &&
         f.flag_CommPortExceedsSafeCurrent == value && f.flag_CommPortSuspended == value &&
         f.flag_BatteryInstalled == value;
}

// 0xFFFF clears every flag and 0x0000 sets every flag, so a low bit means the flag is true. A null
// output is accepted and nothing is filled.
TYPED_TEST(KivoPower, FlagsAreActiveLowBitByBit) {
  CKIVOInterface& kivo = this->kivo;
  t_KivoPowerFlags flags{};
  kivo.InterpretKivoPowerFlags_KIVO(0xFFFF, &flags);
  EXPECT_TRUE(AllFlags(flags, false));
  kivo.InterpretKivoPowerFlags_KIVO(0x0000, &flags);
  EXPECT_TRUE(AllFlags(flags, true));
  kivo.InterpretKivoPowerFlags_KIVO(0x0000, nullptr);  // nothing to fill

  // Member pointers pair each flag with its bit. Writing the mask inverted to module 4 offset
  // 0x130 leaves only that bit low: for example 0x4000 becomes 0xBFFF.
  const struct {
    WORD mask;
    bool t_KivoPowerFlags::*flag;
  } bits[] = {{0x0010, &t_KivoPowerFlags::flag_PowerPortHasPower},
              {0x0020, &t_KivoPowerFlags::flag_PowerPortExceedsSafeCurrent},
              {0x0002, &t_KivoPowerFlags::flag_PowerPortExceedsSafeChargerCurrent},
              {0x0008, &t_KivoPowerFlags::flag_PowerPortExceedsSafePcUsbCurrent},
              {0x0100, &t_KivoPowerFlags::flag_CommPortEnumerated},
              {0x0040, &t_KivoPowerFlags::flag_CommPortHasPower},
              {0x0080, &t_KivoPowerFlags::flag_CommPortExceedsSafeCurrent},
              {0x0800, &t_KivoPowerFlags::flag_CommPortSuspended},
              {0x4000, &t_KivoPowerFlags::flag_BatteryInstalled}};
  for (const auto& bit : bits) {
    SCOPED_TRACE(bit.mask);
    this->Model().PokeWord(4, 0x130, static_cast<WORD>(~bit.mask));  // only this flag's bit low
    ASSERT_EQ(kivo.GetKivoPowerFlags_Kivo(&flags), 0);
    EXPECT_TRUE(flags.*bit.flag);
    int trueFlags = 0;
    // Exactly one flag may be true. Only the 0x4000 bit makes IsBatteryInstalled_Kivo true.
    for (const auto& other : bits) trueFlags += flags.*other.flag ? 1 : 0;
    EXPECT_EQ(trueFlags, 1);
    EXPECT_EQ(kivo.IsBatteryInstalled_Kivo(), bit.mask == 0x4000);
  }
}

TYPED_TEST(KivoPower, BatteryRecordIsReadWholeWithItsFlags) {
  CKIVOInterface& kivo = this->kivo;
  // Words 0x100 to 0x10F fill offsets 0x120 to 0x13E. Index 8 at 0x130 is then overwritten with
  // 0xBFFF.
  for (WORD i = 0; i < 16; ++i) this->Model().PokeWord(4, 0x120 + 2u * i, static_cast<WORD>(0x100 + i));
  this->Model().PokeWord(4, 0x130, 0xBFFF);  // battery installed only
  t_BatteryInfo battery{};
  t_KivoPowerFlags flags{};
  ASSERT_EQ(kivo.GetKivoBatteryStatus_Kivo(&battery, &flags), 0);
  EXPECT_EQ(battery.request, 0x100);
  // voltage is index 11 (0x136), so it reads 0x10B. reserved[2] is index 15 (0x13E), so it reads
  // 0x10F.
  EXPECT_EQ(battery.voltage, 0x10B);
  EXPECT_EQ(battery.reserved[2], 0x10F);
  EXPECT_EQ(battery.powerStatus, 0xBFFF);
  EXPECT_TRUE(flags.flag_BatteryInstalled);
  EXPECT_FALSE(flags.flag_CommPortHasPower);
  EXPECT_EQ(kivo.GetKivoBatteryStatus_Kivo(&battery, nullptr), 0);
}

// Once the unit stops answering, every getter reports the engine's failure and keeps the caller's values.
template <typename Transport>
class KivoFailedReads : public tvr::test::KivoOnBoth<Transport> {
 protected:
  void SetUp() override {
    this->Connect();
    this->Model().PokeWord(4, 0x130, 0xFFFF);  // no battery: a read that "succeeded" with 0 would claim one
    this->transport.Silence();
  }
};
TYPED_TEST_SUITE(KivoFailedReads, KivoTransports, KivoTransportName);

TYPED_TEST(KivoFailedReads, EveryGetterReportsTheFailureAndLeavesItsOutputs) {
  CKIVOInterface& kivo = this->kivo;
  // Sentinel values that no successful read would be expected to leave behind.
  WORD word = 0x1234, a = 0x1111, b = 0x2222, words[3] = {7, 8, 9};
  BYTE byte = 0x12;
  EXPECT_LT(kivo.PeekWORD_Kivo(4, 0, &word), 0);
  EXPECT_LT(kivo.PeekBYTE_Kivo(4, 0, &byte), 0);
  EXPECT_LT(kivo.PeekWORDBuffer_Kivo(4, 3, 0, words), 0);
  EXPECT_LT(kivo.GetTvrSerialNumber_Kivo(&word), 0);
  EXPECT_LT(kivo.GetFirmwareRev_Kivo(&a, &b), 0);
  EXPECT_LT(kivo.GetHardwareRev_Kivo(&a, &b), 0);
  EXPECT_LT(kivo.GetDebugLevel_Kivo(&word), 0);
  EXPECT_LT(kivo.GetKIVOstatus_Kivo(&word), 0);
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(byte, 0x12);
  EXPECT_EQ(a, 0x1111);
  EXPECT_EQ(b, 0x2222);
  EXPECT_EQ(words[0], 7);
  EXPECT_EQ(words[2], 9);

  char ip[16] = "keep", mac[18] = "keep";
  eKivoUDPport port = en429UDPport;
  EXPECT_LT(kivo.GetNetInfo_Kivo(ip, mac, &port), 0);
  EXPECT_STREQ(ip, "keep");
  EXPECT_STREQ(mac, "keep");
  EXPECT_EQ(port, en429UDPport);

  // The flags start all false. Flags filled from a zero word would all be true, so still all false
  // shows nothing was written.
  t_KivoPowerFlags flags;
  std::memset(&flags, 0, sizeof flags);
  EXPECT_LT(kivo.GetKivoPowerFlags_Kivo(&flags), 0);
  EXPECT_TRUE(AllFlags(flags, false));
  t_BatteryInfo battery{};
  battery.voltage = 77;
  EXPECT_LT(kivo.GetKivoBatteryStatus_Kivo(&battery, &flags), 0);
  EXPECT_EQ(battery.voltage, 77);
  EXPECT_TRUE(AllFlags(flags, false));
  EXPECT_FALSE(kivo.IsBatteryInstalled_Kivo());

  // After a failure, the last error text differs from the text for status 0.
  char text[256];
  kivo.GetLastH2DErrorMsg_Kivo(text);
  EXPECT_STRNE(text, Print_Error_KIVO(0));
}

// The status is negative but is neither address refusal. The addresses were accepted, and the
// failure came from the silent unit.
TYPED_TEST(KivoFailedReads, SettingTheNetworkReportsTheFailure) {
  const int status = this->kivo.SetNetInfo_Kivo("10.1.200.7", "00:11:22:AA:BB:CC");
  EXPECT_LT(status, 0);
  EXPECT_NE(status, eNet_InvalidIpAddr);
  EXPECT_NE(status, eNet_InvalidMacAddr);
}

}  // namespace
