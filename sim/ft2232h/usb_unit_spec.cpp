/*
 * Returns the given model as it is; otherwise each call builds a new model from the config, its
 * message size capped at 512.
 */
#include "sim/ft2232h/usb_unit_spec.h"

#include <algorithm>

namespace tvr::sim::ft2232h {

std::shared_ptr<sim::unit::UnitModel> UsbUnitSpec::MakeModel() const {
  if (model != nullptr) return model;
  sim::unit::UnitConfig config = unit;
  config.maxMessageSize = std::min(config.maxMessageSize, kUsbBlockSize);
  return std::make_shared<sim::unit::UnitModel>(config);
}

}  // namespace tvr::sim::ft2232h
