// irq and net: their command lines are fixed already, so that scripts and --help can rely on them; they
// answer "not supported yet" until interrupt bridging and unit management are in the library.
#include <memory>

#include "commands.h"
#include "status_text.h"

namespace kivoctl {
namespace {

struct PendingArguments {
  std::string device;
  std::string module;
  std::string timeout;
  std::vector<std::string> settings;
};

}  // namespace

void AddPendingCommands(CLI::App& app, const GlobalOptions&, Runner& chosen) {
  auto a = std::make_shared<PendingArguments>();
  CLI::App* irq = app.add_subcommand(
      "irq", "wait for an interrupt of module MOD and print its count (not supported yet)");
  irq->add_option("DEV", a->device, "device number, udp://HOST[:PORT] or usb://SERIAL")->required();
  irq->add_option("MOD", a->module, "module 0..7")->required();
  irq->add_option("--timeout", a->timeout, "milliseconds to wait");
  irq->callback([&chosen, a] {  // the callback owns the parsed arguments' storage
    chosen = []() -> int {
      throw PlainFailure("irq: not supported yet: this build of the library has no interrupt bridging");
    };
  });

  CLI::App* net = app.add_subcommand("net", "read or program the unit's network settings (not supported yet)");
  net->add_option("DEV", a->device, "device number, udp://HOST[:PORT] or usb://SERIAL")->required();
  net->add_option("--set", a->settings, "IP MAC: the new settings")->expected(2);
  net->callback([&chosen, a] {
    chosen = []() -> int {
      throw PlainFailure("net: not supported yet: this build of the library has no unit management");
    };
  });
}

}  // namespace kivoctl
