#pragma once
// The seam below the FT_* calls: a backend lists the FTDI chips on the bus with their descriptors and
// opens one USB interface of a chip for block transfers. Production: libusb-1.0 with libftdi1; tests: a
// simulated FT2232H. Every operation may be called from several threads; a link is used by at most one
// reader and one writer at a time, and Cancel may come from any thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tvr::usbdriver {

// A transfer's time limit; empty waits without limit.
using TimeLimit = std::optional<std::chrono::milliseconds>;

enum class LinkStatus {
  kOk,
  kGone,      // the chip left the bus (unplugged, cycled, or the link was cancelled)
  kBusy,      // the interface is claimed already
  kNotFound,  // no such chip or interface
  kIo,        // any other transfer failure
  kNoMemory,
};

// One chip as enumerated, from its device descriptor and strings.
struct ChipDescription {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t release = 0;  // bcdDevice: tells the chip type
  std::uint8_t interfaceCount = 0;
  std::uint16_t packetSize = 512;  // bulk IN packet size: 512 at high speed, 64 at full speed
  std::uint32_t locationId = 0;
  std::string serial;   // the chip's serial string
  std::string product;  // the chip's product string
  std::uint64_t key = 0;  // the backend's identity of the chip, for Open
};

// One claimed interface of a chip.
class InterfaceLink {
 public:
  virtual ~InterfaceLink() = default;

  // Resets the interface's serial engine (its buffers empty).
  virtual LinkStatus Reset() = 0;
  virtual LinkStatus Purge(bool receive, bool transmit) = 0;
  virtual LinkStatus SetLatencyTimer(std::uint8_t milliseconds) = 0;
  // One bulk OUT transfer; *written is what the chip took before the limit.
  virtual LinkStatus Write(std::span<const std::uint8_t> bytes, TimeLimit limit, std::size_t* written) = 0;
  // One bulk IN transfer into raw (a whole number of packets): each packet begins with the chip's two
  // modem-status bytes. Answers kOk with *received = 0 when the limit ran out with nothing.
  virtual LinkStatus ReadRaw(std::span<std::uint8_t> raw, TimeLimit limit, std::size_t* received) = 0;
  virtual LinkStatus CyclePort() = 0;
  // Ends a transfer blocked in another thread (it answers kGone), and every later one.
  virtual void Cancel() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  virtual LinkStatus Enumerate(std::vector<ChipDescription>* chips) = 0;
  virtual LinkStatus Open(const ChipDescription& chip, unsigned interfaceIndex,
                          std::unique_ptr<InterfaceLink>* link) = 0;
};

// The chips on this machine's USB buses, through libusb-1.0 and libftdi1.
Backend& ProductionBackend();
// The backend the FT_* calls use: the installed one, else the production backend.
Backend& CurrentBackend();
// Installs a backend (null: back to the production backend) and answers the one it replaces. The backend must
// outlive every handle opened through it.
Backend* InstallBackend(Backend* backend);

// Installs a backend for a scope.
class ScopedBackend {
 public:
  explicit ScopedBackend(Backend& backend) : previous_(InstallBackend(&backend)) {}
  ~ScopedBackend() { InstallBackend(previous_); }
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;

 private:
  Backend* previous_;
};

}  // namespace tvr::usbdriver
