// The preload library's module time tags, reached through its exported entry points (loaded with dlopen,
// so nothing of this process is interposed): the modules TVR_SIM_BOARD_MODULE_TYPES populates count in
// the board's memory, and a store of softwareReset through the mapped register bank resets them.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "sim/unit/register_map.h"
#include "support/build_paths.h"

namespace build = tvr::test::build;

namespace {

using reg = tvr::sim::unit::RegisterMap;

constexpr int kTaggedBoard = 3;
// The simulated driver's default layout: 32 KiB banks 0 and 1 at the board's base, bank 4 0x10 past the
// page at base + 0x20000.
constexpr off64_t kTaggedBoardBase = 0xF0000000ll + kTaggedBoard * 0x100000ll;
constexpr std::size_t kBoardModuleBytes = 0x8000;
constexpr std::size_t kRegistersInPage = 0x10;

TEST(PreloadTimeTags, PopulatedModulesCountAndASoftwareResetZeroesThem) {
  ::setenv("TVR_SIM_BOARDS", "3", 1);
  ::setenv("TVR_SIM_BOARD_IRIG", "none", 1);
  ::setenv("TVR_SIM_BOARD_MODULE_TYPES", "4,0", 1);  // module 0 populated, module 1 empty
  void* library = ::dlopen(build::kBoardPreload, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  auto open = reinterpret_cast<int (*)(const char*, int, ...)>(::dlsym(library, "open"));
  auto map = reinterpret_cast<void* (*)(void*, size_t, int, int, int, off64_t)>(::dlsym(library, "mmap64"));
  ASSERT_TRUE(open && map);

  const int fd = open("/dev/morwel3", O_RDWR);
  ASSERT_GE(fd, 0);
  void* modules = map(nullptr, 2 * kBoardModuleBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kTaggedBoardBase);
  void* registers = map(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, kTaggedBoardBase + 0x20000);
  ASSERT_NE(modules, MAP_FAILED);
  ASSERT_NE(registers, MAP_FAILED);
  auto counter = [&](unsigned module) {
    return reinterpret_cast<volatile std::uint32_t*>(static_cast<std::uint8_t*>(modules) + module * kBoardModuleBytes +
                                                     tvr::sim::unit::TimeTagOffsetIn(kBoardModuleBytes));
  };
  *counter(1) = 0xC0DE0001;

  const std::uint32_t first = *counter(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_GE(*counter(0) - first, 80000u);  // 100 ms of microseconds, less scheduling and refresh
  *reinterpret_cast<volatile std::uint16_t*>(static_cast<std::uint8_t*>(registers) + kRegistersInPage +
                                             reg::kSoftwareReset) = reg::kResetTimeTags;
  EXPECT_LT(*counter(0), 20000u);
  EXPECT_EQ(*counter(1), 0xC0DE0001u);
}

}  // namespace
