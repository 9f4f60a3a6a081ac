#include "sim/umock/umock_ft2232h.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "sim/ft2232h/descriptors.h"

namespace tvr::sim::umock {

UmockFt2232h::UmockFt2232h() : testbed_(umockdev_testbed_new()), responder_(std::make_unique<UsbdevfsResponder>()) {}

UmockFt2232h::~UmockFt2232h() {
  responder_->Stop();
  for (const std::string& node : responder_->PluggedNodes()) {
    umockdev_testbed_detach_ioctl(testbed_, node.c_str(), nullptr);
  }
  responder_.reset();
  g_object_unref(testbed_);
}

bool UmockFt2232h::InMockEnvironment() {
  // umockdev_in_mock_environment() answers only once a testbed exists; the preload is what matters.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload.so") != nullptr;
}

unsigned UmockFt2232h::AddUnit(const ft2232h::UsbUnitSpec& spec) {
  // Units are added from one thread at a time; the testbed is changed outside the responder's lock,
  // which its requests take.
  const unsigned unit = responder_->Units() + 1;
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
  for (const std::uint8_t byte : ft2232h::SysfsDescriptors(spec)) {
    std::snprintf(line, sizeof line, "%02X", byte);
    record += line;
  }
  record += "\n";
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    const std::string text = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not add the emulated FT2232H: " + text);
  }
  if (!umockdev_testbed_attach_ioctl(testbed_, node, responder_->Handler(), &error)) {
    const std::string text = error != nullptr ? error->message : "unknown";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not attach the FT2232H responder: " + text);
  }
  sysPaths_.push_back("/sys/devices/" + sysName);
  return responder_->Add(spec, node);
}

unit::UnitModel& UmockFt2232h::Model(unsigned unit) { return responder_->Model(unit); }

void UmockFt2232h::Unplug(unsigned unit) {
  if (responder_->Unplug(unit)) umockdev_testbed_remove_device(testbed_, sysPaths_[unit - 1].c_str());
}

std::size_t UmockFt2232h::TriggerInterrupt(unsigned unit, unsigned module) {
  return responder_->TriggerInterrupt(unit, module);
}

UmockChipCounters UmockFt2232h::Counters(unsigned unit) { return responder_->Counters(unit); }

unsigned UmockFt2232h::ClaimedInterfaces(unsigned unit) { return responder_->ClaimedInterfaces(unit); }

}  // namespace tvr::sim::umock
