#pragma once
// The simulated unit on the network: a UDP data port N and an interrupt port N + 1 in front of one
// UnitModel, served by a thread of its own, with seeded fault injection in both directions. Usable
// inside a test process (Start on port 0, read DataPort(), Stop) and by the kivosim program.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "sim/unit/fault_plan.h"
#include "sim/unit/pcap_recorder.h"
#include "sim/unit/udp_endpoint.h"
#include "sim/unit/unit_model.h"

namespace tvr::sim::unit {

inline constexpr std::uint16_t kDefaultUnitPort = 5459;  // the 1553 units' port; 1065 for ARINC 429

struct ServerConfig {
  std::string bindAddress = "127.0.0.1";
  std::uint16_t port = 0;  // data port; interrupts on port + 1; 0 picks a free adjacent pair
  UnitConfig unit;
  FaultSettings faults;
  // When set: every datagram the unit's sockets receive or send, as a pcap file of raw IPv4 packets.
  std::string pcapFile;
  // Bound of the datagrams held back by delay faults, both directions together: a flood under long
  // delays must not grow the simulator without limit. What would pass the bound is dropped and counted.
  std::size_t maxHeldDatagrams = 4096;
  std::size_t maxHeldBytes = 8u << 20;
};

// Datagram traffic of the server (faults are counted by FaultCounters).
struct TrafficCounters {
  std::uint64_t dataPortDatagrams = 0;       // received on the data port
  std::uint64_t interruptPortDatagrams = 0;  // received on the interrupt port
  std::uint64_t repliesSent = 0;
  std::uint64_t notificationsSent = 0;
  std::uint64_t sendErrors = 0;
  std::uint64_t heldDropped = 0;  // delayed datagrams dropped because the delay queue was full
};

class UnitServer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit UnitServer(const ServerConfig& config = {});
  ~UnitServer();
  UnitServer(const UnitServer&) = delete;
  UnitServer& operator=(const UnitServer&) = delete;

  // Binds both ports and starts serving. Answers 0, or a negative errno with ErrorText() telling what
  // failed. A server that was stopped cannot be started again.
  int Start();
  // Stops serving and closes the ports; waits for the thread. Safe to call more than once.
  void Stop();
  bool Running() const { return running_.load(); }

  std::uint16_t DataPort() const { return dataPort_; }
  std::uint16_t InterruptPort() const { return interruptPort_; }
  const std::string& ErrorText() const { return error_; }

  UnitModel& Model() { return model_; }
  const UnitModel& Model() const { return model_; }

  // Raises a module's interrupt now and sends the notifications (through the to-host faults) from the
  // interrupt port. Answers the number of notifications issued.
  std::size_t TriggerInterrupt(unsigned module, std::optional<std::uint32_t> eventOffset = {});
  void SetPeriodicInterrupt(unsigned module, std::chrono::milliseconds period);
  // Waits until at least `hosts` hosts have armed `module`'s interrupt; false on time-out.
  bool WaitForArmed(unsigned module, std::chrono::milliseconds timeout, unsigned hosts = 1) const;

  // Replaces the fault settings; the datagram count of each direction starts again from 0.
  void SetFaults(const FaultSettings& faults);
  FaultCounters Faults(Direction direction) const;
  TrafficCounters Traffic() const;

 private:
  enum class Port { kData, kInterrupt };
  struct Pending {
    bool toUnit;
    Port port;
    ClientAddress peer;
    std::vector<std::uint8_t> bytes;
  };

  void Serve();
  void ReceiveAll(Port port);
  void DrainStraySocket();
  void RunDue(Clock::time_point now);
  int NextTimeoutMs(Clock::time_point now) const;
  void Wake();
  // Under io_: a datagram that arrived (or was held back) for the unit, and one the unit sends.
  void Arrive(Port port, const ClientAddress& from, std::span<const std::uint8_t> bytes);
  void Deliver(Port port, const ClientAddress& from, std::span<const std::uint8_t> bytes);
  void Send(Port port, const ClientAddress& to, std::span<const std::uint8_t> bytes, bool notification);
  void Hold(Clock::time_point due, Pending pending);
  void SendRaw(int fd, const ClientAddress& to, std::span<const std::uint8_t> bytes);
  void SendNotifications(const std::vector<Notification>& notifications);
  int SocketOf(Port port) const { return port == Port::kData ? data_.Get() : interrupt_.Get(); }
  std::uint16_t LocalPortOf(int fd) const;
  std::uint16_t PortNumber(Port port) const { return port == Port::kData ? dataPort_ : interruptPort_; }

  ServerConfig config_;
  UnitModel model_;
  std::uint32_t bindIp_ = 0;
  FileDescriptor data_;
  FileDescriptor interrupt_;
  FileDescriptor stray_;  // the "other port" stray datagrams come from
  FileDescriptor wake_;   // eventfd: control calls and Stop wake the serving thread
  std::uint16_t dataPort_ = 0;
  std::uint16_t interruptPort_ = 0;
  ClientAddress strayAddress_;
  std::uint32_t localIp_ = 0;  // the address the unit's datagrams carry: the bound one, loopback for "any"
  std::string error_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stopRequested_{false};
  bool started_ = false;

  mutable std::mutex io_;  // the fault plans, the held-back datagrams and the traffic counters
  std::unique_ptr<FaultPlan> toUnit_;
  std::unique_ptr<FaultPlan> toHost_;
  std::multimap<Clock::time_point, Pending> held_;
  std::size_t heldBytes_ = 0;
  TrafficCounters traffic_;
  PcapRecorder pcap_;
  std::vector<std::uint8_t> receiveBuffer_;
  std::vector<std::uint8_t> replyBuffer_;
};

}  // namespace tvr::sim::unit
