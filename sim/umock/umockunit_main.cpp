// umockunit: runs a program against a Kivo unit attached over USB, with no unit and no USB: the unit is
// the simulator's model (live IRIG-B time) behind an emulated FT2232H that the program reaches through
// libusb-1.0 and libftdi1 unchanged. This process holds the umockdev testbed and runs the program as
// its child; both run under umockdev's preload (this program starts itself again under
// umockdev-wrapper when it is not), which is also what lets the child see the device's hotplug events.
//
//   umockunit [--serial S] [--product P] [--header-version 0|1] -- PROGRAM [ARGUMENTS...]
//
// The exit status is the program's (128 + signal when a signal ended it); 2 on bad usage.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "sim/umock/umock_ft2232h.h"

namespace {

constexpr char kRestartedMark[] = "TVR_UMOCKUNIT_RESTARTED";

int Usage() {
  std::fprintf(stderr, "usage: umockunit [--serial S] [--product P] [--header-version 0|1] -- PROGRAM [ARGUMENTS...]\n");
  return 2;
}

// Starts this program again under umockdev's preload; answers only when that failed.
int RestartUnderPreload(char** argv) {
  if (std::getenv(kRestartedMark) != nullptr) {
    std::fprintf(stderr, "umockunit: umockdev's preload is not active even under umockdev-wrapper\n");
    return 1;
  }
  setenv(kRestartedMark, "1", 1);
  std::vector<char*> args{const_cast<char*>("umockdev-wrapper")};
  for (char** a = argv; *a != nullptr; ++a) args.push_back(*a);
  args.push_back(nullptr);
  execvp("umockdev-wrapper", args.data());
  std::fprintf(stderr, "umockunit: cannot run umockdev-wrapper: %s (install the umockdev package)\n", std::strerror(errno));
  return 1;
}

int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  tvr::sim::ft2232h::UsbUnitSpec spec;
  int at = 1;
  for (; at < argc && std::strcmp(argv[at], "--") != 0; ++at) {
    const std::string option = argv[at];
    if (at + 1 >= argc) return Usage();
    const char* value = argv[++at];
    if (option == "--serial" && std::strlen(value) > 0 && std::strlen(value) < 64) {
      spec.serial = value;
    } else if (option == "--product" && std::strlen(value) > 0 && std::strlen(value) < 64) {
      spec.product = value;
    } else if (option == "--header-version" && (std::strcmp(value, "0") == 0 || std::strcmp(value, "1") == 0)) {
      spec.unit.headerVersion = static_cast<unsigned>(value[0] - '0');
    } else {
      return Usage();
    }
  }
  if (at + 1 >= argc) return Usage();
  char** program = argv + at + 1;

  if (!tvr::sim::umock::UmockFt2232h::InMockEnvironment()) return RestartUnderPreload(argv);
  unsetenv(kRestartedMark);

  try {
    tvr::sim::umock::UmockFt2232h bus;
    bus.AddUnit(spec);
    // Ctrl-C goes to the whole terminal group: the program ends, and this process outlives it to clean up.
    signal(SIGINT, SIG_IGN);
    const pid_t child = fork();
    if (child < 0) {
      std::perror("umockunit: fork");
      return 1;
    }
    if (child == 0) {
      signal(SIGINT, SIG_DFL);
      execvp(program[0], program);
      std::fprintf(stderr, "umockunit: cannot run %s: %s\n", program[0], std::strerror(errno));
      _exit(127);
    }
    int waitStatus = 0;
    while (waitpid(child, &waitStatus, 0) < 0) {
      if (errno != EINTR) return 1;
    }
    return StatusOf(waitStatus);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "umockunit: %s\n", e.what());
    return 1;
  }
}
