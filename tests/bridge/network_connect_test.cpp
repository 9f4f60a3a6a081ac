// Binding handles to a unit on the network and releasing them, against the simulated unit on loopback.
#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "Link2Ram.h"
#include "data_port_unit.h"
#include "support/lifecycle_fixture.h"
#include "log_lines.h"
#include "support/sim_fixture.h"

namespace {

using tvr::test::ExpectDefaultEntry;
using tvr::test::ExpectFailedRemoteEntry;
using tvr::test::LogLines;
using tvr::test::OpenSockets;
using Lines = std::vector<std::string>;

// kLogModule2 is 1 << 2 = 4, the DebugTheseModules mask that turns on logging for module 2. The
// tests that read the log list the unit with it.
constexpr WORD kNetDevice = 2;
constexpr WORD kNetModule = 2;  // bit 2 of DebugTheseModules logs it
constexpr int kLogModule2 = 1 << kNetModule;
constexpr int kNetHandle = 40;

// Gives the text Print_Error_KIVO returns for a status, so expected log lines can carry the same
// message.
std::string Message(int status) { return Print_Error_KIVO(status); }

class NetworkConnect : public tvr::test::LifecycleTest {
 protected:
  // Lists the simulated unit's loopback data port as device 2 in the registry. debugModules is
  // passed through unchanged; -1 is the default used when the log is not checked.
  void ListUnit(int debugModules = -1) { registry.AddNetUnit(kNetDevice, "127.0.0.1", unit.DataPort(), debugModules); }

  // Model() gives direct access to the unit's module memory, and Server() gives its datagram
  // counters.
  tvr::test::SimulatedUnit unit;
};

TEST_F(NetworkConnect, ConnectReleaseAndReconnect) {
  ListUnit();
  // Baseline socket count. Each bind must add exactly two and each release must bring it back to
  // this number.
  const int sockets = OpenSockets();
  const t_RemoteDeviceInfo& entry = remoteDevices[kNetHandle];
  // Two rounds show a released handle binds again with the same result. Adding the round to the
  // poked word makes a stale value from round 0 fail in round 1.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), 0);
    EXPECT_TRUE(entry.remoteAccess);
    EXPECT_FALSE(entry.usbConnection);
    EXPECT_EQ(entry.allocated, 1);
    EXPECT_EQ(entry.currentDeviceNum, kNetDevice);
    EXPECT_EQ(entry.currentModuleNum, kNetModule);
    EXPECT_EQ(entry.moduleType, 5);  // the simulated unit's module 2
    ASSERT_NE(entry.pHostToDeviceRawMemory, nullptr);
    ASSERT_NE(entry.pHostToDeviceInterrupt, nullptr);
    EXPECT_NE(entry.pHostToDeviceRawMemory, entry.pHostToDeviceInterrupt);
    EXPECT_TRUE(entry.pHostToDeviceInterrupt->IsReady());
    EXPECT_EQ(b2drmIsRemoteAccessFlag(kNetHandle), 1);
    EXPECT_EQ(b2drmIsUSB(kNetHandle), 0u);
    EXPECT_EQ(OpenSockets(), sockets + 2);  // one socket per channel

    // The word is written straight into module 2's memory. Reading it back through the handle
    // proves the data channel reaches that module at offset 0x10.
    unit.Model().PokeWord(kNetModule, 0x10, static_cast<WORD>(0xCAF0 + round));
    EXPECT_EQ(b2drmReadWordFromDpr(0x10, "", kNetHandle), 0xCAF0 + round);

    b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle);
    // After release the entry must be back to its defaults: no channels, not allocated, not
    // remote.
    ExpectDefaultEntry(kNetHandle);
    EXPECT_EQ(OpenSockets(), sockets);
  }
  // The interrupt channel proved the unit on the port above the data port.
  EXPECT_GE(unit.Server().Traffic().interruptPortDatagrams, 2u);
}

TEST_F(NetworkConnect, ModuleTypesAndStartLocalAccessOnlyClearingTheRemoteFlag) {
  ListUnit();
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, 4, kNetHandle), 0);
  const t_RemoteDeviceInfo& entry = remoteDevices[kNetHandle];
  EXPECT_EQ(entry.moduleType, 0);
  CLink2Ram* data = entry.pHostToDeviceRawMemory;
  // Starting local access clears only the remote flag. The channel pointer, allocation and device
  // number stay, so the later release still finds and deletes the channels.
  b2drmStartLocalAccessToVk(kNetHandle);
  EXPECT_EQ(b2drmIsRemoteAccessFlag(kNetHandle), 0);
  EXPECT_EQ(entry.pHostToDeviceRawMemory, data);
  EXPECT_EQ(entry.allocated, 1);
  EXPECT_EQ(entry.currentDeviceNum, kNetDevice);
  b2drmReleaseRemoteAccessToDevice(kNetDevice, 4, kNetHandle);
  ExpectDefaultEntry(kNetHandle);

  // A unit has modules 0..7: for any other number there is no type to read.
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, 9, kNetHandle), 0);
  // Module 9 still binds successfully; only the module type falls back to 31.
  EXPECT_EQ(entry.moduleType, 31);
  b2drmReleaseRemoteAccessToDevice(kNetDevice, 9, kNetHandle);
}

TEST_F(NetworkConnect, ConnectingABoundHandleAgainLetsGoOfItsOldChannels) {
  ListUnit();
  const int sockets = OpenSockets();
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), 0);
  // Binding the same handle again, to module 4, leaves two sockets rather than four. The first
  // pair was closed, and the release must then name the newer module 4.
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, 4, kNetHandle), 0);
  EXPECT_EQ(OpenSockets(), sockets + 2);
  b2drmReleaseRemoteAccessToDevice(kNetDevice, 4, kNetHandle);
  EXPECT_EQ(OpenSockets(), sockets);
}

TEST_F(NetworkConnect, ReleaseWithAMismatchingModuleOrDeviceLeavesTheEntryAndItsChannels) {
  ListUnit(kLogModule2);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), 0);
  // A copy, not a reference, so the pointers can be compared after the two refused releases.
  const t_RemoteDeviceInfo before = remoteDevices[kNetHandle];
  // Counted first so only the lines written by the releases below are checked.
  const std::size_t logged = LogLines().size();

  // First the module mismatches, then the device. Each writes one ERROR line naming the numbers it
  // was given, in that order, and changes nothing.
  b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule + 1, kNetHandle);
  b2drmReleaseRemoteAccessToDevice(kNetDevice + 1, kNetModule, kNetHandle);
  const t_RemoteDeviceInfo& entry = remoteDevices[kNetHandle];
  EXPECT_EQ(entry.pHostToDeviceRawMemory, before.pHostToDeviceRawMemory);
  EXPECT_EQ(entry.pHostToDeviceInterrupt, before.pHostToDeviceInterrupt);
  EXPECT_EQ(entry.allocated, 1);
  EXPECT_TRUE(entry.remoteAccess);
  // debugOn is set because the unit was listed with kLogModule2 and the bound module is 2.
  EXPECT_TRUE(entry.debugOn);
  unit.Model().PokeWord(kNetModule, 0x20, 0x4242);
  EXPECT_EQ(b2drmReadWordFromDpr(0x20, "", kNetHandle), 0x4242);  // still connected

  const Lines lines = LogLines();
  ASSERT_GE(lines.size(), logged + 2);
  EXPECT_EQ(lines[logged],
            "<T>b2drm: b2drmReleaseRemoteAccessToDevice ERROR:  remoteModuleHandle did not match deviceNum [2] and to "
            "moduleNum [3]. No release was done ");
  EXPECT_EQ(lines[logged + 1],
            "<T>b2drm: b2drmReleaseRemoteAccessToDevice ERROR:  remoteModuleHandle did not match deviceNum [3] and to "
            "moduleNum [2]. No release was done ");
  // The matching device and module release the entry fully.
  b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle);
  ExpectDefaultEntry(kNetHandle);
}

TEST_F(NetworkConnect, ADeviceListedLocalGives3286AndLeavesRemoteAccessFalse) {
  registry.AddDevice(kNetDevice, "IsRemote=0\nConnectType=NET\nIPAddress=127.0.0.1\nUDPPort=" +
                                  std::to_string(unit.DataPort()) + "\n");
  for (int device : {int{kNetDevice}, 9}) {  // listed local, and not listed at all
    // remoteAccess is set before each call so the check shows the refused bind clears it. Every
    // registry key needed for a NET connection is present, yet IsRemote=0 alone is enough to
    // refuse device 2.
    remoteDevices[kNetHandle].remoteAccess = true;
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(static_cast<WORD>(device), kNetModule, kNetHandle), eDeviceNotListedAsKivo);
    EXPECT_FALSE(remoteDevices[kNetHandle].remoteAccess);
    EXPECT_EQ(remoteDevices[kNetHandle].currentDeviceNum, 0xFFFE);
    EXPECT_EQ(remoteDevices[kNetHandle].pHostToDeviceRawMemory, nullptr);
  }
  // Neither refusal sends a single datagram to the unit.
  EXPECT_EQ(unit.Server().Traffic().dataPortDatagrams, 0u);
}

// keys are appended after the fixed remote NET keys, and name becomes the instance's suffix.
struct RegistryCase {
  const char* name;
  const char* keys;
  int expected;
};

class NetworkRegistryData : public tvr::test::LifecycleTest, public testing::WithParamInterface<RegistryCase> {};

TEST_P(NetworkRegistryData, IsCheckedBeforeAnyChannelIsMade) {
  registry.AddDevice(kNetDevice, std::string("IsRemote=1\nConnectType=NET\nMACAddress=x\n") + GetParam().keys);
  const int sockets = tvr::test::OpenSockets();
  // The registry values are rejected before any socket is opened, so the socket count is
  // unchanged. The entry is left in the failed state for this device and module.
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), GetParam().expected);
  ExpectFailedRemoteEntry(kNetHandle, kNetDevice, kNetModule);
  EXPECT_FALSE(remoteDevices[kNetHandle].usbConnection);
  EXPECT_EQ(tvr::test::OpenSockets(), sockets);
}

// A present but unusable address or port gives eMissingNetRegData, while a missing UDPPort key
// gives eTvrRegKeyNotFound. For example, 65536 kept to 16 bits is 0, so it is refused like port 0.
const RegistryCase kRegistryCases[] = {
    {"EmptyAddress", "IPAddress=\nUDPPort=5459\n", eMissingNetRegData},
    {"PortZero", "IPAddress=127.0.0.1\nUDPPort=0\n", eMissingNetRegData},
    {"PortWrappingToZero", "IPAddress=127.0.0.1\nUDPPort=65536\n", eMissingNetRegData},
    // A connection without a destination would take whoever answers first for the unit.
    {"AddressNotDotted", "IPAddress=localhost\nUDPPort=5459\n", eMissingNetRegData},
    {"AnyAddress", "IPAddress=0.0.0.0\nUDPPort=5459\n", eMissingNetRegData},
    // An octet above 255 is refused, not carried into its neighbour (127.0.0.256 is not 127.0.1.0).
    {"OctetAbove255", "IPAddress=127.0.0.256\nUDPPort=5459\n", eMissingNetRegData},
    {"TextAfterTheAddress", "IPAddress=127.0.0.1x\nUDPPort=5459\n", eMissingNetRegData},
    {"PortKeyMissing", "IPAddress=127.0.0.1\n", eTvrRegKeyNotFound},
};

// The case names become test names, so each one must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, NetworkRegistryData, testing::ValuesIn(kRegistryCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Opens of the registry file, counted by the kernel as they happen (inotify), from construction on.
class RegistryOpens {
 public:
  // Non-blocking, so Count's read returns once the queue is empty instead of waiting. Only IN_OPEN
  // events on this one file are watched. If inotify_init1 fails, fd_ is negative and Watching
  // reports it.
  explicit RegistryOpens(const std::filesystem::path& file) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, file.c_str(), IN_OPEN);
  }
  ~RegistryOpens() {
    if (fd_ >= 0) close(fd_);
  }
  // Not copyable, so exactly one object closes the descriptor.
  RegistryOpens(const RegistryOpens&) = delete;
  RegistryOpens& operator=(const RegistryOpens&) = delete;

  bool Watching() const { return fd_ >= 0; }
  // The opens since the last count; the events of a finished call are already queued.
  int Count() {
    int opens = 0;
    // Aligned to inotify_event so the casts below read the event headers at a proper alignment.
    alignas(inotify_event) char buffer[4096];
    // Reads until read returns 0 or less, which on the empty non-blocking queue ends the loop.
    // Each Count therefore drains the queue and starts the next one from zero.
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      // Each record is the fixed header followed by len bytes of name, so the cursor advances by
      // both.
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        opens += (reinterpret_cast<inotify_event*>(p)->mask & IN_OPEN) != 0 ? 1 : 0;
    }
    return opens;
  }

 private:
  int fd_;
};

TEST_F(NetworkConnect, ABindReadsTheRegistryInOneOpening) {
  ListUnit(kLogModule2);
  RegistryOpens opens(dir / "TavrinDevices.ini");
  ASSERT_TRUE(opens.Watching());
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), 0);
  // The whole bind, including the debug switch, costs exactly one opening of the registry file.
  EXPECT_EQ(opens.Count(), 1);
  EXPECT_TRUE(remoteDevices[kNetHandle].debugOn);  // the debug switch came from the same reading
  b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle);
  // Release reads nothing from the registry.
  EXPECT_EQ(opens.Count(), 0);

  WORD word = 0;
  EXPECT_EQ(b2drmOpenReadWORDClose(kNetDevice, kNetModule, 0x10, "", &word, kNetHandle), 0);
  EXPECT_EQ(opens.Count(), 1);
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(kNetDevice), 0);
  // The reachability probe also reads the registry in exactly one opening.
  EXPECT_EQ(opens.Count(), 1);
}

TEST_F(NetworkConnect, AnUnknownConnectTypeIsRefusedWithTheRegistryStatus) {
  // The lowercase "net" is refused with eInvalidKivoConnectType, while "NET" connects elsewhere in
  // this file.
  registry.AddDevice(kNetDevice, "IsRemote=1\nConnectType=net\n");
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), eInvalidKivoConnectType);
  ExpectFailedRemoteEntry(kNetHandle, kNetDevice, kNetModule);
}

TEST_F(NetworkConnect, ASilentPortGives3291WithTheFailureLineAndTheFirewallLineWithoutPrefix) {
  tvr::sim::unit::FileDescriptor silent;
  std::uint16_t port = 0;
  // Port 0 lets the system pick a free port, written back into port. The socket is bound but never
  // answers.
  ASSERT_EQ(tvr::sim::unit::BindUdpSocket(tvr::test::DataPortUnit::kLoopback, 0, silent, port), 0);
  registry.AddNetUnit(kNetDevice, "127.0.0.1", port, kLogModule2);
  // Adds the "***" handle-state line to the log.
  iniOptions.option_Debug_LogHandleInfo = 1;
  const int sockets = OpenSockets();

  // The call returns eNetKivoDeviceNotFound, while the log line carries the channel's own failure
  // number and message. In this case the firewall line has no time prefix; in the
  // interrupt-channel case below it has one.
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), eNetKivoDeviceNotFound);
  ExpectFailedRemoteEntry(kNetHandle, kNetDevice, kNetModule);
  EXPECT_EQ(OpenSockets(), sockets);
  // The handle's logging starts once its device is known: after the "begin init" request.
  EXPECT_EQ(LogLines(), (Lines{"<T>b2drm: b2drmInitRemoteAccessToDevice Failed to initialize NET Data-Channel "
                               "connection [IP=127.0.0.1, UDP Port=" +
                                   std::to_string(port) +
                                   "] on deviceNum [2] and to moduleNum [2] because: errorNum=-3283 " +
                                   Message(eConnectFailed),
                               "b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!",
                               "<T>*** b2drmInitRemoteAccessToDevice (failed NET data connect): remoteModuleHandle = "
                               "40, allocated = 0, pHostToDeviceRawMemory = 0x0, pHostToDeviceInterrupt = 0x0 ***"}));
}

// A unit that answers on its data port while its interrupt port stays silent.
void ExpectInterruptChannelFailure(tvr::test::TestRegistry& registry, std::uint16_t dataPort,
                                   std::uint16_t interruptPort) {
  // Shared by the two interrupt-channel tests. The data channel connects but the interrupt channel
  // does not, so the call fails and the data channel must be closed, as the restored socket count
  // shows.
  registry.AddNetUnit(kNetDevice, "127.0.0.1", dataPort, kLogModule2);
  iniOptions.option_Debug_LogHandleInfo = 1;
  const int sockets = OpenSockets();
  EXPECT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), eNetKivoIntChanConnect);
  ExpectFailedRemoteEntry(kNetHandle, kNetDevice, kNetModule);
  EXPECT_EQ(OpenSockets(), sockets);
  const Lines lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  // Only the start of the first line is compared, up to errorNum=. What follows the number is not
  // checked.
  EXPECT_EQ(lines[0].rfind("<T>b2drm: b2drmInitRemoteAccessToDevice Failed to initialize NET Interrupt-Channel "
                           "connection [IP=127.0.0.1, UDP Port=" +
                               std::to_string(interruptPort) +
                               "] on deviceNum [2] and to moduleNum [2] because: errorNum=",
                           0),
            0u)
      << lines[0];
  // Here the firewall line carries the time prefix, unlike the data-channel failure above.
  EXPECT_EQ(lines[1], "<T>b2drm: MAKE SURE YOUR FIREWALL IS OFF !!!!!");
  EXPECT_EQ(lines[2], "<T>*** b2drmInitRemoteAccessToDevice (failed NET int connect): remoteModuleHandle = 40, "
                      "allocated = 0, pHostToDeviceRawMemory = 0x0, pHostToDeviceInterrupt = 0x0 ***");
}

TEST_F(NetworkConnect, ASilentInterruptPortGives3292AndDeletesTheDataChannel) {
  tvr::test::DataPortUnit dataOnly;
  ASSERT_TRUE(dataOnly.Started());
  // The interrupt channel uses the port one above the data port, which dataOnly leaves unanswered.
  ExpectInterruptChannelFailure(registry, dataOnly.Port(), static_cast<std::uint16_t>(dataOnly.Port() + 1));
}

TEST_F(NetworkConnect, DataPort65535GivesAnInterruptChannelOnPort0) {
  // 65535 + 1 kept to 16 bits is 0, so the interrupt channel is tried on port 0. The test is
  // skipped when port 65535 cannot be bound.
  tvr::test::DataPortUnit dataOnly(0xFFFF);
  if (!dataOnly.Started()) GTEST_SKIP() << "loopback port 65535 is in use";
  ExpectInterruptChannelFailure(registry, 0xFFFF, 0);
}

TEST_F(NetworkConnect, ALoggedConnectAndReleaseWriteTheirLinesAndTheChannelErrorLogs) {
  ListUnit(kLogModule2);
  iniOptions.option_Debug_LogHandleInfo = 1;
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), 0);
  b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle);

  // Pointers print in the platform's own hexadecimal form.
  Lines lines = LogLines();
  // A non-null pointer prints as 0x followed by the platform's own 0x-prefixed form, and a null
  // one as 0x0. Both become <P>, so the lines do not depend on addresses.
  for (std::string& line : lines) line = std::regex_replace(line, std::regex("0x0x[0-9a-f]+|0x0\\b"), "<P>");
  EXPECT_EQ(lines, (Lines{
                       "<T>*** b2drmInitRemoteAccessToDevice (new USB/NET connect): remoteModuleHandle = 40, "
                       "allocated = 1, pHostToDeviceRawMemory = <P>, pHostToDeviceInterrupt = <P> ***",
                       "<T>b2drm: b2drmInitRemoteAccessToDevice succeeded to deviceNum [2] and to moduleNum [2]",
                       "<T>*** b2drmReleaseRemoteAccessToDevice (begin release): remoteModuleHandle = 40, "
                       "allocated = 1, pHostToDeviceRawMemory = <P>, pHostToDeviceInterrupt = <P> ***",
                       "<T>b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum [2]",
                   }));
  // Each channel writes its own error log, named after device 2 and module 2, which begins with
  // the header line.
  for (const char* name : {"DebugDev2Mod2_HostToRemoteDataChannel.log", "DebugDev2Mod2_HostToRemoteIntChannel.log"})
    EXPECT_EQ(tvr::test::ReadFile(name).rfind("Beginning Link2Ram Error Log...\n", 0), 0u) << name;
}

TEST_F(NetworkConnect, InAlwaysOnModeTheReleaseSuccessFollowsTheReset) {
  ListUnit();
  // In always-on mode the Plus variant logs its info text first, and the release adds a
  // "succeeded" line after "deleted". The logged-module case above has no such line.
  StartAlwaysOnLog();
  ASSERT_EQ(b2drmInitRemoteAccessToDevicePlus(kNetDevice, kNetModule, kNetHandle, "from the test"), 0);
  b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle);
  EXPECT_EQ(LogLines(), (Lines{
                            "<T>b2drm: b2drmInitRemoteAccessToDevicePlus Info: from the test",
                            "<T>b2drm: b2drmInitRemoteAccessToDevice succeeded to deviceNum [2] and to moduleNum [2]",
                            "<T>b2drm: b2drm Release RemoteAccessToDevice deleted the connection to deviceNum [2]",
                            "<T>b2drm: b2drm Release RemoteAccessToDevice succeeded to deviceNum [2] and to moduleNum [2]",
                        }));
}

TEST_F(NetworkConnect, ALoggedRemoteDoubleWordReadWritesTheNestedLinesInOrder) {
  ListUnit(kLogModule2);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle), 0);
  unit.Model().PokeWord(kNetModule, 0x1A0, 0x5678);
  unit.Model().PokeWord(kNetModule, 0x1A2, 0x1234);
  const std::size_t logged = LogLines().size();

  // Low word 0x5678 at 0x1A0 and high word 0x1234 at 0x1A2 give 0x12345678, which is 305419896 and
  // is logged at offset 416 (0x1A0). The nested word-buffer read writes its two lines inside the
  // unfinished DWord line, so the value lands on the third line.
  EXPECT_EQ(b2drmReadDWordFromDpr(0x1A0, "dword", kNetHandle), 0x12345678u);
  const Lines lines = LogLines();
  ASSERT_EQ(lines.size(), logged + 3);
  EXPECT_EQ(lines[logged],
            "<T>b2drm: read DWord (dword) offset[ 416, 0x1a0 ] = value [ <T>b2drm: read (2) WORDs from WORD Buffer "
            "[dword] starts at offset[ 1a0, 0x1a0 ]");
  EXPECT_EQ(lines[logged + 1], "<T>           Hex buffer content { 5678 1234 }");
  EXPECT_EQ(lines[logged + 2], "<T>305419896, 0x12345678 ] ");
  b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule, kNetHandle);
}

TEST_F(NetworkConnect, HandlesOutsideTheTableAreRefusedAndTouchNothing) {
  ListUnit();
  // -1 and REMOTE_DEVICE_HANDLE_COUNT lie just outside 0..COUNT-1. The binds return eBadHandle,
  // the queries return 0, and the void calls simply return; no datagram is sent.
  for (int handle : {-1, REMOTE_DEVICE_HANDLE_COUNT}) {
    EXPECT_EQ(b2drmInitRemoteAccessToDevice(kNetDevice, kNetModule, handle), eBadHandle);
    EXPECT_EQ(b2drmInitRemoteAccessToDevicePlus(kNetDevice, kNetModule, handle, ""), eBadHandle);
    EXPECT_EQ(b2drmInitNonRemoteAccessToDevice(9, kNetModule, handle), eBadHandle);
    b2drmReleaseRemoteAccessToDevice(kNetDevice, kNetModule, handle);
    b2drmStartLocalAccessToVk(handle);
    EXPECT_EQ(b2drmIsRemoteAccessFlag(handle), 0);
    EXPECT_EQ(b2drmIsUSB(handle), 0u);
  }
  EXPECT_EQ(unit.Server().Traffic().dataPortDatagrams, 0u);
}

}  // namespace
