// How long a remote interrupt takes to wake its waiter. The unit simulator raises a module's interrupt
// on loopback; the time runs from the raise until the waiter's multiple-interrupt wait has returned
// (its notification threads stopped and joined). The baseline, measured in the same run against the
// same simulator: a raw socket that armed the module itself and blocks in poll, from the same raise to
// its wake-up. Read the ratios BridgeMultipleWait/N over RawUdpNotification (goal: at most 1.5).
// N is the number of handles in the wait; all but one stay quiet and must stop promptly.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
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

void BM_RawUdpNotification(benchmark::State& state) {
  tvr::sim::UnitServer& server = TheUnits().first;
  tvr::test::RawClient client;
  for (auto _ : state) {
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
    state.SetIterationTime(std::chrono::duration<double>(woke.load() - raised).count());
  }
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
  return handles;
}

void BM_BridgeMultipleWait(benchmark::State& state) {
  tvr::sim::UnitServer& server = TheUnits().first;
  std::vector<int> handles = BindHandles(static_cast<int>(state.range(0)), state);
  if (handles.empty()) return;
  // A notification that comes while a fresh interrupt channel's first arming write is still in its
  // transaction is not seen by that wait: arm each channel once before measuring.
  for (int handle : handles) b2drmWaitForModuleInterrupt(handle, 1);
  for (auto _ : state) {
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
    if ((fired.load() & 1ul) == 0) {
      state.SkipWithError(("the wait ended without the raised handle's bit: " + std::to_string(fired.load())).c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(woke.load() - raised).count());
  }
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const t_RemoteDeviceInfo& entry = remoteDevices[handles[i]];
    b2drmReleaseRemoteAccessToDevice(entry.currentDeviceNum, entry.currentModuleNum, handles[i]);
  }
}
BENCHMARK(BM_BridgeMultipleWait)->Arg(1)->Arg(4)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
