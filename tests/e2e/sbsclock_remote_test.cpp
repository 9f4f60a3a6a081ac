// sbsclock against a Kivo unit: the unit simulator on a loopback port of this test process, listed in a
// registry of the test's own (as device 25 unless a test says otherwise), reached by the program over UDP.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sbsclock_session.h"
#include "sim/unit/unit_server.h"
#include "support/build_paths.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace build = tvr::test::build;

namespace {

using tvr::test::ChildProcess;

class SbsclockRemote : public testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<tvr::sim::unit::UnitServer>();
    ASSERT_EQ(server->Start(), 0) << server->ErrorText();
  }

  // The unit listed as `device`; debugModules: the registry's DebugTheseModules for it, 16 logs module
  // 4's connections. Answers the environment that makes a program read this registry.
  tvr::test::Variables ListUnit(unsigned debugModules, int device = 25) {
    tvr::test::RegistryFile registry(dir.path());
    registry.Append(tvr::test::NetUnitSection(device, "127.0.0.1", server->DataPort(), static_cast<int>(debugModules),
                                              "KIVO"));
    return registry.Environment();
  }

  std::unique_ptr<ChildProcess> Run(unsigned debugModules = 0, int device = 25) {
    auto program = std::make_unique<ChildProcess>(std::vector<std::string>{build::kSbsclock},
                                                  tvr::test::OnTerminal(dir.path(), ListUnit(debugModules, device)));
    EXPECT_TRUE(program->Started());
    return program;
  }

  // Every connection the program made to the unit was released before it ended; a UDP connection ends
  // without a word on the wire, so the bridge's log of module 4's connections shows it.
  void ExpectEveryConnectionReleased() const {
    const std::size_t connects = LogLines("b2drmInitRemoteAccessToDevice succeeded to deviceNum [25]");
    EXPECT_GE(connects, 2u);
    EXPECT_EQ(LogLines("Release RemoteAccessToDevice deleted the connection to deviceNum [25]"), connects);
  }

  std::size_t LogLines(const std::string& text) const {
    std::istringstream in(tvr::test::ReadFile(dir / "Crossport.log"));
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  tvr::test::ScopedTempDir dir;
  std::unique_ptr<tvr::sim::unit::UnitServer> server;
};

// Devices 21..36 have one-shot handles (256 - device) that are board handles' entries: the program's
// own handle among them.
class SbsclockOnDevice : public SbsclockRemote, public testing::WithParamInterface<int> {};

TEST_P(SbsclockOnDevice, ShowsTheUnitsClockAndArmsTheTimeTagResetWhenIrigTimeComesIn) {
  auto program = Run(0, GetParam());
  tvr::test::AnswerPrompt(*program, std::to_string(GetParam()));
  ASSERT_TRUE(program->WaitFor(tvr::test::kPartTwoKey, tvr::test::kStepTimeout)) << program->Output();
  tvr::test::ExpectShownTimeIsTheClock(program->Output());
  tvr::sim::unit::RegisterBankState state = server->Model().RegisterState();
  EXPECT_EQ(state.irigFlags, 0x0200);
  EXPECT_EQ(state.irigCommandWrites, 1u);
  EXPECT_EQ(state.irigTimeTagResets, 0u);

  program->Type("k");
  ASSERT_TRUE(program->WaitFor(tvr::test::kSucceeded, tvr::test::kStepTimeout)) << program->Output();
  state = server->Model().RegisterState();
  EXPECT_EQ(state.irigFlags, 0x0100);
  EXPECT_EQ(state.irigCommandWrites, 2u);
  EXPECT_EQ(state.irigTimeTagResets, 1u);
  EXPECT_TRUE(program->Output().ends_with(tvr::test::kSucceeded)) << program->Output();

  program->Type("k");
  EXPECT_EQ(program->WaitForExit(tvr::test::kStepTimeout), 0);
}

INSTANTIATE_TEST_SUITE_P(Devices, SbsclockOnDevice, testing::Values(21, 25, 36, 37, 40));

// The unit stops answering during the second wait, which has no key check: the program ends with its
// error line instead of polling for ever.
TEST_F(SbsclockRemote, AUnitThatStopsAnsweringEndsTheProgramWithItsErrorLine) {
  auto program = Run();
  tvr::test::AnswerPrompt(*program, "25");
  ASSERT_TRUE(program->WaitFor(tvr::test::kPartTwoKey, tvr::test::kStepTimeout)) << program->Output();
  server->Model().SetIrigAvailable(false);
  tvr::sim::unit::FaultSettings silent;
  silent.toHost.loss = 1;
  server->SetFaults(silent);
  program->Type("k");
  ASSERT_TRUE(program->WaitFor("IsIrigTimeavail returned: ", tvr::test::kStepTimeout)) << program->Output();
  program->Type("k");
  EXPECT_EQ(program->WaitForExit(tvr::test::kStepTimeout), 0) << program->Output();
  EXPECT_EQ(program->Output().find(tvr::test::kSucceeded), std::string::npos);
  EXPECT_NE(program->Output().find("[eReadPacketTimeout]"), std::string::npos) << program->Output();
}

TEST_F(SbsclockRemote, AKeyDuringTheFirstWaitReleasesTheUnitAndEnds) {
  server->Model().SetIrigAvailable(false);
  auto program = Run(16);
  tvr::test::AnswerPrompt(*program, "25");
  ASSERT_TRUE(program->WaitFor(tvr::test::kFirstWaitEnd, tvr::test::kStepTimeout)) << program->Output();
  const std::uint64_t readsBefore = server->Model().Counters().wordReads;
  usleep(300000);
  EXPECT_GT(server->Model().Counters().wordReads, readsBefore);  // the program polls the unit meanwhile
  program->Type("q");
  EXPECT_EQ(program->WaitForExit(tvr::test::kStepTimeout), 0) << program->Output();
  EXPECT_EQ(program->Output().find("SBS time"), std::string::npos);
  EXPECT_TRUE(program->Output().ends_with(std::string(tvr::test::kFirstWaitEnd) + "q")) << program->Output();
  EXPECT_EQ(server->Model().RegisterState().irigFlags, 0x0200);
  ExpectEveryConnectionReleased();
}

// Input that ends after the device number (a script's pipe, a file), with no IRIG time: no key can come,
// so the end of input ends the first wait as a key does, instead of waiting for ever.
struct EndedInput {
  const char* name;
  const char* text;
  bool file;
};

// A descriptor that reads the text and then ends.
int EndedInputFd(const EndedInput& input, const std::filesystem::path& dir) {
  if (input.file) {
    std::ofstream(dir / "input.txt") << input.text;
    return open((dir / "input.txt").c_str(), O_RDONLY | O_CLOEXEC);
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return -1;
  const auto length = static_cast<ssize_t>(std::strlen(input.text));
  const bool written = write(ends[1], input.text, static_cast<std::size_t>(length)) == length;
  close(ends[1]);
  if (written) return ends[0];
  close(ends[0]);
  return -1;
}

TEST_F(SbsclockRemote, EndOfInputDuringTheFirstWaitReleasesTheUnitAndEnds) {
  server->Model().SetIrigAvailable(false);
  for (const EndedInput& input : {EndedInput{"pipe", "25\n", false}, EndedInput{"pipe, no line end", "25", false},
                                  EndedInput{"file", "25\n", true}}) {
    SCOPED_TRACE(input.name);
    const int fd = EndedInputFd(input, dir.path());
    ASSERT_GE(fd, 0);
    ChildProcess program({build::kSbsclock}, tvr::test::PipedFrom(fd, dir.path(), ListUnit(16)));
    close(fd);
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.WaitForExit(tvr::test::kStepTimeout), 0) << program.Output();
    EXPECT_TRUE(program.Output().ends_with(tvr::test::kFirstWaitEnd)) << program.Output();
    EXPECT_EQ(program.Output().find("SBS time"), std::string::npos);
    ExpectEveryConnectionReleased();
  }
}

// With IRIG time there, ended input is no reason to stop: a script that gives only the device number
// (as the piped demo does) sees the whole run, its key waits passing at once.
TEST_F(SbsclockRemote, EndedInputWithIrigTimeRunsToTheEnd) {
  const int fd = EndedInputFd({"pipe", "25\n", false}, dir.path());
  ASSERT_GE(fd, 0);
  ChildProcess program({build::kSbsclock}, tvr::test::PipedFrom(fd, dir.path(), ListUnit(0)));
  close(fd);
  EXPECT_EQ(program.WaitForExit(tvr::test::kStepTimeout), 0) << program.Output();
  EXPECT_TRUE(program.Output().ends_with(tvr::test::kSucceeded)) << program.Output();
  EXPECT_EQ(server->Model().RegisterState().irigTimeTagResets, 1u);
}

}  // namespace
