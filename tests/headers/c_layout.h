/*
 * The caller passes two macros to TVR_LAYOUT_FACTS, and the list expands into the initializers of
 * a t_LayoutFact array. The C file builds its array and exports it with C linkage. The C++ test
 * builds a second array from the same expansion and compares the two entry by entry, by index. The
 * order of the list is therefore the order of both arrays, and a record added to the list is
 * measured by both compilers at once.
 */
#ifndef TVR_TEST_C_LAYOUT_H
#define TVR_TEST_C_LAYOUT_H
/* Sizes and field offsets of the public records, taken once by the C compiler (c_layout.c) and once by
   the C++ compiler (layout_test.cpp) from the same list. */
#include <stddef.h>

#include "IniOptions.h"
#include "KivoTiming.h"
#include "TvrKivoMs.h"
#include "WinTypes.h"
#include "deviceio.h"
#include "tvr7100.h"
#include "tvrsysio.h"

/* Each SIZE or OFFSET use becomes exactly one array entry, so the order of the uses here is the
   order in which the test pairs entries. */
#define TVR_LAYOUT_FACTS(SIZE, OFFSET)                                                           \
  SIZE(t_RemoteDeviceInfo)                                                                       \
  OFFSET(t_RemoteDeviceInfo, baseAddress) OFFSET(t_RemoteDeviceInfo, remoteAccess)               \
  OFFSET(t_RemoteDeviceInfo, usbConnection) OFFSET(t_RemoteDeviceInfo, vendorId)                 \
  OFFSET(t_RemoteDeviceInfo, serialNumStr) OFFSET(t_RemoteDeviceInfo, remoteIpAddress)           \
  OFFSET(t_RemoteDeviceInfo, localUdpPort) OFFSET(t_RemoteDeviceInfo, pHostToDeviceRawMemory)    \
  OFFSET(t_RemoteDeviceInfo, pHostToDeviceInterrupt) OFFSET(t_RemoteDeviceInfo, debugOn)         \
  OFFSET(t_RemoteDeviceInfo, hIntNotifyThread) OFFSET(t_RemoteDeviceInfo, hThread)               \
  OFFSET(t_RemoteDeviceInfo, intThreadParams)                                                    \
  SIZE(t_InterruptThreadParams) OFFSET(t_InterruptThreadParams, cv)                              \
  SIZE(t_IniOptions) SIZE(t_Steps) SIZE(t_DebugTiming) SIZE(LARGE_INTEGER) SIZE(t_devinfo)       \
  SIZE(t_BatteryInfo) SIZE(t_Tvr7100MemoryMap) SIZE(INSTANCE_TVR7100) SIZE(t_IrigTime)           \
  SIZE(TvrBankInfo) SIZE(t_TvrDevModPair) SIZE(TvrIRQRequest) SIZE(TvrMultipleIRQMultipleDeviceRequest)

/* One measured fact: the name is the stringized expression, such as "sizeof t_IniOptions" or
   "t_InterruptThreadParams.cv", and the value is that size or offset in bytes. */
typedef struct {
  const char* name;
  size_t value;
} t_LayoutFact;

#ifdef __cplusplus
extern "C" {
#endif
/* The extern "C" block keeps this name unmangled, so the C++ test links to the array the C
   compiler built. */
extern const t_LayoutFact tvrCLayout[];
/* The C file computes this count from the array's own size, because C++ sees only an unbounded
   declaration. */
extern const size_t tvrCLayoutCount;
#ifdef __cplusplus
}
#endif

#endif
