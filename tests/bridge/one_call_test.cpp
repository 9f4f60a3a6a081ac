// The one-call word access, the queries built on it, the bridge's device questions, binding a local
// board, and the reachability probe, against the simulated unit on loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/lifecycle_fixture.h"
#include "log_lines.h"
#include "sim/usb/simulated_ft2232h.h"
#include "support/sim_fixture.h"

namespace {

using tvr::test::ExpectDefaultEntry;
using tvr::test::LogLines;
using tvr::test::OpenSockets;
using Lines = std::vector<std::string>;

// kUnit is listed as a NET unit and kLocal as a local device; kOneCallHandle is the handle the
// one-call functions are given.
constexpr int kUnit = 2;
constexpr int kLocal = 7;
constexpr int kOneCallHandle = 100;

class OneCall : public tvr::test::LifecycleTest {
 protected:
  // config lets a derived fixture change how the simulated unit behaves. Both devices are listed
  // before any test body runs.
  explicit OneCall(const tvr::sim::unit::ServerConfig& config = {}) : unit(config) {
    registry.AddNetUnit(kUnit, "127.0.0.1", unit.DataPort());
    registry.AddDevice(kLocal, "IsRemote=0\n");
  }

  tvr::test::SimulatedUnit unit;
};

TEST_F(OneCall, AWordIsWrittenAndReadBackEachInABindOfItsOwn) {
  const int sockets = OpenSockets();
  // The one-call write binds the handle, writes and releases it, so the entry is back to its
  // defaults and no socket stays open.
  ASSERT_EQ(b2drmOpenWriteWORDClose(kUnit, 3, 0x30, "", 0xABCD, kOneCallHandle), 0);
  ExpectDefaultEntry(kOneCallHandle);
  // A base address left on the handle does not move the offset.
  b2drmSetBaseAddress(0x5000, kOneCallHandle);
  WORD value = 0;
  ASSERT_EQ(b2drmOpenReadWORDClose(kUnit, 3, 0x30, "", &value, kOneCallHandle), 0);
  EXPECT_EQ(value, 0xABCD);
  // PeekWord reads the unit's memory directly, confirming the write landed at module 3, offset
  // 0x30.
  EXPECT_EQ(unit.Model().PeekWord(3, 0x30), 0xABCD);
  ExpectDefaultEntry(kOneCallHandle);
  EXPECT_EQ(OpenSockets(), sockets);
}

struct RefusedCase {
  const char* name;
  int device;
  int module;
  // When false, a null pointer is passed for the word and the write call is skipped.
  bool withData;
  int handle;
  int expected;
};

class OneCallRefusal : public OneCall, public testing::WithParamInterface<RefusedCase> {};

TEST_P(OneCallRefusal, LeavesTheWordUnwrittenAndSendsNothing) {
  const RefusedCase& c = GetParam();
  WORD value = 0x5555;
  // 0x5555 is a sentinel: every refusal must leave it unwritten.
  EXPECT_EQ(b2drmOpenReadWORDClose(c.device, c.module, 0, "", c.withData ? &value : nullptr, c.handle), c.expected);
  EXPECT_EQ(value, 0x5555);
  if (c.withData) {
    EXPECT_EQ(b2drmOpenWriteWORDClose(c.device, c.module, 0, "", 1, c.handle), c.expected);
  }
  EXPECT_EQ(unit.Server().Traffic().dataPortDatagrams, 0u);
}

// 0x10000 + kUnit is refused even though its low 16 bits name the listed unit. A module above 7
// and a null word pointer both give ekappluey.
const RefusedCase kRefusedCases[] = {
    {"DeviceListedLocal", kLocal, 4, true, kOneCallHandle, eDeviceNotListedAsKivo},
    {"DeviceNotListed", 9, 4, true, kOneCallHandle, eDeviceNotListedAsKivo},
    {"DeviceNumberBeyond16Bits", 0x10000 + kUnit, 4, true, kOneCallHandle, eDeviceNotListedAsKivo},
    {"NegativeDeviceNumber", -1, 4, true, kOneCallHandle, eDeviceNotListedAsKivo},
    {"ModuleAbove7", kUnit, 8, true, kOneCallHandle, ekappluey},
    {"NoPlaceForTheWord", kUnit, 4, false, kOneCallHandle, ekappluey},
    {"HandleBeyondTheTable", kUnit, 4, true, REMOTE_DEVICE_HANDLE_COUNT, eBadHandle},
    {"NegativeHandle", kUnit, 4, true, -1, eBadHandle},
};

INSTANTIATE_TEST_SUITE_P(Table, OneCallRefusal, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A unit that takes connections but drops every request in the header version the host then speaks:
// its version 1 is announced, the options file holds the host at version 0.
tvr::sim::unit::ServerConfig StrictVersion1Unit() {
  tvr::sim::unit::ServerConfig config;
  // Announces version 1 and drops requests in any other version.
  config.unit.headerVersion = 1;
  config.unit.strictHeaderVersion = true;
  return config;
}

class UnansweredTransfer : public OneCall {
 protected:
  // The options file forces the host to header version 0, so every request is dropped.
  UnansweredTransfer() : OneCall(StrictVersion1Unit()) { iniOptions.option_MsgHeader_VersionOverride = 0; }
};

TEST_F(UnansweredTransfer, IsReportedWithTheChannelsStatusAndLeavesTheWordUnwritten) {
  WORD value = 0x5555;
  // The unanswered request surfaces as eReadPacketTimeout. The handle is still released and the
  // word is untouched.
  EXPECT_EQ(b2drmOpenReadWORDClose(kUnit, 4, 0x20, "", &value, kOneCallHandle), eReadPacketTimeout);
  EXPECT_EQ(value, 0x5555);
  ExpectDefaultEntry(kOneCallHandle);  // released all the same
  // A nonzero rejectedVersion count shows the requests arrived and were dropped, not lost on the
  // way.
  EXPECT_GT(unit.Model().Counters().rejectedVersion, 0u);
}

TEST_F(OneCall, ALoggedOneCallReadTellsItsWholeStory) {
  unit.Model().PokeWord(4, 0x110, 0x0001);
  // Adds the "Info" line naming the calling function and the handle it works on.
  iniOptions.option_Debug_WhoCalledInit = 1;
  StartAlwaysOnLog();
  // The EOM query binds handle 254 (256 - 2) to module 4 and reads OptionsReg at 0x110. The
  // refused one-call read for kLocal then logs its error with the status message.
  EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(kUnit), 1);
  WORD value = 0;
  EXPECT_EQ(b2drmOpenReadWORDClose(kLocal, 4, 0, "", &value, kOneCallHandle), eDeviceNotListedAsKivo);
  EXPECT_EQ(LogLines(),
            (Lines{
                "<T>b2drm: b2drmInitRemoteAccessToDevicePlus Info: b2drmOpenReadWORDClose, working on "
                "remoteModuleHandle 254",
                "<T>b2drm: b2drmInitRemoteAccessToDevice succeeded to deviceNum [2] and to moduleNum [4]",
                "<T>[b2drmOpenReadWORDClose] Successfully connected to Kivo device 2",
                "<T>b2drm: read Word (pKivoModuleFour->OptionsReg) offset[ 272, 0x110 ] = value [ <T>1, 0x1 ] ",
                "<T>b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum [2]",
                "<T>b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum [2] and to moduleNum [4]",
                "<T>b2drm: b2drmInitRemoteAccessToDevicePlus Info: b2drmOpenReadWORDClose, working on "
                "remoteModuleHandle 100",
                "<T>[b2drmOpenReadWORDClose] Error connecting to Kivo device 7: " +
                    std::string(Print_Error_KIVO(eDeviceNotListedAsKivo)),
            }));
}

TEST_F(OneCall, TheEomClearSupportIsBit0OfOptionsReg) {
  const struct {
    WORD optionsReg;
    BOOL supported;
  } cases[] = {{0x0001, 1}, {0x0000, 0}, {0xFFFE, 0}, {0x8001, 1}};
  for (const auto& c : cases) {
    unit.Model().PokeWord(4, 0x110, c.optionsReg);
    EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(kUnit), c.supported) << c.optionsReg;
  }
  // The query's handle, 256 - device, is released again after each call.
  ExpectDefaultEntry(256 - kUnit);
  const std::uint64_t datagrams = unit.Server().Traffic().dataPortDatagrams;
  // Devices not listed as remote, and numbers out of range, answer 0 without sending a datagram.
  for (int device : {kLocal, 9, -1, 257, 0x7FFFFFFF}) EXPECT_EQ(b2drmIsCmdClearEOMStatusSupported(device), 0);
  EXPECT_EQ(unit.Server().Traffic().dataPortDatagrams, datagrams);
}

TEST_F(OneCall, AKivoDeviceStaysBoundFromOpenToRelease) {
  // Binds handle 258 + device to module 4 and keeps it bound until b2drmReleaseKivoDevice.
  ASSERT_EQ(b2drmOpenKivoDevice(kUnit), 0);
  const t_RemoteDeviceInfo& entry = remoteDevices[258 + kUnit];
  EXPECT_TRUE(entry.remoteAccess);
  EXPECT_EQ(entry.currentModuleNum, 4);
  EXPECT_EQ(entry.moduleType, 0);
  unit.Model().PokeWord(4, 0x1C0, 0x7777);
  EXPECT_EQ(b2drmReadWordFromDpr(0x1C0, "", 258 + kUnit), 0x7777);
  b2drmReleaseKivoDevice(kUnit);
  ExpectDefaultEntry(258 + kUnit);
  EXPECT_EQ(b2drmOpenKivoDevice(16), eBadHandle);  // handle 274 lies beyond the table

  WORD words[2] = {1, 2};
  // Both buffer calls report eFunctionNotImplemented and leave the words as they were.
  EXPECT_EQ(b2drmReadWordBufferFromKivoDevice(kUnit, 4, 0, words, 2), eFunctionNotImplemented);
  EXPECT_EQ(b2drmWriteWordBufferToKivoDevice(kUnit, 4, 0, words, 2), eFunctionNotImplemented);
  EXPECT_EQ(words[0], 1);
  EXPECT_EQ(words[1], 2);
}

TEST_F(OneCall, TheRegistrysAnswerIsLoggedForTheHandle) {
  // The answer comes from the registry alone. 0x10000 + kUnit is not taken as device 2.
  EXPECT_EQ(b2drmIsRemoteDevice(kUnit), 1u);
  EXPECT_EQ(b2drmIsRemoteDevice(kLocal), 0u);
  EXPECT_EQ(b2drmIsRemoteDevice(0x10000 + kUnit), 0u);
  EXPECT_EQ(b2drmIsRemoteDevice(-1), 0u);
  StartAlwaysOnLog();
  EXPECT_EQ(b2drmDeviceIsRemote(kUnit, kOneCallHandle), 1);
  EXPECT_EQ(b2drmDeviceIsRemote(kLocal, kOneCallHandle), 0);
  EXPECT_EQ(b2drmDeviceIsRemote(kUnit, -1), 1);  // no entry to log for
  EXPECT_EQ(LogLines(), (Lines{
                            "<T>b2drmDeviceIsRemote: device # [2] in the registry is defined as REMOTE device (KIVO "
                            "device)",
                            "<T>b2drmDeviceIsRemote: device # [7] in the registry is NOT defined as REMOTE device. "
                            "Maybe it is LOCAL device",
                        }));
}

TEST_F(OneCall, ALocalBoardIsBoundWithoutChannelsAndReleasedLikeAnyOther) {
  // A device listed as remote cannot be bound as a local board.
  EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(kUnit, 4, kOneCallHandle), eNonKivoDeviceListedAsKivo);
  ExpectDefaultEntry(kOneCallHandle);

  // A handle bound to a unit before lets go of its channels.
  const int sockets = OpenSockets();
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kUnit, 4, kOneCallHandle), 0);
  // Binding a local board over a remote binding closes the two channel sockets. The entry keeps
  // the device, the module and the allocation, but no channel pointer.
  ASSERT_EQ(b2drmInitNonRemoteAccessToDevice(kLocal, 1, kOneCallHandle), 0);
  EXPECT_EQ(OpenSockets(), sockets);
  const t_RemoteDeviceInfo& entry = remoteDevices[kOneCallHandle];
  EXPECT_FALSE(entry.remoteAccess);
  EXPECT_EQ(entry.currentDeviceNum, kLocal);
  EXPECT_EQ(entry.currentModuleNum, 1);
  EXPECT_EQ(entry.allocated, 1);
  EXPECT_EQ(entry.pHostToDeviceRawMemory, nullptr);

  StartAlwaysOnLog();
  // Releasing a local binding clears the entry and logs the same two lines as a remote one.
  b2drmReleaseRemoteAccessToDevice(kLocal, 1, kOneCallHandle);
  ExpectDefaultEntry(kOneCallHandle);
  EXPECT_EQ(LogLines(),
            (Lines{"<T>b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum [7]",
                   "<T>b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum [7] and to moduleNum [1]"}));
}

TEST_F(OneCall, ReachabilityBuildsAndDropsAProbeWithoutBindingAnyHandle) {
  tvr::sim::unit::FileDescriptor silent;
  std::uint16_t silentPort = 0;
  ASSERT_EQ(tvr::sim::unit::BindUdpSocket(0x7F000001, 0, silent, silentPort), 0);
  registry.AddNetUnit(10, "127.0.0.1", silentPort);
  // Device 11 is a remote NET entry with an empty IPAddress.
  registry.AddDevice(11, "IsRemote=1\nConnectType=NET\nMACAddress=x\nIPAddress=\nUDPPort=5459\n");
  registry.AddUsbUnit(12, "0403", "6010", "*");  // on an empty bus
  tvr::sim::usb::SimulatedFt2232h bus;
  tvr::usbdriver::ScopedBackend installed{bus};
  // An empty product id gives eMissingUsbRegData. Device 14's lowercase "usb" is refused as an
  // invalid connect type.
  registry.AddUsbUnit(13, "0403", "", "*");
  registry.AddDevice(14, "IsRemote=1\nConnectType=usb\n");
  const struct {
    int device;
    int expected;
  } cases[] = {{kUnit, 0},
               {10, eNetKivoDeviceNotFound},
               {11, eMissingNetRegData},
               {12, eUsbKivoDeviceNotFound},
               {13, eMissingUsbRegData},
               {14, eInvalidKivoConnectType},
               {kLocal, eDeviceNotListedAsKivo},
               {9, eDeviceNotListedAsKivo},
               {-1, eDeviceNotListedAsKivo}};
  const int sockets = OpenSockets();
  for (const auto& c : cases) EXPECT_EQ(b2drmIsRemoteDeviceReachable(c.device), c.expected) << c.device;
  // Each probe closes whatever it opened, including the failed ones.
  EXPECT_EQ(OpenSockets(), sockets);
  // No probe leaves a handle bound to a remote device.
  for (int handle = 0; handle < REMOTE_DEVICE_HANDLE_COUNT; ++handle) ASSERT_FALSE(remoteDevices[handle].remoteAccess);
  // The probe of kUnit actually reached the simulated unit's data port.
  EXPECT_GT(unit.Server().Traffic().dataPortDatagrams, 0u);
}

}  // namespace
