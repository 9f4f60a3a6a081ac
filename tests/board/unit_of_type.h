#pragma once
// A simulated unit that reports the given board type; everything else as the simulator's defaults.
#include "WinTypes.h"
#include "sim/unit/unit_server.h"

namespace tvr::test {

inline tvr::sim::unit::ServerConfig UnitOfType(WORD boardType) {
  tvr::sim::unit::ServerConfig config;
  config.unit.identity.boardType = boardType;
  return config;
}

}  // namespace tvr::test
