/*
 * Turns the kivosim command line into a KivosimOptions, and renders its help text, from the one
 * kOptions table. Each table row is paired by name with a handler in Handlers(). The handler
 * checks the value, writes it into the options and answers an empty string or a complaint.
 * Describe registers every row on a CLI11 app, with a callback that runs the handler as soon as
 * that option is parsed and throws any complaint as a CLI::ValidationError. ParseKivosimOptions
 * runs the parse and reports the first error or unknown argument; KivosimHelpText builds the same
 * app only to render its help.
 */
#include "sim/kivosim/kivosim_options.h"

#include <CLI/CLI.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>
#include <string_view>

namespace tvr::sim::kivosim {
namespace {

// One row of the option table. `name` is also the key Describe looks up in Handlers(), so every
// row needs a handler there or Describe throws std::out_of_range from map::at.
struct OptionInfo {
  const char* name;
  const char* argument;  // empty for a switch
  const char* help;
};

// One table drives both the parser and the help text, so the help cannot miss an option; the order is
// the help's.
const OptionInfo kOptions[] = {
    {"--port", "N", "data port (default 5459), interrupts on N+1; 0 picks a free adjacent pair"},
    {"--bind", "ADDR", "IPv4 address to bind (default 127.0.0.1: loopback only)"},
    {"--header-version", "V", "header version announced in CommOptions bits 2..0, 0..7 (default 0)"},
    {"--strict-version", "", "drop requests not in the announced version (but the probe and CommOptions reads)"},
    {"--no-debug-echo", "", "answer version 1 reads with the header's debug byte cleared instead of echoed"},
    {"--no-interrupt-counter", "", "leave the modules' interrupt counters unchanged: notify interrupts without counting them"},
    {"--serial", "N", "SerialNumber register (default 1553)"},
    {"--board-type", "N", "boardType register, e.g. 0xE553 (default 0xE553)"},
    {"--unique-id", "N", "unique ID, the low byte of boardSigId (default 1)"},
    {"--fpga-rev", "N", "fpgaRevision: major in bits 4..15, minor in 0..3 (default 0x0231)"},
    {"--firmware", "MAJ.MIN", "firmware revision (default 3.12)"},
    {"--mac", "XX:XX:XX:XX:XX:XX", "MAC address registers (default 02:54:56:00:15:53)"},
    {"--ip", "A.B.C.D", "IP address registers of the unit (default 192.168.1.20)"},
    {"--power-status", "N", "powerStatus word of the battery record, active-low flags (default 0xBEAF)"},
    {"--program-busy-reads", "N", "status reads that show network programming in progress (default 3)"},
    {"--program-fails", "", "network programming ends with the failed status 0xE4"},
    {"--program-stuck", "", "network programming never ends: the status stays 0x8F"},
    {"--module-types", "T0,...,T7", "module types of the eight slots (default 4,4,5,13,0,5,0,0)"},
    {"--no-irig", "", "IRIG-B time is never available"},
    {"--irig-delay", "MS", "IRIG-B time becomes available MS milliseconds after start (default 0)"},
    {"--interrupt-every", "M:MS", "raise module M's interrupt every MS milliseconds (repeatable)"},
    {"--seed", "N", "seed of the fault injection (default 1)"},
    {"--faults", "SPEC", "faults on datagrams in both directions"},
    {"--faults-in", "SPEC", "faults on datagrams to the unit"},
    {"--faults-out", "SPEC", "faults on datagrams to the host"},
    {"--pcap", "FILE", "record every datagram received and sent in FILE (pcap, raw IPv4)"},
    {"--stats", "", "print the request and fault counters when stopping"},
    {"--help", "", "print this text and exit"},
};

// Accepts only a whole unsigned number no larger than `max`, and writes `out` only on success, so
// a refused value leaves the earlier setting in place. Example: "0xE553" with max 0xFFFF gives
// 58707, while "65536" with that max, "12abc", "" and "-1" are all refused.
template <typename T>
bool ParseNumber(std::string_view text, T& out, unsigned long long max) {
  // strtoull needs a terminated string, and a string_view need not be one.
  const std::string copy(text);
  // strtoull itself takes a leading sign and negates the result, so "-1" would become the largest
  // value; refusing any sign here keeps that out.
  if (copy.empty() || copy[0] == '-' || copy[0] == '+') return false;
  char* end = nullptr;
  // errno is cleared first because strtoull reports overflow only through ERANGE while returning
  // ULLONG_MAX, which the ~0ull limit of --seed would otherwise let through.
  errno = 0;
  const unsigned long long v = std::strtoull(copy.c_str(), &end, 0);  // decimal, 0x hex, 0 octal
  // The end pointer must reach the last character, so trailing text such as "10ms" is refused.
  if (errno != 0 || end != copy.c_str() + copy.size() || v > max) return false;
  out = static_cast<T>(v);
  return true;
}

// Reads exactly six two-digit hexadecimal bytes, each of the first five followed by ':' or '-',
// with nothing after the last; the two separators may be mixed. "02:54:56:00:15:53" gives
// {0x02,0x54,0x56,0x00,0x15,0x53}, and a one-digit byte such as "2:54:..." fails because
// from_chars must consume both characters.
bool ParseMac(std::string_view text, std::array<std::uint8_t, 6>& mac) {
  std::array<std::uint8_t, 6> bytes{};
  for (std::size_t i = 0; i < 6; ++i) {
    if (text.size() < 2) return false;
    const auto [p, ec] = std::from_chars(text.data(), text.data() + 2, bytes[i], 16);
    if (ec != std::errc{} || p != text.data() + 2) return false;
    text.remove_prefix(2);
    if (i < 5) {
      if (text.empty() || (text[0] != ':' && text[0] != '-')) return false;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return false;
  mac = bytes;
  return true;
}

using Handler = std::function<std::string(std::string_view, KivosimOptions&)>;

// Builds the common complaint: Bad("--serial", "x", "0..65535") gives "--serial takes 0..65535,
// not 'x'".
std::string Bad(const char* option, std::string_view value, const char* expected) {
  return std::string(option) + " takes " + expected + ", not '" + std::string(value) + "'";
}

// Built once on the first call and kept for the program's life. The keys are string_views of
// literals, so they stay valid. Each handler answers "" on success or the text to print; switch
// handlers ignore their empty value.
const std::map<std::string_view, Handler>& Handlers() {
  static const std::map<std::string_view, Handler> handlers{
      {"--port",
       [](std::string_view v, KivosimOptions& o) {
         // The limit is 65534 so that the interrupt port N+1 still fits in 16 bits.
         return ParseNumber(v, o.server.port, 0xFFFE) ? "" : Bad("--port", v, "a port 0..65534");
       }},
      {"--bind",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         if (!unit::ParseIpv4(v)) return Bad("--bind", v, "a dotted IPv4 address");
         o.server.bindAddress = std::string(v);
         return "";
       }},
      {"--header-version",
       [](std::string_view v, KivosimOptions& o) {
         return ParseNumber(v, o.server.unit.headerVersion, 7) ? "" : Bad("--header-version", v, "0..7");
       }},
      {"--strict-version",
       [](std::string_view, KivosimOptions& o) {
         o.server.unit.strictHeaderVersion = true;
         return std::string();
       }},
      {"--no-debug-echo",
       [](std::string_view, KivosimOptions& o) {
         o.server.unit.echoesDebugByte = false;
         return std::string();
       }},
      {"--no-interrupt-counter",
       [](std::string_view, KivosimOptions& o) {
         o.server.unit.countsInterrupts = false;
         return std::string();
       }},
      {"--serial",
       [](std::string_view v, KivosimOptions& o) {
         return ParseNumber(v, o.server.unit.identity.serialNumber, 0xFFFF) ? "" : Bad("--serial", v, "0..65535");
       }},
      {"--board-type",
       [](std::string_view v, KivosimOptions& o) {
         return ParseNumber(v, o.server.unit.identity.boardType, 0xFFFF) ? ""
                                                                         : Bad("--board-type", v, "a 16-bit value");
       }},
      {"--unique-id",
       [](std::string_view v, KivosimOptions& o) {
         return ParseNumber(v, o.server.unit.identity.uniqueId, 0xFF) ? "" : Bad("--unique-id", v, "0..255");
       }},
      {"--power-status",
       [](std::string_view v, KivosimOptions& o) {
         return ParseNumber(v, o.server.unit.powerStatus, 0xFFFF) ? "" : Bad("--power-status", v, "a 16-bit value");
       }},
      {"--program-busy-reads",
       [](std::string_view v, KivosimOptions& o) {
         return ParseNumber(v, o.server.unit.netProgrammingBusyReads, 1000000)
                    ? ""
                    : Bad("--program-busy-reads", v, "0..1000000");
       }},
      {"--program-fails",
       [](std::string_view, KivosimOptions& o) {
         o.server.unit.netProgrammingFails = true;
         return std::string();
       }},
      {"--program-stuck",
       [](std::string_view, KivosimOptions& o) {
         o.server.unit.netProgrammingStuck = true;
         return std::string();
       }},
      {"--fpga-rev",
       [](std::string_view v, KivosimOptions& o) {
         return ParseNumber(v, o.server.unit.identity.fpgaRevision, 0xFFFF) ? ""
                                                                            : Bad("--fpga-rev", v, "a 16-bit value");
       }},
      {"--firmware",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         // Splits at the first dot. "3.12" gives major 3 and minor 12. "3", "3." and "3.1.2" are
         // refused; the last fails because "1.2" is not a whole number. Both fields are written
         // only when both parse.
         const std::size_t dot = v.find('.');
         std::uint16_t major = 0;
         std::uint16_t minor = 0;
         if (dot == std::string_view::npos || !ParseNumber(v.substr(0, dot), major, 0xFFFF) ||
             !ParseNumber(v.substr(dot + 1), minor, 0xFFFF)) {
           return Bad("--firmware", v, "MAJOR.MINOR");
         }
         o.server.unit.identity.firmwareMajor = major;
         o.server.unit.identity.firmwareMinor = minor;
         return "";
       }},
      {"--mac",
       [](std::string_view v, KivosimOptions& o) {
         return ParseMac(v, o.server.unit.identity.mac) ? ""
                                                        : Bad("--mac", v, "six hexadecimal bytes XX:XX:XX:XX:XX:XX");
       }},
      {"--ip",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         const std::optional<std::uint32_t> ip = unit::ParseIpv4(v);
         if (!ip) return Bad("--ip", v, "a dotted IPv4 address");
         o.server.unit.identity.ipAddress = *ip;
         return "";
       }},
      {"--module-types",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         // Takes exactly kModuleCount comma-separated types, and moduleTypes changes only when all
         // of them are valid. With "4,4,5,13,0,5,0,0", each read finds a comma until the last
         // slot, where none is left.
         std::array<std::uint16_t, unit::kModuleCount> types{};
         std::string_view rest = v;
         for (unsigned m = 0; m < unit::kModuleCount; ++m) {
           const std::size_t comma = rest.find(',');
           // The first test is true when the presence of a comma disagrees with this being the
           // last slot. "1,2" fails at m = 1 (no comma, yet not last), and one value too many
           // fails at the last slot (a comma is still there). substr(0, npos) takes the whole
           // remainder.
           if ((comma == std::string_view::npos) != (m == unit::kModuleCount - 1) ||
               !ParseNumber(rest.substr(0, comma), types[m], 0x1F)) {
             return Bad("--module-types", v, "eight types 0..31 separated by commas");
           }
           rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
         }
         o.server.unit.moduleTypes = types;
         return "";
       }},
      {"--no-irig",
       [](std::string_view, KivosimOptions& o) {
         o.server.unit.irigAvailable = false;
         return std::string();
       }},
      {"--irig-delay",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         unsigned ms = 0;
         // The delay is capped at one day, 86,400,000 ms.
         if (!ParseNumber(v, ms, 86'400'000)) return Bad("--irig-delay", v, "milliseconds");
         o.server.unit.irigLockDelay = std::chrono::milliseconds(ms);
         return "";
       }},
      {"--interrupt-every",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         // Each occurrence appends one period, so several modules can be given, or one module more
         // than once; a period of 0 is refused. "3:250" adds module 3 every 250 ms.
         const std::size_t colon = v.find(':');
         unsigned module = 0;
         unsigned ms = 0;
         if (colon == std::string_view::npos || !ParseNumber(v.substr(0, colon), module, unit::kModuleCount - 1) ||
             !ParseNumber(v.substr(colon + 1), ms, 86'400'000) || ms == 0) {
           return Bad("--interrupt-every", v, "MODULE:MILLISECONDS with a module 0..7 and a period above 0");
         }
         o.periodicInterrupts.emplace_back(module, std::chrono::milliseconds(ms));
         return "";
       }},
      {"--seed",
       [](std::string_view v, KivosimOptions& o) {
         // ~0ull lets any 64-bit value through; anything larger is caught by the errno check in
         // ParseNumber.
         return ParseNumber(v, o.server.faults.seed, ~0ull) ? "" : Bad("--seed", v, "an unsigned number");
       }},
      {"--faults",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         // The same spec is parsed for both directions in turn; if the unit direction fails, the
         // host direction is not attempted.
         std::string error = unit::ParseFaultSpec(v, o.server.faults.toUnit);
         if (error.empty()) error = unit::ParseFaultSpec(v, o.server.faults.toHost);
         return error.empty() ? "" : "--faults: " + error;
       }},
      {"--faults-in",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         const std::string error = unit::ParseFaultSpec(v, o.server.faults.toUnit);
         return error.empty() ? "" : "--faults-in: " + error;
       }},
      {"--faults-out",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         const std::string error = unit::ParseFaultSpec(v, o.server.faults.toHost);
         return error.empty() ? "" : "--faults-out: " + error;
       }},
      {"--pcap",
       [](std::string_view v, KivosimOptions& o) -> std::string {
         // Only an empty name is refused; the file is not opened here.
         if (v.empty()) return Bad("--pcap", v, "a file name");
         o.server.pcapFile = std::string(v);
         return "";
       }},
      {"--stats",
       [](std::string_view, KivosimOptions& o) {
         o.printStats = true;
         return std::string();
       }},
      {"--help",
       [](std::string_view, KivosimOptions& o) {
         o.help = true;
         return std::string();
       }},
  };
  return handlers;
}

// The help's layout: the usage line, then what the program is, the options, and the footer.
class HelpFormatter final : public CLI::Formatter {
 public:
  // Empty because make_usage prints the description right after the usage line, so it appears once
  // and in that place.
  std::string make_description(const CLI::App*) const override { return ""; }
  std::string make_usage(const CLI::App* app, std::string) const override {
    return "Usage: kivosim [options]\n" + app->get_description() + "\n";
  }
};

// Every option of the table on `app`, each taken as it comes on the command line (as the options
// before it were), into `options`; a value refused ends the parse with the handler's complaint.
void Describe(CLI::App& app, KivosimOptions& options) {
  app.description(
      "Simulates a Kivo unit on UDP: it answers memory requests on the data port and takes interrupt\n"
      "traffic on the port above it. The first line of output is the bound data port.");
  // The footer's holding limits come from a default-constructed ServerConfig, so the help follows
  // those defaults. maxHeldBytes >> 20 gives whole MiB: a limit of 8388608 bytes shows as 8.
  app.footer(
      "SPEC is a comma-separated list of loss=P, dup=P, reorder=P, delay=MS or MIN-MAX (milliseconds a\n"
      "reordered datagram is held, default 1-20), corrupt=P, truncate=P, oversize=P and stray=P, each P a\n"
      "probability from 0 to 1, e.g. --faults loss=0.1,dup=0.05,reorder=0.05,stray=0.02. Datagrams larger\n"
      "than the unit's buffer are dropped before any fault; at most " +
      std::to_string(unit::ServerConfig{}.maxHeldDatagrams) + " datagrams (" +
      std::to_string(unit::ServerConfig{}.maxHeldBytes >> 20) +
      " MiB) are held back at once, and what\n"
      "would pass that is dropped and counted ('stats').\n\n"
      "Commands on standard input, one per line: 'interrupt M' raises module M's interrupt, 'stats'\n"
      "prints the counters, 'quit' stops. SIGINT or SIGTERM stops it cleanly with exit status 0.");
  app.formatter(std::make_shared<HelpFormatter>());
  app.get_formatter()->column_width(30);
  // Called without arguments, this removes CLI11's own help flag, which would otherwise clash with
  // the table's --help row.
  app.set_help_flag();  // --help is an option of the table
  for (const OptionInfo& o : kOptions) {
    // at() throws if a table row has no handler, so that shows up at the first Describe call,
    // whether for help or for parsing.
    const Handler& handler = Handlers().at(o.name);
    // The handler reference stays valid because Handlers() is static. `options` must outlive the
    // app's parse, since every callback writes into it.
    auto take = [&options, &handler](std::string_view value) {
      const std::string error = handler(value, options);
      if (!error.empty()) throw CLI::ValidationError(error);
    };
    // A row with an argument name becomes an option taking one string, shown under that name in
    // the help. An empty argument makes a flag whose callback passes an empty value, and
    // disable_flag_override refuses forms such as --stats=false.
    CLI::Option* option =
        o.argument[0] != '\0'
            ? app.add_option_function<std::string>(o.name, take, o.help)->type_name(o.argument)
            : app.add_flag_callback(o.name, [take] { take({}); }, o.help)->disable_flag_override();
    // Runs the callback at each occurrence during parsing rather than afterwards. Options
    // therefore act in command-line order: --faults followed by --faults-in parses the inbound
    // spec twice, in that order.
    option->trigger_on_parse();
  }
}

}  // namespace

std::string KivosimHelpText() {
  // Describe needs an options object to bind the handlers to; nothing is parsed, so scratch keeps
  // its defaults.
  KivosimOptions scratch;
  CLI::App app{"", "kivosim"};
  Describe(app, scratch);
  return app.help();
}

// Options are written as they are parsed, so on failure `options` keeps whatever was set before
// the refused value.
std::string ParseKivosimOptions(int argc, const char* const* argv, KivosimOptions& options) {
  CLI::App app{"", "kivosim"};
  Describe(app, options);
  app.allow_extras();  // reported as the first unknown argument, below
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // A handler's complaint arrives as CLI::ValidationError, which is a ParseError, and is
    // answered here as it stands.
    return error.what();
  }
  // Only the first leftover argument is named, e.g. "unknown option '--prot' (see --help)".
  if (!app.remaining().empty()) return "unknown option '" + app.remaining().front() + "' (see --help)";
  return {};
}

}  // namespace tvr::sim::kivosim
