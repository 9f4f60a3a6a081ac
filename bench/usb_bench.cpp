// The USB path's cost over the simulated FT2232H, as ratios to a bare client doing the same block
// exchanges on the simulator's own interface link in the same run (write the request, take the bulk
// IN packets, drop their status bytes):
//   single-word read through the engine, the USB transport, the device layer and the FT_* calls
//                                                               vs  one raw block exchange;
//   64 KiB word-buffer read (253-word blocks on version 0)      vs  raw exchanges with the same chunking.
// Both sides use the same header version and build no message on the heap.
//   PairedInterrupt: a module's interrupt from its raise on the bus to the return of
//   b2drmWaitForModuleInterrupt on a handle bound through the registry  vs  the raw block read of the same
//   notification on interface B of another unit; both back to back in each iteration, the median of
//   the ratios in `ratio` (goal: at most 1.5).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "paired_median.h"
#include "IniOptions.h"
#include "TvrKivoMs.h"
#include "UsbLink2Ram.h"
#include "support/raw_client.h"
#include "support/registry_file.h"
#include "sim/usb/simulated_ft2232h.h"
#include "usbdriver/packet_framing.h"

namespace {

// The data of one bulk IN transfer of 512-byte packets, modem-status bytes dropped, appended to data.
void AppendPacketData(std::span<const std::uint8_t> raw, std::vector<std::uint8_t>& data) {
  tvr::usbdriver::ForEachPacketData(raw, 512, [&data](std::span<const std::uint8_t> d) { data.insert(data.end(), d.begin(), d.end()); });
}

constexpr WORD kModule = 1;
constexpr unsigned kBufferWords = 32768;  // 64 KiB

// The baseline: one claimed interface of the simulated chip, one preallocated request and reply
// buffer, requests in the header version the transport settled on, so both move the same bytes.
class LeanClient {
 public:
  LeanClient(tvr::usbdriver::Backend& bus, unsigned headerVersion) : version_(headerVersion) {
    std::vector<tvr::usbdriver::ChipDescription> chips;
    bus.Enumerate(&chips);
    for (const auto& chip : chips) {
      if (chip.serial == "DTVR1553000002") bus.Open(chip, 0, &link_);
    }
    if (link_ == nullptr) throw std::runtime_error("no raw link to the simulated chip");
    data_.reserve(1024);
  }

  unsigned HeaderSize() const { return version_ == 0 ? 6u : 8u; }

  bool Exchange(std::uint32_t offset, std::uint16_t words) {
    const std::uint16_t command = static_cast<std::uint16_t>(tvr::test::ReadWordsCmd(kModule) | (version_ << 13));
    std::array<std::uint8_t, 8> request{};
    auto put = [&request](std::size_t at, std::uint16_t v) {
      request[at] = static_cast<std::uint8_t>(v);
      request[at + 1] = static_cast<std::uint8_t>(v >> 8);
    };
    put(0, command);
    if (version_ == 0) {
      put(2, static_cast<std::uint16_t>(offset));
      put(4, words);
    } else {
      put(2, words);
      put(4, static_cast<std::uint16_t>(offset));
      put(6, static_cast<std::uint16_t>((offset >> 16) & 0xFF));
    }
    std::size_t written = 0;
    if (link_->Write(std::span<const std::uint8_t>(request.data(), HeaderSize()), std::chrono::milliseconds(100),
                     &written) != tvr::usbdriver::LinkStatus::kOk)
      return false;
    const std::size_t expected = HeaderSize() + 2u * words;
    data_.clear();
    while (data_.size() < expected) {
      std::size_t received = 0;
      if (link_->ReadRaw(raw_, std::chrono::milliseconds(100), &received) != tvr::usbdriver::LinkStatus::kOk || received == 0)
        return false;
      AppendPacketData(std::span<const std::uint8_t>(raw_, received), data_);
    }
    return data_.size() == expected;
  }

 private:
  unsigned version_;
  std::unique_ptr<tvr::usbdriver::InterfaceLink> link_;
  std::uint8_t raw_[1024];
  std::vector<std::uint8_t> data_;
};

struct Bench {
  Bench() : installed(bus) {
    iniOptions.option_MsgHeader_VersionOverride = -1;
    tvr::sim::ft2232h::UsbUnitSpec spec;
    spec.serial = "DTVR1553000001";
    bus.AddUnit(spec);
    spec.serial = "DTVR1553000002";
    rawUnit = bus.AddUnit(spec);
    spec.serial = "DTVR1553000003";
    bridgeUnit = bus.AddUnit(spec);
    link = std::make_unique<CUsbLink2Ram>(0x0403, 0x6010, "DTVR1553000001", "TVR-1553KIVO/Vk", static_cast<BYTE>('A'));
    if (!*link) throw std::runtime_error("no connection to the simulated unit");
    raw = std::make_unique<LeanClient>(bus, link->GetMsgHeaderVersion());
  }
  tvr::sim::usb::SimulatedFt2232h bus;
  tvr::usbdriver::ScopedBackend installed;
  std::unique_ptr<CUsbLink2Ram> link;
  std::unique_ptr<LeanClient> raw;
  unsigned rawUnit = 0;
  unsigned bridgeUnit = 0;
};

Bench& Shared() {
  static Bench bench;
  return bench;
}

void BM_RawBlockExchangeWord(benchmark::State& state) {
  Bench& b = Shared();
  for (auto _ : state) {
    if (!b.raw->Exchange(0x10, 1)) state.SkipWithError("raw exchange failed");
  }
}
BENCHMARK(BM_RawBlockExchangeWord)->UseRealTime();

// Status-only packets the chip sent during the run: a read that waited for the latency timer although
// its whole reply was in would show here.
void CountIdlePackets(benchmark::State& state, std::uint64_t before) {
  state.counters["idlePackets"] = static_cast<double>(Shared().bus.Traffic().statusOnlyPackets - before);
}

void BM_UsbLinkReadWord(benchmark::State& state) {
  Bench& b = Shared();
  const std::uint64_t idle = b.bus.Traffic().statusOnlyPackets;
  for (auto _ : state) {
    benchmark::DoNotOptimize(b.link->ReadWordFromDpr(kModule, 0x10));
    if (b.link->GetLastError() != 0) state.SkipWithError("read failed");
  }
  CountIdlePackets(state, idle);
}
BENCHMARK(BM_UsbLinkReadWord)->UseRealTime();

void BM_RawChunkedRead64K(benchmark::State& state) {
  Bench& b = Shared();
  for (auto _ : state) {
    const unsigned perBlock = (512 - b.raw->HeaderSize()) / 2;
    for (unsigned done = 0; done < kBufferWords;) {
      const unsigned n = std::min(perBlock, kBufferWords - done);
      if (!b.raw->Exchange(2 * done, static_cast<std::uint16_t>(n))) state.SkipWithError("raw exchange failed");
      done += n;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferWords * 2);
}
BENCHMARK(BM_RawChunkedRead64K)->UseRealTime();

void BM_UsbLinkReadBuffer64K(benchmark::State& state) {
  Bench& b = Shared();
  std::vector<WORD> words(kBufferWords);
  const std::uint64_t idle = b.bus.Traffic().statusOnlyPackets;
  for (auto _ : state) {
    b.link->ReadWordBufferFromDpr(kModule, 0, words.data(), kBufferWords);
    if (b.link->GetLastError() != 0) state.SkipWithError("read failed");
  }
  CountIdlePackets(state, idle);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferWords * 2);
}
BENCHMARK(BM_UsbLinkReadBuffer64K)->UseRealTime();

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
constexpr WORD kInterruptModule = 2;  // type 5: event request at 0x7012
constexpr std::uint32_t kEventOffset = 0x7012;

void AwaitArmed(tvr::sim::unit::UnitModel& model) {
  for (int spin = 0; spin < 10000 && model.ArmedHosts(kInterruptModule) == 0; ++spin) std::this_thread::sleep_for(1ms);
  if (model.ArmedHosts(kInterruptModule) == 0) std::abort();
}

// The raw side: interface B of the raw unit, armed with one block, the notification taken as it comes.
class RawInterruptClient {
 public:
  RawInterruptClient(tvr::usbdriver::Backend& bus, unsigned headerVersion) : version_(headerVersion) {
    std::vector<tvr::usbdriver::ChipDescription> chips;
    bus.Enumerate(&chips);
    for (const auto& chip : chips)
      if (chip.serial == "DTVR1553000002") bus.Open(chip, 1, &link_);
    if (link_ == nullptr) throw std::runtime_error("no raw link to interface B");
  }

  bool Arm() {
    const tvr::test::Bytes arming = tvr::test::WriteBytes(version_, kInterruptModule, kEventOffset, {1});
    std::size_t written = 0;
    return link_->Write(arming, std::chrono::milliseconds(100), &written) == tvr::usbdriver::LinkStatus::kOk;
  }
  bool TakeNotification() {
    const std::size_t expected = (version_ == 0 ? 6u : 8u) + 1u;
    data_.clear();
    while (data_.size() < expected) {
      std::size_t received = 0;
      if (link_->ReadRaw(raw_, std::chrono::milliseconds(2000), &received) != tvr::usbdriver::LinkStatus::kOk) return false;
      AppendPacketData(std::span<const std::uint8_t>(raw_, received), data_);
    }
    return true;
  }

 private:
  unsigned version_;
  std::unique_ptr<tvr::usbdriver::InterfaceLink> link_;
  std::uint8_t raw_[1024];
  std::vector<std::uint8_t> data_;
};

// A registry that lists the bridge's unit, for the whole program.
struct BridgeRegistry {
  BridgeRegistry() {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "TavrinDevices.ini") << tvr::test::UsbUnitSection(7, "0403", "6010", "DTVR1553000003");
    setenv("TAVRIN_DEVICES_INI", (folder / "TavrinDevices.ini").c_str(), 1);
  }
  ~BridgeRegistry() { std::filesystem::remove_all(folder); }
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("tvr_usb_bench_" + std::to_string(getpid()));
};

void BM_PairedInterrupt(benchmark::State& state) {
  Bench& b = Shared();
  static BridgeRegistry registry;
  constexpr int kHandle = 80;
  if (b2drmInitRemoteAccessToDevice(7, kInterruptModule, kHandle) != 0) {
    state.SkipWithError("bind failed");
    return;
  }
  b2drmWaitForModuleInterrupt(kHandle, 1);
  RawInterruptClient raw(b.bus, b.link->GetMsgHeaderVersion());
  tvr::sim::unit::UnitModel& rawModel = b.bus.Model(b.rawUnit);
  tvr::sim::unit::UnitModel& bridgeModel = b.bus.Model(b.bridgeUnit);
  std::vector<double> ratios;
  std::vector<double> raws;
  for (auto _ : state) {
    if (!raw.Arm()) state.SkipWithError("raw arming failed");
    AwaitArmed(rawModel);
    const Clock::time_point rawRaised = Clock::now();
    b.bus.TriggerInterrupt(b.rawUnit, kInterruptModule);
    if (!raw.TakeNotification()) state.SkipWithError("raw notification lost");
    const std::chrono::duration<double> rawTook = Clock::now() - rawRaised;

    std::atomic<Clock::time_point> woke{};
    std::atomic<int> status{1};
    std::thread waiter([&] {
      status = b2drmWaitForModuleInterrupt(kHandle, 5000);
      woke = Clock::now();
    });
    AwaitArmed(bridgeModel);
    std::this_thread::sleep_for(2ms);  // the waiter is blocked in its read
    const Clock::time_point raised = Clock::now();
    b.bus.TriggerInterrupt(b.bridgeUnit, kInterruptModule);
    waiter.join();
    if (status.load() != 0) {
      state.SkipWithError("the wait failed");
      break;
    }
    const std::chrono::duration<double> took = woke.load() - raised;
    state.SetIterationTime(took.count());
    raws.push_back(rawTook.count() * 1e6);
    ratios.push_back(took.count() / rawTook.count());
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["raw_us"] = Median(raws);
  b2drmReleaseRemoteAccessToDevice(7, kInterruptModule, kHandle);
}
BENCHMARK(BM_PairedInterrupt)->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
