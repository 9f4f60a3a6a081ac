#ifndef TVR_KIVO_FLAGS_H
#define TVR_KIVO_FLAGS_H

/** @file KivoFlags.h
 * Kivo unit codes shared by C and C++ callers: the two protocols a unit speaks (they double as its UDP
 * ports), its two USB connectors, and the decoded power and battery flag word.
 */
#include "WinTypes.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

/** The protocol a unit speaks; the value is also the unit's UDP port and the protocol code in its USB
 * serial number.
 */
enum eKivoProtocol {
  enInvalidProtocol = 0,  ///< No protocol.
  en1553Protocol = 5459,  ///< MIL-STD-1553 (0x1553).
  en429Protocol = 1065,   ///< ARINC 429 (0x429).
};

/** A unit's USB connector; the value is the letter that starts the USB serial number of its chip. */
enum eUsbConnector {
  enInvalidConnector = 0,    ///< No connector.
  enUsbPowerConnector = 80,  ///< The power connector, 'P'.
  enUsbDataConnector = 67,   ///< The data connector, 'C'.
};

/** The unit's powerStatus word, decoded. Its bits are active low: a flag is true when its bit is 0. */
typedef struct {
  bool flag_PowerPortHasPower;                   ///< Bit 0x0010: the power port has power.
  bool flag_PowerPortExceedsSafeCurrent;         ///< Bit 0x0020: the power port draws more than is safe.
  bool flag_PowerPortExceedsSafeChargerCurrent;  ///< Bit 0x0002: above the safe charger current.
  bool flag_PowerPortExceedsSafePcUsbCurrent;    ///< Bit 0x0008: above the safe current of a PC's USB port.
  bool flag_CommPortEnumerated;                  ///< Bit 0x0100: the data port is enumerated by the host.
  bool flag_CommPortHasPower;                    ///< Bit 0x0040: the data port has power.
  bool flag_CommPortExceedsSafeCurrent;          ///< Bit 0x0080: the data port draws more than is safe.
  bool flag_CommPortSuspended;                   ///< Bit 0x0800: the data port is suspended.
  bool flag_BatteryInstalled;                    ///< Bit 0x4000: a battery is installed.
} t_KivoPowerFlags;

#endif
