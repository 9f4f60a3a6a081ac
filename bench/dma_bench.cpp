// DMA read of 1 MiB through the kernel device layer from a simulated board, against a memcpy of the same
// bytes straight from the simulated bank in the same run (the baseline): the ratio DmaRead/MemcpyFromBank
// is what the layer adds (checks, plan, lock, seek and the driver call) to the copy the driver's engine
// makes anyway. DmaReadRagged starts 4 bytes into a word, so a head and a tail go through the mapping.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "board/kernel_port.h"
#include "deviceio.h"
#include "sim/board/simulated_board_driver.h"

namespace {

constexpr int kDevice = 0;
constexpr int kBank = 0;
constexpr std::size_t kTransfer = std::size_t{1} << 20;

tvr::sim::board::SimulatedBankLayout LargeBankZero() {
  auto layout = tvr::sim::board::SimulatedBoardDriver::DefaultLayout(0xE0000000u);
  const uint32_t shift = 0x200000;  // room for a 2 MiB bank 0
  for (std::size_t bank = 1; bank < layout.size(); ++bank) layout[bank].physicalAddress += shift;
  layout[0].length = shift;
  return layout;
}

// One simulated board, open, bank 0 mapped and filled, for the whole program.
class Board {
 public:
  Board() : port_(driver_) {
    driver_.AddBoard(kDevice, LargeBankZero());
    OpenKernelDevice(kDevice);
    PVOID start = nullptr;
    MapMemory(kDevice, &start, kBank);
    auto* bank = const_cast<uint8_t*>(driver_.BankMemory(kDevice, kBank));
    for (std::size_t i = 0; i < 2 * kTransfer; ++i) bank[i] = static_cast<uint8_t>(i * 13);
  }
  ~Board() { CloseKernelDevice(kDevice); }
  const uint8_t* Bank() { return const_cast<const uint8_t*>(driver_.BankMemory(kDevice, kBank)); }

 private:
  tvr::sim::board::SimulatedBoardDriver driver_;
  tvr::board::ScopedKernelPort port_;
};

Board& TheBoard() {
  static Board board;
  return board;
}

void BM_MemcpyFromBank(benchmark::State& state) {
  const uint8_t* bank = TheBoard().Bank();
  std::vector<uint8_t> buffer(kTransfer);
  for (auto _ : state) {
    std::memcpy(buffer.data(), bank, kTransfer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
}
BENCHMARK(BM_MemcpyFromBank)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_DmaRead(benchmark::State& state) {
  TheBoard();
  std::vector<uint8_t> buffer(kTransfer);
  for (auto _ : state) {
    if (PerformDMARead(kDevice, kBank, buffer.data(), kTransfer, 0) != 0) state.SkipWithError("DMA read failed");
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
}
BENCHMARK(BM_DmaRead)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_DmaReadRagged(benchmark::State& state) {
  TheBoard();
  std::vector<uint8_t> buffer(kTransfer);
  for (auto _ : state) {
    if (PerformDMARead(kDevice, kBank, buffer.data(), kTransfer, 4) != 0) state.SkipWithError("DMA read failed");
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTransfer));
}
BENCHMARK(BM_DmaReadRagged)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
