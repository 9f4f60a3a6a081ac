// Message table of the board status codes.
#include "board/board_status_table.h"
#include <array>
#include <cstring>
#include "Link2Ram_Error.h"
#include "common/bounded_text.h"
#include "tvr7100_errors.h"

namespace tvr::board {

// Each entry pairs a negative status code with its message, which ends in the code's symbolic name
// in brackets and a newline. The codes have gaps (none between -1042 and -1050, for one), so a
// code is not an index into the array. The array's length is kBoardStatusCount, so adding or
// removing an entry means changing that count too, or the array ends in empty entries.
const std::array<tvr::diag::StatusText, kBoardStatusCount> kBoardStatusTable{{
    {-1001, "Error opening kernel device; check TvrConfig settings [eopenkernel]\n"},
    {-1002, "Error mapping memory [ekernelcantmap]\n"},
    {-1003, "Error releasing the event handle [ereleventhandle]\n"},
    {-1004, "Error getting interrupt count  [egetintcount]\n"},
    {-1005, "Error getting channel interrupt count  [egetchintcount]\n"},
    {-1006, "Error getting interrupt channels [egetintchannels]\n"},
    {-1007, "Error writing I/O memory [ewriteiobyte]\n"},
    {-1008, "Error reading I/O memory [ereadiobyte]\n"},
    {-1009, "Error getting event handle (in first stage) [egeteventhand1]\n"},
    {-1010, "Error getting event handle (in second stage) [egeteventhand2]\n"},
    {-1011, "Error opening Service Control Manager (in startkerneldriver) [eopenscmant]\n"},
    {-1012, "Error opening Service Control Manager (in stopkerneldriver)  [eopenservicet]\n"},
    {-1013, "Error starting kernel service (in startkerneldriver)  [estartservice]\n"},
    {-1014, "Error opening Service Control Manager (in stopkerneldriver)  [eopenscmanp]\n"},
    {-1015, "Error opening kernel service (in stopkerneldriver)  [eopenservicep]\n"},
    {-1016, "Error in control service (in stopkerneldriver) [econtrolservice]\n"},
    {-1017, "Error unmapping memory [eunmapmem]\n"},
    {-1018, "Error getting IRQ number [egetirq]\n"},
    {-1019, "Error allocating resources; see readme.pdf for details on resource allocation problems [eallocresources]\n"},
    {-1020, "Error getting RAM size [egetramsize]\n"},
    {-1021, "Error writing attribute memory [ekernelwriteattrib]\n"},
    {-1022, "Error reading attribute memory [ekernelreadattrib]\n"},
    {-1023, "Error opening kernel device; check TvrConfig set up [ekernellobbyhub]\n"},
    {-1024, "Error determining operating system [ekernelOscheck]\n"},
    {-1025, "Error loading lobbyhub.dll [ekernellobbyhubload]\n"},
    {-1026, "Error determining Windows 2000 compatibility [ekerneliswin2000compatible]\n"},
    {-1027, "Error determining memory size [ekernelbankramsize]\n"},
    {-1028, "Error getting card type [ekernelgetcardtype]\n"},
    {-1029, "Invalid module number specified [emodnum]\n"},
    {-1030, "Module not configured; reboot after TvrConfig is run and board is in slot [regnotset]\n"},
    {-1031, "Error getting physical memory addressekernelbankphysaddr]\n"},
    {-1032, "Error closing kernel device [ekernelclosedevice]\n"},
    {-1034, "Error returned by kernel: device not open [ekerneldevicenotopen]\n"},
    {-1035, "Error initializing kernel [ekernelinitmodule]\n"},
    {-1036, "Error returned by kernel: bad input parameter [ekernelbadparam]\n"},
    {-1037, "Error returned by kernel: invalid pointer to output buffer [ekernelbadpointer]\n"},
    {-1038, "Timeout expired before interrupt occurred [ekerneltimeout]\n"},
    {-1039, "Error returned by kernel: operating system is not Windows 2000 compatible [ekernelnotwin2000]\n"},
    {-1040, "Error requesting interrupt notification [erequestnotification]\n"},
    {-1041, "Error returned by kernel: designated board is not TVR-7100 Series board [ekernelnot7100card]\n"},
    {-1042, "Timers and IrigB are not supported on this version of TVR-7100 board [enotimersirig]\n"},
    {-1050, "Error in ViClose device[eviclosedev]\n"},
    {-1051, "Error in ViClose DefaultRM [evicloserm]\n"},
    {-1052, "Error in viOpenDefaultRM [eopendefaultrm]\n"},
    {-1053, "Error in viOpen [eviopen]\n"},
    {-1054, "Error in viMapAddress [evimapaddress]\n"},
    {-1055, "Error in VISA command [evicommand]\n"},
    {-1056, "Error in VISA install int handler [einstallhandler]\n"},
    {-1057, "Error in VISA enable event [eenableevent]\n"},
    {-1058, "Error VISA uninstall int handler [euninstallhandler]\n"},
    {-1059, "Invalid clock source specified [eclocksource]\n"},
    {-1060, "Illegal device number (must be 0-255) [edevnum]\n"},
    {-1061, "Bad ViSession value (instr)[einstr]\n"},
    {-1062, "Illegal parameter used for globalreset_flag in the StartTimer_7100 function [eparmglobalreset]\n"},
    {-1063, "Timer not running when function was called; did nothing [etimernotrunning]\n"},
    {-1064, "Timer already running; did nothing [etimerrunning]\n"},
    {-1065, "Illegal parameter used for reload_flag in StartTimer_7100 [eparmreload]\n"},
    {-1066, "Illegal parameter used for interrupt_flag in StartTimer_7100 [eparminterrupt]\n"},
    {-1067, "Invalid handle specified; use value returned by Init_Timers_7100 [ebaddevhandle]\n"},
    {-1068, " Init_Timers_7100 called for too many boards [edevtoomany]\n"},
    {-1069, "Invalid operating system [einvalidOS]\n"},
    {-1087, "Invalid time tag source specified [einvalttagsource]\n"},
    {-1088, "ZoCARD does not support this function [enotforzocard]\n"},
    {-1089, "Kivo devices do not support this function or option [enotforkivo]\n"},
    {-1100, "DMA transfer incomplete: the driver moved fewer bytes than asked [edmaincomplete]\n"},
    {-1104, "DMA request refused: repeat code, length or card range not allowed [edmarefused]\n"},
}};

}  // namespace tvr::board

// Board status lookups. Codes outside the board table are explained by the library's lookup, so one
// call explains any status a board API operation can return.

namespace tvr::board {
namespace {
// Print_Error_7100's fallback text starts with this prefix. Get_Error_String_7100 compares against
// it to tell an unknown code from a table hit, so the two texts must stay in step. sizeof minus 1
// leaves out the terminating null, so only the prefix's characters are compared.
constexpr char kUnknownPrefix[] = "No such error";
// errStr of the board API; per thread so that concurrent unknown lookups never mix their texts.
thread_local std::array<char, 50> errStr{};
}  // namespace
}  // namespace tvr::board

using namespace tvr::board;

// A table hit returns the table's own message, which lives as long as the program. Otherwise the
// text is built in this thread's errStr, so the same thread's next unknown lookup overwrites what
// the pointer shows.
const char* Print_Error_7100(int code) {
  // A null result means the code is not in the table.
  if (const char* known = tvr::diag::FindStatusText(tvr::board::kBoardStatusTable, code)) return known;
  // Code 5 gives "No such error 5\n". The prefix, sign, ten digits and newline stay well under
  // errStr's 50 characters.
  tvr::common::FormatText(errStr, "No such error %d\n", code);
  return errStr.data();
}

// Fills the caller's buffer of length bytes with the message for code. Table codes get the board
// text, and any other code gets the library's text from Get_Error_String_KIVO. It always answers
// 0, even when the buffer is null or length is below 1, and in those cases it writes nothing.
int Get_Error_String_7100(int code, int length, char* buffer) {
  if (buffer == nullptr || length < 1) return 0;
  const char* text = Print_Error_7100(code);
  std::array<char, 256> libraryText{};
  // Code -2000 misses the table, so Print_Error_7100 answers "No such error -2000\n", the prefix
  // matches and the library is asked instead.
  if (std::strncmp(text, kUnknownPrefix, sizeof kUnknownPrefix - 1) == 0) {
    // libraryText starts zeroed, and only 255 of its 256 bytes are offered, so its last byte stays
    // a terminator as long as the library keeps to the length it is given.
    Get_Error_String_KIVO(code, 255, libraryText.data());
    text = libraryText.data();
  }
  // Clears every byte of the caller's buffer before the copy, so whatever follows the copied text
  // is null.
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  tvr::common::CopyText({buffer, static_cast<std::size_t>(length)}, text);
  return 0;
}
