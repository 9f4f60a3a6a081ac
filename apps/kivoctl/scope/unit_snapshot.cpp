/*
 * Builds the unit's part of a snapshot answer. Identity, pass, time and reachability are always
 * included. The failure text appears only together with a recorded library status. The board's
 * values appear only once some pass has reached the unit, since before that they are zeros.
 */
#include "scope/unit_snapshot.h"

namespace kivoctl::scope {

nlohmann::json UnitSnapshot::UnitJson() const {
  nlohmann::json unit{{"name", name},         {"device", device},     {"pass", pass},
                      {"time", timeMs},       {"reachable", reachable}, {"everReached", everReached}};
  if (status) {
    unit["status"] = *status;
    unit["failure"] = failure;
  }
  if (everReached) {
    unit["headerVersion"] = headerVersion;
    unit["signature"] = signature;
    unit["boardType"] = boardType;
    unit["moduleTypes"] = moduleTypes;
    unit["irig"] = {{"available", irig.available}, {"days", irig.days},     {"hours", irig.hours},
                    {"minutes", irig.minutes},     {"seconds", irig.seconds}, {"secondsOfDay", irig.secondsOfDay}};
    nlohmann::json counts = nlohmann::json::array();
    for (const auto& [module, count] : interruptCounts) counts.push_back({{"module", module}, {"count", count}});
    unit["interruptCounts"] = counts;
  }
  return unit;
}

}  // namespace kivoctl::scope
