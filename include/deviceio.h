#ifndef TVR_DEVICEIO_H
#define TVR_DEVICEIO_H

// Kernel device layer of the 7100-series boards in the host's own bus: opens a board's device node,
// asks the driver where each of its 9 memory banks lies and maps banks into the process, with one record
// per device number (0..31) so that nested opens share one descriptor and one mapping per bank.
// Results are board status codes (tvr7100_errors.h). Callers serialise open, close, map and unmap of one
// device; reads and writes through a mapping need no lock.
#include "TvrExport.h"
#include "WinTypes.h"
#include "tvr7100_errors.h"
#include "tvrsysio.h"

#define TVR_MAX_KERNEL_DEVICES 32
#define TVR_BANKS_PER_BOARD 9
#define TVR_GLOBAL_REGISTER_BANK 4

typedef struct {
  // Reserved address range per bank. This layer lets the system choose each mapping's address, so it
  // reserves nothing and these stay null.
  PVOID allocatedMem[TVR_BANKS_PER_BOARD];
  PVOID physMem[TVR_BANKS_PER_BOARD];                  // start of the current mapping (page aligned); null = unmapped
  DWORD offsetFromStartOfCard[TVR_BANKS_PER_BOARD];    // bank's physical address minus bank 0's
  DWORD dwPhysAdjustFactor[TVR_BANKS_PER_BOARD];       // bank's physical address modulo the page size
  uint64_t dwLength[TVR_BANKS_PER_BOARD];              // mapping length: bank length + adjust factor
  DWORD krnlError;                                     // never set: stays 0
  BOOL fDeviceOpen;
  DWORD dwRefCount;                                    // outstanding successful OpenKernelDevice calls
  int iHandle;                                         // descriptor of the open device node
  DWORD dwDPRLength;                                   // RAM size recorded at open
  DWORD dwDPRType[TVR_BANKS_PER_BOARD];                // module types recorded at open; [8] repeats [7]
} t_devinfo;

TVR_BEGIN_C
TVR_API extern t_devinfo DevInfo[TVR_MAX_KERNEL_DEVICES];
TVR_API extern BOOL fInitialized;

// Resets the open state of all 32 records; the first call of any operation below does it.
TVR_API void mInitialize(void);

TVR_API int OpenKernelDevice(int device);
// The last close unmaps every bank and closes the node.
TVR_API int CloseKernelDevice(int device);
// Maps bank 0..8 once per open device; later calls return the same pointer without a driver request.
TVR_API int MapMemory(int device, PVOID* bankStart, int bank);
TVR_API int UnMapMemory(int device);
// Length of bank 0 as of its latest mapping (0 when it was never mapped).
TVR_API int GetRamSize(int device, uint64_t* size);
TVR_API int GetBankRamSize(int device, uint64_t* size, int bank);
// Module 0..7 of an open 7100-series board, from the global register bank.
TVR_API int GetModuleType(WORD device, WORD module, WORD* type);
TVR_API int Get_IRQ_Number(int device, int* irq);
TVR_API int Tvr_Get_Last_Kernel_Error(int device);

// Interrupts of an open device, served by the kernel driver. A module is 0..8, or 255 for the board as a
// whole; time-outs are in milliseconds, 0xFFFFFFFF meaning no limit. Results: 0 on an interrupt,
// ekerneltimeout when the time-out passed first, -1105 when the driver refused the wait.
TVR_API int Tvr_Wait_For_Module_Interrupt(int device, int module, DWORD timeout);
// Waits for any of 1..32 device and module pairs, on the first pair's device (which must be open:
// ekerneldevicenotopen otherwise). On an interrupt the mask holds the driver's bits of the pairs that
// interrupted; after a time-out or a refused request it is 0; a refused argument leaves it as it was.
TVR_API int Tvr_Wait_For_Multiple_Interrupts(int count, t_TvrDevModPair* pairs, DWORD timeout, DWORD* mask);
// Waits without a time limit for any interrupt of the board; egeteventhand1 when the driver refuses.
TVR_API int Tvr_Wait_For_Interrupt(int device);
// As Tvr_Wait_For_Interrupt: the board-wide request has no time-out.
TVR_API int Tvr_Wait_For_Interrupt_Timeout(int device, DWORD timeout);
// Counts kept by the driver, and its channel shadow byte.
TVR_API int Tvr_Get_Interrupt_Count(int device, DWORD* count);
TVR_API int Tvr_Get_Channel_Interrupt_Count(int device, unsigned channel, DWORD* count);
TVR_API int Tvr_Get_Interrupt_Channels(int device, BYTE* channels);

// Kept for callers written for other platforms; they do nothing.
TVR_API int Tvr_Initialize_Interrupt_For_Module(int device, int module);
TVR_API int Tvr_Request_Interrupt_Notification(int device, int module, HANDLE event);
TVR_API int Tvr_Cancel_Interrupt_Notification(int device, int module);
TVR_API int Get_Event_Handle(int device, HANDLE* event);
TVR_API int Release_Event_Handle(int device);
TVR_API int Release_Event_Handle_For_Module(int device, int module);
TVR_API int ChangeCurrentDevice(int device);
TVR_API BOOL WriteIOByte(int device, unsigned long offset, BYTE value);
TVR_API BOOL ReadIOByte(int device, unsigned long offset, BYTE* value);
TVR_API int WriteAttributeMemory(int device, unsigned long offset, WORD value);
TVR_API int ReadAttributeMemory(int device, unsigned long offset, WORD* value);

// Block transfers between a caller's buffer and bank 0..8 of an open device whose bank is mapped. The
// aligned bulk above 15 bytes goes to the driver as one read or write at the file offset
// (repeat code << 32) + the address's offset from bank 0; a ragged head and tail, single 8-byte blocks
// and the odd elements of a repetitive transfer are moved through the mapping. Repeat codes: 0 a range,
// 2, 4 or 8 one 16-bit, 32-bit or 8-byte location read or written over and over. Results: 0, -1036,
// -1034, -1037 (null buffer), -1104 (refused: repeat code, length, unmapped bank or range outside it,
// before any access) or -1100 (the driver moved fewer bytes than asked; the tail is not moved).
// Transfers on one device run one at a time.
TVR_API int PerformDMARead(int device, int module, PVOID buffer, unsigned long length, unsigned long address);
TVR_API int PerformDMAWrite(int device, int module, PVOID buffer, unsigned long length, unsigned long address);
TVR_API int PerformRepetitiveDMARead(int device, int module, PVOID buffer, unsigned long length,
                                     unsigned long address, int repeatCode);
TVR_API int PerformRepetitiveDMAWrite(int device, int module, PVOID buffer, unsigned long length,
                                      unsigned long address, int repeatCode);
// 1: the layer transfers by DMA; whether a board supports it is the board API's question.
TVR_API int IsDMASupported(int device);

TVR_END_C

#endif
