#pragma once
// The subcommands. Each Add function puts its subcommand on the application; when the command line
// chooses it, `chosen` receives the work to do, which answers the exit status (0) or throws.
#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "output.h"

namespace kivoctl {

using Runner = std::function<int()>;

void AddListCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddProbeCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddPeekCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddPokeCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddDumpCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddLoadCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddWatchCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddIrigCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddIrqCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddNetCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);
void AddScopeCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen);

// The arguments that name a unit and a place in it, each declared here once with its help text. DEV:
// every command that speaks to a unit. DEV MOD: a module of the unit (`registerBank`: MOD's help says
// that module 4 is the global register bank). DEV MOD OFF: a byte offset in a module's memory.
void AddDeviceArgument(CLI::App& command, std::string& device);
void AddModuleArguments(CLI::App& command, std::string& device, std::string& module, bool registerBank);
void AddMemoryArguments(CLI::App& command, std::string& device, std::string& module, std::string& offset);

// The memory range a command addresses, checked: module 0..7, offset and length inside the module's
// 64 KiB, lengths and offsets even for 16-bit accesses. Throws UsageError.
struct MemoryRange {
  unsigned module = 0;
  std::uint16_t offset = 0;
  std::uint32_t length = 0;  // bytes
};
MemoryRange CheckedRange(const std::string& module, const std::string& offset, std::uint64_t length, bool words);

}  // namespace kivoctl
