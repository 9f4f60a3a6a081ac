// Interrupts raised from outside: the control FIFO, and the preload library's hook and FIFO, reached
// through the library's own entry points (loaded with dlopen, so nothing of this process is interposed).
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/board/interrupt_control_fifo.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"
#include "tvrsysio.h"

namespace build = tvr::test::build;

namespace {

using tvr::sim::board::InterruptControlFifo;
using tvr::sim::board::InterruptLine;
using tvr::sim::board::ParseInterruptLine;

// One row of the parse table: the text given to ParseInterruptLine and the device and module it
// must yield, or nullopt where the line must be refused.
struct ParseCase {
  const char* text;
  std::optional<std::pair<int, int>> expected;
};

TEST(InterruptLineParse, TakesTwoDecimalNumbersAndNothingElse) {
  // Blanks, a tab and a carriage return around the fields are tolerated and a minus sign is
  // accepted. A missing or extra field, a letter, an empty line, a hex prefix or a number too
  // large for int is refused.
  const ParseCase cases[] = {
      {"25 3", std::pair{25, 3}},    {" 25\t3 \r", std::pair{25, 3}}, {"-1 3", std::pair{-1, 3}},
      {"25", std::nullopt},          {"25 3 4", std::nullopt},        {"x 3", std::nullopt},
      {"25 3x", std::nullopt},       {"25x 3", std::nullopt},         {"", std::nullopt},
      {"99999999999 1", std::nullopt}, {"0x19 3", std::nullopt},
  };
  for (const ParseCase& c : cases) {
    const std::optional<InterruptLine> line = ParseInterruptLine(c.text);
    ASSERT_EQ(line.has_value(), c.expected.has_value()) << '"' << c.text << '"';
    if (line) {
      EXPECT_EQ(std::pair(line->device, line->module), *c.expected) << c.text;
    }
  }
}

// Collects what a control FIFO raised and reported.
class ControlFifo : public testing::Test {
 protected:
  // The FIFO must exist before any test starts a reader. The path can be built here because fifo
  // is declared after dir.
  ControlFifo() { EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0); }

  // Both callbacks take the mutex because AwaitRaised blocks the test thread while lines are
  // raised. Only a raise notifies, since nothing waits on events.
  std::unique_ptr<InterruptControlFifo> Start(const std::string& path) {
    return std::make_unique<InterruptControlFifo>(
        path,
        [this](const InterruptLine& line) {
          std::lock_guard guard(mutex);
          raised.emplace_back(line.device, line.module);
          changed.notify_all();
        },
        [this](const std::string& event) {
          std::lock_guard guard(mutex);
          events.push_back(event);
        });
  }

  void Send(const std::string& text) {
    // Opening a FIFO for writing blocks until a reader has it open, so Send returns only once the
    // control is reading. Each call closes its descriptor, so every Send is a separate writer.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }

  // Waits with no timeout, so a line that never arrives hangs the test here.
  void AwaitRaised(std::size_t count) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return raised.size() >= count; });
  }

  tvr::test::ScopedTempDir dir;
  std::string fifo = (dir / "interrupts").string();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> raised;
  std::vector<std::string> events;
};

TEST_F(ControlFifo, EachGoodLineRaisesOnceAndBadOnesAreReportedAndSkipped) {
  auto control = Start(fifo);
  ASSERT_TRUE(control->Started());
  // The final empty line is skipped without an event, while the unparsable line and the
  // 200-character line each give one.
  Send("1 2\ngarbage\n" + std::string(200, '7') + "\n\n");
  Send("3 ");  // a line may come in pieces, and writers may come and go
  Send("4\n5 6\n");
  AwaitRaised(3);
  // The control is destroyed before comparing, so events are read after its callbacks even though
  // nothing waited for them.
  control.reset();
  EXPECT_EQ(raised, (std::vector<std::pair<int, int>>{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(events, (std::vector<std::string>{"interrupt control: bad line", "interrupt control: line too long"}));
}

TEST_F(ControlFifo, AnythingButAFifoIsRefused) {
  std::ofstream(dir / "plain") << "1 2\n";
  // A regular file, a path that does not exist and the directory itself are each refused, and each
  // refusal reports one event.
  for (const std::string& path : {(dir / "plain").string(), (dir / "missing").string(), dir.path().string()}) {
    auto control = Start(path);
    EXPECT_FALSE(control->Started()) << path;
  }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], "interrupt control refused: " + (dir / "plain").string() + " is not a FIFO");
  EXPECT_TRUE(raised.empty());
}

TEST_F(ControlFifo, StopsAtOnceWithoutAnyWriter) {
  auto control = Start(fifo);
  EXPECT_TRUE(control->Started());
  // Destruction must return although no writer ever opened the FIFO, and stopping reports nothing.
  control.reset();
  EXPECT_TRUE(events.empty());
}

// The preload library's boards, reached through its exported entry points.
class PreloadInterrupts : public testing::Test {
 protected:
  void SetUp() override {
    // All variables are set before the dlopen below: board 3 for /dev/morwel3, the log read back
    // at the end and the FIFO written in the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("TVR_SIM_BOARDS", "3", 1);
    ::setenv("TVR_SIM_BOARD_IRIG", "none", 1);
    ::setenv("TVR_SIM_BOARD_LOG", (dir / "board.log").c_str(), 1);
    ::setenv("TVR_SIM_BOARD_INTERRUPTS", fifo.c_str(), 1);
    // RTLD_LOCAL keeps the library's open, ioctl and close out of the global namespace. They are
    // reached only through the dlsym pointers, while ::open and ::close stay the system's.
    library = ::dlopen(build::kBoardPreload, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    open = reinterpret_cast<decltype(open)>(::dlsym(library, "open"));
    ioctl = reinterpret_cast<decltype(ioctl)>(::dlsym(library, "ioctl"));
    close = reinterpret_cast<decltype(close)>(::dlsym(library, "close"));
    raise = reinterpret_cast<decltype(raise)>(::dlsym(library, "tvr_sim_board_raise_interrupt"));
    ASSERT_TRUE(open && ioctl && close && raise);
  }

  // Request 8 on the node; true when the module interrupted.
  bool WaitForModule(int fd, uint32_t module, uint32_t timeout) {
    TvrIRQRequest request{module, timeout, 0};
    EXPECT_EQ(ioctl(fd, TVR_IOCTL_WAIT_FOR_MODULE_INTERRUPT, &request), 0);
    return request.timedOut == 0;
  }

  // The library stays loaded: its boards go at exit, as under LD_PRELOAD.
  tvr::test::ScopedTempDir dir;
  std::string fifo = (dir / "interrupts").string();
  void* library = nullptr;
  int (*open)(const char*, int, ...) = nullptr;
  int (*ioctl)(int, unsigned long, ...) = nullptr;
  int (*close)(int) = nullptr;
  int (*raise)(int, int) = nullptr;
};

TEST_F(PreloadInterrupts, TheHookAndTheFifoRaiseInterruptsOfTheSimulatedBoard) {
  const int fd = open("/dev/morwel3", O_RDWR);
  ASSERT_GE(fd, 0);
  // Nothing has been raised yet, so a zero-timeout poll reports a time-out.
  EXPECT_FALSE(WaitForModule(fd, 2, 0));
  EXPECT_EQ(raise(3, 2), 0);
  EXPECT_EQ(raise(4, 2), -1);  // no such board
  EXPECT_EQ(raise(3, 9), -1);  // no such module
  EXPECT_TRUE(WaitForModule(fd, 2, 0));

  const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string lines = "3 5\n";
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), 4);
  ::close(writer);
  // Unlike the hook call, nothing ties the FIFO write to this wait, so it uses the largest 32-bit
  // timeout instead of polling.
  EXPECT_TRUE(WaitForModule(fd, 5, 0xFFFFFFFFu));
  // The request carries the module in and the count out. Module 5 was raised once, by the FIFO
  // line.
  uint32_t count = 5;
  EXPECT_EQ(ioctl(fd, TVR_IOCTL_CHANNEL_INTERRUPT_COUNT, &count), 0);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(close(fd), 0);

  const std::string log = tvr::test::ReadFile(dir / "board.log");
  EXPECT_NE(log.find("interrupt 3 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("interrupt refused 4 2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("interrupt refused 3 9\n"), std::string::npos) << log;
  EXPECT_NE(log.find("interrupt 3 5\n"), std::string::npos) << log;
}

}  // namespace
