/*
 * Runs the simulated unit behind a UDP data port and the interrupt port one above it, on one
 * serving thread that polls both, a stray socket and an eventfd. Received datagrams pass through
 * the to-unit fault plan into the model via Arrive and Deliver, and replies and notifications go
 * out through the to-host plan via Send; copies with a delay wait in held_, ordered by due time,
 * until RunDue releases them. A to-unit stray is sent from the stray socket to the unit's own
 * port, so it comes back through ReceiveAll from strayAddress_ and skips the faults, and the
 * unit's reply to it lands on the stray socket, which is only drained. Everything the serving
 * thread does after poll runs under io_, which control calls such as TriggerInterrupt and
 * SetFaults also take.
 */
#include "sim/unit/unit_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tvr::sim::unit {
namespace {

constexpr std::size_t kReceiveBufferBytes = 65536;  // above the largest IPv4 datagram
constexpr int kBindAttempts = 100;
constexpr std::chrono::milliseconds kIdleWake{100};
// Without this bound a flood on one port would keep the loop in ReceiveAll and leave the other
// port, held datagrams and model deadlines waiting.
constexpr int kBurst = 256;  // datagrams taken from one port before the others get a turn

ClientAddress FromSocketAddress(const sockaddr_in& address) {
  return ClientAddress{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Callers pass a negative errno, so it is negated for strerror.
std::string Describe(const char* what, int status) { return std::string(what) + ": " + std::strerror(-status); }

}  // namespace

UnitServer::UnitServer(const ServerConfig& config)
    : config_(config), model_(config.unit), receiveBuffer_(kReceiveBufferBytes) {}

UnitServer::~UnitServer() { Stop(); }

int UnitServer::Start() {
  // started_ is set only after every step succeeded, so a failed Start may be tried again, while a
  // server that ran and stopped answers -EALREADY.
  if (started_) {
    error_ = "the server was started before";
    return -EALREADY;
  }
  const std::optional<std::uint32_t> ip = ParseIpv4(config_.bindAddress);
  if (!ip) {
    error_ = "bind address '" + config_.bindAddress + "' is not a dotted IPv4 address";
    return -EINVAL;
  }
  bindIp_ = *ip;
  localIp_ = bindIp_ == 0 ? 0x7F000001u : bindIp_;
  if (!config_.pcapFile.empty()) {
    const int opened = pcap_.Open(config_.pcapFile);
    if (opened != 0) {
      error_ = opened == -EINVAL ? "pcap file " + config_.pcapFile + ": not a regular file"
                                 : Describe(("pcap file " + config_.pcapFile).c_str(), opened);
      return opened;
    }
  }

  int status = 0;
  if (config_.port != 0) {
    // The interrupt port is always data port + 1, so a fixed data port of 65535 would wrap to 0.
    if (config_.port == 0xFFFF) {
      error_ = "data port 65535 leaves no port above it for interrupts";
      return -EINVAL;
    }
    status = BindUdpSocket(bindIp_, config_.port, data_, dataPort_);
    if (status != 0) {
      error_ = Describe(("data port " + std::to_string(config_.port)).c_str(), status);
      return status;
    }
    status = BindUdpSocket(bindIp_, static_cast<std::uint16_t>(config_.port + 1), interrupt_, interruptPort_);
    if (status != 0) {
      data_.Reset();
      error_ = Describe(("interrupt port " + std::to_string(config_.port + 1)).c_str(), status);
      return status;
    }
  } else {
    // Let the system pick the data port, then claim the one above it; try again when that one is taken.
    status = -EADDRINUSE;
    // Each round binds a system-chosen data port and tries the port above it; only -EADDRINUSE on
    // that second bind, or a data port of 65535, starts another of the up to kBindAttempts rounds.
    for (int attempt = 0; attempt < kBindAttempts && status == -EADDRINUSE; ++attempt) {
      FileDescriptor data;
      std::uint16_t port = 0;
      status = BindUdpSocket(bindIp_, 0, data, port);
      // A failure to bind the data port itself is not retried and ends the loop with that status.
      if (status != 0) break;
      if (port == 0xFFFF) {
        status = -EADDRINUSE;
        continue;
      }
      status = BindUdpSocket(bindIp_, static_cast<std::uint16_t>(port + 1), interrupt_, interruptPort_);
      // The data socket is only kept when its neighbour was bound; otherwise the local `data` goes
      // out of scope at the end of the round.
      if (status == 0) {
        data_ = std::move(data);
        dataPort_ = port;
      }
    }
    if (status != 0) {
      error_ = Describe("no free pair of adjacent ports", status);
      return status;
    }
  }
  std::uint16_t strayPort = 0;
  // The stray socket takes any free port; it sends stray datagrams and receives the unit's replies
  // to them.
  status = BindUdpSocket(bindIp_, 0, stray_, strayPort);
  if (status != 0) {
    data_.Reset();
    interrupt_.Reset();
    error_ = Describe("stray-datagram port", status);
    return status;
  }
  strayAddress_ = ClientAddress{localIp_, strayPort};
  // Non-blocking, so neither Wake's write nor the serving thread's read of the counter can block.
  wake_.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!wake_.Valid()) {
    status = -errno;
    data_.Reset();
    interrupt_.Reset();
    stray_.Reset();
    error_ = Describe("eventfd", status);
    return status;
  }
  // The fault plans are first built here, before the thread starts, so Faults() answers zero
  // counters until Start gets this far.
  SetFaults(config_.faults);
  started_ = true;
  running_ = true;
  // The thread starts last, once every descriptor it polls is valid.
  thread_ = std::thread([this] { Serve(); });
  return 0;
}

void UnitServer::Stop() {
  // The exchange lets only the first Stop after a successful Start do the work; a second call, or
  // one on a server never started, returns here.
  if (!running_.exchange(false)) return;
  stopRequested_ = true;
  // Makes the blocked poll return at once instead of after up to its timeout.
  Wake();
  if (thread_.joinable()) thread_.join();
  // Taken after the join; io_ orders the reset with control calls that send under it, such as
  // TriggerInterrupt, which find running_ already false.
  std::lock_guard lock(io_);
  held_.clear();
  heldBytes_ = 0;
  data_.Reset();
  interrupt_.Reset();
  stray_.Reset();
  wake_.Reset();
}

void UnitServer::Wake() {
  if (!wake_.Valid()) return;
  const std::uint64_t one = 1;
  // Adds 1 to the eventfd counter, which makes it readable for the serving thread's poll; a failed
  // write is ignored.
  [[maybe_unused]] const ssize_t n = ::write(wake_.Get(), &one, sizeof one);
}

void UnitServer::Serve() {
  while (!stopRequested_) {
    // The timeout is computed under io_, but the lock is not held during poll, so control calls
    // can take it while the thread waits.
    const int timeoutMs = [&] {
      std::lock_guard lock(io_);
      return NextTimeoutMs(Clock::now());
    }();
    pollfd fds[4] = {
        {data_.Get(), POLLIN, 0}, {interrupt_.Get(), POLLIN, 0}, {stray_.Get(), POLLIN, 0}, {wake_.Get(), POLLIN, 0}};
    const int ready = ::poll(fds, 4, timeoutMs);
    // An interrupted poll (EINTR) just goes round again; any other poll error ends the serving
    // loop.
    if (ready < 0 && errno != EINTR) break;
    if (stopRequested_) break;
    // Reading the eventfd resets its counter, so the next poll waits again instead of returning at
    // once.
    if (ready > 0 && (fds[3].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_.Get(), &count, sizeof count);
    }
    std::lock_guard lock(io_);
    if (ready > 0) {
      if ((fds[0].revents & POLLIN) != 0) ReceiveAll(Port::kData);
      if ((fds[1].revents & POLLIN) != 0) ReceiveAll(Port::kInterrupt);
      if ((fds[2].revents & POLLIN) != 0) DrainStraySocket();
    }
    // These run on every pass, including a timeout with nothing received, which is how held
    // datagrams and the model's timed notifications get out.
    RunDue(Clock::now());
    SendNotifications(model_.Poll());
  }
}

int UnitServer::NextTimeoutMs(Clock::time_point now) const {
  // Example: nothing held and no model deadline gives 100 ms; a held datagram due 2.3 ms from now
  // gives ceil, so 3 ms.
  Clock::time_point next = now + kIdleWake;
  if (!held_.empty() && held_.begin()->first < next) next = held_.begin()->first;
  const std::optional<Clock::time_point> deadline = model_.NextDeadline();
  if (deadline && *deadline < next) next = *deadline;
  if (next <= now) return 0;
  // Round up, so the wait never ends just before the deadline and spins.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(next - now).count());
}

void UnitServer::ReceiveAll(Port port) {
  const int fd = SocketOf(port);
  for (int i = 0; i < kBurst; ++i) {
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n =
        ::recvfrom(fd, receiveBuffer_.data(), receiveBuffer_.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) return;  // drained (EAGAIN), or an error the next poll reports again
    // Counted on arrival, before faults, so a datagram the plan later loses still counts.
    ++(port == Port::kData ? traffic_.dataPortDatagrams : traffic_.interruptPortDatagrams);
    const std::span<const std::uint8_t> bytes(receiveBuffer_.data(), static_cast<std::size_t>(n));
    const ClientAddress peer = FromSocketAddress(from);
    // The pcap records what arrived on the wire, before any fault changes it.
    pcap_.Record(peer, ClientAddress{localIp_, PortNumber(port)}, bytes);
    if (peer == strayAddress_) {
      Deliver(port, peer, bytes);  // our own stray: already the fault, not subject to another
    } else {
      Arrive(port, peer, bytes);
    }
  }
}

void UnitServer::DrainStraySocket() {
  std::uint8_t sink[64];
  while (::recv(stray_.Get(), sink, sizeof sink, 0) >= 0) {
  }
}

void UnitServer::Arrive(Port port, const ClientAddress& from, std::span<const std::uint8_t> bytes) {
  // The unit's network buffer holds no more than its largest message: a longer datagram is dropped as it
  // comes in, before any fault could hold a copy of it back.
  if (!toUnit_->Active() || bytes.size() > config_.unit.maxMessageSize) {
    toUnit_->PassThrough();
    Deliver(port, from, bytes);
    return;
  }
  // Apply decides the datagram's fate: no copies means it is lost, several mean duplicates, each
  // with its own bytes and delay.
  FaultOutcome outcome = toUnit_->Apply(bytes);
  if (outcome.stray) {
    // The stray goes from the stray socket to the same unit port, so it returns through ReceiveAll
    // with peer strayAddress_ and reaches the model unfaulted.
    SendRaw(stray_.Get(), ClientAddress{strayAddress_.ip, PortNumber(port)}, *outcome.stray);
  }
  const Clock::time_point now = Clock::now();
  for (FaultOutcome::Copy& copy : outcome.copies) {
    if (copy.delay.count() == 0) {
      Deliver(port, from, copy.bytes);
    } else {
      // Held to-unit copies later go to Deliver, not Arrive, so the fault plan is not applied to
      // them twice.
      Hold(now + copy.delay, Pending{true, port, from, std::move(copy.bytes)});
    }
  }
}

void UnitServer::Deliver(Port port, const ClientAddress& from, std::span<const std::uint8_t> bytes) {
  // The reply leaves from the port the request came in on; replyBuffer_ is reused for every reply.
  if (model_.HandleRequest(bytes, from, replyBuffer_)) Send(port, from, replyBuffer_, false);
}

void UnitServer::Send(Port port, const ClientAddress& to, std::span<const std::uint8_t> bytes, bool notification) {
  // Counted before faults, so replies and notifications the to-host plan loses are counted too.
  ++(notification ? traffic_.notificationsSent : traffic_.repliesSent);
  // Replies to a stray go back without faults, to the stray socket that DrainStraySocket empties.
  if (to == strayAddress_) {
    SendRaw(SocketOf(port), to, bytes);
    return;
  }
  if (!toHost_->Active()) {
    toHost_->PassThrough();
    SendRaw(SocketOf(port), to, bytes);
    return;
  }
  FaultOutcome outcome = toHost_->Apply(bytes);
  // A to-host stray goes from the stray socket, so the host sees it come from a port other than
  // the data or interrupt port.
  if (outcome.stray) SendRaw(stray_.Get(), to, *outcome.stray);
  const Clock::time_point now = Clock::now();
  for (FaultOutcome::Copy& copy : outcome.copies) {
    if (copy.delay.count() == 0) {
      SendRaw(SocketOf(port), to, copy.bytes);
    } else {
      Hold(now + copy.delay, Pending{false, port, to, std::move(copy.bytes)});
    }
  }
}

void UnitServer::Hold(Clock::time_point due, Pending pending) {
  const std::size_t size = pending.bytes.size();
  // Both bounds cover both directions together; with the default 8 MiB (8,388,608 bytes) and
  // 8,388,000 held, a 700-byte copy would reach 8,388,700 and is dropped.
  if (held_.size() >= config_.maxHeldDatagrams || heldBytes_ + size > config_.maxHeldBytes) {
    ++traffic_.heldDropped;
    return;
  }
  heldBytes_ += size;
  held_.emplace(due, std::move(pending));
}

void UnitServer::SendRaw(int fd, const ClientAddress& to, std::span<const std::uint8_t> bytes) {
  // A negative descriptor sends nothing and counts nothing.
  if (fd < 0) return;
  const sockaddr_in address = MakeSocketAddress(to.ip, to.port);
  const ssize_t n =
      ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A short or failed send is counted once and is not recorded in the pcap.
  if (n != static_cast<ssize_t>(bytes.size())) {
    ++traffic_.sendErrors;
    return;
  }
  pcap_.Record(ClientAddress{localIp_, LocalPortOf(fd)}, to, bytes);
}

std::uint16_t UnitServer::LocalPortOf(int fd) const {
  // Any descriptor other than the data and interrupt sockets is taken to be the stray socket.
  if (fd == data_.Get()) return dataPort_;
  if (fd == interrupt_.Get()) return interruptPort_;
  return strayAddress_.port;
}

void UnitServer::RunDue(Clock::time_point now) {
  // held_ is ordered by due time and equal times keep their insertion order, so copies due
  // together go out in the order they were held.
  while (!held_.empty() && held_.begin()->first <= now) {
    Pending pending = std::move(held_.begin()->second);
    held_.erase(held_.begin());
    // Lowered as each entry leaves, so heldBytes_ stays the sum of the bytes in held_ that Hold
    // checks its bound against.
    heldBytes_ -= pending.bytes.size();
    if (pending.toUnit) {
      Deliver(pending.port, pending.peer, pending.bytes);
    } else {
      SendRaw(SocketOf(pending.port), pending.peer, pending.bytes);
    }
  }
}

void UnitServer::SendNotifications(const std::vector<Notification>& notifications) {
  for (const Notification& n : notifications) Send(Port::kInterrupt, n.to, n.bytes, true);
}

std::size_t UnitServer::TriggerInterrupt(unsigned module, std::optional<std::uint32_t> eventOffset) {
  // The model is asked outside io_; only the sending needs the lock, and it is skipped once the
  // server stopped, though the count is still returned.
  const std::vector<Notification> notifications = model_.TriggerInterrupt(module, eventOffset);
  {
    std::lock_guard lock(io_);
    if (running_) SendNotifications(notifications);
  }
  Wake();  // a held-back notification changes the serving thread's next deadline
  return notifications.size();
}

void UnitServer::SetPeriodicInterrupt(unsigned module, std::chrono::milliseconds period) {
  model_.SetPeriodicInterrupt(module, period);
  Wake();
}

bool UnitServer::WaitForArmed(unsigned module, std::chrono::milliseconds timeout, unsigned hosts) const {
  const Clock::time_point deadline = Clock::now() + timeout;
  // Checks once a millisecond; with hosts 0, or enough hosts already armed, it answers true
  // without waiting.
  while (model_.ArmedHosts(module) < hosts) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void UnitServer::SetFaults(const FaultSettings& faults) {
  std::lock_guard lock(io_);
  config_.faults = faults;
  // Both plans get the same seed and are built anew, so their datagram counts and counters start
  // again from 0.
  toUnit_ = std::make_unique<FaultPlan>(faults.seed, Direction::kToUnit, faults.toUnit);
  toHost_ = std::make_unique<FaultPlan>(faults.seed, Direction::kToHost, faults.toHost);
}

FaultCounters UnitServer::Faults(Direction direction) const {
  std::lock_guard lock(io_);
  const std::unique_ptr<FaultPlan>& plan = direction == Direction::kToUnit ? toUnit_ : toHost_;
  // Before Start has built the plans, zero counters are returned.
  return plan ? plan->Counters() : FaultCounters{};
}

TrafficCounters UnitServer::Traffic() const {
  std::lock_guard lock(io_);
  return traffic_;
}

}  // namespace tvr::sim::unit
