// sbsclock against a Kivo unit: the unit simulator on a loopback port of this test process, listed in a
// registry of the test's own (as device 25 unless a test says otherwise), reached by the program over UDP.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "e2e/sbsclock_session.h"
#include "support/temp_dir.h"
#include "unit/unit_server.h"

namespace {

using tvr::test::PtyProgram;

class SbsclockRemote : public testing::Test {
 protected:
  void SetUp() override {
    server = std::make_unique<tvr::sim::UnitServer>();
    ASSERT_EQ(server->Start(), 0) << server->ErrorText();
  }

  // debugModules: the registry's DebugTheseModules for the unit, 16 logs module 4's connections.
  std::unique_ptr<PtyProgram> Run(unsigned debugModules = 0, int device = 25) {
    std::ofstream(dir / "TavrinDevices.ini") << "[DEV" << device << "]\nIsRemote=1\nConnectType=NET\nDeviceType=KIVO\n"
                                                "IPAddress=127.0.0.1\nUDPPort="
                                             << server->DataPort() << "\nMACAddress=02:54:56:00:15:53\n"
                                             << "DebugTheseModules=" << debugModules << "\n";
    auto program = std::make_unique<PtyProgram>(
        TVR_SBSCLOCK, dir.path(), PtyProgram::Variables{{"TAVRIN_DEVICES_INI", (dir / "TavrinDevices.ini").string()}});
    EXPECT_TRUE(program->Started());
    return program;
  }

  std::size_t LogLines(const std::string& text) const {
    std::istringstream in(tvr::test::ReadFile(dir / "Crossport.log"));
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  tvr::test::ScopedTempDir dir;
  std::unique_ptr<tvr::sim::UnitServer> server;
};

// Devices 21..36 have one-shot handles (256 - device) that are board handles' entries: the program's
// own handle among them.
class SbsclockOnDevice : public SbsclockRemote, public testing::WithParamInterface<int> {};

TEST_P(SbsclockOnDevice, ShowsTheUnitsClockAndArmsTheTimeTagResetWhenIrigTimeComesIn) {
  auto program = Run(0, GetParam());
  tvr::test::AnswerPrompt(*program, std::to_string(GetParam()));
  ASSERT_TRUE(program->WaitFor(tvr::test::kPartTwoKey, tvr::test::kStepTimeout)) << program->Output();
  tvr::test::ExpectShownTimeIsTheClock(program->Output());
  tvr::sim::RegisterBankState state = server->Model().RegisterState();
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
  tvr::sim::FaultSettings silent;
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
  // A UDP connection ends without a word on the wire: the bridge's log of module 4's connections shows
  // that each one, the board handle's among them, was released before the program ended.
  const std::size_t connects = LogLines("b2drmInitRemoteAccessToDevice succeeded to deviceNum [25]");
  EXPECT_GE(connects, 2u);
  EXPECT_EQ(LogLines("Release RemoteAccessToDevice deleted the connection to deviceNum [25]"), connects);
}

}  // namespace
