/** @file tvrsysio.h
 * What the boards' kernel driver exchanges with the host: the name of its device nodes, its request
 * codes and the records they carry. The codes use the driver's type letter 'E' and the standard Linux
 * encoding of direction (bits 30-31), argument size (bits 16-29) and request number (bits 0-7).
 */
#ifndef TVR_SYSIO_H
#define TVR_SYSIO_H

#include <stdint.h>

/** The device node of board n: this format filled with n, opened read/write. */
#define TVR_DEVICE_NODE_FORMAT "/dev/morwel%d"

/** Bank information (request 1, 12 bytes): where bank dwBank of the board lies. */
typedef struct {
  uint32_t dwBank;     ///< In: bank number 0..8 (4 is the global register bank).
  uint32_t dwAddress;  ///< Out: physical address of the bank.
  uint32_t dwLength;   ///< Out: length of the bank in bytes.
} TvrBankInfo;

/** One device and module of a multiple-interrupt wait. */
typedef struct {
  int nDevice;  ///< Device number 0..31.
  int nModule;  ///< Module (bank) 0..8, or 255 for the board as a whole.
} t_TvrDevModPair;

/** Wait for one module's interrupt with a time-out (request 8, 12 bytes). */
typedef struct {
  uint32_t nModule;   ///< In: module number 0..8.
  uint32_t timeout;   ///< In: time-out in milliseconds.
  uint32_t timedOut;  ///< Out: non-zero when the time-out passed before an interrupt.
} TvrIRQRequest;

/** Most device and module pairs one multiple-interrupt wait takes. */
#define TVR_MAX_DEVMOD_PAIRS 32

/** Wait for the first interrupt among several device and module pairs (request 9, 272 bytes). */
typedef struct {
  t_TvrDevModPair DevModPairs[TVR_MAX_DEVMOD_PAIRS];  ///< In: the pairs; unused entries hold -1, -1.
  uint32_t numpairs;                                   ///< In: pairs used, 1..32.
  uint32_t modulesInterrupting;  ///< Out: bit i set when pair i interrupted.
  uint32_t timeout;              ///< In: time-out in milliseconds.
  uint32_t timedOut;             ///< Out: non-zero when the time-out passed before an interrupt.
} TvrMultipleIRQMultipleDeviceRequest;

#define TVR_IOCTL_BANK_INFO 0xC00C4501UL                  ///< Read/write, TvrBankInfo: where a bank lies.
#define TVR_IOCTL_INTERRUPT_COUNT 0x80044502UL            ///< Read, 32-bit: the board's total interrupt count.
#define TVR_IOCTL_CHANNEL_INTERRUPT_COUNT 0xC0044503UL    ///< Read/write, 32-bit: channel in, its count out.
#define TVR_IOCTL_INTERRUPT_CHANNELS 0x80014504UL         ///< Read, one byte: the interrupt channels (shadow byte).
#define TVR_IOCTL_IRQ_NUMBER 0x80044505UL                 ///< Read, 32-bit: the board's IRQ number.
#define TVR_IOCTL_WAIT_FOR_INTERRUPT 0x00004506UL         ///< No argument: blocks until the board interrupts.
#define TVR_IOCTL_WAIT_FOR_MODULE_INTERRUPT 0xC00C4508UL  ///< Read/write, TvrIRQRequest: one module, with a time-out.
#define TVR_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS 0xC1104509UL  ///< Read/write, TvrMultipleIRQMultipleDeviceRequest.

#ifdef __cplusplus
static_assert(sizeof(TvrBankInfo) == 12, "TvrBankInfo is a 12-byte driver record");
static_assert(sizeof(TvrIRQRequest) == 12, "TvrIRQRequest is a 12-byte driver record");
static_assert(sizeof(TvrMultipleIRQMultipleDeviceRequest) == 272,
              "TvrMultipleIRQMultipleDeviceRequest is a 272-byte driver record");
#endif

#endif
