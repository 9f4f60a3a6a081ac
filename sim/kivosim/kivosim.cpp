// kivosim: a simulated Kivo unit on UDP, for trying the library and its demo without a unit.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/kivosim/kivosim_options.h"
#include "sim/unit/unit_server.h"

namespace {

using tvr::sim::unit::Direction;
using tvr::sim::unit::FaultCounters;
using tvr::sim::unit::UnitServer;

// Casts each counter to unsigned long long so it matches %llu whatever the counters' own type.
void PrintFaults(const char* name, const FaultCounters& f) {
  std::printf(
      "faults %s: datagrams %llu lost %llu duplicated %llu delayed %llu corrupted %llu truncated %llu "
      "oversized %llu strays %llu\n",
      name, static_cast<unsigned long long>(f.datagrams), static_cast<unsigned long long>(f.lost),
      static_cast<unsigned long long>(f.duplicated), static_cast<unsigned long long>(f.delayed),
      static_cast<unsigned long long>(f.corrupted), static_cast<unsigned long long>(f.truncated),
      static_cast<unsigned long long>(f.oversized), static_cast<unsigned long long>(f.strays));
}

// Prints requests, rejections, interrupts and traffic, then the faults in each direction, and
// flushes so a reader of a pipe sees them at once.
void PrintStats(const UnitServer& server) {
  const tvr::sim::unit::RequestCounters r = server.Model().Counters();
  const tvr::sim::unit::TrafficCounters t = server.Traffic();
  auto u = [](std::uint64_t v) { return static_cast<unsigned long long>(v); };
  std::printf(
      "requests: byte reads %llu word reads %llu (EOM clear %llu) byte writes %llu word writes %llu; "
      "header v0 %llu v1 %llu; interrupt channel %llu\n",
      u(r.byteReads), u(r.wordReads), u(r.eomClearReads), u(r.byteWrites), u(r.wordWrites), u(r.headerV0),
      u(r.headerV1), u(r.interruptChannel));
  std::printf("rejected: header %llu length %llu offset %llu size %llu\n", u(r.rejectedHeader), u(r.rejectedLength),
              u(r.rejectedOffset), u(r.rejectedSize));
  std::printf("interrupts: armed %llu raised %llu notifications %llu\n", u(r.arms), u(r.interrupts),
              u(r.notifications));
  std::printf(
      "traffic: data port %llu interrupt port %llu replies %llu notifications %llu send errors %llu "
      "dropped from a full delay queue %llu\n",
      u(t.dataPortDatagrams), u(t.interruptPortDatagrams), u(t.repliesSent), u(t.notificationsSent), u(t.sendErrors),
      u(t.heldDropped));
  PrintFaults("to unit", server.Faults(Direction::kToUnit));
  PrintFaults("to host", server.Faults(Direction::kToHost));
  std::fflush(stdout);
}

// One line typed on standard input. Answers false when it asks to stop.
bool RunCommand(const std::string& line, UnitServer& server) {
  unsigned module = 0;
  char extra = 0;
  // sscanf returns 1 only when nothing but blanks follows the number: "interrupt 3" passes,
  // "interrupt 3 x" or "interrupt 3x" returns 2 and falls through to the help line.
  if (std::sscanf(line.c_str(), "interrupt %u %c", &module, &extra) == 1 && module < tvr::sim::unit::kModuleCount) {
    const std::size_t sent = server.TriggerInterrupt(module);
    std::printf("interrupt %u raised, %zu notification(s)\n", module, sent);
  } else if (line == "stats") {
    PrintStats(server);
  } else if (line == "quit") {
    return false;
  } else if (!line.empty()) {
    std::printf("commands: 'interrupt M' (M 0..7), 'stats', 'quit'\n");
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

// Exits 2 on bad options, 1 when the signal descriptor or the server cannot start, 0 after a
// signal, a quit command or a help request.
int main(int argc, char** argv) {
  tvr::sim::kivosim::KivosimOptions options;
  options.server.port = tvr::sim::unit::kDefaultUnitPort;
  const std::string error = tvr::sim::kivosim::ParseKivosimOptions(argc, argv, options);
  if (!error.empty()) {
    std::fprintf(stderr, "kivosim: %s\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(tvr::sim::kivosim::KivosimHelpText().c_str(), stdout);
    return 0;
  }

  // A reader that goes away must not kill the unit with SIGPIPE before it shuts down cleanly.
  signal(SIGPIPE, SIG_IGN);
  // Signals are taken through a descriptor by the main thread; the serving thread inherits the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Without blocking, SIGINT and SIGTERM would take their default action and end the process
  // instead of becoming readable on signalFd.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
  if (signalFd < 0) {
    std::perror("kivosim: signalfd");
    return 1;
  }

  UnitServer server(options.server);
  if (server.Start() != 0) {
    std::fprintf(stderr, "kivosim: %s\n", server.ErrorText().c_str());
    close(signalFd);
    return 1;
  }
  for (const auto& [module, period] : options.periodicInterrupts) server.SetPeriodicInterrupt(module, period);
  // The data port goes out alone on the first line, ahead of the descriptive one, so the first
  // line of output is just the number.
  std::printf("%u\n", server.DataPort());
  std::printf("kivosim: unit on %s, data port %u, interrupt port %u, header version %u\n",
              options.server.bindAddress.c_str(), server.DataPort(), server.InterruptPort(),
              server.Model().AnnouncedHeaderVersion());
  std::fflush(stdout);

  bool stdinOpen = true;
  std::string pending;
  for (;;) {
    // A negative descriptor makes poll skip that entry, so once standard input has ended only a
    // signal wakes the loop.
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {stdinOpen ? STDIN_FILENO : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    // A signal is checked before input, so a stop wins over commands that arrive in the same
    // wake-up.
    if ((fds[0].revents & POLLIN) != 0) break;
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0) {
      char buffer[256];
      const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
      // End of file (0) or a read error both stop command reading; a partial line left in pending
      // is never run.
      if (n <= 0) {
        stdinOpen = false;  // no more commands; keep serving until a signal
        continue;
      }
      pending.append(buffer, static_cast<std::size_t>(n));
      bool quit = false;
      // Runs every complete line in the buffer; after a quit the rest stays unrun, so
      // "stats\nquit\nstats\n" prints statistics once and stops.
      for (std::size_t end; !quit && (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        // Accepts lines ending in CR LF as well as LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        quit = !RunCommand(line, server);
      }
      if (quit) break;
      // A buffer past 4096 bytes with no newline is dropped whole.
      if (pending.size() > 4096) pending.clear();  // not a command line; forget it
    }
  }
  server.Stop();
  // Printed after Stop, so the figures are those at shutdown.
  if (options.printStats) PrintStats(server);
  close(signalFd);
  std::printf("kivosim: stopped\n");
  return 0;
}
