// The module-handle table as the static initialiser leaves it, in a program that links the bridge's
// static archive (so the initialiser must have survived the link).
#include <gtest/gtest.h>

#include <cstring>

#include "IniOptions.h"
#include "TvrKivoMs.h"
#include "bridge/device_table.h"
#include "support/lifecycle_fixture.h"

namespace {

// Walks every handle from 0 to REMOTE_DEVICE_HANDLE_COUNT - 1. Besides the shared default checks,
// each entry's interrupt-thread handle must start at -1, and the ini file name must already hold
// its default before any test code has run.
TEST(DeviceTable, EveryEntryStartsAtItsDefaults) {
  for (int handle = 0; handle < REMOTE_DEVICE_HANDLE_COUNT; ++handle) {
    tvr::test::ExpectDefaultEntry(handle);
    EXPECT_EQ(remoteDevices[handle].intThreadParams.handle, -1);
  }
  EXPECT_STREQ(iniOptions.iniFileName, "TvrKivoMs.ini");
}

TEST(DeviceTable, ResettingAnEntryKeepsItsThreadAndCondition) {
  t_RemoteDeviceInfo& entry = remoteDevices[9];
  pthread_cond_t condition;
  // Filling the entry with 0x5A bytes makes every field differ from its default, so each check
  // below shows a field the reset wrote. The condition pointer set here and the thread id read
  // next must come through the reset unchanged.
  std::memset(&entry, 0x5A, sizeof entry);
  entry.intThreadParams.cv = &condition;
  const pthread_t thread = entry.hThread;

  remoteDevicesInit.InitRDevInstanceEntry(9);
  EXPECT_EQ(entry.currentDeviceNum, 0xFFFE);
  EXPECT_EQ(entry.baseAddress, 0u);
  // The serial string must end with a terminator at index 25 after the reset.
  EXPECT_EQ(entry.serialNumStr[25], '\0');
  EXPECT_EQ(entry.remoteIpAddress, 0u);
  EXPECT_EQ(entry.localUdpPort, 0);
  EXPECT_EQ(entry.hIntNotifyThread, nullptr);
  EXPECT_EQ(entry.intThreadParams.subscribe, 0u);
  EXPECT_EQ(entry.intThreadParams.running, 0u);
  EXPECT_EQ(entry.intThreadParams.hEvent, nullptr);
  EXPECT_EQ(entry.intThreadParams.cv, &condition);
  EXPECT_TRUE(pthread_equal(entry.hThread, thread));
}

// -1 and REMOTE_DEVICE_HANDLE_COUNT are the first values past each end of the table. A
// byte-for-byte comparison of the whole table shows that neither call wrote anything.
TEST(DeviceTable, ResettingAnIndexOutsideTheTableChangesNothing) {
  t_RemoteDeviceInfo before[REMOTE_DEVICE_HANDLE_COUNT];
  std::memcpy(before, remoteDevices, sizeof before);
  remoteDevicesInit.InitRDevInstanceEntry(-1);
  remoteDevicesInit.InitRDevInstanceEntry(REMOTE_DEVICE_HANDLE_COUNT);
  EXPECT_EQ(std::memcmp(before, remoteDevices, sizeof before), 0);
}

}  // namespace
