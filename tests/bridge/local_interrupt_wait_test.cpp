// The program's multiple-interrupt wait, seen from a program that has none (this one) and with a wait
// of the test's own installed.
#include <gtest/gtest.h>

#include <vector>

#include "bridge/local_interrupt_wait.h"
#include "tvr7100_errors.h"

namespace {

using tvr::bridge::ScopedLocalInterruptWait;
using tvr::bridge::WaitForLocalInterrupts;

// One recorded call of RecordingWait. The pointers are kept as given so the test can compare them
// with its own array and mask variable.
struct Call {
  int count = 0;
  t_TvrDevModPair* pairs = nullptr;
  DWORD timeout = 0;
  DWORD* mask = nullptr;
};
// Shared by the whole file and never cleared. The size check of 2 below holds only while no other
// test records into it.
std::vector<Call> calls;

int RecordingWait(int count, t_TvrDevModPair* pairs, DWORD timeout, DWORD* mask) {
  // Stores the arguments before writing 0x5 through mask. The final mask check sees that value
  // because the timing-out wait never writes mask.
  calls.push_back({count, pairs, timeout, mask});
  *mask = 0x5;
  return 0;
}

int TimingOutWait(int, t_TvrDevModPair*, DWORD, DWORD*) { return ekerneltimeout; }

TEST(LocalInterruptWait, WithoutAKernelLayerNoLocalDeviceIsOpen) {
  t_TvrDevModPair pair{3, 1};
  DWORD mask = 0xABCD;
  // With nothing installed and no kernel wait in this program, the call gives ekerneldevicenotopen
  // and leaves mask at its 0xABCD sentinel.
  EXPECT_EQ(WaitForLocalInterrupts(1, &pair, 100, &mask), ekerneldevicenotopen);
  EXPECT_EQ(mask, 0xABCDu);
}

TEST(LocalInterruptWait, AnInstalledWaitTakesTheCallUntilItsGuardEnds) {
  t_TvrDevModPair pairs[2] = {{3, 1}, {4, 255}};
  DWORD mask = 0;
  {
    const ScopedLocalInterruptWait recording(RecordingWait);
    EXPECT_EQ(WaitForLocalInterrupts(2, pairs, 100, &mask), 0);
    {
      // The inner guard takes over for its scope only. Its end must hand the call back to the
      // recording wait, which the second record (timeout 250) proves.
      const ScopedLocalInterruptWait inner(TimingOutWait);
      EXPECT_EQ(WaitForLocalInterrupts(2, pairs, 100, &mask), ekerneltimeout);
    }
    EXPECT_EQ(WaitForLocalInterrupts(1, pairs, 250, &mask), 0);
  }
  // Only the calls at timeouts 100 and 250 are recorded. The timing-out wait in between records
  // nothing.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].count, 2);
  EXPECT_EQ(calls[0].pairs, pairs);
  EXPECT_EQ(calls[0].timeout, 100u);
  EXPECT_EQ(calls[0].mask, &mask);
  EXPECT_EQ(calls[1].timeout, 250u);
  EXPECT_EQ(mask, 0x5u);
  // With both guards gone, the call falls back to the no-kernel result.
  EXPECT_EQ(WaitForLocalInterrupts(1, pairs, 100, &mask), ekerneldevicenotopen);
}

}  // namespace
