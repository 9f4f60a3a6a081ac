// irig: the IRIG-B time the unit's (or board's) decoder has, through the board API.
#include <cstdio>
#include <memory>

#include "Link2Ram.h"
#include "TvrKivoMs.h"
#include "commands.h"
#include "device_address.h"
#include "status_text.h"
#include "tvr7100.h"

namespace kivoctl {
namespace {

// A board handle of the board API, released on the way out.
class BoardHandle {
 public:
  // If Init_Timers_7100 fails, the constructor throws, so the destructor never releases a handle
  // that was not obtained.
  explicit BoardHandle(std::uint16_t device) : device_(device) {
    const int status = Init_Timers_7100(device, &handle_);
    if (status != 0) throw OperationFailure(status, "cannot open device " + std::to_string(device));
  }
  // Copying is deleted so that each handle is released exactly once.
  ~BoardHandle() { Release_Timers_7100(handle_); }
  BoardHandle(const BoardHandle&) = delete;
  BoardHandle& operator=(const BoardHandle&) = delete;

  int Get() const { return handle_; }

  // The board API answers 0 once it reached the registers; a remote unit's silence is only in the data
  // channel of the handle's bridge entry.
  void Check(int status, const char* what) const {
    // For a remote device, a zero from the board API only proves the local call. The unit's own
    // status is the last error of the data channel in the bridge entry at
    // TVR_BOARD_HANDLE_MODULE_BASE plus the handle. A missing channel counts as
    // eDeviceNotConnected.
    if (status == 0 && b2drmIsRemoteDevice(device_) == TRUE) {
      const CLink2Ram* channel = remoteDevices[TVR_BOARD_HANDLE_MODULE_BASE + handle_].pHostToDeviceRawMemory;
      status = channel != nullptr ? channel->GetLastError() : eDeviceNotConnected;
    }
    if (status != 0) throw OperationFailure(status, std::string("cannot read the ") + what);
  }

 private:
  std::uint16_t device_;
  int handle_ = -1;
};

int RunIrig(const GlobalOptions& options, const std::string& deviceText) {
  const ResolvedDevice device(DeviceArgument(deviceText));
  const BoardHandle board(device.Number());
  int available = 0;
  // Availability is asked first. The three time reads follow only when it answers 1, and any other
  // value counts as not available.
  board.Check(IsIrigTimeavail_7100(board.Get(), &available), "IRIG-B status");
  t_IrigTime time{};
  unsigned long seconds = 0;
  unsigned long control = 0;
  if (available == 1) {
    board.Check(GetIrigTime_7100(board.Get(), &time), "IRIG-B time");
    board.Check(GetIrigSeconds_7100(board.Get(), &seconds), "IRIG-B seconds of day");
    board.Check(GetIrigControl_7100(board.Get(), &control), "IRIG-B control bits");
  }
  // The missing-signal case still returns 0 below. JSON reports it as "available": false, and text
  // mode prints a sentence.
  if (options.json) {
    nlohmann::json document{{"device", device.Number()}, {"available", available == 1}};
    if (available == 1) {
      document.update({{"days", time.days}, {"hours", time.hours}, {"minutes", time.minutes},
                       {"seconds", time.seconds}, {"seconds_of_day", seconds}, {"control", control}});
    }
    EmitJson(document);
  } else if (available == 1) {
    // For example, days 5, hours 7, minutes 3 and seconds 9 print as "day 005 07:03:09". The
    // control bits are shown as eight hexadecimal digits.
    std::printf("day %03u %02u:%02u:%02u  (seconds of day %lu, control bits %s)\n", time.days, time.hours,
                time.minutes, time.seconds, seconds, Hex(control, 8).c_str());
  } else {
    std::printf("IRIG-B time not available (no IRIG-B signal decoded)\n");
  }
  return 0;
}

}  // namespace

void AddIrigCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* irig = app.add_subcommand("irig", "the IRIG-B time: day of year, time of day, seconds of day");
  auto device = std::make_shared<std::string>();
  AddDeviceArgument(*irig, *device);
  irig->footer("Exit status 0 also when no IRIG-B time is available; --json then says \"available\": false.");
  // The callback only chooses the runner. The shared string keeps the parsed device text alive
  // until RunIrig reads it.
  irig->callback([&options, &chosen, device] { chosen = [&options, device] { return RunIrig(options, *device); }; });
}

}  // namespace kivoctl
