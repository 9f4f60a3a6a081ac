// How long a remote interrupt takes to wake its waiter. The unit simulator raises a module's interrupt
// on loopback; the time runs from the raise until the waiter's wait has returned (for a multiple wait,
// its notification threads stopped and joined). The baseline, measured in the same run: a raw socket
// that armed the module itself and blocks in poll, from the same raise to its wake-up. The Paired*
// benchmarks measure both back to back in each iteration and report the median of the ratios:
//   PairedSingleWait/V      b2drmWaitForModuleInterrupt, header version V          (goal: at most 1.2)
//   PairedRatio/N           the multiple wait over N handles (all but one quiet)   (goal: 1.5 for 1, 2.5 for 4)
//   PairedServiceRate/V     interrupts serviced per second by one thread waiting and re-arming in a loop,
//                           as a fraction of a raw loop (arm, poll, receive)       (goal: at least 0.8)
#include <benchmark/benchmark.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "paired_median.h"
#include "TvrKivoMs.h"
#include "sim/unit/unit_server.h"
#include "support/raw_client.h"
#include "support/registry_file.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kModule = 2;           // type 5: its event register is at 0x7012
constexpr std::uint32_t kEventOffset = 0x7012;
constexpr WORD kDevice = 2;
constexpr WORD kOtherDevice = 3;
constexpr WORD kVersion1Device = 4;

// Two simulated units and a registry that lists them, for the whole program.
struct Units {
  Units() {
    for (tvr::sim::unit::UnitServer* server : {&first, &second, &version1})
      if (server->Start() != 0) std::abort();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "TavrinDevices.ini") << Section(kDevice, first) << Section(kOtherDevice, second)
                                                << Section(kVersion1Device, version1);
    setenv("TAVRIN_DEVICES_INI", (folder / "TavrinDevices.ini").c_str(), 1);
  }
  ~Units() { std::filesystem::remove_all(folder); }
  static std::string Section(WORD device, const tvr::sim::unit::UnitServer& server) {
    return tvr::test::NetUnitSection(device, "127.0.0.1", server.DataPort());
  }

  static tvr::sim::unit::ServerConfig Version(unsigned version) {
    tvr::sim::unit::ServerConfig config;
    config.unit.headerVersion = version;
    return config;
  }

  tvr::sim::unit::UnitServer first;
  tvr::sim::unit::UnitServer second;
  tvr::sim::unit::UnitServer version1{Version(1)};
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tvr_interrupt_bench_" + std::to_string(getpid()));
};

Units& TheUnits() {
  static Units units;
  return units;
}

void AwaitArmed(tvr::sim::unit::UnitServer& server, unsigned module) {
  if (!server.WaitForArmed(module, 10s)) std::abort();
}

// One raw notification: the client arms the module itself and a thread blocks in poll for it.
std::chrono::duration<double> RawNotificationOnce(tvr::sim::unit::UnitServer& server, tvr::test::RawClient& client,
                                                  unsigned version = 0) {
  client.Send(server.InterruptPort(), tvr::test::WriteBytes(version, kModule, kEventOffset, {1}));
  AwaitArmed(server, kModule);
  std::atomic<Clock::time_point> woke{};
  std::thread receiver([&] {
    if (!client.Receive(10s)) std::abort();
    woke = Clock::now();
  });
  std::this_thread::sleep_for(2ms);  // the receiver is blocked in poll
  const Clock::time_point raised = Clock::now();
  server.TriggerInterrupt(kModule);
  receiver.join();
  return woke.load() - raised;
}

// One multiple wait over the handles, ended by the first handle's module; empty when the wait ended
// without that handle's bit.
std::optional<std::chrono::duration<double>> BridgeWaitOnce(tvr::sim::unit::UnitServer& server, std::vector<int>& handles) {
  std::atomic<Clock::time_point> woke{};
  std::atomic<unsigned long> fired{0};
  std::thread waiter([&] {
    unsigned long bits = 0;
    b2drmWait_For_Multiple_Interrupts_Vk(static_cast<int>(handles.size()), handles.data(), 5000, &bits);
    woke = Clock::now();
    fired = bits;
  });
  AwaitArmed(server, kModule);
  std::this_thread::sleep_for(2ms);  // the notification thread is blocked in its slice
  const Clock::time_point raised = Clock::now();
  server.TriggerInterrupt(kModule);
  waiter.join();
  if ((fired.load() & 1ul) == 0) return std::nullopt;
  return woke.load() - raised;
}

void BM_RawUdpNotification(benchmark::State& state) {
  tvr::sim::unit::UnitServer& server = TheUnits().first;
  tvr::test::RawClient client;
  for (auto _ : state) state.SetIterationTime(RawNotificationOnce(server, client).count());
}
BENCHMARK(BM_RawUdpNotification)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Handles 40.. on the first unit's modules 2, 3, 0, 1 and 50.. on the second's; the first is the one raised.
std::vector<int> BindHandles(int count, benchmark::State& state) {
  std::vector<int> handles;
  const unsigned modules[] = {kModule, 3, 0, 1};
  for (int i = 0; i < count; ++i) {
    const WORD device = i % 2 == 0 ? kDevice : kOtherDevice;
    const int handle = (i % 2 == 0 ? 40 : 50) + i / 2;
    const int status = b2drmInitRemoteAccessToDevice(device, static_cast<WORD>(modules[i / 2 % 4]), handle);
    if (status != 0) {
      state.SkipWithError(("bind failed: " + std::to_string(status)).c_str());
      return {};
    }
    handles.push_back(handle);
  }
  // A handle's first wait also reads its module's interrupt counter before arming (the reference for
  // recovering lost notifications): wait once on each so that every iteration measures the waits that
  // follow.
  for (int handle : handles) b2drmWaitForModuleInterrupt(handle, 1);
  return handles;
}

void ReleaseHandles(const std::vector<int>& handles) {
  for (const int handle : handles) {
    const t_RemoteDeviceInfo& entry = remoteDevices[handle];
    b2drmReleaseRemoteAccessToDevice(entry.currentDeviceNum, entry.currentModuleNum, handle);
  }
}

void BM_BridgeMultipleWait(benchmark::State& state) {
  tvr::sim::unit::UnitServer& server = TheUnits().first;
  std::vector<int> handles = BindHandles(static_cast<int>(state.range(0)), state);
  if (handles.empty()) return;
  for (auto _ : state) {
    const auto took = BridgeWaitOnce(server, handles);
    if (!took) {
      state.SkipWithError("the wait ended without the raised handle's bit");
      break;
    }
    state.SetIterationTime(took->count());
  }
  ReleaseHandles(handles);
}
BENCHMARK(BM_BridgeMultipleWait)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Both sides of a paired latency benchmark back to back in each iteration; `ours` answers nothing when
// its wait failed. The counter `ratio` is the median of the iterations' ours/raw ratios.
template <class Raw, class Ours>
void PairedLatency(benchmark::State& state, Raw&& raw, Ours&& ours, const char* failure) {
  std::vector<double> ratios;
  std::vector<double> raws;
  for (auto _ : state) {
    const double rawTook = raw().count();
    const std::optional<std::chrono::duration<double>> took = ours();
    if (!took) {
      state.SkipWithError(failure);
      break;
    }
    state.SetIterationTime(took->count());
    raws.push_back(rawTook * 1e6);
    ratios.push_back(took->count() / rawTook);
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["raw_us"] = Median(raws);
}

// The same two measurements back to back in each iteration, so both meet the machine in the same state:
// the counter `ratio` is the median of the iterations' wait/raw ratios.
// The raw side has a simulator of its own: its raise must not reach a channel the waits armed.
void BM_PairedRatio(benchmark::State& state) {
  tvr::sim::unit::UnitServer& server = TheUnits().first;
  tvr::sim::unit::UnitServer rawServer;
  if (rawServer.Start() != 0) std::abort();
  tvr::test::RawClient client;
  std::vector<int> handles = BindHandles(static_cast<int>(state.range(0)), state);
  if (handles.empty()) return;
  PairedLatency(
      state, [&] { return RawNotificationOnce(rawServer, client); }, [&] { return BridgeWaitOnce(server, handles); },
      "the wait ended without the raised handle's bit");
  ReleaseHandles(handles);
}
BENCHMARK(BM_PairedRatio)->Arg(1)->Arg(4)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One single wait on the handle, raised once armed; empty when the wait failed.
std::optional<std::chrono::duration<double>> SingleWaitOnce(tvr::sim::unit::UnitServer& server, int handle) {
  std::atomic<Clock::time_point> woke{};
  std::atomic<int> status{1};
  std::thread waiter([&] {
    status = b2drmWaitForModuleInterrupt(handle, 5000);
    woke = Clock::now();
  });
  AwaitArmed(server, kModule);
  std::this_thread::sleep_for(2ms);  // the waiter is blocked in poll
  const Clock::time_point raised = Clock::now();
  server.TriggerInterrupt(kModule);
  waiter.join();
  if (status.load() != 0) return std::nullopt;
  return woke.load() - raised;
}

// What a paired benchmark of one handle needs: the unit speaking the header version, with the handle
// bound to its module and waited on once (a handle's first wait reads its module's counter), and a raw
// side on a simulator of its own, so that its raises reach no channel the handle armed.
struct OneHandlePair {
  OneHandlePair(unsigned headerVersion, int handleNumber)
      : version(headerVersion),
        server(version == 0 ? TheUnits().first : TheUnits().version1),
        rawServer(Units::Version(version)),
        handle(handleNumber) {
    if (rawServer.Start() != 0) std::abort();
    bound = b2drmInitRemoteAccessToDevice(version == 0 ? kDevice : kVersion1Device, kModule, handle) == 0;
    if (bound) b2drmWaitForModuleInterrupt(handle, 1);
  }
  ~OneHandlePair() { ReleaseHandles({handle}); }

  unsigned version;
  tvr::sim::unit::UnitServer& server;
  tvr::sim::unit::UnitServer rawServer;
  tvr::test::RawClient client;
  int handle;
  bool bound = false;
};

void BM_PairedSingleWait(benchmark::State& state) {
  OneHandlePair pair(static_cast<unsigned>(state.range(0)), 70);
  if (!pair.bound) {
    state.SkipWithError("bind failed");
    return;
  }
  PairedLatency(
      state, [&] { return RawNotificationOnce(pair.rawServer, pair.client, pair.version); },
      [&] { return SingleWaitOnce(pair.server, pair.handle); }, "the wait failed");
}
BENCHMARK(BM_PairedSingleWait)->Arg(0)->Arg(1)->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Raises the module's interrupt each time a host has armed it, as fast as the host re-arms: a module
// whose interrupts come back to back.
class EagerRaiser {
 public:
  explicit EagerRaiser(tvr::sim::unit::UnitServer& server) : thread_([this, &server] {
      while (!stop_) {
        if (server.Model().ArmedHosts(kModule) > 0) {
          server.TriggerInterrupt(kModule);
        } else {
          std::this_thread::yield();
        }
      }
    }) {}
  ~EagerRaiser() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr int kLoopInterrupts = 50;

// The raw loop: arm, block in poll for the notification, take it; kLoopInterrupts times.
std::optional<std::chrono::duration<double>> RawLoop(tvr::sim::unit::UnitServer& server, tvr::test::RawClient& client,
                                                     unsigned version) {
  const tvr::test::Bytes arming = tvr::test::WriteBytes(version, kModule, kEventOffset, {1});
  const Clock::time_point started = Clock::now();
  for (int n = 0; n < kLoopInterrupts; ++n) {
    client.Send(server.InterruptPort(), arming);
    if (!client.Receive(2s)) return std::nullopt;
  }
  return Clock::now() - started;
}

std::optional<std::chrono::duration<double>> BridgeLoop(int handle) {
  const Clock::time_point started = Clock::now();
  for (int n = 0; n < kLoopInterrupts; ++n)
    if (b2drmWaitForModuleInterrupt(handle, 2000) != 0) return std::nullopt;
  return Clock::now() - started;
}

void BM_PairedServiceRate(benchmark::State& state) {
  OneHandlePair pair(static_cast<unsigned>(state.range(0)), 71);
  if (!pair.bound) {
    state.SkipWithError("bind failed");
    return;
  }
  std::vector<double> ratios;
  std::vector<double> rawRates;
  for (auto _ : state) {
    std::optional<std::chrono::duration<double>> raw;
    std::optional<std::chrono::duration<double>> ours;
    {
      const EagerRaiser raiser(pair.rawServer);
      raw = RawLoop(pair.rawServer, pair.client, pair.version);
    }
    {
      const EagerRaiser raiser(pair.server);
      ours = BridgeLoop(pair.handle);
    }
    if (!raw || !ours) {
      state.SkipWithError("an interrupt was not serviced");
      break;
    }
    state.SetIterationTime(ours->count());
    rawRates.push_back(kLoopInterrupts / raw->count());
    ratios.push_back(raw->count() / ours->count());  // our rate over the raw rate
  }
  state.counters["rate_ratio"] = Median(ratios);
  state.counters["raw_per_s"] = Median(rawRates);
}
BENCHMARK(BM_PairedServiceRate)->Arg(0)->Arg(1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
