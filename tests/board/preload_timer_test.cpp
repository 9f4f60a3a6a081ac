// The preload library's board timer, reached through its exported entry points (loaded with dlopen, so
// nothing of this process is interposed): stores into the mapped register bank drive it as the board
// API's would, and the watchdog's global resets are counted.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "support/build_paths.h"

namespace build = tvr::test::build;

namespace {

constexpr int kPreloadBoard = 3;
// The simulated driver's default layout: bank 4 lies 0x10 past the page at base + 0x20000.
constexpr off64_t kRegisterPage = 0xF0000000ll + kPreloadBoard * 0x100000ll + 0x20000;
constexpr std::size_t kBankInPage = 0x10;
constexpr std::size_t kPrescale = 34, kPreload = 36, kControl = 38;

TEST(PreloadTimer, WatchdogKeptAliveByStoresThenBitesOnce) {
  ::setenv("TVR_SIM_BOARDS", "3", 1);
  ::setenv("TVR_SIM_BOARD_IRIG", "none", 1);
  ::setenv("TVR_SIM_BOARD_TIMER", "1", 1);
  void* library = ::dlopen(build::kBoardPreload, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto open = reinterpret_cast<int (*)(const char*, int, ...)>(::dlsym(library, "open"));
  auto map = reinterpret_cast<void* (*)(void*, size_t, int, int, int, off64_t)>(::dlsym(library, "mmap64"));
  auto resets = reinterpret_cast<long long (*)(int)>(::dlsym(library, "tvr_sim_board_global_resets"));
  ASSERT_TRUE(open && map && resets);
  EXPECT_EQ(resets(4), -1);  // no such board

  const int fd = open("/dev/morwel3", O_RDWR);
  ASSERT_GE(fd, 0);
  void* page = map(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kRegisterPage);
  ASSERT_NE(page, MAP_FAILED);
  auto word = [&](std::size_t offset) {
    return reinterpret_cast<volatile std::uint16_t*>(static_cast<std::uint8_t*>(page) + kBankInPage + offset);
  };
  // 100 ms: prescale 2, preload 50000; run, reload, global reset.
  *word(kPrescale) = 2;
  *word(kPreload) = 50000;
  *word(kControl) = 0x000B;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  while (std::chrono::steady_clock::now() < until) {
    *word(kControl) = 0x000A;  // the keep-alive: stop, the preload written back unchanged, run
    *word(kPreload) = *word(kPreload);
    *word(kControl) = 0x000B;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(resets(kPreloadBoard), 0);
  for (int i = 0; i < 1000 && resets(kPreloadBoard) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(resets(kPreloadBoard), 1);
  EXPECT_EQ(*word(kControl), 0);
}

}  // namespace
