// The installed backend. Without one the bus is empty: nothing is listed and nothing opens.
#include <atomic>

#include "usbdriver/usb_backend.h"

namespace tvr::usb {
namespace {

class EmptyBus final : public Backend {
 public:
  LinkStatus Enumerate(std::vector<ChipDescription>* chips) override {
    chips->clear();
    return LinkStatus::kOk;
  }
  LinkStatus Open(const ChipDescription&, unsigned, std::unique_ptr<InterfaceLink>*) override {
    return LinkStatus::kNotFound;
  }
};

EmptyBus gEmptyBus;
std::atomic<Backend*> gInstalled{nullptr};

}  // namespace

Backend& CurrentBackend() {
  Backend* installed = gInstalled.load(std::memory_order_acquire);
  return installed != nullptr ? *installed : gEmptyBus;
}

Backend* InstallBackend(Backend* backend) { return gInstalled.exchange(backend, std::memory_order_acq_rel); }

}  // namespace tvr::usb
