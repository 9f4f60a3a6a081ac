// tvrsoak [N] [--transport udp|usb|both] [--header-version 0|1] [--seed S]: N mixed calls (100,000 by default) through the bridge over
// each transport, against simulated units behind a faulty link. Each transport runs in a child process,
// so that a crash is counted rather than ending the report. Exit status 0 only when no wrong value was
// reported as success, no call hung and no run crashed.
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <iostream>
#include <string_view>

#include "soak/soak_transports.h"

namespace {

// Each field counts runs, not calls: a child killed by a signal is a crash, exit 3 is a hang, exit
// 1 is a wrong value, and a failed fork or any other exit status (2 when a run could not start)
// falls into other.
struct Verdict {
  int crashes = 0;
  int hangs = 0;
  int wrong = 0;
  int other = 0;
};

// Runs one transport in a forked child so that a crash or a hang-triggered exit there leaves this
// process free to record it and go on to the next transport.
void RunInChild(const char* name, int (*run)(std::int64_t, unsigned, std::uint32_t), std::int64_t calls, unsigned version,
                std::uint32_t seed, Verdict& verdict) {
  // Flushing before the fork keeps text already buffered from being copied into the child and
  // printed twice.
  std::cout.flush();
  const pid_t child = fork();
  if (child < 0) {
    std::cerr << "tvrsoak: fork: " << std::strerror(errno) << std::endl;
    ++verdict.other;
    return;
  }
  if (child == 0) {
    const int status = run(calls, version, seed);
    std::cout.flush();
    // _exit skips static destructors and atexit handlers in the child, which is why the child
    // flushes std::cout itself first.
    _exit(status);
  }
  int status = 0;
  // The wait is retried when a signal interrupts it.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit code is read only when the child was not killed by a signal.
  if (WIFSIGNALED(status)) {
    std::cout << "== " << name << ": the run crashed (signal " << WTERMSIG(status) << ")" << std::endl;
    ++verdict.crashes;
    return;
  }
  // The statuses follow RunPhase and the soak runs: 0 passes, 1 is a wrong value, 3 is a hang, and
  // 2 (could not start) counts as other.
  switch (WEXITSTATUS(status)) {
    case 0: break;
    case 1: ++verdict.wrong; break;
    case 3: ++verdict.hangs; break;
    default: ++verdict.other; break;
  }
}

int Usage() {
  std::cerr << "usage: tvrsoak [N] [--transport udp|usb|both] [--header-version 0|1] [--seed S]\n"
               "  N: calls per transport, 100000 by default; the units speak header version 1 (with the\n"
               "  debug-byte echo) unless told 0; S (0 by default) moves every random choice of the run\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::int64_t calls = 100000;
  std::string_view transport = "both";
  unsigned version = 1;
  std::uint32_t seed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // An option takes its value from the next argument; a trailing "--seed" with nothing after it
    // is not matched here and reaches the number parse below, which rejects it.
    if (arg == "--transport" && i + 1 < argc) {
      transport = argv[++i];
      if (transport != "udp" && transport != "usb" && transport != "both") return Usage();
      continue;
    }
    if (arg == "--seed" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seed);
      if (error != std::errc() || end != value.data() + value.size()) return Usage();
      continue;
    }
    if (arg == "--header-version" && i + 1 < argc) {
      const std::string_view value = argv[++i];
      if (value != "0" && value != "1") return Usage();
      version = value == "0" ? 0 : 1;
      continue;
    }
    // Any other argument must be a whole positive integer: "100k" or "0" gives usage, and a later
    // N replaces an earlier one.
    const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), calls);
    if (error != std::errc() || end != arg.data() + arg.size() || calls <= 0) return Usage();
  }
  Verdict verdict;
  // "both" runs UDP and then USB, each in its own child.
  if (transport != "usb") RunInChild("UDP", tvr::soak::RunUdpSoak, calls, version, seed, verdict);
  if (transport != "udp") RunInChild("USB", tvr::soak::RunUsbSoak, calls, version, seed, verdict);
  std::cout << "== soak verdict: runs with wrong values reported as success " << verdict.wrong << ", hangs "
            << verdict.hangs << ", crashes " << verdict.crashes << ", runs that could not start " << verdict.other
            << std::endl;
  // Any failed run, of any kind, makes the exit status 1.
  return verdict.wrong + verdict.hangs + verdict.crashes + verdict.other == 0 ? 0 : 1;
}
