// watch: read a register again and again and print it whenever it changes.
#include <signal.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>

#include "access_width.h"
#include "commands.h"
#include "device_address.h"
#include "numbers.h"
#include "status_text.h"
#include "unit_session.h"

namespace kivoctl {
namespace {

// Written by the signal handler and polled by the read loop and its sleep.
std::atomic<bool> stopRequested{false};

void RequestStop(int) { stopRequested = true; }

struct WatchArguments {
  std::string device;
  std::string module;
  std::string offset;
  std::string interval = "500";
  std::string count = "0";
  AccessWidth width;
};

std::string Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  std::array<char, 40> text{};
  const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%S", &parts);
  std::snprintf(text.data() + n, text.size() - n, ".%03lldZ", static_cast<long long>(millis));
  return text.data();
}

// Reads one word or byte per interval and prints only when the value differs from the last read.
// The first read always prints, because last starts empty.
int RunWatch(const GlobalOptions& options, const WatchArguments& a) {
  const auto interval = std::chrono::milliseconds(NumberArgument(a.interval, 3600000, "--interval"));
  // A count of 0 means no limit; this is checked in the loop condition and again after each read.
  const std::uint64_t count = NumberArgument(a.count, UINT32_MAX, "--count");
  // The range checked is a single access of a.width.Size() bytes, so CheckedRange refuses an odd
  // offset for word reads.
  const MemoryRange range = CheckedRange(a.module, a.offset, a.width.Size(), a.width.Words());
  // device is declared before session so it outlives it: for udp and usb addresses, the number
  // session gets exists only in device's private registry.
  const ResolvedDevice device(DeviceArgument(a.device));
  UnitSession session(device.Number());

  // Ctrl-C ends the watch as a normal end: the connections are released on the way out.
  struct sigaction action {};
  // Both signals only set the flag, so the loop ends normally and session's destructor still runs.
  action.sa_handler = RequestStop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  std::optional<std::uint32_t> last;
  std::uint64_t printed = 0;
  while (!stopRequested && (count == 0 || printed < count)) {
    std::uint32_t value = 0;
    if (a.width.Words()) {
      std::array<std::uint16_t, 1> word{};
      session.ReadWords(range.module, range.offset, word);
      value = word[0];
    } else {
      std::array<std::uint8_t, 1> byte{};
      session.ReadBytes(range.module, range.offset, byte);
      value = byte[0];
    }
    // Only a changed value counts toward --count; unchanged reads print nothing and count nothing.
    if (!last || *last != value) {
      last = value;
      ++printed;
      if (options.json) {
        EmitJson({{"time", Now()}, {"device", device.Number()}, {"module", range.module}, {"offset", range.offset},
                  {"value", value}},
                 true);
      } else {
        std::printf("%s  %u:%s  %s\n", Now().c_str(), range.module, Hex(range.offset, 4).c_str(),
                    Hex(value, static_cast<int>(a.width.Size() * 2)).c_str());
        std::fflush(stdout);
      }
    }
    // A reader that went away (a closed pipe, a full disk) ends the watch: nobody sees the values.
    if (std::ferror(stdout)) throw PlainFailure(std::string("cannot write the output: ") + std::strerror(errno));
    // Leaving before the sleep means --count 1 returns right after the first value instead of
    // waiting one interval.
    if (count != 0 && printed >= count) break;
    // Sleep in short steps so that Ctrl-C is answered at once.
    const auto until = std::chrono::steady_clock::now() + interval;
    while (!stopRequested && std::chrono::steady_clock::now() < until) {
      // Each nap lasts at most 20 ms, or whatever remains of the interval. With --interval 500 the
      // loop wakes about 25 times, so a stop is seen within 20 ms.
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
          std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));
    }
  }
  // A stop by Ctrl-C or SIGTERM also ends here, with status 0.
  return 0;
}

}  // namespace

void AddWatchCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* watch = app.add_subcommand(
      "watch", "print the word (or byte) at OFF of module MOD now and whenever it changes, until Ctrl-C");
  auto a = std::make_shared<WatchArguments>();
  AddMemoryArguments(*watch, a->device, a->module, a->offset);
  watch->add_option("--interval", a->interval, "milliseconds between reads (default 500)");
  watch->add_option("--count", a->count, "stop after printing N values, the first one included (default: no end)");
  AddWidthOptions(*watch, a->width, "watch");
  watch->footer("With --json, one JSON document per line for each value printed.");
  // As with the other subcommands, parsing only stores the runner; main calls it afterwards.
  watch->callback([&options, &chosen, a] { chosen = [&options, a] { return RunWatch(options, *a); }; });
}

}  // namespace kivoctl
