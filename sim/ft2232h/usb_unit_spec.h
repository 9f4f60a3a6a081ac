#pragma once
// A Kivo unit attached over USB, as a test or a program plugs it into either emulation of the chip: the
// FT2232H's identity and the unit behind it.
#include <cstdint>
#include <memory>
#include <string>

#include "sim/unit/unit_config.h"
#include "sim/unit/unit_model.h"

namespace tvr::sim::ft2232h {

inline constexpr std::size_t kUsbBlockSize = 512;  // the unit's USB message buffer

struct UsbUnitSpec {
  std::string serial = "DTVR1553001553";  // the chip's serial string; interfaces add "A" and "B"
  std::string product = "TVR-1553KIVO/Vk";
  std::uint16_t productId = 0x6010;
  std::uint16_t release = 0x0700;  // FT2232H
  // The unit behind the chip; null makes one from `unit` (its message limit cut to the USB block).
  std::shared_ptr<sim::unit::UnitModel> model;
  sim::unit::UnitConfig unit;
  // An FT-X chip of the same product beside it, as 429 units have (the simulated bus only).
  bool powerInterface = false;

  // `model`, or a new one made from `unit`.
  std::shared_ptr<sim::unit::UnitModel> MakeModel() const;
};

}  // namespace tvr::sim::ft2232h
