// sbsclock: shows the IRIG-B time decoder of one board or Kivo unit, then demonstrates the hardware
// reset of all module time tags when IRIG time comes in.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "console_keys.h"
#include "device_prompt.h"
#include "tvr7100.h"

namespace {

char errstr[255];

// Between two polls of the decoder: a decoder refreshes far less often than a loop can ask, and each
// poll of a unit is a network exchange.
constexpr std::chrono::milliseconds kPollPause{5};

void WriteLine(const char* text) {
  std::fputs(text, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void WriteStatus(const char* format, int status) {
  Get_Error_String_7100(status, sizeof errstr, errstr);
  std::printf(format, errstr);
  std::fflush(stdout);
}

void WaitForKey() {
  std::fflush(stdout);
  std::getchar();
}

// A failed call after the handle was opened: its error line, the release, one key.
int EndAfterFailure(const char* format, int status, int handle) {
  WriteStatus(format, status);
  Release_Timers_7100(handle);
  WaitForKey();
  return 0;
}

void WriteBanner() {
  static const char kDashes[] = "----------------------------------------------------------------------";
  static_assert(sizeof kDashes == 71, "a line of 70 dashes");
  WriteLine("Tavrin IrigB Time Demo\n");
  WriteLine(kDashes);
  WriteLine("This program will prompt you for a Device Number.\n");
  WriteLine("Device Number: Use 25 for 7100PCI[e] boards");
  WriteLine("               Or use the device number from TvrConfig\n");
  std::fputs(kDashes, stdout);
  WriteLine("\n");
}

constexpr const char kHelp[] =
    "Usage: sbsclock [--help]\n"
    "Shows the IRIG-B time decoder of a 7100-series board or Kivo unit, then resets the time tags of all\n"
    "its modules when IRIG time comes in.\n"
    "\n"
    "The program asks for a device number on standard input: 25 for a board in the host's bus (the\n"
    "kernel driver's /dev/morwel25), or the number of a unit in the device registry. It waits until IRIG\n"
    "time is available (a key ends the wait) and prints it as hours:minutes:seconds and as\n"
    "days.hours.minutes.seconds; after a key it arms the time-tag reset, waits for the next IRIG time\n"
    "and reports the reset.\n"
    "\n"
    "Options:\n"
    "  --help     print this text and exit\n"
    "\n"
    "Environment:\n"
    "  TAVRIN_DEVICES_INI   the device registry read instead of /etc/TavrinDevices.ini\n";

}  // namespace

int main(int argc, char** argv) {
  // The one option; the console dialogue below takes no arguments.
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // Standard input is read unbuffered from the first character on: the key poll counts the bytes the
  // terminal holds, so none may sit unseen in a stdio buffer (the poll's own switch to unbuffered input
  // comes after the first read, where it would drop whatever had been read ahead).
  std::setvbuf(stdin, nullptr, _IONBF, 0);

  WriteBanner();
  int typed = 0;
  if (!AskDeviceNumber(&typed)) return 0;  // input ended: there is no device to show

  int handle = -1;
  int status = Init_Timers_7100(static_cast<WORD>(typed), &handle);
  if (status < 0) {
    WriteStatus("Init_Timers returned: %s\n", status);
    WaitForKey();
    return 0;
  }

  WriteLine("Checking if Irig Time is available.");
  WriteLine("(If nothing happens for a while, press any key to exit,");
  WriteLine("and make sure IrigB card is connected to receive signals.)");
  SetIrig_7100(handle, TVR_IRIG_RECEIVE_TIME);

  int available = 0;
  for (;;) {
    status = IsIrigTimeavail_7100(handle, &available);
    if (status < 0) return EndAfterFailure("IsIrigTimeavail returned %s:\n", status, handle);
    // A key ends the wait; so does the end of input while IRIG time is missing, as no key can come then.
    if (_kbhit() != 0 || (!available && InputEnded())) {
      std::getchar();
      Release_Timers_7100(handle);
      return 0;
    }
    if (available) break;
    std::this_thread::sleep_for(kPollPause);
  }

  unsigned long seconds = 0;
  status = GetIrigSeconds_7100(handle, &seconds);
  if (status < 0) return EndAfterFailure("GetIrigSeconds returned: %s\n", status, handle);
  std::printf("SBS time = %02u:%02u:%02u\n", static_cast<unsigned>(seconds / 3600),
              static_cast<unsigned>(seconds / 60 % 60), static_cast<unsigned>(seconds % 60));

  t_IrigTime irigTime{};
  status = GetIrigTime_7100(handle, &irigTime);
  if (status < 0) return EndAfterFailure("GetIrigTime returned: %s\n", status, handle);
  std::printf("days.hours.minutes.seconds = %3u.%02u.%02u.%02u\n", unsigned{irigTime.days}, unsigned{irigTime.hours},
              unsigned{irigTime.minutes}, unsigned{irigTime.seconds});

  WriteLine("Part II: Reset timetags on all modules when Irig Time comes in.");
  WriteLine("First look at the running timetag in Memscope, on any or all modules on the 7100 card.");
  WriteLine("Then press any key, and make sure timetag/s are reset.");
  WaitForKey();

  SetIrig_7100(handle, TVR_IRIG_RESET_TIMETAGS_ON_TIME);
  for (;;) {
    status = IsIrigTimeavail_7100(handle, &available);
    if (status < 0) return EndAfterFailure("IsIrigTimeavail returned: %s\n", status, handle);
    if (available) break;
    std::this_thread::sleep_for(kPollPause);
  }

  status = GetIrigSeconds_7100(handle, &seconds);
  if (status < 0) return EndAfterFailure("GetIrigSeconds returned: %s\n", status, handle);

  WriteLine("If timetags were reset on modules, test succeeded.");
  Release_Timers_7100(handle);
  WaitForKey();
  return 0;
}
