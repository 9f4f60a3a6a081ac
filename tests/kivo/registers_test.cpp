// Peek and poke on any module, and the unit's identity registers, against the simulated unit over
// each transport.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/registry_file.h"
#include "kivo_fixture.h"

namespace {

// Typed on the transport, so each test below runs once per transport and reaches the connected
// object as this->kivo and the unit's memory as this->Model(), both from KivoOnBoth.
template <typename Transport>
class KivoRegisters : public tvr::test::KivoOnBoth<Transport> {
 protected:
  // Connects before each test body, so every register call below goes to the simulated unit rather
  // than answering eDeviceNotConnected.
  void SetUp() override { this->Connect(); }
};
// KivoTransports lists the transport types the suite is run over, and KivoTransportName gives each
// instance its name in the test output.
TYPED_TEST_SUITE(KivoRegisters, tvr::test::KivoTransports, tvr::test::KivoTransportName);

TYPED_TEST(KivoRegisters, PeekAndPokeReachEveryModule) {
  CKIVOInterface& kivo = this->kivo;
  // Modules 0 through 7 must all be accepted; the next test shows that -1 and 8, just outside this
  // range, are refused.
  for (int module = 0; module <= 7; ++module) {
    SCOPED_TRACE(module);
    const WORD offset = module == 4 ? 0x1A0 : 0x0400;  // a spare word of the register bank
    // The value carries the module number, for example 0xA503 for module 3, so a poke that lands
    // in another module's bank reads back wrong.
    ASSERT_EQ(kivo.PokeWORD_Kivo(module, offset, static_cast<WORD>(0xA500 + module)), 0);
    WORD word = 0;
    ASSERT_EQ(kivo.PeekWORD_Kivo(module, offset, &word), 0);  // the unit takes requests in order
    EXPECT_EQ(word, 0xA500 + module);
    // Reads the model directly as well as through the library, so a peek and a poke that both went
    // to the same wrong place still fail.
    EXPECT_EQ(this->Model().PeekWord(static_cast<unsigned>(module), offset), 0xA500 + module);

    // Byte access at offset+3 checks the byte path on its own, apart from the word just written at
    // offset.
    ASSERT_EQ(kivo.PokeBYTE_Kivo(module, static_cast<WORD>(offset + 3), 0x41), 0);
    BYTE byte = 0;
    ASSERT_EQ(kivo.PeekBYTE_Kivo(module, static_cast<WORD>(offset + 3), &byte), 0);
    EXPECT_EQ(byte, 0x41);
  }
  // More than one message's worth (a USB block holds 512 bytes), so the engine cuts it in chunks.
  std::vector<WORD> out(300), in(300);
  // Values rise by 7 from 1 (out[0]=1, out[1]=8, out[299]=2094), so a chunk written twice, dropped
  // or shifted leaves a mismatch that the vector comparison finds.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<WORD>(i * 7 + 1);
  // 300 words are 600 bytes, more than one 512-byte block, so the transfer to module 2 at 0x1000
  // cannot fit in a single message.
  ASSERT_EQ(kivo.PokeWORDBuffer_Kivo(2, static_cast<WORD>(out.size()), 0x1000, out.data()), 0);
  ASSERT_EQ(kivo.PeekWORDBuffer_Kivo(2, static_cast<WORD>(in.size()), 0x1000, in.data()), 0);
  EXPECT_EQ(in, out);
}

TYPED_TEST(KivoRegisters, ModulesTheUnitDoesNotHaveAndMissingBuffersAreRefused) {
  CKIVOInterface& kivo = this->kivo;
  // Taken before the refused calls, so the last check proves that none of them reached the unit.
  const std::size_t writes = this->Model().Counters().Writes();
  WORD word = 0x5555;
  BYTE byte = 0x55;
  // -1 and 8 sit just outside 0..7; 0x10004 would become 4 if cut to its low 16 bits, so the range
  // is checked on the whole int.
  for (int module : {-1, 8, 0x10004}) {
    SCOPED_TRACE(module);
    EXPECT_EQ(kivo.PokeWORD_Kivo(module, 0x400, 1), eFT_INVALID_ARGS);
    EXPECT_EQ(kivo.PokeBYTE_Kivo(module, 0x400, 1), eFT_INVALID_ARGS);
    EXPECT_EQ(kivo.PokeWORDBuffer_Kivo(module, 1, 0x400, &word), eFT_INVALID_ARGS);
    EXPECT_EQ(kivo.PeekWORD_Kivo(module, 0x400, &word), eFT_INVALID_ARGS);
    EXPECT_EQ(kivo.PeekBYTE_Kivo(module, 0x400, &byte), eFT_INVALID_ARGS);
  }
  // A null destination is refused with the same status as a bad module, even on module 4, which
  // exists.
  EXPECT_EQ(kivo.PeekWORD_Kivo(4, 0, nullptr), eFT_INVALID_ARGS);
  EXPECT_EQ(kivo.PeekWORDBuffer_Kivo(4, 2, 0, nullptr), eFT_INVALID_ARGS);
  EXPECT_EQ(kivo.PokeWORDBuffer_Kivo(4, 2, 0, nullptr), eFT_INVALID_ARGS);
  // The sentinels set above survive, so a refused read never writes to the caller's variables.
  EXPECT_EQ(word, 0x5555);
  EXPECT_EQ(byte, 0x55);
  EXPECT_EQ(this->Model().Counters().Writes(), writes);
}

TYPED_TEST(KivoRegisters, IdentityRevisionsDebugLevelAndStatus) {
  CKIVOInterface& kivo = this->kivo;
  this->Model().PokeWord(4, 0x020, 0x0123);
  // The serial number read below comes from module 4 at 0x0EE, as the expected 4242 shows.
  this->Model().PokeWord(4, 0x0EE, 4242);
  // status starts at 0xFFFF so that the later check for 0 proves GetKIVOstatus_Kivo wrote it.
  WORD serial = 0, fwMajor = 0, fwMinor = 0, hwMajor = 0, hwMinor = 0, level = 0, status = 0xFFFF;
  EXPECT_EQ(kivo.GetTvrSerialNumber_Kivo(&serial), 0);
  EXPECT_EQ(serial, 4242);
  EXPECT_EQ(kivo.GetFirmwareRev_Kivo(&fwMajor, &fwMinor), 0);
  EXPECT_EQ(fwMajor, 3);
  EXPECT_EQ(fwMinor, 12);
  EXPECT_EQ(kivo.GetHardwareRev_Kivo(&hwMajor, &hwMinor), 0);
  EXPECT_EQ(hwMajor, 0x12);
  EXPECT_EQ(hwMinor, 3);
  EXPECT_EQ(kivo.SetDebugLevel_Kivo(6), 0);
  EXPECT_EQ(kivo.GetDebugLevel_Kivo(&level), 0);
  EXPECT_EQ(level, 6);
  // The debug level set through the library is stored in module 4 at 0x1BE, so the model's own
  // word must also read 6.
  EXPECT_EQ(this->Model().PeekWord(4, 0x1BE), 6);
  EXPECT_EQ(kivo.GetKIVOstatus_Kivo(&status), 0);
  EXPECT_EQ(status, 0);
  char text[256];
  // After calls that all succeeded, the last message is the text Print_Error_KIVO gives for status
  // 0.
  kivo.GetLastH2DErrorMsg_Kivo(text);
  EXPECT_STREQ(text, Print_Error_KIVO(0));
}

TEST(KivoNotConnected, EveryRegisterOperationAnswersNotConnected) {
  // Default-constructed and never connected: every register call must answer eDeviceNotConnected
  // and leave its outputs alone.
  CKIVOInterface kivo;
  WORD word = 0x1234, words[4] = {1, 2, 3, 4};
  BYTE byte = 0x12;
  WORD a = 0x1111, b = 0x2222;
  EXPECT_EQ(kivo.PeekWORD_Kivo(4, 0, &word), eDeviceNotConnected);
  EXPECT_EQ(kivo.PokeWORD_Kivo(4, 0, 1), eDeviceNotConnected);
  EXPECT_EQ(kivo.PeekBYTE_Kivo(4, 0, &byte), eDeviceNotConnected);
  EXPECT_EQ(kivo.PokeBYTE_Kivo(4, 0, 1), eDeviceNotConnected);
  EXPECT_EQ(kivo.PeekWORDBuffer_Kivo(4, 4, 0, words), eDeviceNotConnected);
  EXPECT_EQ(kivo.PokeWORDBuffer_Kivo(4, 4, 0, words), eDeviceNotConnected);
  EXPECT_EQ(kivo.GetTvrSerialNumber_Kivo(&word), eDeviceNotConnected);
  EXPECT_EQ(kivo.GetFirmwareRev_Kivo(&a, &b), eDeviceNotConnected);
  EXPECT_EQ(kivo.GetHardwareRev_Kivo(&a, &b), eDeviceNotConnected);
  EXPECT_EQ(kivo.GetDebugLevel_Kivo(&word), eDeviceNotConnected);
  EXPECT_EQ(kivo.SetDebugLevel_Kivo(1), eDeviceNotConnected);
  EXPECT_EQ(kivo.GetKIVOstatus_Kivo(&word), eDeviceNotConnected);
  // SetNetInfo_Kivo answers eInvalidKivoMod4Status instead of eDeviceNotConnected when there is no
  // connection.
  EXPECT_EQ(kivo.SetNetInfo_Kivo("10.0.0.1", "00:11:22:33:44:55"), eInvalidKivoMod4Status);
  EXPECT_FALSE(kivo.IsBatteryInstalled_Kivo());
  EXPECT_EQ(word, 0x1234);
  EXPECT_EQ(byte, 0x12);
  EXPECT_EQ(a, 0x1111);
  EXPECT_EQ(b, 0x2222);
  char text[256];
  kivo.GetLastH2DErrorMsg_Kivo(text);
  // The last message names the missing link object rather than a status text.
  EXPECT_STREQ(text, "<CLink2Ram object does not exist>");
}

TEST(KivoSerialText, BuildsTheUnitsUsbSerialNumbers) {
  CKIVOInterface kivo;
  // 15 bytes hold the 14-character serial text and its terminator.
  char text[15] = "untouched";
  // The text is the connector letter (C for data, P for power), TVR, a four-digit protocol (1553
  // or 0429), then the number zero-padded to six digits: 123 becomes 000123.
  EXPECT_EQ(kivo.TvrSerNumToUsbSerString(123, enUsbDataConnector, en1553Protocol, text), 0);
  EXPECT_STREQ(text, "CTVR1553000123");
  EXPECT_EQ(kivo.TvrSerNumToUsbSerString(7, enUsbDataConnector, en429Protocol, text), 0);
  EXPECT_STREQ(text, "CTVR0429000007");
  EXPECT_EQ(kivo.TvrSerNumToUsbSerString(65535, enUsbPowerConnector, en1553Protocol, text), 0);
  EXPECT_STREQ(text, "PTVR1553065535");
  std::strcpy(text, "untouched");
  // An invalid protocol or connector, including an arbitrary value such as 'X', is refused and
  // leaves the buffer as it was.
  EXPECT_EQ(kivo.TvrSerNumToUsbSerString(7, enUsbDataConnector, enInvalidProtocol, text), eInvalidUsbSerStrParam);
  EXPECT_EQ(kivo.TvrSerNumToUsbSerString(7, enInvalidConnector, en1553Protocol, text), eInvalidUsbSerStrParam);
  EXPECT_EQ(kivo.TvrSerNumToUsbSerString(7, static_cast<eUsbConnector>('X'), en1553Protocol, text),
            eInvalidUsbSerStrParam);
  EXPECT_STREQ(text, "untouched");
}

TEST(KivoRegistryLookups, ConnectTypeAndDeviceType) {
  tvr::test::ScopedTempDir directory;
  tvr::test::TestRegistry registry(directory.path());
  registry.AddNetUnit(1, "127.0.0.1", 5459);
  registry.AddUsbUnit(2, "0403", "6010", "CTVR1553000001");
  CKIVOInterface kivo;
  char type[4] = "xxx";
  // Unit 1 was added as a network unit and unit 2 as a USB unit, so the three-letter type follows
  // the kind of registry entry.
  EXPECT_TRUE(kivo.GetRegConnectType(1, type));
  EXPECT_STREQ(type, "NET");
  EXPECT_TRUE(kivo.GetRegConnectType(2, type));
  EXPECT_STREQ(type, "USB");
  // An unlisted device, 9 or a negative number, returns false and fills the type with three
  // spaces.
  EXPECT_FALSE(kivo.GetRegConnectType(9, type));
  EXPECT_STREQ(type, "   ");
  EXPECT_FALSE(kivo.GetRegConnectType(-4, type));
  EXPECT_STREQ(type, "   ");
  char deviceType[TVR_REG_TEXT_LENGTH + 1];
  EXPECT_TRUE(kivo.GetRegDeviceType(1, deviceType));
  // Unit 1's device type is read from its registry entry, and an unlisted device returns false.
  EXPECT_STREQ(deviceType, "TVR-1553KIVO/Vk");
  EXPECT_FALSE(kivo.GetRegDeviceType(9, deviceType));
}

}  // namespace
