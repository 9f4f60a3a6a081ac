#include "sim/umock/umock_ft2232h.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <umockdev.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "sim/umock/ft2232h_descriptors.h"

namespace tvr::sim {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kPacketSize = 512;
constexpr std::size_t kStatusBytes = 2;
constexpr std::uint8_t kModemStatus = 0x31;  // CTS and DSR up, as the unit's chip reports
constexpr std::uint8_t kLineStatus = 0x60;   // transmitter empty
constexpr std::size_t kSetupBytes = 8;
constexpr std::size_t kUsbBlockSize = 512;  // the unit's USB message buffer
// The emulated descriptor always polls ready, so libusb reaps without pause: an idle reap is answered
// after this long, or an idle wait would spin a whole core.
constexpr auto kIdleReapHold = std::chrono::milliseconds(1);
constexpr unsigned kCapabilities = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                   USBDEVFS_CAP_REAP_AFTER_DISCONNECT;

// FTDI vendor requests; the channel is the low byte of wIndex (A = 1, B = 2).
constexpr std::uint8_t kSioReset = 0x00;
constexpr std::uint8_t kSioPollModemStatus = 0x05;
constexpr std::uint8_t kSioSetLatency = 0x09;
constexpr std::uint8_t kSioGetLatency = 0x0A;
constexpr std::uint8_t kSioReadPins = 0x0C;
constexpr std::uint16_t kResetChip = 0;
constexpr std::uint16_t kPurgeTransmit = 1;  // the chip's buffer towards the unit
constexpr std::uint16_t kPurgeReceive = 2;   // the chip's buffer towards the host

struct Setup {
  std::uint8_t requestType;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;
};

Setup SetupOf(const std::uint8_t* bytes) {
  auto word = [bytes](int at) { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
  return {bytes[0], bytes[1], word(2), word(4), word(6)};
}

// A usbdevfs URB the host submitted: its memory in this process (synced back when it is reaped).
struct Urb {
  UMockdevIoctlClient* client = nullptr;  // not owned
  gulong address = 0;                     // the URB's address in the client
  UMockdevIoctlData* urb = nullptr;       // owned references
  UMockdevIoctlData* buffer = nullptr;

  usbdevfs_urb& Fields() const { return *reinterpret_cast<usbdevfs_urb*>(urb->data); }
  std::size_t Capacity() const { return buffer == nullptr ? 0 : static_cast<std::size_t>(buffer->data_len); }
};

void DropUrb(Urb& u) {
  if (u.buffer != nullptr) g_object_unref(u.buffer);
  if (u.urb != nullptr) g_object_unref(u.urb);
  u.buffer = u.urb = nullptr;
}

void Finish(Urb& u, int status, std::size_t actual) {
  u.Fields().status = status;
  u.Fields().actual_length = static_cast<int>(actual);
}

// A reap the host is waiting on; the client is referenced until it is answered.
struct HeldReap {
  UMockdevIoctlClient* client = nullptr;
  Clock::time_point answerBy;
};

struct ClientState {
  unsigned chip = 0;
  std::deque<Urb> completed;
  std::optional<HeldReap> reap;
};

struct Interface {
  UMockdevIoctlClient* claimedBy = nullptr;
  std::deque<std::uint8_t> toHost;
  std::deque<Urb> pendingIn;
  Clock::time_point lastPacket = Clock::now();
};

struct Chip {
  Ft2232hIdentity identity;
  std::shared_ptr<UnitModel> model;
  std::string sysPath;
  std::string devNode;
  bool plugged = true;
  std::array<Interface, 2> interfaces;
  UmockChipCounters counters;
};

}  // namespace

struct UmockFt2232h::State {
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;

  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::vector<std::unique_ptr<Chip>> chips;  // unit number = index + 1
  std::map<UMockdevIoctlClient*, ClientState> clients;
  std::thread service;

  State();
  ~State();

  Chip& ChipOf(unsigned unit) {
    if (unit == 0 || unit > chips.size()) throw std::out_of_range("no such emulated USB unit");
    return *chips[unit - 1];
  }
  unsigned ChipOfNode(const char* node) const {
    for (std::size_t i = 0; i < chips.size(); ++i) {
      if (node != nullptr && chips[i]->devNode == node) return static_cast<unsigned>(i + 1);
    }
    return 0;
  }

  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<State*>(self)->HandleIoctl(client);
  }
  gboolean HandleIoctl(UMockdevIoctlClient* client);
  void SubmitLocked(UMockdevIoctlClient* client, ClientState& state, Chip& chip);
  void ReapLocked(UMockdevIoctlClient* client, ClientState& state);
  void DiscardLocked(UMockdevIoctlClient* client, ClientState& state, Chip& chip);
  bool ControlLocked(Chip& chip, const Setup& setup, std::uint8_t* data, std::size_t* actual);
  void SyncControl(UMockdevIoctlClient* client, Chip& chip);

  void CompleteLocked(Urb urb);
  void AnswerReapLocked(ClientState& state);
  void ServiceLocked(Clock::time_point now);
  Clock::time_point NextWakeLocked() const;
  void ToHostLocked(unsigned chip, unsigned interfaceIndex, const std::vector<std::uint8_t>& bytes);
  void RouteLocked(const std::vector<Notification>& notifications);
  bool FillInLocked(Interface& i, Urb& urb, Clock::time_point now);
  void Run();
};

UmockFt2232h::State::State() {
  testbed = umockdev_testbed_new();
  handler = umockdev_ioctl_base_new();
  g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&State::OnIoctl), this);
  service = std::thread([this] { Run(); });
}

UmockFt2232h::State::~State() {
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  wake.notify_all();
  service.join();
  for (const std::unique_ptr<Chip>& chip : chips) {
    if (chip->plugged) umockdev_testbed_detach_ioctl(testbed, chip->devNode.c_str(), nullptr);
  }
  std::lock_guard lock(mutex);
  for (auto& [client, state] : clients) {
    for (Urb& u : state.completed) DropUrb(u);
    if (state.reap) g_object_unref(state.reap->client);
  }
  for (const std::unique_ptr<Chip>& chip : chips) {
    for (Interface& i : chip->interfaces) {
      for (Urb& u : i.pendingIn) DropUrb(u);
    }
  }
  g_object_unref(handler);
  g_object_unref(testbed);
}

gboolean UmockFt2232h::State::HandleIoctl(UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::unique_lock lock(mutex);
  const unsigned chipNumber = ChipOfNode(umockdev_ioctl_client_get_devnode(client));
  if (chipNumber == 0) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  Chip& chip = *chips[chipNumber - 1];
  ClientState& state = clients[client];
  state.chip = chipNumber;
  if (request == USBDEVFS_REAPURBNDELAY) {
    ReapLocked(client, state);
    return TRUE;
  }
  if (!chip.plugged) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  auto resolveUint = [&](unsigned* value) {
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
    if (data == nullptr) return static_cast<unsigned*>(nullptr);
    if (value != nullptr) std::memcpy(value, data->data, sizeof(unsigned));
    return reinterpret_cast<unsigned*>(data->data);
  };
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      // Every open begins here: whatever an earlier descriptor at this address left is gone.
      for (Urb& u : state.completed) DropUrb(u);
      state.completed.clear();
      unsigned* caps = resolveUint(nullptr);
      if (caps != nullptr) *caps = kCapabilities;
      umockdev_ioctl_client_complete(client, caps != nullptr ? 0 : -1, caps != nullptr ? 0 : EFAULT);
      break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      unsigned number = 0;
      if (resolveUint(&number) == nullptr || number >= chip.interfaces.size()) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        break;
      }
      Interface& i = chip.interfaces[number];
      if (request == USBDEVFS_CLAIMINTERFACE) {
        if (i.claimedBy != nullptr && i.claimedBy != client) {
          umockdev_ioctl_client_complete(client, -1, EBUSY);
          break;
        }
        i.claimedBy = client;
      } else if (i.claimedBy == client) {
        i.claimedBy = nullptr;
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    }
    case USBDEVFS_SUBMITURB:
      SubmitLocked(client, state, chip);
      break;
    case USBDEVFS_DISCARDURB:
      DiscardLocked(client, state, chip);
      break;
    case USBDEVFS_CONTROL:
      SyncControl(client, chip);
      break;
    case USBDEVFS_RESET:
      // A port reset: the chip's buffers empty; claims stay with their owners.
      ++chip.counters.portResets;
      for (Interface& i : chip.interfaces) i.toHost.clear();
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:
      umockdev_ioctl_client_complete(client, -1, ENODATA);  // no kernel driver is bound
      break;
    default:
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      break;
  }
  lock.unlock();
  wake.notify_all();
  return TRUE;
}

void UmockFt2232h::State::SubmitLocked(UMockdevIoctlClient* client, ClientState& state, Chip& chip) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  Urb u;
  u.client = client;
  std::memcpy(&u.address, arg->data, std::min<std::size_t>(sizeof u.address, static_cast<std::size_t>(arg->data_len)));
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (urbData == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  u.urb = static_cast<UMockdevIoctlData*>(g_object_ref(urbData));
  const usbdevfs_urb fields = u.Fields();
  if (fields.buffer_length < 0 || (fields.buffer_length > 0 && fields.buffer == nullptr)) {
    DropUrb(u);
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  if (fields.buffer_length > 0) {
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                            static_cast<gsize>(fields.buffer_length), nullptr);
    if (buffer == nullptr) {
      DropUrb(u);
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    u.buffer = static_cast<UMockdevIoctlData*>(g_object_ref(buffer));
  }
  const Clock::time_point now = Clock::now();
  if (fields.type == USBDEVFS_URB_TYPE_CONTROL) {
    if (u.Capacity() < kSetupBytes) {
      DropUrb(u);
      umockdev_ioctl_client_complete(client, -1, EINVAL);
      return;
    }
    const Setup setup = SetupOf(u.buffer->data);
    std::size_t actual = 0;
    const std::size_t room = std::min<std::size_t>(setup.length, u.Capacity() - kSetupBytes);
    std::vector<std::uint8_t> data(u.buffer->data + kSetupBytes, u.buffer->data + kSetupBytes + room);
    const bool ok = ControlLocked(chip, setup, data.data(), &actual);
    actual = std::min(actual, room);
    if (ok && (setup.requestType & 0x80) != 0) std::memcpy(u.buffer->data + kSetupBytes, data.data(), actual);
    umockdev_ioctl_client_complete(client, 0, 0);
    Finish(u, ok ? 0 : -EPIPE, ok ? actual : 0);
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  const std::optional<unsigned> interfaceIndex = InterfaceOfEndpoint(fields.endpoint);
  if (fields.type != USBDEVFS_URB_TYPE_BULK || !interfaceIndex) {
    DropUrb(u);
    umockdev_ioctl_client_complete(client, -1, ENOENT);
    return;
  }
  Interface& i = chip.interfaces[*interfaceIndex];
  if (i.claimedBy != client) {
    DropUrb(u);
    umockdev_ioctl_client_complete(client, -1, EINVAL);  // the kernel wants the interface claimed
    return;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
  if ((fields.endpoint & 0x80) == 0) {
    // One bulk OUT transfer is one block to the unit.
    ++chip.counters.blocksToUnit;
    const std::size_t length = u.Capacity();
    if (chip.model != nullptr) {
      RouteLocked(chip.model->Poll());
      std::vector<std::uint8_t> reply;
      const ClientAddress from{state.chip, static_cast<std::uint16_t>(*interfaceIndex)};
      if (chip.model->HandleRequest(std::span<const std::uint8_t>(u.buffer != nullptr ? u.buffer->data : nullptr, length),
                                    from, reply)) {
        ToHostLocked(state.chip, *interfaceIndex, reply);
      }
    }
    Finish(u, 0, length);
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  if (i.pendingIn.empty() && FillInLocked(i, u, now)) {
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  i.pendingIn.push_back(u);
}

// Fills an IN URB from the interface's queue, or with a status-only packet once the latency time has
// passed since the last packet. Answers whether the URB is complete.
bool UmockFt2232h::State::FillInLocked(Interface& i, Urb& urb, Clock::time_point now) {
  const std::size_t capacity = urb.Capacity();
  if (capacity < kStatusBytes) {
    Finish(urb, -EOVERFLOW, 0);
    return true;
  }
  std::uint8_t* raw = urb.buffer->data;
  if (!i.toHost.empty()) {
    std::size_t at = 0;
    while (at + kStatusBytes <= capacity) {
      const std::size_t packet = std::min(kPacketSize, capacity - at);
      raw[at++] = kModemStatus;
      raw[at++] = kLineStatus;
      const std::size_t n = std::min(packet - kStatusBytes, i.toHost.size());
      std::copy_n(i.toHost.begin(), n, raw + at);
      i.toHost.erase(i.toHost.begin(), i.toHost.begin() + static_cast<std::ptrdiff_t>(n));
      at += n;
      if (n < kPacketSize - kStatusBytes) break;  // a short packet ends the transfer
    }
    Finish(urb, 0, at);
    i.lastPacket = now;
    return true;
  }
  return false;
}

void UmockFt2232h::State::ReapLocked(UMockdevIoctlClient* client, ClientState& state) {
  if (state.reap) {  // cannot happen with one thread per descriptor in an ioctl; answer the old one
    umockdev_ioctl_client_complete(state.reap->client, -1, EAGAIN);
    g_object_unref(state.reap->client);
  }
  state.reap = HeldReap{static_cast<UMockdevIoctlClient*>(g_object_ref(client)), Clock::now() + kIdleReapHold};
  AnswerReapLocked(state);
}

// Answers a waiting reap with the next completed URB, if there is one.
void UmockFt2232h::State::AnswerReapLocked(ClientState& state) {
  if (!state.reap || state.completed.empty()) return;
  Urb u = state.completed.front();
  state.completed.pop_front();
  UMockdevIoctlClient* client = state.reap->client;
  state.reap.reset();
  // The argument is the address of the host's URB pointer, which gets the reaped URB's address.
  UMockdevIoctlData* slot =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), nullptr);
  if (slot != nullptr && umockdev_ioctl_data_set_ptr(slot, 0, u.urb)) {
    umockdev_ioctl_client_complete(client, 0, 0);
  } else {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
  }
  g_object_unref(client);
  DropUrb(u);
}

void UmockFt2232h::State::DiscardLocked(UMockdevIoctlClient* client, ClientState& state, Chip& chip) {
  gulong address = 0;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
  for (Interface& i : chip.interfaces) {
    const auto found = std::find_if(i.pendingIn.begin(), i.pendingIn.end(),
                                    [&](const Urb& u) { return u.client == client && u.address == address; });
    if (found == i.pendingIn.end()) continue;
    // libusb's time-outs rely on it: a cancelled URB is reaped with -ENOENT.
    Urb u = *found;
    i.pendingIn.erase(found);
    Finish(u, -ENOENT, 0);
    ++chip.counters.discardedUrbs;
    umockdev_ioctl_client_complete(client, 0, 0);
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);  // already complete
}

bool UmockFt2232h::State::ControlLocked(Chip& chip, const Setup& setup, std::uint8_t* data, std::size_t* actual) {
  *actual = 0;
  auto answer = [&](const std::vector<std::uint8_t>& bytes) {
    *actual = std::min<std::size_t>(bytes.size(), setup.length);
    std::copy_n(bytes.begin(), *actual, data);
    return true;
  };
  if ((setup.requestType & 0x60) == 0x40) {  // vendor: the FTDI requests
    const unsigned channel = setup.index & 0xFF;
    if (channel < 1 || channel > chip.interfaces.size()) return false;
    Interface& i = chip.interfaces[channel - 1];
    switch (setup.request) {
      case kSioReset:
        if (setup.value == kResetChip) {
          ++chip.counters.chipResets;
          i.toHost.clear();
        } else if (setup.value == kPurgeReceive) {
          ++chip.counters.receivePurges;
          i.toHost.clear();
        } else if (setup.value == kPurgeTransmit) {
          ++chip.counters.transmitPurges;
        }
        return true;
      case kSioSetLatency:
        chip.counters.latencyMs[channel - 1] = static_cast<std::uint8_t>(std::max(1, setup.value & 0xFF));
        return true;
      case kSioGetLatency:
        return answer({chip.counters.latencyMs[channel - 1]});
      case kSioPollModemStatus:
        return answer({kModemStatus, kLineStatus});
      case kSioReadPins:
        return answer({0xFF});
      default:
        return true;  // baud rate, bit mode, flow control, characters: taken and of no effect here
    }
  }
  if ((setup.requestType & 0x60) != 0) return false;
  switch (setup.request) {
    case 0x06: {  // GET_DESCRIPTOR
      const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
      const std::uint8_t index = static_cast<std::uint8_t>(setup.value & 0xFF);
      if (type == 1) return answer(DeviceDescriptor(chip.identity));
      if (type == 2 && index == 0) return answer(ConfigurationDescriptor());
      if (type == 3) {
        const auto text = StringDescriptor(chip.identity, index);
        return text ? answer(*text) : false;
      }
      return false;
    }
    case 0x08:  // GET_CONFIGURATION
      return answer({1});
    case 0x00:  // GET_STATUS
      return (setup.requestType & 0x80) != 0 ? answer({0, 0}) : true;
    default:
      return (setup.requestType & 0x80) == 0;  // standard OUT requests are taken
  }
}

void UmockFt2232h::State::SyncControl(UMockdevIoctlClient* client, Chip& chip) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  UMockdevIoctlData* transfer = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
  if (transfer == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  const usbdevfs_ctrltransfer fields = *reinterpret_cast<usbdevfs_ctrltransfer*>(transfer->data);
  const Setup setup{fields.bRequestType, fields.bRequest, fields.wValue, fields.wIndex, fields.wLength};
  std::vector<std::uint8_t> data(setup.length);
  UMockdevIoctlData* buffer = nullptr;
  if (setup.length > 0) {
    buffer = umockdev_ioctl_data_resolve(transfer, offsetof(usbdevfs_ctrltransfer, data), setup.length, nullptr);
    if (buffer == nullptr) {
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    std::copy_n(buffer->data, setup.length, data.begin());
  }
  std::size_t actual = 0;
  if (!ControlLocked(chip, setup, data.data(), &actual)) {
    umockdev_ioctl_client_complete(client, -1, EPIPE);
    return;
  }
  if (buffer != nullptr && (setup.requestType & 0x80) != 0) std::copy_n(data.begin(), actual, buffer->data);
  umockdev_ioctl_client_complete(client, static_cast<glong>((setup.requestType & 0x80) != 0 ? actual : setup.length), 0);
}

void UmockFt2232h::State::ToHostLocked(unsigned chipNumber, unsigned interfaceIndex,
                                       const std::vector<std::uint8_t>& bytes) {
  if (chipNumber == 0 || chipNumber > chips.size() || interfaceIndex >= 2) return;
  Chip& chip = *chips[chipNumber - 1];
  if (!chip.plugged) return;
  std::deque<std::uint8_t>& queue = chip.interfaces[interfaceIndex].toHost;
  queue.insert(queue.end(), bytes.begin(), bytes.end());
}

void UmockFt2232h::State::RouteLocked(const std::vector<Notification>& notifications) {
  for (const Notification& n : notifications) ToHostLocked(n.to.ip, n.to.port, n.bytes);
}

void UmockFt2232h::State::CompleteLocked(Urb urb) {
  ClientState& state = clients[urb.client];
  state.completed.push_back(urb);
  AnswerReapLocked(state);
}

void UmockFt2232h::State::ServiceLocked(Clock::time_point now) {
  for (const std::unique_ptr<Chip>& chip : chips) {
    if (chip->plugged && chip->model != nullptr) RouteLocked(chip->model->Poll());
  }
  for (std::size_t c = 0; c < chips.size(); ++c) {
    Chip& chip = *chips[c];
    for (unsigned n = 0; n < chip.interfaces.size(); ++n) {
      Interface& i = chip.interfaces[n];
      while (!i.pendingIn.empty()) {
        Urb& u = i.pendingIn.front();
        bool done = FillInLocked(i, u, now);
        if (!done && now >= i.lastPacket + std::chrono::milliseconds(chip.counters.latencyMs[n])) {
          u.buffer->data[0] = kModemStatus;
          u.buffer->data[1] = kLineStatus;
          Finish(u, 0, kStatusBytes);
          i.lastPacket = now;
          done = true;
        }
        if (!done) break;
        Urb finished = u;
        i.pendingIn.pop_front();
        CompleteLocked(finished);
      }
    }
  }
  for (auto& [client, state] : clients) {
    if (!state.reap || now < state.reap->answerBy) continue;
    const bool gone = state.chip == 0 || state.chip > chips.size() || !chips[state.chip - 1]->plugged;
    UMockdevIoctlClient* waiting = state.reap->client;
    state.reap.reset();
    umockdev_ioctl_client_complete(waiting, -1, gone ? ENODEV : EAGAIN);
    g_object_unref(waiting);
  }
}

Clock::time_point UmockFt2232h::State::NextWakeLocked() const {
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
  for (const std::unique_ptr<Chip>& chip : chips) {
    if (chip->plugged && chip->model != nullptr) {
      const std::optional<Clock::time_point> due = chip->model->NextDeadline();
      if (due) next = std::min(next, *due);
    }
    for (unsigned n = 0; n < chip->interfaces.size(); ++n) {
      if (!chip->interfaces[n].pendingIn.empty())
        next = std::min(next, chip->interfaces[n].lastPacket + std::chrono::milliseconds(chip->counters.latencyMs[n]));
    }
  }
  for (const auto& [client, state] : clients) {
    if (state.reap) next = std::min(next, state.reap->answerBy);
  }
  return next;
}

void UmockFt2232h::State::Run() {
  std::unique_lock lock(mutex);
  while (!stopping) {
    ServiceLocked(Clock::now());
    wake.wait_until(lock, NextWakeLocked());
  }
}

UmockFt2232h::UmockFt2232h() : state_(std::make_unique<State>()) {}
UmockFt2232h::~UmockFt2232h() = default;

bool UmockFt2232h::InMockEnvironment() {
  // umockdev_in_mock_environment() answers only once a testbed exists; the preload is what matters.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload.so") != nullptr;
}

unsigned UmockFt2232h::AddUnit(const UmockUnitSpec& spec) {
  auto chip = std::make_unique<Chip>();
  chip->identity.productId = spec.productId;
  chip->identity.release = spec.release;
  chip->identity.product = spec.product;
  chip->identity.serial = spec.serial;
  chip->model = spec.model;
  if (chip->model == nullptr) {
    UnitConfig config = spec.unit;
    config.maxMessageSize = std::min(config.maxMessageSize, kUsbBlockSize);
    chip->model = std::make_shared<UnitModel>(config);
  }
  // Units are added from one thread at a time; the testbed is changed outside the lock, which the
  // responder's requests take.
  unsigned unit = 0;
  {
    std::lock_guard lock(state_->mutex);
    unit = static_cast<unsigned>(state_->chips.size() + 1);
  }
  const unsigned devnum = unit + 1;  // address 1 is the root hub's
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03u", devnum);
  // A umockdev record: the sysfs device (attributes end in a newline, as the kernel writes them), its
  // device node (N:) and the descriptors in hex (H:), which is where libusb reads them.
  const std::string sysName = "1-" + std::to_string(unit);
  std::string record = "P: /devices/" + sysName + "\nN: " + std::string(node + 5) + "\nE: DEVNAME=" + node +
                       "\nE: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n";
  char line[160];
  std::snprintf(line, sizeof line, "E: BUSNUM=001\nE: DEVNUM=%03u\nE: PRODUCT=403/%x/%x\n", devnum, spec.productId,
                spec.release);
  record += line;
  std::snprintf(line, sizeof line,
                "A: busnum=1\\n\nA: devnum=%u\\n\nA: dev=189:%u\\n\nA: speed=480\\n\nA: bConfigurationValue=1\\n\n"
                "A: bNumConfigurations=1\\n\nA: bNumInterfaces= 2\\n\n",
                devnum, devnum - 1);
  record += line;
  std::snprintf(line, sizeof line, "A: idVendor=0403\\n\nA: idProduct=%04x\\n\nA: bcdDevice=%04x\\n\n", spec.productId,
                spec.release);
  record += line;
  record += "A: manufacturer=FTDI\\n\nA: product=" + spec.product + "\\n\nA: serial=" + spec.serial + "\\n\nH: descriptors=";
  for (const std::uint8_t byte : SysfsDescriptors(chip->identity)) {
    std::snprintf(line, sizeof line, "%02X", byte);
    record += line;
  }
  record += "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(state_->testbed, record.c_str(), &error)) {
    const std::string text = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not add the emulated FT2232H: " + text);
  }
  chip->sysPath = "/sys/devices/" + sysName;
  chip->devNode = node;
  if (!umockdev_testbed_attach_ioctl(state_->testbed, node, state_->handler, &error)) {
    const std::string text = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not attach the FT2232H responder: " + text);
  }
  std::lock_guard lock(state_->mutex);
  state_->chips.push_back(std::move(chip));
  return unit;
}

UnitModel& UmockFt2232h::Model(unsigned unit) {
  std::lock_guard lock(state_->mutex);
  return *state_->ChipOf(unit).model;
}

void UmockFt2232h::Unplug(unsigned unit) {
  std::string sysPath;
  {
    std::lock_guard lock(state_->mutex);
    Chip& chip = state_->ChipOf(unit);
    if (!chip.plugged) return;
    chip.plugged = false;
    // As on a real disconnect, transfers in flight end with -ESHUTDOWN and are reaped as such.
    for (Interface& i : chip.interfaces) {
      i.toHost.clear();
      i.claimedBy = nullptr;
      while (!i.pendingIn.empty()) {
        Urb u = i.pendingIn.front();
        i.pendingIn.pop_front();
        Finish(u, -ESHUTDOWN, 0);
        state_->CompleteLocked(u);
      }
    }
    sysPath = chip.sysPath;
  }
  state_->wake.notify_all();
  umockdev_testbed_remove_device(state_->testbed, sysPath.c_str());
}

std::size_t UmockFt2232h::TriggerInterrupt(unsigned unit, unsigned module) {
  std::size_t count = 0;
  {
    std::lock_guard lock(state_->mutex);
    Chip& chip = state_->ChipOf(unit);
    const std::vector<Notification> notifications = chip.model->TriggerInterrupt(module);
    count = notifications.size();
    state_->RouteLocked(notifications);
  }
  state_->wake.notify_all();
  return count;
}

UmockChipCounters UmockFt2232h::Counters(unsigned unit) {
  std::lock_guard lock(state_->mutex);
  return state_->ChipOf(unit).counters;
}

unsigned UmockFt2232h::ClaimedInterfaces(unsigned unit) {
  std::lock_guard lock(state_->mutex);
  const Chip& chip = state_->ChipOf(unit);
  return static_cast<unsigned>(std::count_if(chip.interfaces.begin(), chip.interfaces.end(),
                                             [](const Interface& i) { return i.claimedBy != nullptr; }));
}

}  // namespace tvr::sim
