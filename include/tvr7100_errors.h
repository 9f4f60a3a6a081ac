/** @file tvr7100_errors.h
 * Status codes of the board API and the kernel device layer, and the lookups that explain any status.
 * A status is 0 for success and negative for a failure; codes the board table does not know (the
 * library's, Link2Ram_Error.h) are explained by the library's lookup.
 */
#ifndef TVR_7100_ERRORS_H
#define TVR_7100_ERRORS_H

#include "TvrExport.h"

#ifndef TVR_EKERNELTIMEOUT_DEFINED
#define TVR_EKERNELTIMEOUT_DEFINED
/** Shared with the library's codes: a remote interrupt wait times out as a local one does. */
enum {
  ekerneltimeout = -1038  ///< Timeout expired before interrupt occurred.
};
#endif

/** The board status codes, named by the tags their messages carry. */
enum e7100Status {
  eopenkernel = -1001,  ///< Error opening kernel device; check TvrConfig settings.
  ekernelcantmap = -1002,  ///< Error mapping memory.
  ereleventhandle = -1003,  ///< Error releasing the event handle. Not returned by this library.
  egetintcount = -1004,  ///< Error getting interrupt count.
  egetchintcount = -1005,  ///< Error getting channel interrupt count.
  egetintchannels = -1006,  ///< Error getting interrupt channels.
  ewriteiobyte = -1007,  ///< Error writing I/O memory. Not returned by this library.
  ereadiobyte = -1008,  ///< Error reading I/O memory. Not returned by this library.
  egeteventhand1 = -1009,  ///< Error getting event handle (in first stage).
  egeteventhand2 = -1010,  ///< Error getting event handle (in second stage). Not returned by this library.
  eopenscmant = -1011,  ///< Error opening Service Control Manager (in startkerneldriver). Not returned by this library.
  eopenservicet = -1012,  ///< Error opening Service Control Manager (in stopkerneldriver). Not returned by this library.
  estartservice = -1013,  ///< Error starting kernel service (in startkerneldriver). Not returned by this library.
  eopenscmanp = -1014,  ///< Error opening Service Control Manager (in stopkerneldriver). Not returned by this library.
  eopenservicep = -1015,  ///< Error opening kernel service (in stopkerneldriver). Not returned by this library.
  econtrolservice = -1016,  ///< Error in control service (in stopkerneldriver). Not returned by this library.
  eunmapmem = -1017,  ///< Error unmapping memory. Not returned by this library.
  egetirq = -1018,  ///< Error getting IRQ number.
  eallocresources = -1019,  ///< Error allocating resources; see readme.pdf for details on resource allocation problems. Not returned by this library.
  egetramsize = -1020,  ///< Error getting RAM size. Not returned by this library.
  ekernelwriteattrib = -1021,  ///< Error writing attribute memory. Not returned by this library.
  ekernelreadattrib = -1022,  ///< Error reading attribute memory. Not returned by this library.
  ekernellobbyhub = -1023,  ///< Error opening kernel device; check TvrConfig set up. Not returned by this library.
  ekernelOscheck = -1024,  ///< Error determining operating system. Not returned by this library.
  ekernellobbyhubload = -1025,  ///< Error loading lobbyhub.dll. Not returned by this library.
  ekerneliswin2000compatible = -1026,  ///< Error determining Windows 2000 compatibility. Not returned by this library.
  ekernelbankramsize = -1027,  ///< Error determining memory size. Not returned by this library.
  ekernelgetcardtype = -1028,  ///< Error getting card type. Not returned by this library.
  emodnum = -1029,  ///< Invalid module number specified.
  regnotset = -1030,  ///< Module not configured; reboot after TvrConfig is run and board is in slot. Not returned by this library.
  ekernelbankphysaddr = -1031,  ///< Error getting physical memory address. Not returned by this library.
  ekernelclosedevice = -1032,  ///< Error closing kernel device. Not returned by this library.
  ekerneldevicenotopen = -1034,  ///< Error returned by kernel: device not open.
  ekernelinitmodule = -1035,  ///< Error initializing kernel. Not returned by this library.
  ekernelbadparam = -1036,  ///< Error returned by kernel: bad input parameter.
  ekernelbadpointer = -1037,  ///< Error returned by kernel: invalid pointer to output buffer.
  ekernelnotwin2000 = -1039,  ///< Error returned by kernel: operating system is not Windows 2000 compatible. Not returned by this library.
  erequestnotification = -1040,  ///< Error requesting interrupt notification. Not returned by this library.
  ekernelnot7100card = -1041,  ///< Error returned by kernel: designated board is not TVR-7100 Series board.
  enotimersirig = -1042,  ///< Timers and IrigB are not supported on this version of TVR-7100 board.
  eviclosedev = -1050,  ///< Error in ViClose device. Not returned by this library.
  evicloserm = -1051,  ///< Error in ViClose DefaultRM. Not returned by this library.
  eopendefaultrm = -1052,  ///< Error in viOpenDefaultRM. Not returned by this library.
  eviopen = -1053,  ///< Error in viOpen. Not returned by this library.
  evimapaddress = -1054,  ///< Error in viMapAddress. Not returned by this library.
  evicommand = -1055,  ///< Error in VISA command. Not returned by this library.
  einstallhandler = -1056,  ///< Error in VISA install int handler. Not returned by this library.
  eenableevent = -1057,  ///< Error in VISA enable event. Not returned by this library.
  euninstallhandler = -1058,  ///< Error VISA uninstall int handler. Not returned by this library.
  eclocksource = -1059,  ///< Invalid clock source specified. Not returned by this library.
  edevnum = -1060,  ///< Illegal device number (must be 0-255). Not returned by this library.
  einstr = -1061,  ///< Bad ViSession value (instr). Not returned by this library.
  eparmglobalreset = -1062,  ///< Illegal parameter used for globalreset_flag in the StartTimer_7100 function.
  etimernotrunning = -1063,  ///< Timer not running when function was called; did nothing.
  etimerrunning = -1064,  ///< Timer already running; did nothing.
  eparmreload = -1065,  ///< Illegal parameter used for reload_flag in StartTimer_7100.
  eparminterrupt = -1066,  ///< Illegal parameter used for interrupt_flag in StartTimer_7100.
  ebaddevhandle = -1067,  ///< Invalid handle specified; use value returned by Init_Timers_7100.
  edevtoomany = -1068,  ///< Init_Timers_7100 called for too many boards.
  einvalidOS = -1069,  ///< Invalid operating system. Not returned by this library.
  einvalttagsource = -1087,  ///< Invalid time tag source specified.
  enotforzocard = -1088,  ///< ZoCARD does not support this function.
  enotforkivo = -1089,  ///< Kivo devices do not support this function or option.
  edmaincomplete = -1100,  ///< DMA transfer incomplete: the driver moved fewer bytes than asked.
  edmarefused = -1104,  ///< DMA request refused: repeat code, length or card range not allowed.
};

TVR_BEGIN_C
/** The message of a board status code, ending with its tag in square brackets and a line break.
 *
 * @param[in] code Any status code.
 * @return The constant message of a board code; for any other code the text "No such error <code>\n" in
 *         a buffer of the calling thread, which the thread's next lookup of an unknown code rewrites.
 * @par On failure
 * Never fails.
 * @par Threads
 * Any thread; the texts of unknown codes are kept per thread.
 */
TVR_API const char* Print_Error_7100(int code);
/** Copies the message of any status code, board or library, into a caller's buffer.
 *
 * A board code gets its board message; any other code gets the library's message
 * (Get_Error_String_KIVO()), or the library's "No such error" text when neither knows it. All @p length
 * characters are first set to zero, then at most @p length - 1 characters of the message are copied, so
 * the text is always terminated.
 *
 * @param[in] code Any status code.
 * @param[in] length Size of @p buffer in characters, at least 1.
 * @param[out] buffer The text.
 * @retval 0 Always, also when nothing was written.
 * @par On failure
 * Never fails; a null @p buffer or a @p length below 1 writes nothing.
 * @par Threads
 * Any thread.
 */
TVR_API int Get_Error_String_7100(int code, int length, char* buffer);
TVR_END_C

#endif

