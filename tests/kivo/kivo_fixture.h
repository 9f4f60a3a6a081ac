#pragma once
// A CKIVOInterface object and a simulated unit, in a working directory of the test's own. The unit is
// reached over loopback UDP (KivoUnitTest), or over either transport by one test body (KivoOnBoth, a
// typed fixture: the same body runs against the unit over UDP and on the simulated USB bus).
#include <gtest/gtest.h>

#include <string>

#include "KivoInterface.h"
#include "sim/usb/simulated_ft2232h.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"
#include "usbdriver/usb_backend.h"

namespace tvr::test {

inline constexpr char kKivoUsbSerial[] = "CTVR1553001553";  // a 1553 unit with serial number 1553

inline sim::unit::ServerConfig UnitWith(void (*adjust)(sim::unit::UnitConfig&)) {
  sim::unit::ServerConfig config;
  if (adjust != nullptr) adjust(config.unit);
  return config;
}

class KivoUnitTest : public ::testing::Test {
 protected:
  explicit KivoUnitTest(const sim::unit::ServerConfig& config = {}) : unit(config) {}

  void Connect() {
    ASSERT_EQ(kivo.NETConnect_Kivo("127.0.0.1", static_cast<eKivoUDPport>(unit.DataPort())), 0);
  }
  sim::unit::UnitModel& Model() { return unit.Model(); }

  ScopedTempWorkingDir directory;
  SimulatedUnit unit;
  CKIVOInterface kivo;
};

// The unit served on a loopback port pair; connected by address and port.
class UdpKivoUnit {
 public:
  static constexpr char kName[] = "Udp";
  explicit UdpKivoUnit(const sim::unit::UnitConfig& config) : unit_(Server(config)) {}

  int Connect(CKIVOInterface& kivo) {
    return kivo.NETConnect_Kivo("127.0.0.1", static_cast<eKivoUDPport>(unit_.DataPort()));
  }
  sim::unit::UnitModel& Model() { return unit_.Model(); }
  // The unit stops answering.
  void Silence() { unit_.Server().Stop(); }

 private:
  static sim::unit::ServerConfig Server(const sim::unit::UnitConfig& config) {
    sim::unit::ServerConfig server;
    server.unit = config;
    return server;
  }
  SimulatedUnit unit_;
};

// The unit behind its FT2232H on the simulated USB bus; connected by its USB serial number.
class UsbKivoUnit {
 public:
  static constexpr char kName[] = "Usb";
  explicit UsbKivoUnit(const sim::unit::UnitConfig& config) {
    sim::ft2232h::UsbUnitSpec spec;
    spec.serial = kKivoUsbSerial;
    spec.unit = config;
    number_ = bus_.AddUnit(spec);
  }

  int Connect(CKIVOInterface& kivo) { return kivo.USBConnect_Kivo(kKivoUsbSerial); }
  sim::unit::UnitModel& Model() { return bus_.Model(number_); }
  // The unit is unplugged.
  void Silence() { bus_.Unplug(number_); }

 private:
  sim::usb::SimulatedFt2232h bus_;
  usbdriver::ScopedBackend installed_{bus_};
  unsigned number_ = 0;
};

template <typename Transport>
class KivoOnBoth : public ::testing::Test {
 protected:
  explicit KivoOnBoth(const sim::unit::UnitConfig& config = {}) : transport(config) {}

  void Connect() { ASSERT_EQ(transport.Connect(kivo), 0); }
  sim::unit::UnitModel& Model() { return transport.Model(); }

  ScopedTempWorkingDir directory;
  Transport transport;
  CKIVOInterface kivo;  // last: disconnects before the unit goes
};

using KivoTransports = ::testing::Types<UdpKivoUnit, UsbKivoUnit>;

struct KivoTransportName {
  template <typename T>
  static std::string GetName(int) {
    return T::kName;
  }
};

}  // namespace tvr::test
