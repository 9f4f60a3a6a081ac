// The soak over USB: two units on the simulated bus, installed as the chip driver's backend, with lost,
// damaged and oversized blocks both ways and stray bytes in the receive queues; the first unit is
// powered off, unplugged and plugged in again halfway.
#include <random>
#include <thread>

#include "sim/usb/simulated_ft2232h.h"
#include "soak/soak_phase.h"
#include "soak/soak_registry.h"
#include "soak/soak_transports.h"

namespace tvr::soak {
namespace {

constexpr int kFirstDevice = 31;
const char* const kSerials[] = {"DTVR1553001553", "DTVR1553002001"};

sim::unit::FaultSettings BusFaults(std::uint32_t seed) {
  sim::unit::FaultSettings faults;
  faults.seed = 20261213 + std::uint64_t{seed} * 7919;
  faults.toUnit.loss = 0.10;
  faults.toUnit.corruptHeader = 0.01;
  faults.toHost.loss = 0.10;
  faults.toHost.corruptHeader = 0.01;
  faults.toHost.oversize = 0.01;
  return faults;
}

class UsbUnit final : public UnitSide {
 public:
  UsbUnit(sim::usb::SimulatedFt2232h& bus, unsigned number) : bus_(bus), number_(number) {}

  std::uint16_t PeekWord(unsigned module, std::uint32_t offset) override { return bus_.Model(number_).PeekWord(module, offset); }
  std::uint8_t PeekByte(unsigned module, std::uint32_t offset) override { return bus_.Model(number_).PeekByte(module, offset); }
  bool RaiseWhenArmed(unsigned module) override {
    for (int i = 0; i < 75; ++i) {
      if (bus_.Model(number_).ArmedHosts(module) > 0) return bus_.TriggerInterrupt(number_, module) > 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  void Restart() {
    auto lock = BeginRestart();
    bus_.Model(number_).PowerCycle();
    bus_.Unplug(number_);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bus_.Plug(number_);
    ++restarts_;
    EndRestart();
  }
  unsigned Restarts() const { return restarts_; }

 private:
  sim::usb::SimulatedFt2232h& bus_;
  unsigned number_;
  unsigned restarts_ = 0;
};

// Bytes no request asked for, now and then, in a unit's data interface: the reader must find its way
// back to the replies.
class StrayBytes {
 public:
  StrayBytes(sim::usb::SimulatedFt2232h& bus, unsigned unit) : thread_([this, &bus, unit] { Run(bus, unit); }) {}
  ~StrayBytes() {
    stop_.store(true);
    thread_.join();
  }
  std::uint64_t Sent() const { return sent_.load(); }

 private:
  void Run(sim::usb::SimulatedFt2232h& bus, unsigned unit) {
    std::mt19937 random(unit);
    while (!stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::vector<std::uint8_t> bytes(1 + random() % 40);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
      bus.InjectToHost(unit, 0, bytes);
      ++sent_;
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> sent_{0};
  std::thread thread_;
};

}  // namespace

int RunUsbSoak(std::int64_t calls, unsigned headerVersion, std::uint32_t seed) {
  ScratchFolder folder;
  if (!folder.Ready()) return 2;
  sim::usb::SimulatedFt2232h bus;
  usbdriver::ScopedBackend installed(bus);
  std::string registry;
  std::vector<std::unique_ptr<UsbUnit>> units;
  for (unsigned i = 0; i < 2; ++i) {
    sim::ft2232h::UsbUnitSpec spec;
    spec.serial = kSerials[i];
    spec.unit.headerVersion = headerVersion;
    spec.unit.moduleTypes = {4, 4, 5, 13, 0, 5, 4, 5};
    units.push_back(std::make_unique<UsbUnit>(bus, bus.AddUnit(spec)));
    registry += UsbUnitSection(kFirstDevice + static_cast<int>(i), kSerials[i]);
  }
  folder.WriteRegistry(registry);
  bus.SetFaults(BusFaults(seed));

  PhaseSpec spec;
  spec.title = "USB, header version " + std::to_string(headerVersion) + " (blocks lost 10%, corrupted 1% both ways, oversized 1%, stray bytes, unit 1 restarted "
               "and replugged halfway)";
  // A USB unit's handles share one data channel, whose status is read after each call: one thread per unit.
  for (unsigned i = 0; i < units.size(); ++i)
    AddWorker(spec, i, kFirstDevice + static_cast<int>(i), {0, 1, 2, 3}, 200 + i + seed * 1000, units[i].get());
  StrayBytes strays(bus, 2);
  spec.restart = [&units] { units[0]->Restart(); };
  spec.printFaults = [&](std::ostream& out) {
    PrintFaults(out, "to unit", bus.Faults(sim::unit::Direction::kToUnit));
    PrintFaults(out, "to host", bus.Faults(sim::unit::Direction::kToHost));
    out << "  stray byte runs               " << strays.Sent() << "\n"
        << "  unit restarts                 " << units[0]->Restarts() << "\n";
  };
  return RunPhase(spec, calls);
}

}  // namespace tvr::soak
