// scope: a memory scope in the browser. The program serves a page that shows every unit given, a hex
// grid of a chosen range, a plot of chosen values and, with --allow-writes, a verified poke form.
#include <memory>
#include <vector>

#include "commands.h"
#include "device_address.h"
#include "numbers.h"
#include "scope/scope_program.h"
#include "status_text.h"

namespace kivoctl {
namespace {

// Arguments are kept as text so that RunScopeCommand checks each range itself and can name the
// offending option in its message.
struct ScopeArguments {
  std::vector<std::string> devices;
  std::string bind = "127.0.0.1";
  std::string port = "0";
  std::string refresh = "500";
  bool allowWrites = false;
};

// Builds a ScopeConfig from the arguments and hands control to RunScope, whose result becomes the
// exit status. Every DEV is parsed before port and refresh, so a bad device is reported first.
int RunScopeCommand(const GlobalOptions& options, const ScopeArguments& a) {
  scope::ScopeConfig config;
  for (const std::string& device : a.devices) config.units.push_back(DeviceArgument(device));
  config.bindAddress = a.bind;
  // NumberArgument caps the port at 0xFFFF, so the 16-bit cast loses nothing.
  config.port = static_cast<std::uint16_t>(NumberArgument(a.port, 0xFFFF, "--port"));
  const std::uint64_t refresh = NumberArgument(a.refresh, 60000, "--refresh");
  // NumberArgument accepts 0, so the lower bound is checked here: "0" is a usage error, and "1"
  // gives a 1 ms refresh.
  if (refresh == 0) throw UsageError("--refresh is at least 1 ms");
  config.refresh = std::chrono::milliseconds(refresh);
  config.allowWrites = a.allowWrites;
  return scope::RunScope(config, options.json);
}

}  // namespace

void AddScopeCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* scope = app.add_subcommand(
      "scope", "a memory scope in the browser: units, a live hex grid, plots and (with --allow-writes) pokes");
  // The arguments are shared so they outlive this function. CLI11 fills *a while parsing, and the
  // stored runner keeps its own reference.
  auto a = std::make_shared<ScopeArguments>();
  scope->add_option("DEV", a->devices, "device number, udp://HOST[:PORT] or usb://SERIAL; up to 8 units")
      ->required();
  scope->add_option("--bind", a->bind, "IPv4 address to listen on (default 127.0.0.1: this machine only)");
  scope->add_option("--port", a->port, "TCP port to listen on (default 0: a free one)");
  scope->add_option("--refresh", a->refresh, "milliseconds between reads of each unit (default 500)");
  scope->add_flag("--allow-writes", a->allowWrites, "let the page write to the units (each write read back)");
  scope->footer(
      "Prints the URL to open; it carries a random token that every request needs. Ctrl-C stops the scope.");
  // The callback only stores the work in chosen. No unit is contacted until main calls it after a
  // successful parse.
  scope->callback([&options, &chosen, a] { chosen = [&options, a] { return RunScopeCommand(options, *a); }; });
}

}  // namespace kivoctl
