// poke: write words (or bytes) to a module, one after the other from a byte offset.
#include <cstdio>
#include <memory>
#include <vector>

#include "access_width.h"
#include "chunked_transfer.h"
#include "commands.h"
#include "device_address.h"
#include "numbers.h"
#include "unit_session.h"

namespace kivoctl {
namespace {

// values holds one string per VALUE argument, in the order they are written.
struct PokeArguments {
  std::string device;
  std::string module;
  std::string offset;
  std::vector<std::string> values;
  AccessWidth width;
  bool noVerify = false;
};

int RunPoke(const GlobalOptions& options, const PokeArguments& a) {
  // The range is checked from the count of values before any of them is parsed. For example, 3
  // words from 0x20 need 6 bytes.
  const MemoryRange range = CheckedRange(a.module, a.offset, a.values.size() * a.width.Size(), a.width.Words());
  // Each value is limited to the access width. With --bytes, 0x1FF is refused as over 0xFF.
  const std::uint64_t max = a.width.Words() ? 0xFFFF : 0xFF;
  std::vector<std::uint32_t> values;
  for (const std::string& text : a.values) values.push_back(static_cast<std::uint32_t>(NumberArgument(text, max, "VALUE")));
  const ResolvedDevice device(DeviceArgument(a.device));
  UnitSession session(device.Number());
  std::vector<std::uint8_t> bytes;  // as the unit holds them: words little-endian
  if (a.width.Words()) {
    // Every value is already at most 0xFFFF here, so narrowing to 16 bits keeps it whole.
    const std::vector<std::uint16_t> words(values.begin(), values.end());
    session.WriteWords(range.module, range.offset, words);
    // The expected bytes are built only for the comparison. For example, word 0x1234 gives 0x34
    // then 0x12.
    for (const std::uint16_t w : words) {
      bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
  } else {
    bytes.assign(values.begin(), values.end());
    session.WriteBytes(range.module, range.offset, bytes);
  }
  // The read-back uses the same width as the write. --no-verify exists for registers whose value
  // changes by itself.
  if (!a.noVerify) VerifyWritten(session, range.module, range.offset, bytes, a.width.Words());
  if (options.json) {
    EmitJson({{"device", device.Number()},
              {"module", range.module},
              {"offset", range.offset},
              {"width", a.width.Size() * 8},
              {"written", values},
              {"verified", !a.noVerify}});
  } else {
    // The summary counts values, not bytes, and gives the start as module:offset.
    std::printf("wrote %zu %s at %u:%s\n", values.size(), a.width.Words() ? "word(s)" : "byte(s)", range.module,
                Hex(range.offset, 4).c_str());
  }
  return 0;
}

}  // namespace

void AddPokeCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* poke = app.add_subcommand("poke", "write the VALUEs as words (or bytes) from byte offset OFF of module MOD");
  auto a = std::make_shared<PokeArguments>();
  AddMemoryArguments(*poke, a->device, a->module, a->offset);
  poke->add_option("VALUE", a->values, "values to write, in order")->required();
  AddWidthOptions(*poke, a->width, "write");
  poke->add_flag("--no-verify", a->noVerify,
                 "do not read the values back to compare (registers that change by themselves; a lost write goes unseen)");
  poke->callback([&options, &chosen, a] { chosen = [&options, a] { return RunPoke(options, *a); }; });
}

}  // namespace kivoctl
