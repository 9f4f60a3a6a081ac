// peek: read registers or memory words (or bytes) of a module.
#include <cstdio>
#include <memory>
#include <vector>

#include "access_width.h"
#include "commands.h"
#include "device_address.h"
#include "numbers.h"
#include "unit_session.h"

namespace kivoctl {
namespace {

// count defaults to "1", so COUNT may be left out.
struct PeekArguments {
  std::string device;
  std::string module;
  std::string offset;
  std::string count = "1";
  AccessWidth width;
};

int RunPeek(const GlobalOptions& options, const PeekArguments& a) {
  // COUNT is capped before it is multiplied, and the byte length is count times the access size.
  // For example, 3 words at offset 0x10 cover bytes 0x10 to 0x15.
  const std::uint64_t count = NumberArgument(a.count, kModuleBytes, "COUNT");
  const MemoryRange range = CheckedRange(a.module, a.offset, count * a.width.Size(), a.width.Words());
  const ResolvedDevice device(DeviceArgument(a.device));
  UnitSession session(device.Number());
  // Both widths are widened into 32-bit values, so the JSON and text output below share one path.
  std::vector<std::uint32_t> values(count);
  if (a.width.Words()) {
    std::vector<std::uint16_t> words(count);
    // The whole range goes in a single session call, without the pieces and progress bar that dump
    // uses.
    session.ReadWords(range.module, range.offset, words);
    std::copy(words.begin(), words.end(), values.begin());
  } else {
    std::vector<std::uint8_t> bytes(count);
    session.ReadBytes(range.module, range.offset, bytes);
    std::copy(bytes.begin(), bytes.end(), values.begin());
  }
  if (options.json) {
    EmitJson({{"device", device.Number()},
              {"module", range.module},
              {"offset", range.offset},
              {"width", a.width.Size() * 8},
              {"values", values}});
    return 0;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Each address is offset plus i times the size, and the value gets size times 2 digits. For
    // example, the third word from 0x10 is at 0x14 and prints as four hexadecimal digits.
    std::printf("%u:%s  %s\n", range.module, Hex(range.offset + i * a.width.Size(), 4).c_str(),
                Hex(values[i], static_cast<int>(a.width.Size() * 2)).c_str());
  }
  return 0;
}

}  // namespace

void AddPeekCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* peek = app.add_subcommand("peek", "read COUNT words (or bytes) at byte offset OFF of module MOD");
  auto a = std::make_shared<PeekArguments>();
  AddMemoryArguments(*peek, a->device, a->module, a->offset);
  peek->add_option("COUNT", a->count, "number of values (default 1)");
  AddWidthOptions(*peek, a->width, "read");
  peek->callback([&options, &chosen, a] { chosen = [&options, a] { return RunPeek(options, *a); }; });
}

}  // namespace kivoctl
