// The soak over UDP: one simulated unit on loopback with a lossy, duplicating, reordering network that
// damages replies and carries strangers' datagrams; the unit's server is stopped and started again on
// the same ports halfway (its memory starts afresh, as a unit's does after power-up).
#include <iostream>
#include <memory>
#include <thread>

#include "sim/unit/unit_server.h"
#include "soak/soak_phase.h"
#include "soak/soak_registry.h"
#include "soak/soak_transports.h"

namespace tvr::soak {
namespace {

// The same device number names the registry section and every worker's device.
constexpr int kDevice = 30;

// Each fraction is a per-datagram chance; reordering, delay, corruption, truncation and oversize
// apply only toward the host.
sim::unit::FaultSettings NetworkFaults(std::uint64_t seed) {
  sim::unit::FaultSettings faults;
  faults.seed = seed;
  faults.toUnit.loss = 0.10;
  faults.toUnit.duplicate = 0.05;
  faults.toUnit.stray = 0.01;
  faults.toHost.loss = 0.10;
  faults.toHost.duplicate = 0.05;
  faults.toHost.reorder = 0.05;
  faults.toHost.delayMin = std::chrono::milliseconds(1);
  faults.toHost.delayMax = std::chrono::milliseconds(20);
  faults.toHost.corruptHeader = 0.01;
  faults.toHost.truncate = 0.01;
  faults.toHost.oversize = 0.01;
  faults.toHost.stray = 0.01;
  return faults;
}

class UdpUnit final : public UnitSide {
 public:
  explicit UdpUnit(const sim::unit::ServerConfig& config) : config_(config) { Start(); }
  ~UdpUnit() override { server_->Stop(); }

  bool Started() const { return server_->Running(); }
  std::uint16_t Port() const { return server_->DataPort(); }

  std::uint16_t PeekWord(unsigned module, std::uint32_t offset) override { return server_->Model().PeekWord(module, offset); }
  std::uint8_t PeekByte(unsigned module, std::uint32_t offset) override { return server_->Model().PeekByte(module, offset); }
  // Answers false when no interface arms the module within 150 ms, or when the raised interrupt
  // reached no one.
  bool RaiseWhenArmed(unsigned module) override {
    if (!server_->WaitForArmed(module, std::chrono::milliseconds(150))) return false;
    return server_->TriggerInterrupt(module) > 0;
  }

  void Restart() {
    auto lock = BeginRestart();
    // The old server's counts are added before it is stopped, so they are not lost with it.
    AddCounters();
    server_->Stop();
    // The next server reuses the current port, so the registry written at start still reaches the
    // unit.
    config_.port = Port();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a unit takes a while to come back
    Start();
    ++restarts_;
    EndRestart();
  }

  void PrintFaults(std::ostream& out) {
    AddCounters();
    soak::PrintFaults(out, "to unit", toUnit_);
    soak::PrintFaults(out, "to host", toHost_);
    out << "  unit restarts                 " << restarts_ << (Started() ? "" : " (the last did not start)") << "\n";
  }

 private:
  void Start() {
    server_ = std::make_unique<sim::unit::UnitServer>(config_);
    // Tries up to 50 times, 20 ms apart, each with a fresh server, since a nonzero Start means
    // failure. If every try fails, the last server stays not running, which Started and
    // PrintFaults report.
    for (int attempt = 0; attempt < 50 && server_->Start() != 0; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      server_ = std::make_unique<sim::unit::UnitServer>(config_);
    }
    // Adding restarts to the seed gives each server instance other faults: the second server uses
    // the base seed + 1.
    server_->SetFaults(NetworkFaults(config_.faults.seed + restarts_));
  }
  void AddCounters() {
    toUnit_ = Sum(toUnit_, server_->Faults(sim::unit::Direction::kToUnit));
    toHost_ = Sum(toHost_, server_->Faults(sim::unit::Direction::kToHost));
    // Setting the faults again starts the server's counters from 0, so the next sum does not count
    // them twice; the +1000 keeps this seed apart from those Start uses.
    server_->SetFaults(NetworkFaults(config_.faults.seed + 1000 + restarts_));  // counters start again
  }

  sim::unit::ServerConfig config_;
  std::unique_ptr<sim::unit::UnitServer> server_;
  sim::unit::FaultCounters toUnit_, toHost_;
  unsigned restarts_ = 0;
};

}  // namespace

int RunUdpSoak(std::int64_t calls, unsigned headerVersion, std::uint32_t seed) {
  ScratchFolder folder;
  if (!folder.Ready()) return 2;
  sim::unit::ServerConfig config;
  config.unit.headerVersion = headerVersion;
  // Module 4 is given to no worker below.
  config.unit.moduleTypes = {4, 4, 5, 13, 0, 5, 4, 5};
  // Each soak seed moves the base by 7919: seed 0 gives 20261213, seed 1 gives 20269132.
  config.faults.seed = 20261213 + std::uint64_t{seed} * 7919;
  UdpUnit unit(config);
  if (!unit.Started()) {
    std::cerr << "tvrsoak: the unit simulator did not start" << std::endl;
    return 2;
  }
  // The registry is written only after the start, so it holds the port actually bound.
  folder.WriteRegistry(NetUnitSection(kDevice, unit.Port()));

  PhaseSpec spec;
  spec.title = "UDP, header version " + std::to_string(headerVersion) + " (loss 10%, duplication 5%, reordering 5%, corrupted/truncated/oversized replies 1% each, "
               "strays 1%, restart halfway)";
  const std::vector<std::vector<unsigned>> modules{{0, 1}, {2, 3}, {5, 6}, {7}};
  for (std::size_t i = 0; i < modules.size(); ++i)
    AddWorker(spec, i, kDevice, modules[i], static_cast<std::uint32_t>(100 + i) + seed * 1000, &unit);
  // Both lambdas hold unit by reference; this is valid because RunPhase returns before unit leaves
  // scope.
  spec.restart = [&unit] { unit.Restart(); };
  spec.printFaults = [&unit](std::ostream& out) { unit.PrintFaults(out); };
  return RunPhase(spec, calls);
}

}  // namespace tvr::soak
