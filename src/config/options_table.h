/*
 * Describes the options file as one constant table of rows, each a literal line, the file-name
 * comment, an option key, or an extra spelling of the key before it. Option and spelling rows
 * carry a pointer to a member of t_IniOptions, either int or unsigned, plus a conversion tag that
 * says how the value is treated. The small builder functions fill in the kind and the field, and
 * the rest keep their defaults. Loaded picks the rows the loader matches, and KeyNames matches a
 * key against them by its leading characters. A static_assert checks the table at compile time, so
 * the prefix rule cannot quietly make two rows compete for one key.
 */
#pragma once
// The options file line by line. The saver writes every row but the load-only spellings, in order; the
// loader matches keys against the option rows. One table, so that a saved file loads back to the record
// it came from and no option is ever saved without being loaded, or the other way round.
#include <string_view>

#include "IniOptions.h"

namespace tvr::config {

// The kind alone decides whether a row is copied as text, gets the file name, is written as
// key=value, or is only matched on load.
enum class OptionRowKind {
  Text,      // a comment or empty line, as it stands
  FileName,  // the comment naming the file
  Option,    // key=value, saved and loaded
  Spelling,  // another spelling of the key before it: loaded only
};

// Says how a row's value is converted. HeaderVersion appears only on the MsgHeader version row,
// which points at an int field.
enum class OptionConversion { Signed, Unsigned, HeaderVersion };

// An aggregate with default member values, so rows can be built in constant expressions and listed
// in the constexpr array below.
struct OptionRow {
  OptionRowKind kind;
  const char* text;  // the line, or the key as saved (matched without regard to case)
  // For Option and Spelling rows exactly one of the two member pointers is set, and it names the
  // field that row reads or writes. Text and FileName rows leave both null.
  int t_IniOptions::*signedField = nullptr;
  unsigned int t_IniOptions::*unsignedField = nullptr;
  // Defaults to Signed, which is also what text rows get, though nothing is converted for them.
  OptionConversion conversion = OptionConversion::Signed;
};

namespace rows {
// Sets only the kind and the text, so both field pointers stay null.
constexpr OptionRow Line(const char* text) { return {OptionRowKind::Text, text}; }
constexpr OptionRow Signed(const char* key, int t_IniOptions::*field) {
  return {OptionRowKind::Option, key, field, nullptr, OptionConversion::Signed};
}
constexpr OptionRow Unsigned(const char* key, unsigned int t_IniOptions::*field) {
  return {OptionRowKind::Option, key, nullptr, field, OptionConversion::Unsigned};
}
// Builds a Spelling row that points at the same field as the Unsigned row before it, so either key
// in a file sets that one option.
constexpr OptionRow AlsoUnsigned(const char* key, unsigned int t_IniOptions::*field) {
  return {OptionRowKind::Spelling, key, nullptr, field, OptionConversion::Unsigned};
}
}  // namespace rows

using O = t_IniOptions;
// The rows run in file order. Being inline constexpr, the array is one table in every file that
// includes it, and the static_assert below can walk it.
inline constexpr OptionRow kOptionsFile[] = {
    rows::Line("; TvrKivoMs options (ini) file"),
    rows::Line(""),
    {OptionRowKind::FileName, "; The inifilename is "},
    rows::Line(""),
    rows::Line("; Set saveIniFile to 1 to save the inifile on program exit."),
    rows::Line("; Set saveIniFile to 0 to disable saving changes to the inifile."),
    rows::Signed("saveIniFile", &O::saveIniFile),
    rows::Line(""),
    rows::Line("; BTW, KivoComm.log - entries are written from Crossport, using C++ output streams (<<) to a text file."),
    rows::Line("; BTW, DebugDevXModX_HostToRemoteXXXChannel.log - entries are written from CLink2Ram objects, using an internal CLogger"),
    rows::Line("; BTW, KivoTiming.log - entries can be written from anywhere, using logging functions that do fprintf to a text file."),
    rows::Line(""),
    rows::Line("; Set option_Debug_AlwaysOn to 1 to override the debug logging settings and force it on."),
    rows::Line("; Set option_Debug_AlwaysOn to 0 to use the regular debug logging settings."),
    rows::Line("; (This forces the creation of the KivoComm.log and DebugDevXModX_HostToRemoteXXXChannel.logs.)."),
    rows::Signed("option_Debug_AlwaysOn", &O::option_Debug_AlwaysOn),
    rows::Line(""),
    rows::Line("; Set option_Debug_MsgHeaders to 1 to debug the message headers."),
    rows::Line("; Set option_Debug_MsgHeaders to 0 to NOT debug the message headers."),
    rows::Line("; (This adds entries to DebugDevXModX_HostToRemoteXXXChannel.log.)"),
    rows::Signed("option_Debug_MsgHeaders", &O::option_Debug_MsgHeaders),
    rows::Line(""),
    rows::Line("; Set option_Debug_LogHandleInfo to 1 to log entry to Crossport functions."),
    rows::Line("; Set option_Debug_LogHandleInfo to 0 to NOT log entry to Crossport functions."),
    rows::Line("; (This adds entries to KivoComm.log.)"),
    rows::Signed("option_Debug_LogHandleInfo", &O::option_Debug_LogHandleInfo),
    rows::Line(""),
    rows::Line("; Set option_Debug_WhoCalledInit to 1 to log b2drmInitRemoteAccessToDevice caller info."),
    rows::Line("; Set option_Debug_WhoCalledInit to 0 to NOT log b2drmInitRemoteAccessToDevice caller info."),
    rows::Line("; (This adds entries to KivoComm.log.)"),
    rows::Signed("option_Debug_WhoCalledInit", &O::option_Debug_WhoCalledInit),
    rows::Line(""),
    rows::Line("; Set option_Debug_LogUsbIntTimeouts to 1 to log USB Wait_For_Module_Interrupt timeouts."),
    rows::Line("; Set option_Debug_LogUsbIntTimeouts to 0 to NOT log USB Wait_For_Module_Interrupt timeouts."),
    rows::Line("; (This adds entries to DebugDev?Mod?_HostToRemoteIntChannel.log.)"),
    rows::Signed("option_Debug_LogUsbIntTimeouts", &O::option_Debug_LogUsbIntTimeouts),
    rows::Line(""),
    rows::Line("; Set option_Debug_RWTiming_JustRWCalls to 1 to measure and log Read & Write (FT_READ, FT_WRITE, sendto, & recvfrom) timing."),
    rows::Line("; Set option_Debug_RWTiming_JustRWCalls to 0 to NOT measure and log Read & Write (FT_READ, FT_WRITE, sendto, & recvfrom) timing."),
    rows::Line("; Set option_Debug_RWTiming_RWRoutines to 1 to measure and log Read & Write Routines (Read/Write Byte/Word [Buffer]) timing."),
    rows::Line("; Set option_Debug_RWTiming_RWRoutines to 0 to NOT measure and log Read & Write Routines (Read/Write Byte/Word [Buffer]) timing."),
    rows::Line("; (This adds an entry to KivoTiming.log optionally before and after every read or write.)"),
    rows::Line("; Set option_Debug_LogRWTBeforeMSg to 1 to add a log entry before every read or write."),
    rows::Line("; Set option_Debug_LogRWTBeforeMSg to 0 to skip thelog entry before every read or write."),
    rows::Line("; Set option_Debug_LogRWTimeThreshold_millisec to <value> to generate an entry after every read or write that exceeded the threshhold."),
    rows::Line("; Set option_Debug_LogRWTimeThreshold_millisec to 0 to generate an entry after every read or write."),
    rows::Signed("option_Debug_RWTiming_JustRWCalls", &O::option_Debug_RWTiming_JustRWCalls),
    rows::Signed("option_Debug_RWTiming_RWRoutines", &O::option_Debug_RWTiming_RWRoutines),
    rows::Signed("option_Debug_LogRWTBeforeMsg", &O::option_Debug_LogRWTBeforeMsg),
    rows::Unsigned("option_Debug_LogRWTimeThreshold_millisec", &O::option_Debug_LogRWTimeThreshold_millisec),
    rows::Line(""),
    rows::Line("; Set option_Debug_MeasureIntTiming to 1 to measure and log interrupt timing."),
    rows::Line("; Set option_Debug_MeasureIntTiming to 0 to NOT measure and log interrupt timing."),
    rows::Line("; (This adds entries to KivoTiming.log.)"),
    rows::Signed("option_Debug_MeasureIntTiming", &O::option_Debug_MeasureIntTiming),
    rows::Line(""),
    rows::Line("; Set option_MsgHeader_VersionOverride to -1 to NOT override the MsgHeader version."),
    rows::Line("; Set option_MsgHeader_VersionOverride to 0 through 7 to force the communication to use the specified MsgHeader version."),
    {OptionRowKind::Option, "option_MsgHeader_VersionOverride", &O::option_MsgHeader_VersionOverride, nullptr,
     OptionConversion::HeaderVersion},
    rows::Line(""),
    rows::Line("; Set option_Debug_FTInterface to 1 to debug the FTDI function calls."),
    rows::Line("; Set option_Debug_FTInterface to 0 to NOT debug the FTDI function calls."),
    rows::Line("; (This adds entries to User's display at the beginning and end of the run.)"),
    rows::Signed("option_Debug_FTInterface", &O::option_Debug_FTInterface),
    rows::Line(""),
    rows::Line("; Set the USB Interrupt Notification Thread loop Timeout value."),
    rows::Line("; (If set to zero, the software uses the default of INTERRUPT_TIMEOUT_100MS !!!)"),
    rows::Unsigned("option_IntNotification_Timeout_Millisec", &O::option_IntNotification_Timeout_Millisec),
    rows::AlsoUnsigned("option_IntNotification_TimeoutMillisec", &O::option_IntNotification_Timeout_Millisec),
    rows::Line(""),
    rows::Line("; Set a USB Interrupt Notification Thread loop Sleep Override value."),
    rows::Line("; (If set to zero, the software does not override the USB Interrupt Notification Thread loop delay.)"),
    rows::Unsigned("option_IntNotification_SleepOverride_Millisec", &O::option_IntNotification_SleepOverride_Millisec),
    rows::Line(""),
};

// Rows whose key the loader takes.
constexpr bool Loaded(const OptionRow& row) {
  // Text and FileName rows have no key, so they never take part in matching.
  return row.kind == OptionRowKind::Option || row.kind == OptionRowKind::Spelling;
}

// Works on ASCII letters only, with no locale, so it can run at compile time and gives the same
// result in any host program.
constexpr char UpperCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A key names an option when it begins with the option's name, in any case.
constexpr bool KeyNames(std::string_view upperKey, std::string_view name) {
  // A key shorter than the name cannot begin with it. For example, "SAVEINI" (7 characters)
  // against "saveIniFile" (11) is false here.
  if (upperKey.size() < name.size()) return false;
  // Only the name is upper-cased here, so the caller must pass the key already upper-cased. For
  // example, "SAVEINIFILE" matches "saveIniFile" character by character and returns true.
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (upperKey[i] != UpperCase(name[i])) return false;
  }
  return true;
}

// Keys match by their beginning, so the order of the rows would decide between two names of which one
// begins the other. There are none: any order loads alike.
constexpr bool NoNameBeginsAnother() {
  // Checks every ordered pair of loaded rows, so each name is tested both as the longer key and as
  // the shorter name.
  for (const OptionRow& a : kOptionsFile) {
    for (const OptionRow& b : kOptionsFile) {
      // A row is skipped against itself, because every name begins with itself.
      if (Loaded(a) && Loaded(b) && &a != &b) {
        std::string_view upper = a.text;
        // Copies row a's text upper-cased into a local buffer, since KeyNames wants its key in
        // upper case.
        char folded[64] = {};
        for (std::size_t i = 0; i < upper.size() && i < sizeof folded; ++i) folded[i] = UpperCase(upper[i]);
        // A true result means b's name is a prefix of a's. For example, the two spellings
        // "option_IntNotification_Timeout_Millisec" and "option_IntNotification_TimeoutMillisec"
        // differ at the character after "Timeout", so neither begins the other.
        if (KeyNames(std::string_view(folded, upper.size()), b.text)) return false;
      }
    }
  }
  return true;
}
// Compilation stops if a row added later has a name that begins another loaded name.
static_assert(NoNameBeginsAnother());

}  // namespace tvr::config
