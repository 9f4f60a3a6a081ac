// The shared library in a program that supplies nothing of its own, such as a Python or C client of
// units: it loads with every name bound at once, because it needs no name from its program at load time.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/sanitized_build.h"

namespace build = tvr::test::build;

namespace {

// "U name@VERSION" and "w name" lines of the library's dynamic symbol table.
std::string UndefinedDynamicSymbols() {
  return tvr::test::RunProgram({"nm", "-D", "--undefined-only", build::kSharedLibrary}).output;
}

TEST(LibraryLoad, WorksWithRtldNowInAProgramWithoutAKernelLayer) {
  ASSERT_EQ(dlsym(RTLD_DEFAULT, "Tvr_Wait_For_Multiple_Interrupts"), nullptr);
  void* handle = dlopen(build::kSharedLibrary, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  dlclose(handle);
}

// What the dynamic loader must find elsewhere is the system libraries' (versioned names, or the unversioned
// ones of the USB libraries, libftdi1 and libusb-1.0), never a name of this project's programs: the board API,
// the kernel layer and the bridge are not for the library to ask.
TEST(LibraryLoad, LeavesUndefinedOnlyNamesOfSystemLibraries) {
  // A sanitizer's runtime lives in the program: its unversioned allocator and interceptors are undefined too.
  constexpr bool kSanitizerRuntime = TVR_SANITIZED_BUILD;
  const std::string lines = UndefinedDynamicSymbols();
  ASSERT_FALSE(lines.empty());
  std::size_t start = 0;
  for (std::size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = lines.substr(start, end - start);
    const std::size_t type = line.find_first_not_of(' ');
    if (type == std::string::npos || line[type] != 'U') continue;  // weak references may stay unbound
    const std::string name = line.substr(line.find_last_of(' ') + 1);
    for (const char* ours : {"Tvr_", "b2drm", "_7100", "tvr"}) EXPECT_EQ(name.find(ours), std::string::npos) << name;
    const bool usbLibrary = name.starts_with("ftdi_") || name.starts_with("libusb_");
    EXPECT_TRUE(kSanitizerRuntime || usbLibrary || name.find('@') != std::string::npos) << name;
  }
}

}  // namespace
