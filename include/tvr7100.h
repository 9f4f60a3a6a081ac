/** @file tvr7100.h
 * Board API of the 7100 series, for boards in the host's bus and Kivo units alike: the global register
 * bank that every board and unit presents as module 4, board handles, identification, IRIG-B time, time
 * tags, and the timer and watchdog. Every call returns a status (tvr7100_errors.h, Link2Ram_Error.h).
 */
#ifndef TVR_7100_H
#define TVR_7100_H

#include <stddef.h>

#include "TvrExport.h"
#include "WinTypes.h"
#include "tvr7100_errors.h"

/** Battery registers of a Kivo unit (32 bytes at offset 288 of the register bank), read as 16 words. */
typedef struct {
  WORD request;            ///< Battery request word.
  WORD avgCurrent;         ///< Average current.
  WORD remainingCapacity;  ///< Remaining capacity.
  WORD fullCapacity;       ///< Full-charge capacity.
  WORD status;             ///< Battery status.
  WORD relativeCharge;     ///< Relative state of charge.
  WORD cycleCount;         ///< Charge cycles.
  WORD temperature;        ///< Temperature.
  WORD powerStatus;        ///< Power status.
  WORD BatteryDate;        ///< Manufacturing date.
  WORD BatterySerialNum;   ///< Serial number.
  WORD voltage;            ///< Voltage.
  WORD batteryType;        ///< Battery type.
  WORD reserved[3];        ///< Reserved.
} t_BatteryInfo;

/** The global register bank (480 bytes): bank 4 of a board, module 4 of a Kivo unit.
 *
 * It is device memory: every field is one access of its own width, never merged, split, cached or
 * reordered, hence volatile throughout. On a unit the bank is addressed by byte offset (offsetof).
 */
typedef struct {
  volatile WORD boardSigId;  ///< Signature: high byte the family (0x40, 0x4E or 0xAF for the 7100 series); low nibble the unique ID (a unit's: the low byte).
  volatile WORD softwareReset;  ///< Write only: bit n resets module n (bit n + 1 for modules 4..7); bit 4 resets all time tags.
  volatile WORD interruptStatus;  ///< Interrupt status (not used by the library).
  volatile WORD interruptReset;   ///< Interrupt reset (not used by the library).
  volatile WORD moduleInfo[4];  ///< Modules 0..3; bits 0..4 are the module type.
  volatile WORD clocksourceSelect;  ///< Time-tag source, 0 or 1.
  volatile WORD reserved;           ///< Reserved.
  volatile WORD IRcommand;  ///< IRIG-B command (write: bits 8..9) and status (bit 10 time available; bit 0 bit 16 of the seconds of day).
  volatile WORD IRsecondsOfDay;  ///< Bits 0..15 of the straight-binary seconds of day.
  volatile WORD IRdaysHours;     ///< Days and hours in BCD.
  volatile WORD IRminsSecs;      ///< Minutes and seconds in BCD.
  volatile WORD IRcontrol1;      ///< IRIG-B control functions 16..26 in bits 0..10.
  volatile WORD IRcontrol2;      ///< IRIG-B control functions 0..15.
  volatile WORD fpgaRevision;    ///< Interface (FPGA) revision.
  volatile WORD TMprescale;      ///< Timer prescale: microseconds per tick.
  volatile WORD TMpreload;       ///< Timer preload: ticks to count.
  volatile WORD TMcontrol;       ///< Timer control: bit 0 run, bit 1 reload, bit 2 interrupt, bit 3 global reset.
  volatile WORD TMcounter;       ///< Timer count in ticks.
  volatile WORD reserved_2[4];   ///< Reserved.
  volatile WORD boardType;       ///< Specific board type code (a unit's, or a PCI Express board's).
  volatile WORD boardInfo;       ///< Board information (not used by the library).
  volatile WORD reserved_3;      ///< Reserved.
  volatile WORD moduleInfoSecondGroup[4];  ///< Modules 4..7; bits 0..4 are the module type.
  volatile WORD reserved_4[12];  ///< Reserved.
  volatile WORD moduleIntCounters[5];  ///< Module interrupt counters (not used by the library).
  volatile WORD featureRegister;       ///< Feature register (not used by the library).
  volatile WORD reserved_5[38];        ///< Reserved.
  volatile WORD IRGenPreloadSec;       ///< IRIG generator preload: seconds.
  volatile WORD IRGenPreloadHourMin;   ///< IRIG generator preload: hours and minutes.
  volatile WORD IRGenPreloadDay;       ///< IRIG generator preload: day.
  volatile WORD IRGenPreloadCtrlLo;    ///< IRIG generator preload: control functions, low word.
  volatile WORD IRGenPreloadCtrlHi;    ///< IRIG generator preload: control functions, high word.
  volatile WORD IRGenPreloadSbsLo;     ///< IRIG generator preload: straight-binary seconds, low word.
  volatile WORD IRGenPreloadSbsHi;     ///< IRIG generator preload: straight-binary seconds, high word.
  volatile WORD reserved_6;            ///< Reserved.
  volatile WORD IRGenStart;            ///< IRIG generator start.
  volatile WORD reserved_7[7];         ///< Reserved.
  volatile WORD IRGenReadSec;          ///< IRIG generator read-back: seconds.
  volatile WORD IRGenReadMin;          ///< IRIG generator read-back: minutes.
  volatile WORD IRGenReadHour;         ///< IRIG generator read-back: hours.
  volatile WORD IRGenReadDay;          ///< IRIG generator read-back: day.
  volatile WORD IRGenReadCtrlLo;       ///< IRIG generator read-back: control functions, low word.
  volatile WORD IRGenReadCtrlHi;       ///< IRIG generator read-back: control functions, high word.
  volatile WORD IRGenReadSbsLo;        ///< IRIG generator read-back: straight-binary seconds, low word.
  volatile WORD IRGenReadSbsHi;        ///< IRIG generator read-back: straight-binary seconds, high word.
  volatile WORD Mode;                  ///< Kivo unit: mode.
  volatile WORD reserved_8[6];         ///< Reserved.
  volatile WORD SerialNumber;          ///< Kivo unit: serial number.
  volatile WORD Start;                 ///< Kivo unit: start.
  volatile WORD reserved_9[5];         ///< Reserved.
  volatile WORD Tvr7100FwRevMajor;     ///< Kivo unit: firmware revision, major.
  volatile WORD Tvr7100FwRevMinor;     ///< Kivo unit: firmware revision, minor.
  volatile WORD reserved_10[8];        ///< Reserved; words 2 and 3 are a unit's CommOptions register.
  volatile WORD OptionsReg;            ///< Kivo unit: bit 0 set when the unit supports the read with end-of-message clear.
  volatile WORD reserved_11[7];        ///< Reserved.
  volatile t_BatteryInfo BatteryInfo;  ///< Kivo unit: battery registers.
  volatile WORD reserved_12[63];       ///< Reserved.
  volatile WORD DebugLevel;            ///< Kivo unit: debug level.
  volatile DWORD MACaddress[2];        ///< Kivo unit: MAC address.
  volatile WORD reserved_13[3];        ///< Reserved.
  volatile WORD Status;                ///< Kivo unit: status.
  volatile DWORD IPaddress;            ///< Kivo unit: IPv4 address.
  volatile DWORD reserved_14[2];       ///< Reserved.
  volatile DWORD BoardID;              ///< Kivo unit: board ID.
} t_Tvr7100MemoryMap;

#ifdef __cplusplus
static_assert(sizeof(t_BatteryInfo) == 32, "t_BatteryInfo is 32 bytes");
static_assert(sizeof(t_Tvr7100MemoryMap) == 480, "the global register bank is 480 bytes");
static_assert(offsetof(t_Tvr7100MemoryMap, IRcommand) == 20 && offsetof(t_Tvr7100MemoryMap, fpgaRevision) == 32 &&
                  offsetof(t_Tvr7100MemoryMap, boardType) == 50 &&
                  offsetof(t_Tvr7100MemoryMap, moduleInfoSecondGroup) == 56 &&
                  offsetof(t_Tvr7100MemoryMap, IRGenPreloadSec) == 176 &&
                  offsetof(t_Tvr7100MemoryMap, IRGenReadSec) == 208 && offsetof(t_Tvr7100MemoryMap, Mode) == 224 &&
                  offsetof(t_Tvr7100MemoryMap, SerialNumber) == 238 &&
                  offsetof(t_Tvr7100MemoryMap, Tvr7100FwRevMajor) == 252 &&
                  offsetof(t_Tvr7100MemoryMap, OptionsReg) == 272 &&
                  offsetof(t_Tvr7100MemoryMap, BatteryInfo) == 288 &&
                  offsetof(t_Tvr7100MemoryMap, DebugLevel) == 446 &&
                  offsetof(t_Tvr7100MemoryMap, MACaddress) == 448 && offsetof(t_Tvr7100MemoryMap, Status) == 462 &&
                  offsetof(t_Tvr7100MemoryMap, IPaddress) == 464 && offsetof(t_Tvr7100MemoryMap, BoardID) == 476,
              "register offsets are fixed by the hardware");
#endif

/** Board handles: 0..15. */
#define TVR_MAX_BOARD_HANDLES 16
/** Module handle of an open board handle h in the bridge: this + h; every register access goes there. */
#define TVR_BOARD_HANDLE_MODULE_BASE 220
/** Module handle of a one-shot query or command on device d: this - d. */
#define TVR_ONE_SHOT_MODULE_HANDLE_BASE 256
/** Module handle of a peek or poke of device d: this - d. */
#define TVR_PEEK_POKE_MODULE_HANDLE_BASE 257

/** One entry of the board handle table. */
typedef struct {
  int device_num;               ///< The device number the handle serves.
  int allocCounter;             ///< Outstanding Init_Timers_7100() calls; 0 = entry free.
  t_Tvr7100MemoryMap* globreg;  ///< Mapped bank 4 of a board in the host's bus; null for a Kivo unit (registers by offset).
} INSTANCE_TVR7100;

TVR_BEGIN_C
/** The board handle table, indexed by board handle.
 * @par Threads
 * Read by any thread; written only by the board API, under its lock.
 */
TVR_API extern INSTANCE_TVR7100 tvr7100card[TVR_MAX_BOARD_HANDLES];
/** 1 until the first Init_Timers_7100(), which clears the table's user counts and sets it to 0.
 * @par Threads
 * Read by any thread; written only by the board API, under its lock.
 */
TVR_API extern int m_firsttimeTimers;

/** Opens a board handle on a device: a board in the host's bus or a Kivo unit, as the registry says.
 *
 * A device that already has a handle in use gets the same handle with one more user. A board keeps its
 * device node open and bank 4 mapped, a unit its connection, until the last Release_Timers_7100().
 * @param[in] device Device number (0..31 for a board in the host's bus).
 * @param[out] handle The board handle, 0..15.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p handle is null.
 * @retval edevtoomany All 16 handles are in use by other devices.
 * @retval enotimersirig The board's interface revision has no timers and IRIG-B.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmInitRemoteAccessToDevice(): a unit's
 *         connection failed.
 * @par On failure
 * @p handle is not written; no entry is taken and nothing stays open.
 * @par Threads
 * Any thread; threads may open, use and release one device's handle at once. A second opener of a
 * device that is being bound waits for that bind.
 */
TVR_API int Init_Timers_7100(WORD device, int* handle);
/** Ends one user of a board handle; the last release closes the device or the unit's connection.
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @retval 0 Released (or one user fewer).
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; each user releases its own Init_Timers_7100(). The last release ends a unit's calls in
 * flight before its connection goes, but unmaps a board's bank at once: no other thread may still be
 * using the handle then.
 */
TVR_API int Release_Timers_7100(int handle);
/** The table entry of a board handle in use.
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] instance The entry; null when the handle is not in use.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p instance is null.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @par On failure
 * @p instance is set to null (unless it is itself null).
 * @par Threads
 * Any thread; the entry stays valid only while the handle is in use.
 */
TVR_API int Get_PtrBoardInstance_7100(int handle, INSTANCE_TVR7100** instance);

/** The board type: a unit's boardType register, or a board's family code (0x4000, 0x4E00 or 0xAF00).
 *
 * One-shot: opens the device, reads module 4 and closes it again.
 * @param[in] device Device number.
 * @param[out] boardType The type.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p boardType is null.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenReadWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * @p boardType is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_7100Board_Type(WORD device, WORD* boardType);
/** The type of module 0..7 (5 bits), from the register bank. One-shot.
 *
 * On a board, types 0x1A and 0x1C are told from their variant 0x1B by module 0's memory.
 * @param[in] device Device number.
 * @param[in] module Module number 0..7.
 * @param[out] moduleType The type.
 * @retval 0 Success.
 * @retval emodnum @p module is above 7.
 * @retval ekernelbadpointer @p moduleType is null.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 (or 0) cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenReadWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * @p moduleType is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_7100Module_Type(WORD device, WORD module, WORD* moduleType);
/** The unique ID: the low nibble of a board's signature, the low byte of a unit's. One-shot.
 *
 * @param[in] device Device number.
 * @param[out] uniqueId The ID.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p uniqueId is null.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenReadWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * @p uniqueId is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_UniqueID_P7100(WORD device, WORD* uniqueId);
/** The interface (FPGA) revision, register fpgaRevision. One-shot.
 *
 * @param[in] device Device number.
 * @param[out] revision The revision.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p revision is null.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenReadWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * @p revision is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_7100Interface_Rev(WORD device, WORD* revision);
/** Resets module 0..7 through the softwareReset register. One-shot.
 *
 * @param[in] device Device number.
 * @param[in] module Module number 0..7.
 * @retval 0 Success.
 * @retval emodnum @p module is above 7.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenWriteWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
TVR_API int Reset_Module_7100(WORD device, WORD module);
/** Reads the register word at a byte offset of module 4 (rounded down to even). One-shot.
 *
 * @param[in] device Device number.
 * @param[in] offset Byte offset in the register bank.
 * @param[out] value The word.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p value is null.
 * @retval ekernelbadparam The word lies beyond a board's bank 4, or a board's device number is above 31.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenReadWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * @p value is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int PeekWORD_7100(WORD device, WORD offset, WORD* value);
/** Writes the register word at a byte offset of module 4 (rounded down to even). One-shot.
 *
 * @param[in] device Device number.
 * @param[in] offset Byte offset in the register bank.
 * @param[in] value The word.
 * @retval 0 Success.
 * @retval ekernelbadparam The word lies beyond a board's bank 4, or a board's device number is above 31.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenWriteWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
TVR_API int PokeWORD_7100(WORD device, WORD offset, WORD value);

/** Checks a mapped register bank for a 7100-series signature (family 0x40, 0x4E or 0xAF).
 *
 * @param[in] globalRegisters The mapped bank.
 * @retval 0 A 7100-series board.
 * @retval ekernelnot7100card Another signature.
 * @retval ekernelcantmap @p globalRegisters is null.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread.
 */
TVR_API int Verify7100SeriesBoard(t_Tvr7100MemoryMap* globalRegisters);

/** Whether a board type is a PCI Express board (0xE400, 0xE406, 0xEF00, 0xE664, 0xE450, and the
 * ZoCARDs 0xE401, 0xE402).
 * @param[in] boardType A type from Get_7100Board_Type().
 * @return 1 or 0.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int IsPciExpress_7100(WORD boardType);
/** The same as IsPciExpress_7100().
 * @param[in] boardType A type from Get_7100Board_Type().
 * @return 1 or 0.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int IsExpressCard_7100(WORD boardType);
/** Whether the device's board type supports DMA (the PCI Express types).
 *
 * A board in the host's bus reports its family code as its type, so it answers 0.
 * @param[in] device Device number.
 * @return 1 or 0; 0 also when the type cannot be read.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int IsDMASupported_7100(WORD device);
/** Whether the device supports repetitive DMA, by board type and interface revision.
 *
 * 0xE400 from revision 21, 0xE406 from 17, 0xE450 from 22, 0xE664 always.
 * @param[in] device Device number.
 * @return 1 or 0; 0 also when the type or revision cannot be read.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int IsRepetitiveDMASupported_7100(WORD device);

/** IRcommand flag: reset the time tags of all modules when IRIG time comes in. */
#define TVR_IRIG_RESET_TIMETAGS_ON_TIME 0x0100
/** IRcommand flag: plain time reception. */
#define TVR_IRIG_RECEIVE_TIME 0x0200

/** IRIG-B time of day. */
typedef struct {
  WORD days;     ///< Day of the year.
  WORD hours;    ///< Hours.
  WORD minutes;  ///< Minutes.
  WORD seconds;  ///< Seconds.
} t_IrigTime;

/** Writes the IRIG-B decoder's command flags (only bits 8..9, mask 0x0300, reach it).
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[in] flags TVR_IRIG_RESET_TIMETAGS_ON_TIME, TVR_IRIG_RECEIVE_TIME, or both.
 * @retval 0 Success.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval enotforzocard The unit is a ZoCARD (0xE401, 0xE402), which has no decoder.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: the transfer failed.
 * @par On failure
 * Nothing is written when the handle or board type is refused.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int SetIrig_7100(int handle, WORD flags);
/** Whether the IRIG-B decoder has time (IRcommand bit 10).
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] available 1 or 0.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p available is null.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval enotforzocard The unit is a ZoCARD (0xE401, 0xE402), which has no decoder.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: the transfer failed.
 * @par On failure
 * @p available is not written.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int IsIrigTimeavail_7100(int handle, int* available);
/** The IRIG-B straight-binary seconds of day.
 *
 * The decoder holds the frame of the second before: one second is added, and nothing wraps at 86400.
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] secondsOfDay The seconds.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p secondsOfDay is null.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval enotforzocard The unit is a ZoCARD (0xE401, 0xE402), which has no decoder.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: the transfer failed.
 * @par On failure
 * @p secondsOfDay is not written.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int GetIrigSeconds_7100(int handle, unsigned long* secondsOfDay);
/** The IRIG-B time as days, hours, minutes and seconds, from the BCD registers.
 *
 * One second is added to the decoder's frame, with its carry; BCD digits are taken as they stand.
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] irigTime The time.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p irigTime is null.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval enotforzocard The unit is a ZoCARD (0xE401, 0xE402), which has no decoder.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: the transfer failed.
 * @par On failure
 * @p irigTime is not written.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int GetIrigTime_7100(int handle, t_IrigTime* irigTime);
/** The 27 IRIG-B control-function bits (IRcontrol1 bits 0..10 as bits 16..26, IRcontrol2 as 0..15).
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] control The bits.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p control is null.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval enotforzocard The unit is a ZoCARD (0xE401, 0xE402), which has no decoder.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: the transfer failed.
 * @par On failure
 * @p control is not written.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int GetIrigControl_7100(int handle, unsigned long* control);
/** Resets the time tags of every module of the device now (softwareReset bit 4). One-shot.
 *
 * @param[in] device Device number.
 * @retval 0 Success.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenWriteWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
TVR_API int Reset_Timetags_On_All_Modules_7100(WORD device);

/** Selects the clock that drives the modules' time tags (clocksourceSelect). One-shot.
 *
 * @param[in] device Device number.
 * @param[in] source 0 or 1.
 * @retval 0 Success.
 * @retval einvalttagsource @p source is not 0 or 1.
 * @retval enotforzocard The board is a ZoCARD (0xE401, 0xE402), which has no choice of source.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenWriteWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * Nothing is written.
 * @par Threads
 * Any thread.
 */
TVR_API int Select_Time_Tag_Source_7100(WORD device, WORD source);
/** The time-tag source, 0 or 1 (a register reading 0xFFFF, never written, counts as 0). One-shot.
 *
 * @param[in] device Device number.
 * @param[out] source The source.
 * @retval 0 Success.
 * @retval ekernelbadpointer @p source is null.
 * @retval enotforzocard The board is a ZoCARD (0xE401, 0xE402), which has no choice of source.
 * @retval ekernelnot7100card A board's signature is not of the 7100 series.
 * @retval ekernelbadparam A board's device number is above 31.
 * @retval eopenkernel A board's device node cannot be opened.
 * @retval ekernelcantmap A board's bank 4 cannot be mapped.
 * @retval eDeviceNotListedAsKivo and the other statuses of b2drmOpenReadWORDClose(): a unit's bind or
 *         transfer failed.
 * @par On failure
 * @p source is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_Time_Tag_Source_7100(WORD device, WORD* source);

/** Starts the general-purpose down-counting timer, also the board's watchdog.
 *
 * The prescale is the fewest microseconds per tick that let the count fit 16 bits; the microseconds that
 * rounding loses go to @p timeOffset. A count of 0 passes the checks and starts nothing.
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[in] microseconds Time to count, at most 65535 x 65535.
 * @param[in] reload 1: reload and count again on expiry; 0: stop.
 * @param[in] interrupt 1: interrupt on expiry (boards in the host's bus only); 0: not.
 * @param[in] globalReset 1: reset the board on expiry (the watchdog); 0: not.
 * @param[out] timeOffset Microseconds lost to the prescale's rounding; may be null.
 * @retval 0 Started (or nothing to count).
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval eparmreload @p reload is not 0 or 1.
 * @retval eparminterrupt @p interrupt is not 0 or 1.
 * @retval eparmglobalreset @p globalReset is not 0 or 1.
 * @retval enotforkivo An interrupt was asked of a Kivo unit.
 * @retval etimerrunning The timer already runs; nothing is written.
 * @retval ekernelbadparam @p microseconds is above 65535 x 65535.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: a transfer failed.
 * @par On failure
 * @p timeOffset is 0 (it is set to 0 first). A transfer that failed midway may leave prescale and preload
 * written but the timer not started.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int StartTimer_7100(int handle, unsigned long microseconds, int reload, int interrupt, int globalReset,
                            int* timeOffset);
/** Stops the timer (clears TMcontrol's run bit) and reads the time left.
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] microseconds Time left: counter x prescale.
 * @retval 0 Success.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval ekernelbadpointer @p microseconds is null.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: a transfer failed.
 * @par On failure
 * @p microseconds is 0 (it is set to 0 first).
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int StopTimer_7100(int handle, unsigned long* microseconds);
/** Reads the time left on the timer without stopping it.
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] microseconds Time left: counter x prescale.
 * @retval 0 Success.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval ekernelbadpointer @p microseconds is null.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: a transfer failed.
 * @par On failure
 * @p microseconds is not written.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int ReadTimerValue_7100(int handle, unsigned long* microseconds);
/** Whether the timer runs (TMcontrol bit 0).
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] error 0, or the status of a failed call (ebaddevhandle, eDevNotReady, a data-channel
 *             status); may be null.
 * @return 1 running, 0 not running or failed.
 * @par On failure
 * Answers 0 with the status in @p error.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API BOOL IsTimerRunning_7100(int handle, int* error);
/** Restarts a running timer from its preload: the watchdog's keep-alive.
 *
 * Stops the timer, writes the preload back, and runs it again, in the order the hardware needs.
 * @param[in] handle A board handle from Init_Timers_7100().
 * @retval 0 Restarted.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval etimernotrunning The timer is stopped; nothing is written.
 * @retval eDevNotReady The handle's unit has no data channel.
 * @retval eReadPacketTimeout and the other statuses of the unit's data channel: a transfer failed.
 * @par On failure
 * A transfer that failed midway may leave the timer stopped.
 * @par Threads
 * Any thread; transfers through one handle run one at a time.
 */
TVR_API int ResetWatchdogTimer_7100(int handle);

/** Prepares for the timer's interrupt (module 4) of a board in the host's bus; the driver needs nothing.
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @retval 0 Success.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread.
 */
TVR_API int InitializeInterrupt_P7100(int handle);
/** Waits for the timer's interrupt (module 4) of a board in the host's bus.
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[in] timeoutMs Milliseconds; 0xFFFFFFFF means no limit.
 * @retval 0 The timer interrupted.
 * @retval ekerneltimeout The time-out passed first.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval enotforkivo The handle is a Kivo unit's (its interrupts come through b2drmWaitForModuleInterrupt()).
 * @retval ekernelbadparam The board's device is not open.
 * @retval -1105 The driver refused the wait.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; any number of threads may wait at once.
 */
TVR_API int Wait_for_Interrupt_P7100(int handle, DWORD timeoutMs);
/** The interrupt count of the timer's module (4) of a board in the host's bus, kept by the driver.
 *
 * @param[in] handle A board handle from Init_Timers_7100().
 * @param[out] count The count.
 * @retval 0 Success.
 * @retval ebaddevhandle @p handle is outside 0..15 or not in use.
 * @retval ekernelbadpointer @p count is null.
 * @retval enotforkivo The handle is a Kivo unit's.
 * @retval ekernelbadparam The board's device is not open.
 * @retval egetchintcount The driver refused the question.
 * @par On failure
 * @p count is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_Interrupt_Count_P7100(int handle, DWORD* count);
TVR_END_C

#endif
