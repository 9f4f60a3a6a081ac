// sbsclock against a simulated board in the host's bus: the unchanged program, its kernel calls on
// "/dev/morwel25" answered by the preload library, the board's IRIG-B decoder running on the host clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sbsclock_session.h"
#include "support/build_paths.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"
#include "tvr7100.h"

namespace build = tvr::test::build;

namespace {

using tvr::test::ChildProcess;
using tvr::test::Variables;

class SbsclockLocal : public testing::Test {
 protected:
  SbsclockLocal() { registry.Replace("; no units: every device is a local board\n"); }

  void SetUp() override {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer intercepts mmap and friends itself and must start before anything else in
    // the process; a preloaded library in front of it breaks its start-up.
    GTEST_SKIP() << "simulated boards are preloaded, which the thread sanitizer's runtime does not allow";
#endif
  }

  std::unique_ptr<ChildProcess> Run(Variables extra = {}) {
    Variables variables = {
        {"TAVRIN_DEVICES_INI", registry.path().string()},
        {"LD_PRELOAD", build::kBoardPreload},
        {"TVR_SIM_BOARDS", "25"},
        {"TVR_SIM_BOARD_LOG", (dir / "board.log").string()},
        // A sanitized build: the preload library comes before the sanitizer's runtime, which is fine here.
        {"ASAN_OPTIONS", "verify_asan_link_order=0"},
    };
    variables.insert(variables.end(), extra.begin(), extra.end());
    auto program = std::make_unique<ChildProcess>(std::vector<std::string>{build::kSbsclock},
                                                  tvr::test::OnTerminal(dir.path(), variables));
    EXPECT_TRUE(program->Started());
    return program;
  }

  // The simulated board's events so far, one per line.
  std::vector<std::string> BoardEvents() const {
    std::istringstream in(tvr::test::ReadFile(dir / "board.log"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::ptrdiff_t Count(const std::string& event) const {
    const std::vector<std::string> events = BoardEvents();
    return std::count(events.begin(), events.end(), event);
  }

  tvr::test::ScopedTempDir dir;
  tvr::test::RegistryFile registry{dir.path()};
};

TEST_F(SbsclockLocal, ShowsTheBoardsClockAndResetsTimeTagsWhenIrigTimeComesIn) {
  auto program = Run();
  tvr::test::AnswerPrompt(*program, "25");
  ASSERT_TRUE(program->WaitFor(tvr::test::kPartTwoKey, tvr::test::kStepTimeout)) << program->Output();
  tvr::test::ExpectShownTimeIsTheClock(program->Output());
  EXPECT_EQ(BoardEvents().back(), "IRcommand 0x0200");
  EXPECT_EQ(Count("IRcommand 0x0100"), 0);

  program->Type("k");
  ASSERT_TRUE(program->WaitFor(tvr::test::kSucceeded, tvr::test::kStepTimeout)) << program->Output();
  // The one-shot type query opens and closes the node; the handle holds it open until its release,
  // which comes before the program's last key wait.
  const std::vector<std::string> expected = {"open /dev/morwel25", "close /dev/morwel25", "open /dev/morwel25",
                                             "IRcommand 0x0200",   "IRcommand 0x0100",    "time tags reset",
                                             "close /dev/morwel25"};
  std::vector<std::string> events;
  for (int i = 0; i < 100 && (events = BoardEvents()).size() < expected.size(); ++i) usleep(10000);
  EXPECT_EQ(events, expected);
  EXPECT_TRUE(program->Output().ends_with(tvr::test::kSucceeded)) << program->Output();

  program->Type("k");
  EXPECT_EQ(program->WaitForExit(tvr::test::kStepTimeout), 0);
}

TEST_F(SbsclockLocal, AKeyDuringTheFirstWaitReleasesTheBoardAndEnds) {
  auto program = Run({{"TVR_SIM_BOARD_IRIG", "none"}});
  tvr::test::AnswerPrompt(*program, "25");
  ASSERT_TRUE(program->WaitFor(tvr::test::kFirstWaitEnd, tvr::test::kStepTimeout)) << program->Output();
  usleep(200000);  // the program polls the decoder meanwhile, and finds no time
  program->Type("q");
  EXPECT_EQ(program->WaitForExit(tvr::test::kStepTimeout), 0) << program->Output();
  EXPECT_EQ(program->Output().find("SBS time"), std::string::npos);
  // The key is echoed (echo stays on) and nothing follows it: no "press any key" wait.
  std::string firstWaitAndKey = tvr::test::kFirstWaitEnd;
  firstWaitAndKey += 'q';
  EXPECT_TRUE(program->Output().ends_with(firstWaitAndKey)) << program->Output();
  EXPECT_EQ(BoardEvents().back(), "close /dev/morwel25");
  EXPECT_EQ(Count("open /dev/morwel25"), Count("close /dev/morwel25"));
}

TEST_F(SbsclockLocal, ANonNumberIsAskedAgainAndABoardOutsideTheSeriesEndsAtTheHandle) {
  auto program = Run({{"TVR_SIM_BOARD_SIGNATURE", "0x1234"}});
  tvr::test::AnswerPrompt(*program, "twenty-five");
  ASSERT_TRUE(program->WaitFor(tvr::test::kPrompt, tvr::test::kStepTimeout,
                               program->Output().find(tvr::test::kPrompt) + 1))
      << program->Output();
  program->Type("25\r");
  char text[255];
  Get_Error_String_7100(ekernelnot7100card, sizeof text, text);
  const std::string line = std::string("Init_Timers returned: ") + text + "\n";
  ASSERT_TRUE(program->WaitFor(line, tvr::test::kStepTimeout)) << program->Output();
  program->Type("\r");  // the terminal is still line by line: the key poll has not switched it yet
  EXPECT_EQ(program->WaitForExit(tvr::test::kStepTimeout), 0);
  EXPECT_TRUE(program->Output().ends_with(line + "\n")) << program->Output();  // and the echoed Enter
  EXPECT_EQ(Count("open /dev/morwel25"), Count("close /dev/morwel25"));
}

}  // namespace
