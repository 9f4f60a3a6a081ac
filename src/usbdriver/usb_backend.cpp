// The installed backend; by default the production one over libusb-1.0 and libftdi1.
#include <atomic>

#include "usbdriver/usb_backend.h"

namespace tvr::usbdriver {
namespace {
std::atomic<Backend*> gInstalled{nullptr};
}  // namespace

Backend& CurrentBackend() {
  Backend* installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : ProductionBackend();
}

Backend* InstallBackend(Backend* backend) { return gInstalled.exchange(backend, std::memory_order_acq_rel); }

}  // namespace tvr::usbdriver
