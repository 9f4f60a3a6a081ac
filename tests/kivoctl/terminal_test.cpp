// The progress bar of long transfers: drawn when standard error is a terminal, and only then (the pipe
// case is in memory_test.cpp).
#include <chrono>

#include "kivoctl_fixture.h"
#include "support/build_paths.h"

namespace tvr::test {
namespace {

// Runs the program with its three standard streams on a new pseudo-terminal; answers all it wrote.
std::string RunOnTerminal(const std::vector<std::string>& args, const Variables& variables, int* exitStatus) {
  ChildProcess::Options options;
  options.variables = variables;
  options.streams = ChildProcess::Streams::kTerminal;
  options.keepCarriageReturns = true;
  ChildProcess program(args, options);
  *exitStatus = program.WaitForExit(std::chrono::seconds(120)).value_or(-1);
  return program.Output();
}

TEST_F(KivoctlTest, LongTransfersShowAProgressBarOnATerminal) {
  const Variables variables = registry.Environment();
  int exitStatus = -1;
  const std::string dump =
      RunOnTerminal({build::kKivoctl, "dump", Dev(), "0", "0", "65536", "-o", (dir / "m.bin").string()}, variables, &exitStatus);
  EXPECT_EQ(exitStatus, 0) << dump;
  EXPECT_NE(dump.find("dump ["), std::string::npos) << dump;
  EXPECT_NE(dump.find("100% 65536/65536 bytes"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\r\033[K"), std::string::npos) << "the bar's line is cleared at the end";

  // Loaded into slot 6, empty and plain memory throughout (a populated module's time tag at 0xFF80 runs).
  const std::string load =
      RunOnTerminal({build::kKivoctl, "load", Dev(), "6", "0", (dir / "m.bin").string()}, variables, &exitStatus);
  EXPECT_EQ(exitStatus, 0) << load;
  EXPECT_NE(load.find("load ["), std::string::npos) << load;

  // A short transfer ends before a bar would tell anything.
  const std::string small = RunOnTerminal({build::kKivoctl, "dump", Dev(), "0", "0", "64"}, variables, &exitStatus);
  EXPECT_EQ(small.find("dump ["), std::string::npos) << small;
}

}  // namespace
}  // namespace tvr::test
