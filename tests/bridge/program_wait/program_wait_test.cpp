// A program that supplies the kernel layer's multiple-interrupt wait, as the board programs do: the
// bridge finds it at run time.
#include <gtest/gtest.h>

#include "bridge/local_interrupt_wait.h"
#include "tvr7100_errors.h"

namespace {
int programCalls = 0;
DWORD programTimeout = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) int Tvr_Wait_For_Multiple_Interrupts(int count, t_TvrDevModPair*,
                                                                                        DWORD timeout, DWORD* mask) {
  ++programCalls;
  programTimeout = timeout;
  *mask = static_cast<DWORD>(count);
  return ekerneltimeout;
}

namespace {

TEST(ProgramWait, IsFoundInTheRunningProgramAndAnInstalledWaitStillComesFirst) {
  t_TvrDevModPair pairs[3] = {{0, 1}, {0, 2}, {1, 3}};
  DWORD mask = 0;
  EXPECT_EQ(tvr::bridge::WaitForLocalInterrupts(3, pairs, 100, &mask), ekerneltimeout);
  EXPECT_EQ(programCalls, 1);
  EXPECT_EQ(programTimeout, 100u);
  EXPECT_EQ(mask, 3u);

  const tvr::bridge::ScopedLocalInterruptWait installed([](int, t_TvrDevModPair*, DWORD, DWORD*) { return 0; });
  EXPECT_EQ(tvr::bridge::WaitForLocalInterrupts(3, pairs, 100, &mask), 0);
  EXPECT_EQ(programCalls, 1);
}

}  // namespace
