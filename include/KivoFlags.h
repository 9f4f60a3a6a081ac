#ifndef TVR_KIVO_FLAGS_H
#define TVR_KIVO_FLAGS_H

// Kivo unit codes shared by C and C++ callers: the two protocols a unit speaks (they double as its UDP
// ports), its two USB connectors, and the decoded power and battery flag word.
#include "WinTypes.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

enum eKivoProtocol {
  enInvalidProtocol = 0,
  en1553Protocol = 5459,  // 0x1553
  en429Protocol = 1065,   // 0x429
};

enum eUsbConnector {
  enInvalidConnector = 0,
  enUsbPowerConnector = 80,  // 'P'
  enUsbDataConnector = 67,   // 'C'
};

// The unit's powerStatus word, decoded. Its bits are active low: a flag is true when its bit is 0.
typedef struct {
  bool flag_PowerPortHasPower;                   // 0x0010
  bool flag_PowerPortExceedsSafeCurrent;         // 0x0020
  bool flag_PowerPortExceedsSafeChargerCurrent;  // 0x0002
  bool flag_PowerPortExceedsSafePcUsbCurrent;    // 0x0008
  bool flag_CommPortEnumerated;                  // 0x0100
  bool flag_CommPortHasPower;                    // 0x0040
  bool flag_CommPortExceedsSafeCurrent;          // 0x0080
  bool flag_CommPortSuspended;                   // 0x0800
  bool flag_BatteryInstalled;                    // 0x4000
} t_KivoPowerFlags;

#endif
