// How long a remote interrupt takes to wake its waiter. The unit simulator raises a module's interrupt
// on loopback; the time runs from the raise until the waiter's multiple-interrupt wait has returned
// (its notification threads stopped and joined). The baseline, measured in the same run against the
// same simulator: a raw socket that armed the module itself and blocks in poll, from the same raise to
// its wake-up. Read the ratios BridgeMultipleWait/N over RawUdpNotification, or the `ratio` counter of
// PairedRatio/N, which measures both in each iteration (goal: at most 1.5).
// N is the number of handles in the wait; all but one stay quiet and must stop promptly.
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

#include "TvrKivoMs.h"
#include "sim/unit/unit_server.h"
#include "support/raw_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr unsigned kModule = 2;           // type 5: its event register is at 0x7012
constexpr std::uint32_t kEventOffset = 0x7012;
constexpr WORD kDevice = 2;
constexpr WORD kOtherDevice = 3;

// Two simulated units and a registry that lists them, for the whole program.
struct Units {
  Units() {
    for (tvr::sim::UnitServer* server : {&first, &second})
      if (server->Start() != 0) std::abort();
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "TavrinDevices.ini") << Section(kDevice, first) << Section(kOtherDevice, second);
    setenv("TAVRIN_DEVICES_INI", (folder / "TavrinDevices.ini").c_str(), 1);
  }
  ~Units() { std::filesystem::remove_all(folder); }
  static std::string Section(WORD device, const tvr::sim::UnitServer& server) {
    return "[DEV" + std::to_string(device) +
           "]\nIsRemote=1\nConnectType=NET\nDeviceType=TVR-1553KIVO/Vk\nIPAddress=127.0.0.1\nUDPPort=" +
           std::to_string(server.DataPort()) + "\nMACAddress=02:54:56:00:15:53\n";
  }

  tvr::sim::UnitServer first;
  tvr::sim::UnitServer second;
  std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tvr_interrupt_bench_" + std::to_string(getpid()));
};

Units& TheUnits() {
  static Units units;
  return units;
}

void AwaitArmed(tvr::sim::UnitServer& server, unsigned module) {
  if (!server.WaitForArmed(module, 10s)) std::abort();
}

// One raw notification: the client arms the module itself and a thread blocks in poll for it.
std::chrono::duration<double> RawNotificationOnce(tvr::sim::UnitServer& server, tvr::test::RawClient& client) {
  client.Send(server.InterruptPort(), tvr::test::WriteBytes(0, kModule, kEventOffset, {1}));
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
std::optional<std::chrono::duration<double>> BridgeWaitOnce(tvr::sim::UnitServer& server, std::vector<int>& handles) {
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
  tvr::sim::UnitServer& server = TheUnits().first;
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
  // A handle's first wait also reads its module's interrupt counter before arming, to know which
  // notifications are new: wait once on each so that every iteration measures the waits that follow.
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
  tvr::sim::UnitServer& server = TheUnits().first;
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

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The same two measurements back to back in each iteration, so both meet the machine in the same state:
// the counter `ratio` is the median of the iterations' wait/raw ratios.
// The raw side has a simulator of its own: its raise must not reach a channel the waits armed.
void BM_PairedRatio(benchmark::State& state) {
  tvr::sim::UnitServer& server = TheUnits().first;
  tvr::sim::UnitServer rawServer;
  if (rawServer.Start() != 0) std::abort();
  tvr::test::RawClient client;
  std::vector<int> handles = BindHandles(static_cast<int>(state.range(0)), state);
  if (handles.empty()) return;
  std::vector<double> ratios;
  std::vector<double> raws;
  for (auto _ : state) {
    const double raw = RawNotificationOnce(rawServer, client).count();
    const auto took = BridgeWaitOnce(server, handles);
    if (!took) {
      state.SkipWithError("the wait ended without the raised handle's bit");
      break;
    }
    state.SetIterationTime(took->count());
    raws.push_back(raw * 1e6);
    ratios.push_back(took->count() / raw);
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["raw_us"] = Median(raws);
  ReleaseHandles(handles);
}
BENCHMARK(BM_PairedRatio)->Arg(1)->Arg(4)->Iterations(40)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
