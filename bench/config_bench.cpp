// Cost of one registry question, IsRemoteDevice, against a registry of 64 units. Every question reopens
// and reparses the file (edits must be seen at once), so it is compared with the bare cost of reading
// the same file into memory with std::ifstream. The board API asks once per operation: goal <= 50 us.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "RegTools.h"
#include "support/temp_dir.h"

namespace {

constexpr int kDevices = 64;

std::string RegistryText() {
  std::string text;
  for (int d = 0; d < kDevices; ++d) {
    text += "[DEV" + std::to_string(d) + "]\nIsRemote=1\n";
    if (d % 2 == 0) {
      text += "ConnectType=NET\nDeviceType=TVR-1553KIVO/Vk\nIPAddress=192.0.2." + std::to_string(d + 1) +
              "\nUDPPort=5459\nMACAddress=00:50:C2:00:00:" + std::to_string(10 + d) + "\n";
    } else {
      text += "ConnectType=USB\nDeviceType=KPT-429KIVO/Qyr\nVendorID=0403\nProductID=6010\nSerial_Number=ATVR1234" +
              std::to_string(10000 + d) + "\n";
    }
    text += "DebugTheseModules=0\n\n";
  }
  return text;
}

// The registry file in a temporary directory, named through TAVRIN_DEVICES_INI.
class RegistryFile {
 public:
  RegistryFile() {
    std::ofstream(dir_ / "TavrinDevices.ini", std::ios::binary) << RegistryText();
    setenv("TAVRIN_DEVICES_INI", (dir_ / "TavrinDevices.ini").c_str(), 1);
  }
  ~RegistryFile() { unsetenv("TAVRIN_DEVICES_INI"); }
  std::string path() const { return (dir_ / "TavrinDevices.ini").string(); }

 private:
  tvr::test::ScopedTempDir dir_;
};

void BM_BaselineIfstreamReadWholeFile(benchmark::State& state) {
  RegistryFile registry;
  const std::string path = registry.path();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(RegistryText().size());
}
BENCHMARK(BM_BaselineIfstreamReadWholeFile)->Unit(benchmark::kMicrosecond);

// Arg: the device asked about; 63 is the last heading, 100 has none (a local board).
void BM_IsRemoteDevice(benchmark::State& state) {
  RegistryFile registry;
  const auto device = static_cast<WORD>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(IsRemoteDevice(device));
  if (IsRemoteDevice(device) != (device < kDevices ? TRUE : FALSE)) state.SkipWithError("wrong answer");
}
BENCHMARK(BM_IsRemoteDevice)->Arg(0)->Arg(63)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_GetNetInfo(benchmark::State& state) {
  RegistryFile registry;
  char mac[TVR_REG_TEXT_LENGTH];
  char ip[TVR_REG_TEXT_LENGTH];
  WORD port = 0;
  for (auto _ : state) benchmark::DoNotOptimize(GetNetInfo(62, mac, ip, &port));
}
BENCHMARK(BM_GetNetInfo)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
