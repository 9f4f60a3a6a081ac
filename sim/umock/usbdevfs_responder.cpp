/*
 * Answers the usbdevfs ioctls that umockdev forwards for emulated FT2232H device nodes, so libusb
 * drives devices backed by ft2232h::Chip and the unit model. Each ioctl reaches HandleIoctl
 * through the handle-ioctl signal; it takes mutex_, finds the device by node, and either answers
 * at once (claims, control, resets) or takes a submitted URB. Finished URBs join the submitting
 * client's completed queue and are handed out one per reap, while IN URBs that find no data wait
 * in the device's per-interface pendingIn queue. A service thread loops ServiceLocked to route
 * unit notifications, fill or status-complete waiting IN URBs and expire held reaps, sleeping
 * until NextWakeLocked; the public calls take the same mutex and notify wake_.
 */
#include "sim/umock/usbdevfs_responder.h"

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>

#include "sim/ft2232h/descriptors.h"

namespace tvr::sim::umock {
namespace {

// A control URB's buffer starts with the 8-byte setup packet, and any data stage follows it.
constexpr std::size_t kSetupBytes = 8;
// The emulated descriptor always polls ready, so libusb reaps without pause: an idle reap is answered
// after this long, or an idle wait would spin a whole core.
constexpr auto kIdleReapHold = std::chrono::milliseconds(1);
// Reported for USBDEVFS_GET_CAPABILITIES; libusb adapts how it splits and reaps transfers to these
// bits.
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

// Valid only on data resolved to at least sizeof(usbdevfs_urb), which SubmitLocked ensures before
// any use.
usbdevfs_urb& FieldsOf(UMockdevIoctlData* urb) { return *reinterpret_cast<usbdevfs_urb*>(urb->data); }

}  // namespace

// The eight setup bytes, with little-endian words. Example: 80 06 00 01 00 00 12 00 gives
// requestType 0x80, request 6, value 0x0100 (0x00 | 0x01 << 8), index 0 and length 18.
struct UsbdevfsResponder::Setup {
  std::uint8_t requestType;
  std::uint8_t request;
  std::uint16_t value;
  std::uint16_t index;
  std::uint16_t length;

  static Setup Of(const std::uint8_t* bytes) {
    auto word = [bytes](int at) { return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)); };
    return {bytes[0], bytes[1], word(2), word(4), word(6)};
  }
};

// Releases the two references SubmitLocked took, and nulls them so a second Drop does nothing. Urb
// copies share these pointers, so a URB is dropped once, from the copy taken out of the last queue
// that held it.
void UsbdevfsResponder::Urb::Drop() {
  if (buffer != nullptr) g_object_unref(buffer);
  if (urb != nullptr) g_object_unref(urb);
  buffer = urb = nullptr;
}

// Writes the result into the resolved usbdevfs_urb; the host sees it when the URB is reaped.
// Failures use negative errno values, as the kernel does.
void UsbdevfsResponder::Urb::Finish(int status, std::size_t actual) {
  FieldsOf(urb).status = status;
  FieldsOf(urb).actual_length = static_cast<int>(actual);
}

// The thread starts last, after the handler and its signal exist; Run takes mutex_ before touching
// any state.
UsbdevfsResponder::UsbdevfsResponder() {
  handler_ = umockdev_ioctl_base_new();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbdevfsResponder::OnIoctl), this);
  service_ = std::thread([this] { Run(); });
}

// Only the first call sets stopping_ and joins. The join happens outside the lock because Run
// needs mutex_ to return from wait_until and see stopping_.
void UsbdevfsResponder::Stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  service_.join();
}

// Runs with the service thread already stopped. Held reaps and queued URBs are released here
// without being answered.
UsbdevfsResponder::~UsbdevfsResponder() {
  Stop();
  std::lock_guard lock(mutex_);
  for (auto& [client, state] : clients_) {
    for (Urb& u : state.completed) u.Drop();
    if (state.reap) g_object_unref(state.reap->client);
  }
  for (const std::unique_ptr<Device>& device : devices_) {
    for (std::deque<Urb>& pending : device->pendingIn) {
      for (Urb& u : pending) u.Drop();
    }
  }
  g_object_unref(handler_);
}

// Unit numbers are 1-based, so unit 1 is devices_[0]; 0 or a number past the end throws
// std::out_of_range. Callers hold mutex_.
UsbdevfsResponder::Device& UsbdevfsResponder::DeviceOf(unsigned unit) {
  if (unit == 0 || unit > devices_.size()) throw std::out_of_range("no such emulated USB unit");
  return *devices_[unit - 1];
}

// Linear search by node path, answering the same 1-based number as DeviceOf. 0 means the node is
// none of ours, which includes a null node.
unsigned UsbdevfsResponder::DeviceOfNode(const char* node) const {
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    if (node != nullptr && devices_[i]->devNode == node) return static_cast<unsigned>(i + 1);
  }
  return 0;
}

// Static trampoline for the GLib signal; `self` is the responder given to g_signal_connect.
// Returning TRUE tells umockdev the ioctl is handled.
gboolean UsbdevfsResponder::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  return static_cast<UsbdevfsResponder*>(self)->HandleIoctl(client);
}

gboolean UsbdevfsResponder::HandleIoctl(UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // Locked before the device lookup because Add and Unplug change devices_ and the plug state from
  // other threads.
  std::unique_lock lock(mutex_);
  const unsigned chipNumber = DeviceOfNode(umockdev_ioctl_client_get_devnode(client));
  if (chipNumber == 0) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  Device& device = *devices_[chipNumber - 1];
  // operator[] creates the client's state on its first ioctl. chip is refreshed on every ioctl so
  // that ServiceLocked knows which device a held reap belongs to.
  ClientState& state = clients_[client];
  state.chip = chipNumber;
  // Reaps are served before the plug check, so URBs that Unplug completed with -ESHUTDOWN can
  // still be collected after the device is gone.
  if (request == USBDEVFS_REAPURBNDELAY) {
    ReapLocked(client, state);
    return TRUE;
  }
  if (!device.chip.Plugged()) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return TRUE;
  }
  // Resolves the argument as a pointer to one unsigned in the caller's memory. It copies that
  // value into *value when asked and answers the resolved pointer for writing, or null when the
  // pointer cannot be resolved.
  auto resolveUint = [&](unsigned* value) {
    UMockdevIoctlData* data = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned), nullptr);
    if (data == nullptr) return static_cast<unsigned*>(nullptr);
    if (value != nullptr) std::memcpy(value, data->data, sizeof(unsigned));
    return reinterpret_cast<unsigned*>(data->data);
  };
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      // Every open begins here: whatever an earlier descriptor at this address left is gone.
      for (Urb& u : state.completed) u.Drop();
      state.completed.clear();
      unsigned* caps = resolveUint(nullptr);
      if (caps != nullptr) *caps = kCapabilities;
      umockdev_ioctl_client_complete(client, caps != nullptr ? 0 : -1, caps != nullptr ? 0 : EFAULT);
      break;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      unsigned number = 0;
      if (resolveUint(&number) == nullptr || number >= ft2232h::kInterfaces) {
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        break;
      }
      // A reference into claimedBy, so the assignments below change the device's claim. A second
      // claim by the owner succeeds; releasing an interface the client does not own succeeds with
      // no effect.
      UMockdevIoctlClient*& owner = device.claimedBy[number];
      if (request == USBDEVFS_CLAIMINTERFACE) {
        if (owner != nullptr && owner != client) {
          umockdev_ioctl_client_complete(client, -1, EBUSY);
          break;
        }
        owner = client;
      } else if (owner == client) {
        owner = nullptr;
      }
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    }
    case USBDEVFS_SUBMITURB:
      SubmitLocked(client, state, device);
      break;
    case USBDEVFS_DISCARDURB:
      DiscardLocked(client, state, device);
      break;
    case USBDEVFS_CONTROL:
      SyncControl(client, device);
      break;
    case USBDEVFS_RESET:
      // A port reset: the chip's buffers empty; claims stay with their owners.
      ++device.counters.portResets;
      device.chip.ClearAllToHost();
      umockdev_ioctl_client_complete(client, 0, 0);
      break;
    // Accepted with success and no effect.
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
  // The lock is released before notifying, so the woken service thread can take the mutex at once
  // and recompute its wake time.
  lock.unlock();
  wake_.notify_all();
  return TRUE;
}

// u.address keeps the leading bytes of the ioctl argument, which is the host's URB pointer value;
// DiscardLocked matches against it.
void UsbdevfsResponder::SubmitLocked(UMockdevIoctlClient* client, ClientState& state, Device& device) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  Urb u;
  u.client = client;
  std::memcpy(&u.address, arg->data, std::min<std::size_t>(sizeof u.address, static_cast<std::size_t>(arg->data_len)));
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (urbData == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // Referenced because the URB outlives this ioctl: it completes and is reaped later.
  u.urb = static_cast<UMockdevIoctlData*>(g_object_ref(urbData));
  const usbdevfs_urb fields = FieldsOf(u.urb);
  // A negative length, or a length with no buffer, is refused before any memory is resolved.
  if (fields.buffer_length < 0 || (fields.buffer_length > 0 && fields.buffer == nullptr)) {
    u.Drop();
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  if (fields.buffer_length > 0) {
    UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer),
                                                            static_cast<gsize>(fields.buffer_length), nullptr);
    if (buffer == nullptr) {
      u.Drop();
      umockdev_ioctl_client_complete(client, -1, EFAULT);
      return;
    }
    u.buffer = static_cast<UMockdevIoctlData*>(g_object_ref(buffer));
  }
  const Clock::time_point now = Clock::now();
  // Control URBs complete at once: the submit succeeds, then the URB is queued as completed with
  // status 0, or -EPIPE for a stall.
  if (fields.type == USBDEVFS_URB_TYPE_CONTROL) {
    if (u.Capacity() < kSetupBytes) {
      u.Drop();
      umockdev_ioctl_client_complete(client, -1, EINVAL);
      return;
    }
    const Setup setup = Setup::Of(u.buffer->data);
    std::size_t actual = 0;
    // room bounds the data stage by both wLength and the buffer left after the setup bytes; a
    // 26-byte buffer with wLength 255 gives 18.
    const std::size_t room = std::min<std::size_t>(setup.length, u.Capacity() - kSetupBytes);
    std::vector<std::uint8_t> data(u.buffer->data + kSetupBytes, u.buffer->data + kSetupBytes + room);
    const bool ok = ControlLocked(device, setup, data.data(), &actual);
    actual = std::min(actual, room);
    // Only IN requests (bit 7 of bmRequestType) copy data back into the host's buffer.
    if (ok && (setup.requestType & 0x80) != 0) std::memcpy(u.buffer->data + kSetupBytes, data.data(), actual);
    umockdev_ioctl_client_complete(client, 0, 0);
    u.Finish(ok ? 0 : -EPIPE, ok ? actual : 0);
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  const std::optional<unsigned> interfaceIndex = ft2232h::InterfaceOfEndpoint(fields.endpoint);
  if (fields.type != USBDEVFS_URB_TYPE_BULK || !interfaceIndex) {
    u.Drop();
    umockdev_ioctl_client_complete(client, -1, ENOENT);
    return;
  }
  if (device.claimedBy[*interfaceIndex] != client) {
    u.Drop();
    umockdev_ioctl_client_complete(client, -1, EINVAL);  // the kernel wants the interface claimed
    return;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
  // Bit 7 clear means an OUT endpoint: the whole buffer is one request to the unit, and the URB
  // completes with its full length.
  if ((fields.endpoint & 0x80) == 0) {
    // One bulk OUT transfer is one block to the unit.
    ++device.counters.blocksToUnit;
    const std::size_t length = u.Capacity();
    if (unit::UnitModel* model = device.chip.Model(); model != nullptr) {
      // Notifications the unit has due are routed before the request is handled, so they reach the
      // host ahead of its reply.
      RouteLocked(device.chip.PollUnit());
      std::vector<std::uint8_t> reply;
      // The requester is addressed by chip number and interface index. RouteLocked reads
      // notification addresses the same way, so replies and later notifications return to the
      // interface that asked.
      const unit::ClientAddress from{state.chip, static_cast<std::uint16_t>(*interfaceIndex)};
      if (model->HandleRequest(std::span<const std::uint8_t>(u.buffer != nullptr ? u.buffer->data : nullptr, length),
                               from, reply)) {
        ToHostLocked(state.chip, *interfaceIndex, reply);
      }
    }
    u.Finish(0, length);
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  // An IN URB is filled at once only when no URB waits ahead of it on that interface, which keeps
  // completions in submission order. Otherwise it waits for the service thread.
  if (device.pendingIn[*interfaceIndex].empty() && FillInLocked(device, *interfaceIndex, u, now)) {
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  device.pendingIn[*interfaceIndex].push_back(u);
}

// Fills an IN URB from the interface's queue. Answers whether the URB is complete.
bool UsbdevfsResponder::FillInLocked(Device& device, unsigned interfaceIndex, Urb& urb, Clock::time_point now) {
  // A buffer smaller than the status bytes cannot hold even a status packet, so it completes with
  // -EOVERFLOW. Otherwise a TakeData count of 0 leaves the URB pending.
  const std::size_t capacity = urb.Capacity();
  if (capacity < ft2232h::kStatusBytes) {
    urb.Finish(-EOVERFLOW, 0);
    return true;
  }
  const std::size_t at = device.chip.TakeData(interfaceIndex, {urb.buffer->data, capacity}, now);
  if (at == 0) return false;
  urb.Finish(0, at);
  return true;
}

// REAPURBNDELAY is held rather than refused at once. It is answered as soon as a URB completes, or
// after kIdleReapHold by ServiceLocked with EAGAIN or ENODEV. The client stays referenced while
// held.
void UsbdevfsResponder::ReapLocked(UMockdevIoctlClient* client, ClientState& state) {
  if (state.reap) {  // cannot happen with one thread per descriptor in an ioctl; answer the old one
    umockdev_ioctl_client_complete(state.reap->client, -1, EAGAIN);
    g_object_unref(state.reap->client);
  }
  state.reap = HeldReap{static_cast<UMockdevIoctlClient*>(g_object_ref(client)), Clock::now() + kIdleReapHold};
  AnswerReapLocked(state);
}

// Answers a waiting reap with the next completed URB, if there is one.
void UsbdevfsResponder::AnswerReapLocked(ClientState& state) {
  // Hands out one URB per reap, oldest first.
  if (!state.reap || state.completed.empty()) return;
  Urb u = state.completed.front();
  state.completed.pop_front();
  UMockdevIoctlClient* client = state.reap->client;
  state.reap.reset();
  // The argument is the address of the host's URB pointer, which gets the reaped URB's address.
  UMockdevIoctlData* slot =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), nullptr);
  // The URB's data is stored as a pointer in the host's slot; failure to resolve or store it
  // answers EFAULT.
  if (slot != nullptr && umockdev_ioctl_data_set_ptr(slot, 0, u.urb)) {
    umockdev_ioctl_client_complete(client, 0, 0);
  } else {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
  }
  g_object_unref(client);
  // The responder's references are released once the URB has been handed out.
  u.Drop();
}

// Only URBs still waiting in pendingIn can be cancelled, matched by client and host address. OUT
// and control URBs complete at submission and are never found here.
void UsbdevfsResponder::DiscardLocked(UMockdevIoctlClient* client, ClientState& state, Device& device) {
  gulong address = 0;
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::memcpy(&address, arg->data, std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
  for (std::deque<Urb>& pending : device.pendingIn) {
    const auto found = std::find_if(pending.begin(), pending.end(),
                                    [&](const Urb& u) { return u.client == client && u.address == address; });
    if (found == pending.end()) continue;
    // libusb's time-outs rely on it: a cancelled URB is reaped with -ENOENT.
    Urb u = *found;
    pending.erase(found);
    u.Finish(-ENOENT, 0);
    ++device.counters.discardedUrbs;
    umockdev_ioctl_client_complete(client, 0, 0);
    state.completed.push_back(u);
    AnswerReapLocked(state);
    return;
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);  // already complete
}

// Answers one control request into `data` and sets *actual; false means a stall. Replies are cut
// to wLength, so a device descriptor asked for with wLength 8 yields its first 8 bytes.
bool UsbdevfsResponder::ControlLocked(Device& device, const Setup& setup, std::uint8_t* data, std::size_t* actual) {
  *actual = 0;
  auto answer = [&](const std::vector<std::uint8_t>& bytes) {
    *actual = std::min<std::size_t>(bytes.size(), setup.length);
    std::copy_n(bytes.begin(), *actual, data);
    return true;
  };
  if ((setup.requestType & 0x60) == 0x40) {  // vendor: the FTDI requests
    // wIndex 0x0002 gives channel 2, which is interface 1 (B); channel 0, or one above
    // kInterfaces, stalls.
    const unsigned channel = setup.index & 0xFF;
    if (channel < 1 || channel > ft2232h::kInterfaces) return false;
    switch (setup.request) {
      // A chip reset and a receive purge both empty that interface's buffer towards the host; a
      // transmit purge is only counted.
      case kSioReset:
        if (setup.value == kResetChip) {
          ++device.counters.chipResets;
          device.chip.ClearToHost(channel - 1);
        } else if (setup.value == kPurgeReceive) {
          ++device.counters.receivePurges;
          device.chip.ClearToHost(channel - 1);
        } else if (setup.value == kPurgeTransmit) {
          ++device.counters.transmitPurges;
        }
        return true;
      case kSioSetLatency:
        // Only the low byte counts, raised to at least 1 ms: wValue 0 sets 1, and 16 sets 16.
        device.chip.SetLatencyMs(channel - 1, static_cast<std::uint8_t>(std::max(1, setup.value & 0xFF)));
        return true;
      case kSioGetLatency:
        return answer({device.chip.LatencyMs(channel - 1)});
      case kSioPollModemStatus:
        return answer({ft2232h::kModemStatus, ft2232h::kLineStatus});
      case kSioReadPins:
        return answer({0xFF});
      default:
        return true;  // baud rate, bit mode, flow control, characters: taken and of no effect here
    }
  }
  // Class and reserved request types stall; only standard requests go on.
  if ((setup.requestType & 0x60) != 0) return false;
  switch (setup.request) {
    case 0x06: {  // GET_DESCRIPTOR
      // wValue carries the descriptor type in its high byte and the index in its low byte, so
      // 0x0302 asks for string 2.
      const std::uint8_t type = static_cast<std::uint8_t>(setup.value >> 8);
      const std::uint8_t index = static_cast<std::uint8_t>(setup.value & 0xFF);
      if (type == 1) return answer(ft2232h::DeviceDescriptor(device.spec));
      // Only configuration index 0 exists. Descriptor types other than device, configuration and
      // string stall.
      if (type == 2 && index == 0) return answer(ft2232h::ConfigurationDescriptor());
      if (type == 3) {
        const auto text = ft2232h::StringDescriptor(device.spec, index);
        return text ? answer(*text) : false;
      }
      return false;
    }
    case 0x08:  // GET_CONFIGURATION
      return answer({1});
    case 0x00:  // GET_STATUS
      return (setup.requestType & 0x80) != 0 ? answer({0, 0}) : true;
    default:
      // Unknown standard IN requests stall.
      return (setup.requestType & 0x80) == 0;  // standard OUT requests are taken
  }
}

// USBDEVFS_CONTROL is synchronous. The ioctl answers the bytes moved (actual for IN, wLength for
// OUT), or EPIPE on a stall.
void UsbdevfsResponder::SyncControl(UMockdevIoctlClient* client, Device& device) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  UMockdevIoctlData* transfer = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ctrltransfer), nullptr);
  if (transfer == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  const usbdevfs_ctrltransfer fields = *reinterpret_cast<usbdevfs_ctrltransfer*>(transfer->data);
  const Setup setup{fields.bRequestType, fields.bRequest, fields.wValue, fields.wIndex, fields.wLength};
  // The data stage is copied in and back out, so ControlLocked works on local memory of exactly
  // wLength bytes.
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
  if (!ControlLocked(device, setup, data.data(), &actual)) {
    umockdev_ioctl_client_complete(client, -1, EPIPE);
    return;
  }
  if (buffer != nullptr && (setup.requestType & 0x80) != 0) std::copy_n(data.begin(), actual, buffer->data);
  umockdev_ioctl_client_complete(client, static_cast<glong>((setup.requestType & 0x80) != 0 ? actual : setup.length), 0);
}

// Bytes for an out-of-range chip or interface, or for an unplugged chip, are dropped without
// notice.
void UsbdevfsResponder::ToHostLocked(unsigned chipNumber, unsigned interfaceIndex,
                                     const std::vector<std::uint8_t>& bytes) {
  if (chipNumber == 0 || chipNumber > devices_.size() || interfaceIndex >= ft2232h::kInterfaces) return;
  ft2232h::Chip& chip = devices_[chipNumber - 1]->chip;
  if (chip.Plugged()) chip.ToHost(interfaceIndex, bytes);
}

void UsbdevfsResponder::RouteLocked(const std::vector<unit::Notification>& notifications) {
  // Notification addresses reuse ip as the chip number and port as the interface index, as
  // SubmitLocked sets them up.
  for (const unit::Notification& n : notifications) ToHostLocked(n.to.ip, n.to.port, n.bytes);
}

// Uses the URB's own client, which may differ from the caller's; operator[] creates its state if
// needed.
void UsbdevfsResponder::CompleteLocked(Urb urb) {
  ClientState& state = clients_[urb.client];
  state.completed.push_back(urb);
  AnswerReapLocked(state);
}

// Completes what the IN URBs wait for: data, or a status-only packet once the latency period passed.
void UsbdevfsResponder::ServiceLocked(Clock::time_point now) {
  // Unit notifications for every device reach the chips first, so the filling below can deliver
  // them in the same pass.
  for (const std::unique_ptr<Device>& device : devices_) RouteLocked(device->chip.PollUnit());
  for (const std::unique_ptr<Device>& device : devices_) {
    for (unsigned n = 0; n < ft2232h::kInterfaces; ++n) {
      std::deque<Urb>& pending = device->pendingIn[n];
      while (!pending.empty()) {
        Urb& u = pending.front();
        bool done = FillInLocked(*device, n, u, now);
        // An IN URB still without data gets a status-only packet once its interface's StatusDue
        // time has passed.
        if (!done && now >= device->chip.StatusDue(n)) {
          u.Finish(0, device->chip.TakeStatus(n, {u.buffer->data, ft2232h::kStatusBytes}, now));
          done = true;
        }
        // Stops at the first URB that must still wait, keeping the order.
        if (!done) break;
        // Copied before pop_front because u refers into the deque.
        Urb finished = u;
        pending.pop_front();
        CompleteLocked(finished);
      }
    }
  }
  // Held reaps past answerBy end with ENODEV when the client's chip is unknown or unplugged, and
  // otherwise with EAGAIN, so libusb polls again.
  for (auto& [client, state] : clients_) {
    if (!state.reap || now < state.reap->answerBy) continue;
    const bool gone = state.chip == 0 || state.chip > devices_.size() || !devices_[state.chip - 1]->chip.Plugged();
    UMockdevIoctlClient* waiting = state.reap->client;
    state.reap.reset();
    umockdev_ioctl_client_complete(waiting, -1, gone ? ENODEV : EAGAIN);
    g_object_unref(waiting);
  }
}

UsbdevfsResponder::Clock::time_point UsbdevfsResponder::NextWakeLocked() const {
  // The thread sleeps at most 100 ms. A held reap, the status deadline of an interface with
  // waiting IN URBs, or the unit's own deadline can bring that earlier; a reap held now wakes it
  // within kIdleReapHold.
  Clock::time_point next = Clock::now() + std::chrono::milliseconds(100);
  for (const std::unique_ptr<Device>& device : devices_) {
    const std::optional<Clock::time_point> due = device->chip.UnitDeadline();
    if (due) next = std::min(next, *due);
    for (unsigned n = 0; n < ft2232h::kInterfaces; ++n) {
      if (!device->pendingIn[n].empty()) next = std::min(next, device->chip.StatusDue(n));
    }
  }
  for (const auto& [client, state] : clients_) {
    if (state.reap) next = std::min(next, state.reap->answerBy);
  }
  return next;
}

void UsbdevfsResponder::Run() {
  // wait_until releases the mutex while sleeping, and notify_all from ioctls and public calls
  // wakes the thread early.
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    ServiceLocked(Clock::now());
    wake_.wait_until(lock, NextWakeLocked());
  }
}

unsigned UsbdevfsResponder::Units() const {
  std::lock_guard lock(mutex_);
  return static_cast<unsigned>(devices_.size());
}

// The Device is built before locking. The answer is the new 1-based unit number, so the first call
// answers 1.
unsigned UsbdevfsResponder::Add(const ft2232h::UsbUnitSpec& spec, const std::string& devNode) {
  auto device = std::make_unique<Device>(spec, devNode);
  std::lock_guard lock(mutex_);
  devices_.push_back(std::move(device));
  return static_cast<unsigned>(devices_.size());
}

unit::UnitModel& UsbdevfsResponder::Model(unsigned unit) {
  std::lock_guard lock(mutex_);
  return *DeviceOf(unit).chip.Model();
}

// Answers false when the unit is already unplugged, so a caller that removes the testbed device
// does it only once.
bool UsbdevfsResponder::Unplug(unsigned unit) {
  {
    std::lock_guard lock(mutex_);
    Device& device = DeviceOf(unit);
    if (!device.chip.Plugged()) return false;
    device.chip.SetPlugged(false);
    device.chip.ClearAllToHost();
    // Claims are released for every client. Completed queues are kept, so reaps still return their
    // URBs.
    device.claimedBy = {};
    // As on a real disconnect, transfers in flight end with -ESHUTDOWN and are reaped as such.
    for (std::deque<Urb>& pending : device.pendingIn) {
      while (!pending.empty()) {
        Urb u = pending.front();
        pending.pop_front();
        u.Finish(-ESHUTDOWN, 0);
        CompleteLocked(u);
      }
    }
  }
  wake_.notify_all();
  return true;
}

// Notifications go to the interfaces that armed this module; the answer is how many were routed.
std::size_t UsbdevfsResponder::TriggerInterrupt(unsigned unit, unsigned module) {
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    Device& device = DeviceOf(unit);
    const std::vector<unit::Notification> notifications = device.chip.Model()->TriggerInterrupt(module);
    count = notifications.size();
    RouteLocked(notifications);
  }
  wake_.notify_all();
  return count;
}

UmockChipCounters UsbdevfsResponder::Counters(unsigned unit) {
  std::lock_guard lock(mutex_);
  const Device& device = DeviceOf(unit);
  UmockChipCounters counters = device.counters;
  // The counters are a copy, and the latencies are read from the chip at the time of the call.
  for (unsigned n = 0; n < ft2232h::kInterfaces; ++n) counters.latencyMs[n] = device.chip.LatencyMs(n);
  return counters;
}

unsigned UsbdevfsResponder::ClaimedInterfaces(unsigned unit) {
  std::lock_guard lock(mutex_);
  const Device& device = DeviceOf(unit);
  return static_cast<unsigned>(std::count_if(device.claimedBy.begin(), device.claimedBy.end(),
                                             [](const UMockdevIoctlClient* c) { return c != nullptr; }));
}

// Lists the nodes of devices still plugged in, read under the lock.
std::vector<std::string> UsbdevfsResponder::PluggedNodes() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> nodes;
  for (const std::unique_ptr<Device>& device : devices_) {
    if (device->chip.Plugged()) nodes.push_back(device->devNode);
  }
  return nodes;
}

}  // namespace tvr::sim::umock
