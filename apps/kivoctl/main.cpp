// kivoctl: ask a Kivo unit questions from a shell. Exit status 0 on success, 1 when an operation failed
// (the library's status text on standard error), 2 on bad usage.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "numbers.h"
#include "status_text.h"
#include "unit_session.h"

namespace kivoctl {

MemoryRange CheckedRange(const std::string& module, const std::string& offset, std::uint64_t length, bool words) {
  MemoryRange range;
  range.module = static_cast<unsigned>(NumberArgument(module, kModuleCount - 1, "MOD"));
  range.offset = static_cast<std::uint16_t>(NumberArgument(offset, kModuleBytes - 1, "OFF"));
  if (length == 0) throw UsageError("the length is at least 1");
  if (range.offset + length > kModuleBytes) {
    throw UsageError("the range ends past the module's last byte " + Hex(kModuleBytes - 1, 4));
  }
  if (words && (range.offset % 2 != 0 || length % 2 != 0)) {
    throw UsageError("16-bit accesses need an even offset and an even length");
  }
  range.length = static_cast<std::uint32_t>(length);
  return range;
}

namespace {

int ReportFailure(const GlobalOptions& options, const std::exception& failure, std::optional<int> status, int exitStatus) {
  std::fprintf(stderr, "kivoctl: %s\n", failure.what());
  if (options.json) {
    nlohmann::json document{{"error", failure.what()}};
    document["status"] = status ? nlohmann::json(*status) : nlohmann::json(nullptr);
    EmitJson(document);
  }
  return exitStatus;
}

}  // namespace
}  // namespace kivoctl

int main(int argc, char** argv) {
  using namespace kivoctl;
  GlobalOptions options;
  Runner chosen;
  CLI::App app{"kivoctl: ask Kivo units questions from a shell.\n\n"
               "DEV is a device number of the registry (TAVRIN_DEVICES_INI or /etc/TavrinDevices.ini),\n"
               "udp://HOST[:PORT] (port 5459 when left out) or usb://SERIAL; the last two need no registry entry.\n"
               "MOD is a module number 0..7 (4 is the global register bank); OFF a byte offset in the module.\n"
               "Numbers are decimal or 0x hexadecimal. Exit status: 0 success, 1 failed operation, 2 bad usage.",
               "kivoctl"};
  app.add_flag("--json", options.json, "machine-readable output: one JSON document (watch: one per line)");
  app.fallthrough();  // --json is also taken after the subcommand
  app.require_subcommand(1);
  AddListCommand(app, options, chosen);
  AddProbeCommand(app, options, chosen);
  AddPeekCommand(app, options, chosen);
  AddPokeCommand(app, options, chosen);
  AddDumpCommand(app, options, chosen);
  AddLoadCommand(app, options, chosen);
  AddWatchCommand(app, options, chosen);
  AddIrigCommand(app, options, chosen);
  AddIrqCommand(app, options, chosen);
  AddNetCommand(app, options, chosen);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);  // prints the help of the subcommand that asked; status 0
  } catch (const CLI::ParseError& error) {
    app.exit(error);
    return 2;
  }
  if (!chosen) return 2;
  try {
    return chosen();
  } catch (const OperationFailure& failure) {
    return ReportFailure(options, failure, failure.Status(), 1);
  } catch (const PlainFailure& failure) {
    return ReportFailure(options, failure, std::nullopt, 1);
  } catch (const UsageError& failure) {
    return ReportFailure(options, failure, std::nullopt, 2);
  } catch (const std::exception& failure) {
    return ReportFailure(options, failure, std::nullopt, 1);
  }
}
