/** @file deviceio.h
 * Kernel device layer of the 7100-series boards in the host's own bus. It opens a board's device node,
 * asks the driver where each of the board's 9 memory banks lies, maps banks into the process, and
 * serves the board's interrupts and block transfers. One record per device number (0..31) lets nested
 * opens share one descriptor and one mapping per bank. Results are board status codes
 * (tvr7100_errors.h).
 */
#ifndef TVR_DEVICEIO_H
#define TVR_DEVICEIO_H

#include "TvrExport.h"
#include "WinTypes.h"
#include "tvr7100_errors.h"
#include "tvrsysio.h"

/** Device numbers this layer serves: 0..31. */
#define TVR_MAX_KERNEL_DEVICES 32
/** Memory banks of a board: 0..8. */
#define TVR_BANKS_PER_BOARD 9
/** The bank that holds the global register bank (t_Tvr7100MemoryMap). */
#define TVR_GLOBAL_REGISTER_BANK 4

/** What the layer keeps about one device number: whether it is open, and its bank mappings. */
typedef struct {
  /** Reserved address range per bank. This layer lets the system choose each mapping's address, so it
   * reserves nothing and these stay null. */
  PVOID allocatedMem[TVR_BANKS_PER_BOARD];
  PVOID physMem[TVR_BANKS_PER_BOARD];                ///< Start of each bank's mapping (page aligned); null = unmapped.
  DWORD offsetFromStartOfCard[TVR_BANKS_PER_BOARD];  ///< Each bank's physical address minus bank 0's, as of its mapping.
  DWORD dwPhysAdjustFactor[TVR_BANKS_PER_BOARD];     ///< Each bank's physical address modulo the page size (4096).
  uint64_t dwLength[TVR_BANKS_PER_BOARD];            ///< Each mapping's length: bank length + adjust factor.
  DWORD krnlError;                                   ///< Last kernel error; never set, so it stays 0.
  BOOL fDeviceOpen;                                  ///< The device node is open.
  DWORD dwRefCount;                                  ///< Outstanding successful OpenKernelDevice() calls.
  int iHandle;                                       ///< Descriptor of the open device node.
  DWORD dwDPRLength;                                 ///< RAM size recorded at open (GetRamSize() then).
  DWORD dwDPRType[TVR_BANKS_PER_BOARD];              ///< Module types recorded at open; [8] repeats [7].
} t_devinfo;

TVR_BEGIN_C
/** The device records, indexed by device number.
 * @par Threads
 * Read by any thread; written only by this layer.
 */
TVR_API extern t_devinfo DevInfo[TVR_MAX_KERNEL_DEVICES];
/** Whether the records' open state has been reset (by mInitialize(), which the first call of the layer
 * makes).
 * @par Threads
 * Read by any thread; written only by this layer.
 */
TVR_API extern BOOL fInitialized;

/** Resets the open state of all 32 records; the layer's first open or query makes this call itself.
 *
 * Descriptors and mappings of open devices are forgotten, not closed.
 * @par On failure
 * Never fails.
 * @par Threads
 * One thread, while no device is open.
 */
TVR_API void mInitialize(void);

/** Opens device node "/dev/morwel<device>", or counts one more user of an open device.
 *
 * The first open also records the RAM size and the module types 0..8 (failed type queries are not
 * reported).
 * @param[in] device Device number 0..31.
 * @retval 0 Open; close it once with CloseKernelDevice().
 * @retval ekernelbadparam The number is outside 0..31.
 * @retval eopenkernel The node cannot be opened.
 * @par On failure
 * The record stays closed; a later call tries the node again.
 * @par Threads
 * Any thread; opens, closes and mappings of the layer run one at a time.
 */
TVR_API int OpenKernelDevice(int device);
/** Ends one user of an open device; the last close unmaps every bank and closes the node.
 *
 * @param[in] device Device number 0..31.
 * @retval 0 Closed (or one user fewer).
 * @retval ekernelbadparam The number is outside 0..31, or the device is not open.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; opens, closes and mappings of the layer run one at a time.
 */
TVR_API int CloseKernelDevice(int device);
/** Maps a bank of an open device into the process, once per open device.
 *
 * Later calls return the same pointer without asking the driver again, until the last close or
 * UnMapMemory().
 * @param[in] device Device number 0..31, open.
 * @param[out] bankStart The bank's first byte.
 * @param[in] bank Bank number 0..8.
 * @retval 0 Mapped.
 * @retval ekernelbadparam Bad device number or bank, or the device is not open.
 * @retval ekernelbadpointer @p bankStart is null.
 * @retval ekernelcantmap The driver did not tell where the bank lies, or the mapping failed.
 * @par On failure
 * @p bankStart is not written and the bank stays unmapped; except when only the closing question about
 * bank 0 fails: then the mapping is made and @p bankStart written, but the status is ekernelcantmap.
 * @par Threads
 * Any thread; opens, closes and mappings of the layer run one at a time.
 */
TVR_API int MapMemory(int device, PVOID* bankStart, int bank);
/** Unmaps every mapped bank of an open device; the device stays open.
 *
 * @param[in] device Device number 0..31, open.
 * @retval 0 Unmapped.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread, once no other thread uses the device's mappings.
 */
TVR_API int UnMapMemory(int device);
/** The length of bank 0 as of its latest mapping in this process (0 when it was never mapped).
 *
 * @param[in] device Device number 0..31, open.
 * @param[out] size Length in bytes.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @retval ekernelbadpointer @p size is null.
 * @par On failure
 * @p size is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int GetRamSize(int device, uint64_t* size);
/** The length of a bank, as the driver reports it.
 *
 * @param[in] device Device number 0..31, open.
 * @param[out] size Length in bytes.
 * @param[in] bank Bank number 0..8.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number or bank, or the device is not open.
 * @retval ekernelbadpointer @p size is null.
 * @retval ekernelcantmap The driver refused the question.
 * @par On failure
 * @p size is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int GetBankRamSize(int device, uint64_t* size, int bank);
/** The type of module 0..7 of an open 7100-series board, from its global register bank.
 *
 * A mapping of bank 4 made for the question is taken down again; one that was there stays.
 * @param[in] device Device number 0..31, open.
 * @param[in] module Module number 0..7.
 * @param[out] type Module type (5 bits).
 * @retval 0 Success.
 * @retval emodnum @p module is above 7.
 * @retval ekernelbadparam The number is outside 0..31.
 * @retval ekerneldevicenotopen The device is not open.
 * @retval ekernelbadpointer @p type is null.
 * @retval ekernelcantmap Bank 4 cannot be mapped.
 * @retval ekernelnot7100card The board's signature is not of the 7100 series.
 * @par On failure
 * @p type is not written.
 * @par Threads
 * Any thread, but not while another thread opens, closes or maps the same device.
 */
TVR_API int GetModuleType(WORD device, WORD module, WORD* type);
/** The board's IRQ number, from the driver.
 *
 * @param[in] device Device number 0..31, open.
 * @param[out] irq The IRQ number.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @retval ekernelbadpointer @p irq is null.
 * @retval egetirq The driver refused the question.
 * @par On failure
 * @p irq is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_IRQ_Number(int device, int* irq);
/** The device's last kernel error, which nothing sets.
 *
 * @param[in] device Device number 0..31, open.
 * @return 0 for an open device.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread.
 */
TVR_API int Tvr_Get_Last_Kernel_Error(int device);

/** Waits for an interrupt of one module of an open device, served by the driver.
 *
 * @param[in] device Device number 0..31, open.
 * @param[in] module Module (bank) 0..8, or 255 for the board as a whole.
 * @param[in] timeout Milliseconds; 0xFFFFFFFF means no limit.
 * @retval 0 The module interrupted.
 * @retval ekerneltimeout The time-out passed first.
 * @retval ekernelbadparam Bad device number or module, or the device is not open.
 * @retval -1105 The driver refused the wait (a module 0..8).
 * @retval egeteventhand1 The driver refused the wait (the board as a whole).
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; any number of threads may wait at once.
 */
TVR_API int Tvr_Wait_For_Module_Interrupt(int device, int module, DWORD timeout);
/** Waits for the first interrupt among 1..32 device and module pairs.
 *
 * The request goes to the first pair's device, which must be open; the driver watches the others
 * whether open or not. The library calls this for the local modules of
 * b2drmWait_For_Multiple_Interrupts_Vk(), looking it up in the running program.
 * @param[in] count Pairs used, 1..32.
 * @param[in] pairs The pairs: device 0..31, module 0..8 or 255.
 * @param[in] timeout Milliseconds; 0xFFFFFFFF means no limit.
 * @param[out] mask On an interrupt, the driver's bits of the pairs that interrupted (bit i for pair i).
 * @retval 0 A pair interrupted.
 * @retval ekerneltimeout The time-out passed first.
 * @retval ekernelbadparam @p count outside 1..32, or a pair's device or module out of range.
 * @retval ekernelbadpointer @p pairs or @p mask is null.
 * @retval ekerneldevicenotopen The first pair's device is not open.
 * @retval -1105 The driver refused the wait.
 * @par On failure
 * After a time-out or a refused wait @p mask is 0; a refused argument leaves it as it was.
 * @par Threads
 * Any thread; any number of threads may wait at once.
 */
TVR_API int Tvr_Wait_For_Multiple_Interrupts(int count, t_TvrDevModPair* pairs, DWORD timeout, DWORD* mask);
/** Waits without a time limit for any interrupt of an open board.
 *
 * @param[in] device Device number 0..31, open.
 * @retval 0 The board interrupted.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @retval egeteventhand1 The driver refused the wait.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; any number of threads may wait at once.
 */
TVR_API int Tvr_Wait_For_Interrupt(int device);
/** As Tvr_Wait_For_Interrupt(): the driver's board-wide wait has no time-out, so @p timeout is not used.
 *
 * @param[in] device Device number 0..31, open.
 * @param[in] timeout Not used.
 * @retval 0 The board interrupted.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @retval egeteventhand1 The driver refused the wait.
 * @par On failure
 * Nothing changes.
 * @par Threads
 * Any thread; any number of threads may wait at once.
 */
TVR_API int Tvr_Wait_For_Interrupt_Timeout(int device, DWORD timeout);
/** The board's total interrupt count, kept by the driver.
 *
 * @param[in] device Device number 0..31, open.
 * @param[out] count The count.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @retval ekernelbadpointer @p count is null.
 * @retval egetintcount The driver refused the question.
 * @par On failure
 * @p count is not written by this layer.
 * @par Threads
 * Any thread.
 */
TVR_API int Tvr_Get_Interrupt_Count(int device, DWORD* count);
/** The interrupt count of one channel (module), kept by the driver.
 *
 * @param[in] device Device number 0..31, open.
 * @param[in] channel The channel.
 * @param[out] count The count.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @retval ekernelbadpointer @p count is null.
 * @retval egetchintcount The driver refused the question.
 * @par On failure
 * @p count is not written.
 * @par Threads
 * Any thread.
 */
TVR_API int Tvr_Get_Channel_Interrupt_Count(int device, unsigned channel, DWORD* count);
/** The driver's shadow byte of the board's interrupt channels.
 *
 * @param[in] device Device number 0..31, open.
 * @param[out] channels The byte.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number, or the device is not open.
 * @retval ekernelbadpointer @p channels is null.
 * @retval egetintchannels The driver refused the question.
 * @par On failure
 * @p channels is not written by this layer.
 * @par Threads
 * Any thread.
 */
TVR_API int Tvr_Get_Interrupt_Channels(int device, BYTE* channels);

/** Does nothing: the driver needs no preparation before a module's interrupt is waited for.
 * Kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] module Not used.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int Tvr_Initialize_Interrupt_For_Module(int device, int module);
/** Does nothing: the driver wakes the waiting thread itself, without events.
 * Kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] module Not used.
 * @param[in] event Not used.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int Tvr_Request_Interrupt_Notification(int device, int module, HANDLE event);
/** Does nothing; kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] module Not used.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int Tvr_Cancel_Interrupt_Notification(int device, int module);
/** Does nothing; kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[out] event Not written.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_Event_Handle(int device, HANDLE* event);
/** Does nothing; kept for callers written for other platforms.
 * @param[in] device Not used.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int Release_Event_Handle(int device);
/** Does nothing; kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] module Not used.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int Release_Event_Handle_For_Module(int device, int module);
/** Does nothing; kept for callers written for other platforms.
 * @param[in] device Not used.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int ChangeCurrentDevice(int device);
/** Does nothing: the boards have no I/O space. Kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] offset Not used.
 * @param[in] value Not used.
 * @return FALSE (0), always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL WriteIOByte(int device, unsigned long offset, BYTE value);
/** Does nothing: the boards have no I/O space. Kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] offset Not used.
 * @param[out] value Not written.
 * @return FALSE (0), always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API BOOL ReadIOByte(int device, unsigned long offset, BYTE* value);
/** Does nothing: the boards have no attribute memory. Kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] offset Not used.
 * @param[in] value Not used.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int WriteAttributeMemory(int device, unsigned long offset, WORD value);
/** Does nothing: the boards have no attribute memory. Kept for callers written for other platforms.
 * @param[in] device Not used.
 * @param[in] offset Not used.
 * @param[out] value Not written.
 * @retval 0 Always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int ReadAttributeMemory(int device, unsigned long offset, WORD* value);

/** Reads a range of a mapped bank of an open device into a caller's buffer, by DMA where it pays.
 *
 * The aligned bulk above 15 bytes goes to the driver as one read at the file offset (the address's offset
 * from bank 0); a ragged head and tail and a single 8-byte block are moved through the mapping, in the
 * access width of the module's memory (32 bits for module types 0x1A and 0x1C, else 16).
 * @param[in] device Device number 0..31, open.
 * @param[in] module Bank 0..8, mapped (MapMemory()).
 * @param[out] buffer At least @p length bytes.
 * @param[in] length Bytes to read: a multiple of 8, except on modules of types 0x1A and 0x1C.
 * @param[in] address Byte offset in the bank.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number or bank.
 * @retval ekerneldevicenotopen The device is not open.
 * @retval ekernelbadpointer @p buffer is null and @p length is not 0.
 * @retval edmarefused Refused before any access: a length the driver would refuse, an unmapped bank, or
 *         a range outside the bank.
 * @retval edmaincomplete The driver moved fewer bytes than asked.
 * @par On failure
 * A refused call moves nothing. After edmaincomplete the head and what the driver moved are in
 * @p buffer, the tail is not.
 * @par Threads
 * Any thread; transfers on one device run one at a time.
 */
TVR_API int PerformDMARead(int device, int module, PVOID buffer, unsigned long length, unsigned long address);
/** Writes a caller's buffer to a range of a mapped bank of an open device, by DMA where it pays.
 *
 * Split as PerformDMARead() splits a read.
 * @param[in] device Device number 0..31, open.
 * @param[in] module Bank 0..8, mapped (MapMemory()).
 * @param[in] buffer At least @p length bytes.
 * @param[in] length Bytes to write: a multiple of 8, except on modules of types 0x1A and 0x1C.
 * @param[in] address Byte offset in the bank.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number or bank.
 * @retval ekerneldevicenotopen The device is not open.
 * @retval ekernelbadpointer @p buffer is null and @p length is not 0.
 * @retval edmarefused Refused before any access: a length the driver would refuse, an unmapped bank, or
 *         a range outside the bank.
 * @retval edmaincomplete The driver moved fewer bytes than asked.
 * @par On failure
 * A refused call writes nothing. After edmaincomplete the head and what the driver moved are written,
 * the tail is not.
 * @par Threads
 * Any thread; transfers on one device run one at a time.
 */
TVR_API int PerformDMAWrite(int device, int module, PVOID buffer, unsigned long length, unsigned long address);
/** Reads a range, or one location over and over, of a mapped bank into a caller's buffer.
 *
 * Repeat codes: 0 a range (as PerformDMARead()); 2, 4 or 8 one 16-bit, 32-bit or 8-byte location read
 * @p length / code times. The driver gets the repeat code in the file offset's high 32 bits; elements
 * that do not fill an 8-byte unit are read through the mapping.
 * @param[in] device Device number 0..31, open.
 * @param[in] module Bank 0..8, mapped (MapMemory()).
 * @param[out] buffer At least @p length bytes.
 * @param[in] length Bytes to read: a multiple of the code (of 8 for codes 0 and 8, except on modules of
 *            types 0x1A and 0x1C).
 * @param[in] address Byte offset in the bank (of the location, for codes 2, 4, 8: aligned to its size).
 * @param[in] repeatCode 0, 2, 4 or 8.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number or bank.
 * @retval ekerneldevicenotopen The device is not open.
 * @retval ekernelbadpointer @p buffer is null and @p length is not 0.
 * @retval edmarefused Refused before any access: an unknown repeat code, a length it does not allow, an
 *         unmapped bank, a misaligned location, or a range outside the bank.
 * @retval edmaincomplete The driver moved fewer bytes than asked.
 * @par On failure
 * A refused call moves nothing. After edmaincomplete what was moved before is in @p buffer, the tail is
 * not.
 * @par Threads
 * Any thread; transfers on one device run one at a time.
 */
TVR_API int PerformRepetitiveDMARead(int device, int module, PVOID buffer, unsigned long length,
                                     unsigned long address, int repeatCode);
/** Writes a caller's buffer to a range, or to one location over and over, of a mapped bank.
 *
 * Repeat codes as for PerformRepetitiveDMARead().
 * @param[in] device Device number 0..31, open.
 * @param[in] module Bank 0..8, mapped (MapMemory()).
 * @param[in] buffer At least @p length bytes.
 * @param[in] length Bytes to write: a multiple of the code (of 8 for codes 0 and 8, except on modules
 *            of types 0x1A and 0x1C).
 * @param[in] address Byte offset in the bank (of the location, for codes 2, 4, 8: aligned to its size).
 * @param[in] repeatCode 0, 2, 4 or 8.
 * @retval 0 Success.
 * @retval ekernelbadparam Bad device number or bank.
 * @retval ekerneldevicenotopen The device is not open.
 * @retval ekernelbadpointer @p buffer is null and @p length is not 0.
 * @retval edmarefused Refused before any access: an unknown repeat code, a length it does not allow, an
 *         unmapped bank, a misaligned location, or a range outside the bank.
 * @retval edmaincomplete The driver moved fewer bytes than asked.
 * @par On failure
 * A refused call writes nothing. After edmaincomplete what was moved before is written, the tail is not.
 * @par Threads
 * Any thread; transfers on one device run one at a time.
 */
TVR_API int PerformRepetitiveDMAWrite(int device, int module, PVOID buffer, unsigned long length,
                                      unsigned long address, int repeatCode);
/** Whether this layer transfers by DMA: always. Whether a board supports it is IsDMASupported_7100().
 * @param[in] device Not used.
 * @return 1, always.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread.
 */
TVR_API int IsDMASupported(int device);

TVR_END_C

#endif
