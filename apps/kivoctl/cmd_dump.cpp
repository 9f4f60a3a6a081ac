// dump: a range of a module as hexadecimal lines with addresses, or into a file as it is.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "access_width.h"
#include "chunked_transfer.h"
#include "commands.h"
#include "device_address.h"
#include "hex_dump.h"
#include "numbers.h"
#include "status_text.h"

namespace kivoctl {
namespace {

// The fields hold the arguments as CLI11 stores them, unparsed: RunDump turns them into numbers
// and checks the range, so a malformed value is reported only when the command runs. Dump has its
// own --words flag and no --bytes.
struct DumpArguments {
  std::string device;
  std::string module;
  std::string offset;
  std::string length;
  std::string file;
  bool words = false;
};

// Creates the file or truncates it, then loops because write may take fewer bytes than asked. An
// EINTR is retried. A write that returns zero bytes ends the loop as a failure instead of
// repeating forever.
void WriteFile(const std::string& name, std::span<const std::uint8_t> bytes) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw PlainFailure("cannot write " + name + ": " + std::strerror(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = errno;
      close(fd);
      throw PlainFailure("cannot write " + name + ": " + std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // The result of close is checked as well, because a write error the system deferred can show
  // only here.
  if (close(fd) != 0) throw PlainFailure("cannot write " + name + ": " + std::strerror(errno));
}

int RunDump(const GlobalOptions& options, const DumpArguments& a) {
  // Capping LEN at kModuleBytes bounds the buffer allocated below. CheckedRange then checks offset
  // plus length against the module.
  const std::uint64_t length = NumberArgument(a.length, kModuleBytes, "LEN");
  const MemoryRange range = CheckedRange(a.module, a.offset, length, a.words);
  const ResolvedDevice device(DeviceArgument(a.device));
  // The session opens only after every argument has been checked, so bad arguments fail without
  // any traffic to the unit.
  UnitSession session(device.Number());
  std::vector<std::uint8_t> bytes(range.length);
  ReadInPieces(session, range.module, range.offset, bytes, a.words, "dump");
  // The file is written before anything is printed, so a failed write throws before the output
  // claims success.
  if (!a.file.empty()) WriteFile(a.file, bytes);
  if (options.json) {
    nlohmann::json document{{"device", device.Number()}, {"module", range.module}, {"offset", range.offset},
                            {"length", range.length}};
    // With -o, the JSON names the file instead of repeating the bytes in hexadecimal.
    if (a.file.empty()) {
      document["data"] = HexString(bytes);
    } else {
      document["file"] = a.file;
    }
    EmitJson(document);
  } else if (a.file.empty()) {
    const std::string lines = HexDumpLines(range.offset, bytes);
    std::fwrite(lines.data(), 1, lines.size(), stdout);
  } else {
    std::printf("%u bytes of module %u from %s written to %s\n", range.length, range.module,
                Hex(range.offset, 4).c_str(), a.file.c_str());
  }
  return 0;
}

}  // namespace

void AddDumpCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* dump = app.add_subcommand(
      "dump", "LEN bytes of module MOD from byte offset OFF, as hexadecimal lines (or raw into FILE with -o)");
  auto a = std::make_shared<DumpArguments>();
  AddMemoryArguments(*dump, a->device, a->module, a->offset);
  dump->add_option("LEN", a->length, "number of bytes (up to the module's end)")->required();
  dump->add_option("-o,--output", a->file, "write the bytes as they are into FILE instead");
  dump->add_flag("--words", a->words, "read with 16-bit accesses (even offset and length)");
  // Parsing only stores the runner in chosen; it runs once the whole command line has been parsed.
  // The shared_ptr keeps the arguments alive inside both lambdas, and options is captured by
  // reference, so it must outlive the runner.
  dump->callback([&options, &chosen, a] { chosen = [&options, a] { return RunDump(options, *a); }; });
}

}  // namespace kivoctl
