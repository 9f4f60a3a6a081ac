// The production backend: libusb-1.0 lists the FTDI chips and reads their descriptors and strings;
// libftdi1 opens and claims one interface, resets and purges it and sets its latency timer. Bulk
// transfers go straight to libusb on the claimed interface's endpoints, so that the chip's two
// modem-status bytes reach the driver layer in every packet, as it expects. A machine without USB
// support shows an empty bus.
#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "usbdriver/chip_naming.h"
#include "usbdriver/packet_framing.h"
#include "usbdriver/usb_backend.h"

namespace tvr::usbdriver {
namespace {

constexpr int kStringLength = 128;
// A transfer without limit is made of waits of this length, so that Cancel is seen between them.
constexpr unsigned int kUnlimitedSliceMs = 100;

LinkStatus StatusOfLibusb(int error) {
  switch (error) {
    case LIBUSB_SUCCESS:
      return LinkStatus::kOk;
    case LIBUSB_ERROR_NO_DEVICE:
      return LinkStatus::kGone;
    case LIBUSB_ERROR_BUSY:
      return LinkStatus::kBusy;
    case LIBUSB_ERROR_NOT_FOUND:
      return LinkStatus::kNotFound;
    case LIBUSB_ERROR_NO_MEM:
      return LinkStatus::kNoMemory;
    default:
      return LinkStatus::kIo;
  }
}

// The chip's key: where it sits on the bus now. A chip that enumerates again gets a new address, so a
// key never names two attachments.
std::uint64_t KeyOf(libusb_device* device) {
  return (static_cast<std::uint64_t>(libusb_get_bus_number(device)) << 8) | libusb_get_device_address(device);
}

class DeviceList {
 public:
  explicit DeviceList(libusb_context* context) : count_(libusb_get_device_list(context, &devices_)) {}
  ~DeviceList() {
    if (count_ >= 0) libusb_free_device_list(devices_, 1);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;
  int Status() const { return count_ < 0 ? static_cast<int>(count_) : 0; }
  std::span<libusb_device*> Devices() const {
    return count_ < 0 ? std::span<libusb_device*>() : std::span<libusb_device*>(devices_, static_cast<std::size_t>(count_));
  }

 private:
  libusb_device** devices_ = nullptr;
  ssize_t count_;
};

struct Endpoints {
  unsigned char out = 0;
  unsigned char in = 0;
  std::uint16_t inPacketSize = 0;
};

// The bulk endpoints of one interface, from the active configuration.
bool FindEndpoints(libusb_device* device, unsigned interfaceIndex, Endpoints* found) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS) return false;
  bool ok = false;
  if (interfaceIndex < config->bNumInterfaces && config->interface[interfaceIndex].num_altsetting > 0) {
    const libusb_interface_descriptor& d = config->interface[interfaceIndex].altsetting[0];
    for (int e = 0; e < d.bNumEndpoints; ++e) {
      const libusb_endpoint_descriptor& ep = d.endpoint[e];
      if ((ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_BULK) continue;
      if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0) {
        found->in = ep.bEndpointAddress;
        found->inPacketSize = ep.wMaxPacketSize;
      } else {
        found->out = ep.bEndpointAddress;
      }
    }
    ok = found->in != 0 && found->out != 0 && found->inPacketSize > kModemStatusBytes;
  }
  libusb_free_config_descriptor(config);
  return ok;
}

std::string StringOf(libusb_device_handle* handle, std::uint8_t index) {
  if (handle == nullptr || index == 0) return {};
  unsigned char text[kStringLength] = {};
  const int length = libusb_get_string_descriptor_ascii(handle, index, text, sizeof text);
  return length > 0 ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)) : std::string();
}

int TimeoutOf(TimeLimit limit) {
  // libusb reads a time-out of 0 as "no limit": the shortest limit it can wait is 1 ms.
  if (!limit) return static_cast<int>(kUnlimitedSliceMs);
  return static_cast<int>(std::clamp<long long>(limit->count(), 1, 0x7FFFFFFF));
}

class FtdiLink final : public InterfaceLink {
 public:
  FtdiLink(ftdi_context* ftdi, Endpoints endpoints) : ftdi_(ftdi), endpoints_(endpoints) {}
  ~FtdiLink() override {
    ftdi_usb_close(ftdi_);
    ftdi_free(ftdi_);
  }

  LinkStatus Reset() override { return ftdi_usb_reset(ftdi_) == 0 ? LinkStatus::kOk : LinkStatus::kIo; }
  LinkStatus Purge(bool receive, bool transmit) override {
    if (receive && ftdi_tciflush(ftdi_) != 0) return LinkStatus::kIo;
    if (transmit && ftdi_tcoflush(ftdi_) != 0) return LinkStatus::kIo;
    return LinkStatus::kOk;
  }
  LinkStatus SetLatencyTimer(std::uint8_t milliseconds) override {
    return ftdi_set_latency_timer(ftdi_, milliseconds) == 0 ? LinkStatus::kOk : LinkStatus::kIo;
  }
  LinkStatus Write(std::span<const std::uint8_t> bytes, TimeLimit limit, std::size_t* written) override {
    *written = 0;
    do {
      if (cancelled_) return LinkStatus::kGone;
      int moved = 0;
      const int status = libusb_bulk_transfer(ftdi_->usb_dev, endpoints_.out, const_cast<std::uint8_t*>(bytes.data()) + *written,
                                              static_cast<int>(bytes.size() - *written), &moved, TimeoutOf(limit));
      *written += static_cast<std::size_t>(std::max(moved, 0));
      if (status == LIBUSB_ERROR_TIMEOUT && !limit) continue;
      if (status == LIBUSB_ERROR_TIMEOUT) return LinkStatus::kOk;
      if (status != LIBUSB_SUCCESS) return StatusOfLibusb(status);
    } while (*written < bytes.size());
    return LinkStatus::kOk;
  }
  LinkStatus ReadRaw(std::span<std::uint8_t> raw, TimeLimit limit, std::size_t* received) override {
    *received = 0;
    for (;;) {
      if (cancelled_) return LinkStatus::kGone;
      int moved = 0;
      const int status = libusb_bulk_transfer(ftdi_->usb_dev, endpoints_.in, raw.data(), static_cast<int>(raw.size()),
                                              &moved, TimeoutOf(limit));
      *received = static_cast<std::size_t>(std::max(moved, 0));
      if (status == LIBUSB_ERROR_TIMEOUT && *received == 0 && !limit) continue;
      if (status == LIBUSB_ERROR_TIMEOUT || status == LIBUSB_SUCCESS) return LinkStatus::kOk;
      return StatusOfLibusb(status);
    }
  }
  LinkStatus CyclePort() override {
    // The chip re-enumerates: libusb then answers that this handle's device is not there any more.
    const int status = libusb_reset_device(ftdi_->usb_dev);
    return status == LIBUSB_SUCCESS || status == LIBUSB_ERROR_NOT_FOUND ? LinkStatus::kOk : StatusOfLibusb(status);
  }
  void Cancel() override { cancelled_ = true; }

 private:
  ftdi_context* ftdi_;
  Endpoints endpoints_;
  std::atomic<bool> cancelled_{false};
};

class LibusbBackend final : public Backend {
 public:
  ~LibusbBackend() override {
    if (context_ != nullptr) libusb_exit(context_);
  }

  LinkStatus Enumerate(std::vector<ChipDescription>* chips) override {
    chips->clear();
    libusb_context* context = Context();
    if (context == nullptr) return LinkStatus::kOk;  // no USB support here: nothing is attached
    const DeviceList list(context);
    if (list.Status() != 0) return StatusOfLibusb(list.Status());
    for (libusb_device* device : list.Devices()) {
      libusb_device_descriptor descriptor{};
      if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS) continue;
      if (!IsFtdiChip(descriptor.idVendor, descriptor.idProduct)) continue;
      ChipDescription chip;
      chip.vendorId = descriptor.idVendor;
      chip.productId = descriptor.idProduct;
      chip.release = descriptor.bcdDevice;
      chip.key = KeyOf(device);
      chip.locationId = static_cast<std::uint32_t>((libusb_get_bus_number(device) << 4) | libusb_get_port_number(device));
      libusb_config_descriptor* config = nullptr;
      if (libusb_get_active_config_descriptor(device, &config) == LIBUSB_SUCCESS) {
        chip.interfaceCount = config->bNumInterfaces;
        libusb_free_config_descriptor(config);
      }
      Endpoints endpoints;
      if (FindEndpoints(device, 0, &endpoints)) chip.packetSize = endpoints.inPacketSize;
      // A chip that cannot be opened (another program has it, or no permission) is listed without
      // its strings.
      libusb_device_handle* handle = nullptr;
      if (libusb_open(device, &handle) == LIBUSB_SUCCESS) {
        chip.serial = StringOf(handle, descriptor.iSerialNumber);
        chip.product = StringOf(handle, descriptor.iProduct);
        libusb_close(handle);
      }
      chips->push_back(std::move(chip));
    }
    return LinkStatus::kOk;
  }

  LinkStatus Open(const ChipDescription& chip, unsigned interfaceIndex, std::unique_ptr<InterfaceLink>* link) override {
    if (interfaceIndex > 3) return LinkStatus::kNotFound;
    ftdi_context* ftdi = ftdi_new();
    if (ftdi == nullptr) return LinkStatus::kNoMemory;
    auto fail = [ftdi](LinkStatus status) {
      ftdi_free(ftdi);
      return status;
    };
    if (ftdi_set_interface(ftdi, static_cast<ftdi_interface>(INTERFACE_A + static_cast<int>(interfaceIndex))) != 0)
      return fail(LinkStatus::kNotFound);
    const DeviceList list(ftdi->usb_ctx);
    if (list.Status() != 0) return fail(StatusOfLibusb(list.Status()));
    const auto found = std::find_if(list.Devices().begin(), list.Devices().end(),
                                    [&](libusb_device* d) { return KeyOf(d) == chip.key; });
    if (found == list.Devices().end()) return fail(LinkStatus::kNotFound);
    Endpoints endpoints;
    if (!FindEndpoints(*found, interfaceIndex, &endpoints)) return fail(LinkStatus::kNotFound);
    // Opens the device and claims the interface; -5 is libftdi's "claim failed": another owner has it.
    const int opened = ftdi_usb_open_dev(ftdi, *found);
    if (opened != 0) return fail(opened == -5 ? LinkStatus::kBusy : LinkStatus::kIo);
    *link = std::make_unique<FtdiLink>(ftdi, endpoints);
    return LinkStatus::kOk;
  }

 private:
  libusb_context* Context() {
    std::lock_guard lock(mutex_);
    if (context_ == nullptr && libusb_init(&context_) != LIBUSB_SUCCESS) context_ = nullptr;
    return context_;
  }

  std::mutex mutex_;
  libusb_context* context_ = nullptr;
};

}  // namespace

Backend& ProductionBackend() {
  static LibusbBackend backend;
  return backend;
}

}  // namespace tvr::usbdriver
