#pragma once
// Two handles bound to one USB unit, whatever bus the unit is on (the simulated chip or an emulated one
// under the production backend): they share one pair of interfaces, reach the unit's memory, and the
// last release gives both interfaces back.
#include <gtest/gtest.h>

#include "TvrKivoMs.h"
#include "support/lifecycle_fixture.h"
#include "sim/unit/unit_model.h"

namespace tvr::test {

template <typename Bus>
void ExpectTwoHandlesShareTheUnitAndReleaseIt(Bus& bus, unsigned unitNumber, WORD device, int handle) {
  sim::unit::UnitModel& unit = bus.Model(unitNumber);
  unit.SetModuleType(2, 5);
  EXPECT_EQ(b2drmIsRemoteDeviceReachable(device), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(device, 0, handle), 0);
  ASSERT_EQ(b2drmInitRemoteAccessToDevice(device, 2, handle + 1), 0);
  EXPECT_EQ(b2drmIsUSB(handle), 1u);
  EXPECT_EQ(bus.ClaimedInterfaces(unitNumber), 2u);  // one pair shared by both handles
  EXPECT_EQ(remoteDevices[handle + 1].pHostToDeviceRawMemory, remoteDevices[handle].pHostToDeviceRawMemory);
  EXPECT_EQ(remoteDevices[handle + 1].moduleType, 5);

  b2drmWriteWordToDpr(0x40, 0xBEEF, "word", handle + 1);
  EXPECT_EQ(unit.PeekWord(2, 0x40), 0xBEEF);
  unit.PokeWord(0, 0x100, 0x1234);
  EXPECT_EQ(b2drmReadWordFromDpr(0x100, "word", handle), 0x1234);

  b2drmReleaseRemoteAccessToDevice(device, 0, handle);
  EXPECT_EQ(bus.ClaimedInterfaces(unitNumber), 2u);
  b2drmReleaseRemoteAccessToDevice(device, 2, handle + 1);
  EXPECT_EQ(bus.ClaimedInterfaces(unitNumber), 0u);
  ExpectDefaultEntry(handle + 1);
}

}  // namespace tvr::test
