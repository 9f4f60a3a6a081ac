// irq: wait for one interrupt of a module and print the module's interrupt count. The wait travels on
// the module's interrupt channel (the unit notifies the host from the port above its data port, or on
// interface B over USB); the count is the module's own counter, read on the data channel afterwards.
#include <cstdio>
#include <memory>

#include "commands.h"
#include "device_address.h"
#include "numbers.h"
#include "status_text.h"
#include "unit_session.h"

namespace kivoctl {
namespace {

constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;

struct IrqArguments {
  std::string device;
  std::string module;
  std::string timeout;  // empty: no limit
};

int RunIrq(const GlobalOptions& options, const IrqArguments& a) {
  const auto module = static_cast<unsigned>(NumberArgument(a.module, kModuleCount - 1, "MOD"));
  const std::uint32_t timeout =
      a.timeout.empty() ? kNoLimit : static_cast<std::uint32_t>(NumberArgument(a.timeout, kNoLimit - 1, "--timeout"));
  const ResolvedDevice device(DeviceArgument(a.device));
  UnitSession session(device.Number());
  session.Bind(module);
  const int status = session.WaitForInterrupt(module, timeout);
  if (status != 0) {
    const std::string within = timeout == kNoLimit ? "" : " within " + std::to_string(timeout) + " ms";
    throw OperationFailure(status, "no interrupt of device " + std::to_string(device.Number()) + " module " +
                                       std::to_string(module) + within);
  }
  const std::uint32_t count = session.InterruptCount(module);
  if (options.json) {
    EmitJson({{"device", device.Number()}, {"module", module}, {"interrupted", true}, {"count", count}});
  } else {
    std::printf("module %u: interrupt received, count %u\n", module, count);
  }
  return 0;
}

}  // namespace

void AddIrqCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* irq = app.add_subcommand("irq", "wait for an interrupt of module MOD and print its interrupt count");
  auto a = std::make_shared<IrqArguments>();
  AddModuleArguments(*irq, a->device, a->module, false);
  irq->add_option("--timeout", a->timeout, "milliseconds to wait (default: no limit; Ctrl-C ends the wait)");
  irq->footer("Exit status 1 with the library's time-out status when no interrupt came in time.");
  irq->callback([&options, &chosen, a] { chosen = [&options, a] { return RunIrq(options, *a); }; });
}

}  // namespace kivoctl
