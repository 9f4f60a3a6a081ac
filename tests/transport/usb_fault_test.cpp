// The engine and the USB transport against units whose blocks are lost or damaged on the way: every
// read that reports success carries the unit's value; every failure is a status.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "usb_fixture.h"

namespace tvr::test {
namespace {

// 20,000 word reads and writes on two units at once, each over its own data channel, with seeded loss
// and header corruption of blocks in both directions. A damaged request may make the unit answer with
// another length than was asked: the transport must find its way back to the next reply.
TEST(UsbFaultSoak, EverySuccessfulReadCarriesTheUnitsValue) {
  iniOptions.option_MsgHeader_VersionOverride = -1;
  sim::usb::SimulatedFt2232h bus;
  usbdriver::ScopedBackend installed(bus);
  sim::ft2232h::UsbUnitSpec first;
  first.serial = kUnitSerial;
  sim::ft2232h::UsbUnitSpec second;
  second.serial = kOtherSerial;
  second.unit.headerVersion = 1;
  bus.AddUnit(first);
  bus.AddUnit(second);
  std::vector<std::unique_ptr<UsbLinkProbe>> links;
  for (const char* serial : {kUnitSerial, kOtherSerial}) {
    links.push_back(std::make_unique<UsbLinkProbe>(kFtdiVendor, kFt2232hProduct, serial, kVkType, static_cast<BYTE>('A')));
    ASSERT_TRUE(links.back()->IsReady()) << links.back()->GetLastError();
  }
  sim::unit::FaultSettings faults;
  faults.seed = 20261212;
  faults.toUnit.loss = 0.05;
  faults.toUnit.corruptHeader = 0.02;
  faults.toHost.loss = 0.05;
  faults.toHost.corruptHeader = 0.02;
  bus.SetFaults(faults);

  constexpr int kOperationsPerUnit = 10000;
  std::atomic<int> wrongValues{0}, goodReads{0}, failedReads{0}, failedWrites{0};
  std::vector<std::thread> threads;
  for (unsigned u = 0; u < 2; ++u) {
    threads.emplace_back([&, u] {
      const WORD module = static_cast<WORD>(u == 0 ? 1 : 5);
      std::mt19937 random(u + 1);
      CUsbLink2Ram& link = *links[u];
      sim::unit::UnitModel& unit = bus.Model(u + 1);
      for (int i = 0; i < kOperationsPerUnit; ++i) {
        const WORD offset = static_cast<WORD>(2 * ((i / 2) % 64));
        if (i % 2 == 0) {
          link.WriteWordToDpr(module, offset, static_cast<WORD>(random()));
          if (link.GetLastError() != 0) ++failedWrites;
          continue;
        }
        const WORD value = link.ReadWordFromDpr(module, offset);
        if (link.GetLastError() != 0) {
          ++failedReads;
          continue;
        }
        ++goodReads;
        if (value != unit.PeekWord(module, offset)) ++wrongValues;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(wrongValues.load(), 0);
  EXPECT_GT(goodReads.load(), kOperationsPerUnit * 95 / 100);
  const auto toHost = bus.Faults(sim::unit::Direction::kToHost);
  const auto toUnit = bus.Faults(sim::unit::Direction::kToUnit);
  EXPECT_GT(toHost.lost + toUnit.lost, 500u);
  EXPECT_GT(toHost.corrupted + toUnit.corrupted, 200u);
  RecordProperty("failedReads", failedReads.load());
  RecordProperty("failedWrites", failedWrites.load());
  RecordProperty("goodReads", goodReads.load());
}

}  // namespace
}  // namespace tvr::test
