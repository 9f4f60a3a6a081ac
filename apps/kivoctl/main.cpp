// kivoctl: ask a Kivo unit questions from a shell. Exit status 0 on success, 1 when an operation failed
// (the library's status text on standard error), 2 on bad usage.
#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "commands.h"
#include "numbers.h"
#include "signal_cleanup.h"
#include "status_text.h"
#include "unit_session.h"

namespace kivoctl {

void AddDeviceArgument(CLI::App& command, std::string& device) {
  command.add_option("DEV", device, "device number, udp://HOST[:PORT] or usb://SERIAL")->required();
}

void AddModuleArguments(CLI::App& command, std::string& device, std::string& module, bool registerBank) {
  AddDeviceArgument(command, device);
  command.add_option("MOD", module, registerBank ? "module 0..7 (4: the global register bank)" : "module 0..7")
      ->required();
}

void AddMemoryArguments(CLI::App& command, std::string& device, std::string& module, std::string& offset) {
  AddModuleArguments(command, device, module, true);
  command.add_option("OFF", offset, "byte offset in the module")->required();
}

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

// A standard descriptor the shell left closed would be handed to the first file or socket the program
// opens, and the output would go there. Each gets /dev/null opened for reading: writes to it fail, so
// lost output is still seen as lost.
void HoldClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    const int held = open("/dev/null", O_RDONLY);
    if (held >= 0 && held != fd) {
      dup2(held, fd);
      close(held);
    }
  }
}

void ReportFailure(const GlobalOptions& options, const std::string& message, std::optional<int> status) {
  std::fprintf(stderr, "kivoctl: %s\n", message.c_str());
  if (options.json) EmitJson({{"error", ErrorJson(message, status)}}, options.lineDelimited);
}

// The first word that is no option and names no subcommand: what the user took for one.
std::optional<std::string> UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word[0] == '-') continue;
    for (const CLI::App* command : app.get_subcommands({})) {
      if (command->check_name(word)) return std::nullopt;
    }
    return word;
  }
  return std::nullopt;
}

std::string SubcommandNames(const CLI::App& app) {
  std::string names;
  for (const CLI::App* command : app.get_subcommands({})) names += (names.empty() ? "" : ", ") + command->get_name();
  return names;
}

// The program's end: the output is closed and checked, and a failure to deliver it fails the program.
int Finish(int status) {
  if (const auto problem = CloseStandardOutput()) {
    std::fprintf(stderr, "kivoctl: %s\n", problem->c_str());
    return status == 0 ? 1 : status;
  }
  return status;
}

int Run(int argc, char** argv) {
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
  AddScopeCommand(app, options, chosen);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);  // prints the help of the subcommand that asked; status 0
  } catch (const CLI::ParseError& error) {
    // The parser stops at the first problem, before the switches after it are taken: --json counts
    // wherever it stands.
    for (int i = 1; i < argc; ++i) options.json = options.json || std::strcmp(argv[i], "--json") == 0;
    options.lineDelimited = app.got_subcommand("watch");
    std::string message = error.what();
    if (app.get_subcommands().empty()) {
      if (const auto unknown = UnknownSubcommand(app, argc, argv)) {
        message = "unknown subcommand '" + *unknown + "'; the subcommands are " + SubcommandNames(app);
      }
    }
    ReportFailure(options, message, std::nullopt);
    if (!options.json) std::fprintf(stderr, "Run with --help for more information.\n");
    return 2;
  }
  if (!chosen) return 2;
  options.lineDelimited = app.got_subcommand("watch");
  try {
    return chosen();
  } catch (const OperationFailure& failure) {
    ReportFailure(options, failure.what(), failure.Status());
    return 1;
  } catch (const UsageError& failure) {
    ReportFailure(options, failure.what(), std::nullopt);
    return 2;
  } catch (const std::exception& failure) {
    ReportFailure(options, failure.what(), std::nullopt);
    return 1;
  }
}

}  // namespace
}  // namespace kivoctl

int main(int argc, char** argv) {
  kivoctl::HoldClosedStandardDescriptors();
  kivoctl::InstallSignalCleanup();
  return kivoctl::Finish(kivoctl::Run(argc, argv));
}
