// What sbsclock offers the shared library at run time: the library looks the kernel layer's
// multiple-interrupt wait up in the running program, so the program carries it (though it never calls it
// itself) and exports it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/build_paths.h"
#include "support/child_process.h"

namespace build = tvr::test::build;

TEST(SbsclockProgram, ExportsTheKernelLayersMultipleInterruptWait) {
  const tvr::test::ProgramResult result = tvr::test::RunProgram({"nm", "-D", "--defined-only", build::kSbsclock});
  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  bool exported = false;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);)
    exported = exported || line.ends_with(" T Tvr_Wait_For_Multiple_Interrupts");
  EXPECT_TRUE(exported) << result.output;
}
