// board_clock_cxx DEVICE: the board API on one board or unit from C++: a board handle held for the
// program's run, its IRIG-B time, the timer started and read, the time-tag source selected and read back.
// One line per step; exit status 1 at the first failure, with its status text.
#include <tvr7100.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// A failed call: its name and status, thrown to main.
struct Failure {
  const char* call;
  int status;
};

void Check(const char* call, int status) {
  if (status != 0) throw Failure{call, status};
}

class BoardHandle {
 public:
  explicit BoardHandle(WORD device) { Check("Init_Timers_7100", Init_Timers_7100(device, &handle_)); }
  ~BoardHandle() { Release_Timers_7100(handle_); }
  BoardHandle(const BoardHandle&) = delete;
  BoardHandle& operator=(const BoardHandle&) = delete;
  int get() const { return handle_; }

 private:
  int handle_ = -1;
};

void Run(WORD device) {
  const BoardHandle board(device);
  std::printf("handle %d\n", board.get());

  SetIrig_7100(board.get(), TVR_IRIG_RECEIVE_TIME);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int available = 0;
  while (!available) {
    Check("IsIrigTimeavail_7100", IsIrigTimeavail_7100(board.get(), &available));
    if (!available && std::chrono::steady_clock::now() > deadline) throw Failure{"IsIrigTimeavail_7100", 0};
    if (!available) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  t_IrigTime irig{};
  Check("GetIrigTime_7100", GetIrigTime_7100(board.get(), &irig));
  std::printf("irig %u.%02u.%02u.%02u\n", unsigned{irig.days}, unsigned{irig.hours}, unsigned{irig.minutes},
              unsigned{irig.seconds});

  constexpr unsigned long kTwoSeconds = 2000000;
  int lost = 0;
  Check("StartTimer_7100", StartTimer_7100(board.get(), kTwoSeconds, 0, 0, 0, &lost));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  unsigned long left = 0;
  Check("ReadTimerValue_7100", ReadTimerValue_7100(board.get(), &left));
  int error = 0;
  const bool running = IsTimerRunning_7100(board.get(), &error) != 0;
  std::printf("timer %s, %s 2 s\n", running ? "running" : "stopped",
              left > 0 && left < kTwoSeconds ? "below" : "not below");
  Check("StopTimer_7100", StopTimer_7100(board.get(), &left));

  for (const WORD source : std::array<WORD, 2>{1, 0}) {
    Check("Select_Time_Tag_Source_7100", Select_Time_Tag_Source_7100(device, source));
    WORD read = 0xFFFF;
    Check("Get_Time_Tag_Source_7100", Get_Time_Tag_Source_7100(device, &read));
    std::printf("time-tag source %u\n", unsigned{read});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: board_clock_cxx DEVICE\n");
    return 2;
  }
  try {
    Run(static_cast<WORD>(std::atoi(argv[1])));
  } catch (const Failure& failure) {
    std::array<char, 256> text{};
    Get_Error_String_7100(failure.status, static_cast<int>(text.size()), text.data());
    std::fprintf(stderr, "board_clock_cxx: %s: %s\n", failure.call, failure.status != 0 ? text.data() : "no IRIG time within 5 s");
    return 1;
  }
  return 0;
}
