#ifndef TVR_SYSIO_H
#define TVR_SYSIO_H

// What the boards' kernel driver exchanges with the host: the request codes of its device nodes
// "/dev/morwel%d" and the records they carry. The codes use the driver's type letter 'E' and the standard
// Linux encoding of direction (bits 30-31), argument size (bits 16-29) and request number (bits 0-7).
#include <stdint.h>

#define TVR_DEVICE_NODE_FORMAT "/dev/morwel%d"

// Bank information: dwBank in, physical address and length out.
typedef struct {
  uint32_t dwBank;
  uint32_t dwAddress;
  uint32_t dwLength;
} TvrBankInfo;

// One device and module (bank 0..8, or 255 for the board as a whole).
typedef struct {
  int nDevice;
  int nModule;
} t_TvrDevModPair;

// Wait for one module's interrupt with a timeout in milliseconds.
typedef struct {
  uint32_t nModule;
  uint32_t timeout;
  uint32_t timedOut;
} TvrIRQRequest;

#define TVR_MAX_DEVMOD_PAIRS 32

// Wait for the first interrupt among several device and module pairs; unused pairs hold -1, -1.
typedef struct {
  t_TvrDevModPair DevModPairs[TVR_MAX_DEVMOD_PAIRS];
  uint32_t numpairs;
  uint32_t modulesInterrupting;
  uint32_t timeout;
  uint32_t timedOut;
} TvrMultipleIRQMultipleDeviceRequest;

#define TVR_IOCTL_BANK_INFO 0xC00C4501UL                  // read/write, TvrBankInfo
#define TVR_IOCTL_INTERRUPT_COUNT 0x80044502UL            // read, 32-bit total count
#define TVR_IOCTL_CHANNEL_INTERRUPT_COUNT 0xC0044503UL    // read/write, 32-bit: channel in, count out
#define TVR_IOCTL_INTERRUPT_CHANNELS 0x80014504UL         // read, one byte (channel shadow)
#define TVR_IOCTL_IRQ_NUMBER 0x80044505UL                 // read, 32-bit IRQ number
#define TVR_IOCTL_WAIT_FOR_INTERRUPT 0x00004506UL         // no argument; blocks until the board interrupts
#define TVR_IOCTL_WAIT_FOR_MODULE_INTERRUPT 0xC00C4508UL  // read/write, TvrIRQRequest
#define TVR_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS 0xC1104509UL  // read/write, TvrMultipleIRQMultipleDeviceRequest

#ifdef __cplusplus
static_assert(sizeof(TvrBankInfo) == 12, "TvrBankInfo is a 12-byte driver record");
static_assert(sizeof(TvrIRQRequest) == 12, "TvrIRQRequest is a 12-byte driver record");
static_assert(sizeof(TvrMultipleIRQMultipleDeviceRequest) == 272,
              "TvrMultipleIRQMultipleDeviceRequest is a 272-byte driver record");
#endif

#endif
