#pragma once
// Makes file permissions count for this process even when it runs as root (as CI does): root reads and
// writes any file through CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH, so a file of mode 000 would not be
// unreadable. The two capabilities are dropped from the effective set of the test process (every test
// case runs in a process of its own).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tvr::test {

// True when a file of mode 000 is now unreadable to this process.
inline bool HonourFilePermissions() {
  if (geteuid() != 0) return true;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

}  // namespace tvr::test
