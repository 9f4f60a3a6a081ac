#pragma once
// The connection lifecycle against units on loopback: a registry of the test's own in a temporary
// directory that is also the working directory (where the library puts the communication log and the
// channel error logs), and helpers to look at an entry and at the process's open descriptors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "IniOptions.h"
#include "TvrKivoMs.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace tvr::test {

// Sockets of the process: what a leaked channel leaves behind.
inline int OpenSockets() {
  int sockets = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    sockets += std::filesystem::read_symlink(fd.path(), error).string().rfind("socket:", 0) == 0 ? 1 : 0;
  }
  return sockets;
}

inline void ExpectDefaultEntry(int handle) {
  const t_RemoteDeviceInfo& entry = remoteDevices[handle];
  SCOPED_TRACE(handle);
  EXPECT_EQ(entry.currentDeviceNum, 0xFFFE);
  EXPECT_EQ(entry.currentModuleNum, 0xFFFE);
  EXPECT_EQ(entry.allocated, 0);
  EXPECT_EQ(entry.moduleType, 31);
  EXPECT_FALSE(entry.remoteAccess);
  EXPECT_FALSE(entry.usbConnection);
  EXPECT_FALSE(entry.debugOn);
  EXPECT_EQ(entry.pHostToDeviceRawMemory, nullptr);
  EXPECT_EQ(entry.pHostToDeviceInterrupt, nullptr);
}

// What a connect that failed after naming its device leaves: the numbers and the remote flag, no channels.
inline void ExpectFailedRemoteEntry(int handle, WORD device, WORD module) {
  const t_RemoteDeviceInfo& entry = remoteDevices[handle];
  SCOPED_TRACE(handle);
  EXPECT_TRUE(entry.remoteAccess);
  EXPECT_EQ(entry.currentDeviceNum, device);
  EXPECT_EQ(entry.currentModuleNum, module);
  EXPECT_EQ(entry.allocated, 0);
  EXPECT_EQ(entry.pHostToDeviceRawMemory, nullptr);
  EXPECT_EQ(entry.pHostToDeviceInterrupt, nullptr);
}

class LifecycleTest : public testing::Test {
 protected:
  LifecycleTest() { iniOptions.option_MsgHeader_VersionOverride = -1; }
  ~LifecycleTest() override {
    // Close whatever log is open and forget the options, so nothing is saved when the process ends.
    iniOptions.option_Debug_AlwaysOn = 1;
    b2drmStopDebug(-1);
    InitOptions();
  }

  // Every handle logged from here on, as with option_Debug_AlwaysOn at library start.
  static void StartAlwaysOnLog() {
    iniOptions.option_Debug_AlwaysOn = 1;
    b2drmStartDebug(-1);
  }

  ScopedTempWorkingDir dir;
  TestRegistry registry{dir.path()};
};

}  // namespace tvr::test
