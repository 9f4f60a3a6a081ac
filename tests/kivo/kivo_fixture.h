#pragma once
// A CKIVOInterface object and a simulated unit on loopback, in a working directory of the test's own.
#include <gtest/gtest.h>

#include "KivoInterface.h"
#include "support/sim_fixture.h"
#include "support/temp_dir.h"

namespace tvr::test {

inline sim::ServerConfig UnitWith(void (*adjust)(sim::UnitConfig&)) {
  sim::ServerConfig config;
  if (adjust != nullptr) adjust(config.unit);
  return config;
}

class KivoUnitTest : public ::testing::Test {
 protected:
  explicit KivoUnitTest(const sim::ServerConfig& config = {}) : unit(config) {}

  void Connect() {
    ASSERT_EQ(kivo.NETConnect_Kivo("127.0.0.1", static_cast<eKivoUDPport>(unit.DataPort())), 0);
  }
  sim::UnitModel& Model() { return unit.Model(); }

  ScopedTempDir directory;
  SimulatedUnit unit;
  CKIVOInterface kivo;
};

}  // namespace tvr::test
