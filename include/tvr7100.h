#ifndef TVR_7100_H
#define TVR_7100_H

// Board API of the 7100 series: the global register bank that every board and Kivo unit presents as
// module 4, the board handle table, and the one-shot board queries and commands.
#include <stddef.h>

#include "TvrExport.h"
#include "WinTypes.h"
#include "tvr7100_errors.h"

// Battery registers of a Kivo unit, read as one buffer of 16 words.
typedef struct {
  WORD request;
  WORD avgCurrent;
  WORD remainingCapacity;
  WORD fullCapacity;
  WORD status;
  WORD relativeCharge;
  WORD cycleCount;
  WORD temperature;
  WORD powerStatus;
  WORD BatteryDate;
  WORD BatterySerialNum;
  WORD voltage;
  WORD batteryType;
  WORD reserved[3];
} t_BatteryInfo;

// The global register bank (480 bytes). It is device memory: every field is one access of its own
// width, never merged, split, cached or reordered, hence volatile throughout.
typedef struct {
  volatile WORD boardSigId;  // high byte: family 0x40, 0x4E or 0xAF; low nibble: unique ID
  volatile WORD softwareReset;  // write only: bit n resets module n (n + 1 for modules 4..7), bit 4 the time tags
  volatile WORD interruptStatus;
  volatile WORD interruptReset;
  volatile WORD moduleInfo[4];  // modules 0..3; bits 0..4 are the module type
  volatile WORD clocksourceSelect;
  volatile WORD reserved;
  volatile WORD IRcommand;
  volatile WORD IRsecondsOfDay;
  volatile WORD IRdaysHours;
  volatile WORD IRminsSecs;
  volatile WORD IRcontrol1;
  volatile WORD IRcontrol2;
  volatile WORD fpgaRevision;
  volatile WORD TMprescale;
  volatile WORD TMpreload;
  volatile WORD TMcontrol;
  volatile WORD TMcounter;
  volatile WORD reserved_2[4];
  volatile WORD boardType;
  volatile WORD boardInfo;
  volatile WORD reserved_3;
  volatile WORD moduleInfoSecondGroup[4];  // modules 4..7
  volatile WORD reserved_4[12];
  volatile WORD moduleIntCounters[5];
  volatile WORD featureRegister;
  volatile WORD reserved_5[38];
  volatile WORD IRGenPreloadSec;
  volatile WORD IRGenPreloadHourMin;
  volatile WORD IRGenPreloadDay;
  volatile WORD IRGenPreloadCtrlLo;
  volatile WORD IRGenPreloadCtrlHi;
  volatile WORD IRGenPreloadSbsLo;
  volatile WORD IRGenPreloadSbsHi;
  volatile WORD reserved_6;
  volatile WORD IRGenStart;
  volatile WORD reserved_7[7];
  volatile WORD IRGenReadSec;
  volatile WORD IRGenReadMin;
  volatile WORD IRGenReadHour;
  volatile WORD IRGenReadDay;
  volatile WORD IRGenReadCtrlLo;
  volatile WORD IRGenReadCtrlHi;
  volatile WORD IRGenReadSbsLo;
  volatile WORD IRGenReadSbsHi;
  volatile WORD Mode;
  volatile WORD reserved_8[6];
  volatile WORD SerialNumber;
  volatile WORD Start;
  volatile WORD reserved_9[5];
  volatile WORD Tvr7100FwRevMajor;
  volatile WORD Tvr7100FwRevMinor;
  volatile WORD reserved_10[8];  // words 2 and 3: the unit's CommOptions register
  volatile WORD OptionsReg;      // bit 0: the unit supports the read with end-of-message clear
  volatile WORD reserved_11[7];
  volatile t_BatteryInfo BatteryInfo;
  volatile WORD reserved_12[63];
  volatile WORD DebugLevel;
  volatile DWORD MACaddress[2];
  volatile WORD reserved_13[3];
  volatile WORD Status;
  volatile DWORD IPaddress;
  volatile DWORD reserved_14[2];
  volatile DWORD BoardID;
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

#define TVR_MAX_BOARD_HANDLES 16
// Module handles of the bridge that the board API uses.
#define TVR_BOARD_HANDLE_MODULE_BASE 220     // + board handle: every register access of an open board
#define TVR_ONE_SHOT_MODULE_HANDLE_BASE 256  // - device number: one-shot queries and commands
#define TVR_PEEK_POKE_MODULE_HANDLE_BASE 257 // - device number: peek and poke of a remote unit

typedef struct {
  int device_num;
  int allocCounter;  // outstanding Init_Timers_7100 calls; 0 = entry free
  t_Tvr7100MemoryMap* globreg;  // mapped bank 4 of a local board; null for a remote unit (addresses are offsets)
} INSTANCE_TVR7100;

TVR_BEGIN_C
TVR_API extern INSTANCE_TVR7100 tvr7100card[TVR_MAX_BOARD_HANDLES];
TVR_API extern int m_firsttimeTimers;

// Board handles. A device that already has a handle in use gets the same handle with one more user.
// Threads may open, use and release one device's handle at once: its entry is bound while it has users,
// and each call through it reports the status of its own transfer.
TVR_API int Init_Timers_7100(WORD device, int* handle);
TVR_API int Release_Timers_7100(int handle);
TVR_API int Get_PtrBoardInstance_7100(int handle, INSTANCE_TVR7100** instance);

// One-shot queries and commands: each opens the device, accesses module 4 and closes it again.
TVR_API int Get_7100Board_Type(WORD device, WORD* boardType);
TVR_API int Get_7100Module_Type(WORD device, WORD module, WORD* moduleType);
TVR_API int Get_UniqueID_P7100(WORD device, WORD* uniqueId);
TVR_API int Get_7100Interface_Rev(WORD device, WORD* revision);
TVR_API int Reset_Module_7100(WORD device, WORD module);
// The word at the byte offset rounded down to even.
TVR_API int PeekWORD_7100(WORD device, WORD offset, WORD* value);
TVR_API int PokeWORD_7100(WORD device, WORD offset, WORD value);

// 0 for a 7100-series signature, -1041 for another, -1002 for a null bank.
TVR_API int Verify7100SeriesBoard(t_Tvr7100MemoryMap* globalRegisters);

// Capability tests: 1 or 0, never a failure.
TVR_API int IsPciExpress_7100(WORD boardType);
TVR_API int IsExpressCard_7100(WORD boardType);
TVR_API int IsDMASupported_7100(WORD device);
TVR_API int IsRepetitiveDMASupported_7100(WORD device);

// IRIG-B time decoder. Every handle-based call answers ebaddevhandle for a bad or free handle and
// enotforzocard for a ZoCARD (board types 0xE401, 0xE402), which has no decoder. Out values are written
// only on success.
#define TVR_IRIG_RESET_TIMETAGS_ON_TIME 0x0100  // reset all module time tags when IRIG time comes in
#define TVR_IRIG_RECEIVE_TIME 0x0200            // plain time reception

typedef struct {
  WORD days;
  WORD hours;
  WORD minutes;
  WORD seconds;
} t_IrigTime;

// Only the command flags (mask 0x0300) reach the decoder.
TVR_API int SetIrig_7100(int handle, WORD flags);
TVR_API int IsIrigTimeavail_7100(int handle, int* available);
// The decoder holds the frame of the second before: one second is added, and nothing wraps at 86400.
TVR_API int GetIrigSeconds_7100(int handle, unsigned long* secondsOfDay);
TVR_API int GetIrigTime_7100(int handle, t_IrigTime* irigTime);
// The 27 control-function bits.
TVR_API int GetIrigControl_7100(int handle, unsigned long* control);
// One-shot command: resets the time tags of every module of the device now.
TVR_API int Reset_Timetags_On_All_Modules_7100(WORD device);

// Time-tag source (0 or 1), one-shot on a device; ZoCARD boards (0xE401, 0xE402) have none.
TVR_API int Select_Time_Tag_Source_7100(WORD device, WORD source);
TVR_API int Get_Time_Tag_Source_7100(WORD device, WORD* source);

// The general-purpose down-counting timer of the global register bank, also the board's watchdog.
// Flags are 0 or 1. At most 65535 x 65535 microseconds; the out offset receives the microseconds lost to
// the prescale's rounding.
TVR_API int StartTimer_7100(int handle, unsigned long microseconds, int reload, int interrupt, int globalReset,
                            int* timeOffset);
TVR_API int StopTimer_7100(int handle, unsigned long* microseconds);
TVR_API int ReadTimerValue_7100(int handle, unsigned long* microseconds);
// 1 running, 0 not; the out error receives ebaddevhandle for a bad or free handle.
TVR_API BOOL IsTimerRunning_7100(int handle, int* error);
// Restarts a running timer from its preload: the watchdog's keep-alive.
TVR_API int ResetWatchdogTimer_7100(int handle);

// The timer's interrupt (module 4, the global register bank) of a board in the host's bus.
TVR_API int InitializeInterrupt_P7100(int handle);
TVR_API int Wait_for_Interrupt_P7100(int handle, DWORD timeoutMs);
TVR_API int Get_Interrupt_Count_P7100(int handle, DWORD* count);
TVR_END_C

#endif
