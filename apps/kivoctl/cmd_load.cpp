// load: a file's bytes into a module from a byte offset.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "chunked_transfer.h"
#include "commands.h"
#include "device_address.h"
#include "status_text.h"

namespace kivoctl {
namespace {

// noVerify skips the read-back that VerifyWritten does after the write.
struct LoadArguments {
  std::string device;
  std::string module;
  std::string offset;
  std::string file;
  bool words = false;
  bool noVerify = false;
};

// At most `limit` bytes; one more tells that the file is too long. Pipes and FIFOs are read as they come.
std::vector<std::uint8_t> ReadFileBounded(const std::string& name, std::size_t limit) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw PlainFailure("cannot read " + name + ": " + std::strerror(errno));
  struct stat info {};
  // A directory is refused with its own message before any read. If fstat itself fails, reading
  // simply goes on.
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    throw PlainFailure("cannot read " + name + ": it is a directory");
  }
  // One byte beyond the limit is enough to tell that the file is too long without reading all of
  // it. For example, with a room of 16, a 17-byte read proves the file holds more.
  std::vector<std::uint8_t> bytes(limit + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      close(fd);
      throw PlainFailure("cannot read " + name + ": " + std::strerror(error));
    }
    // Zero bytes read means end of file. A pipe is read until its writer closes it or the buffer
    // is full.
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fd);
  bytes.resize(got);
  return bytes;
}

int RunLoad(const GlobalOptions& options, const LoadArguments& a) {
  // Offset and module first, so that the file is read only for a usable range start.
  const MemoryRange start = CheckedRange(a.module, a.offset, 1, false);
  // The room runs from the offset to the module's end. For example, offset 0x0100 leaves
  // kModuleBytes minus 256 bytes.
  const std::size_t room = kModuleBytes - start.offset;
  const std::vector<std::uint8_t> bytes = ReadFileBounded(a.file, room);
  // An empty file is refused rather than doing a write of no bytes.
  if (bytes.empty()) throw PlainFailure(a.file + " is empty");
  if (bytes.size() > room) {
    throw PlainFailure(a.file + " holds more than the " + std::to_string(room) + " bytes from " +
                       Hex(start.offset, 4) + " to the module's end");
  }
  // The second check uses the true length and the --words flag, which needs an even offset and an
  // even file length.
  const MemoryRange range = CheckedRange(a.module, a.offset, bytes.size(), a.words);
  const ResolvedDevice device(DeviceArgument(a.device));
  UnitSession session(device.Number());
  // Verification follows the whole write, since a lost write request gets no answer of its own.
  WriteInPieces(session, range.module, range.offset, bytes, a.words, "load");
  if (!a.noVerify) VerifyWritten(session, range.module, range.offset, bytes, a.words);
  if (options.json) {
    EmitJson({{"device", device.Number()}, {"module", range.module}, {"offset", range.offset},
              {"length", range.length}, {"file", a.file}, {"verified", !a.noVerify}});
  } else {
    std::printf("%u bytes from %s written to module %u from %s\n", range.length, a.file.c_str(), range.module,
                Hex(range.offset, 4).c_str());
  }
  return 0;
}

}  // namespace

void AddLoadCommand(CLI::App& app, const GlobalOptions& options, Runner& chosen) {
  CLI::App* load = app.add_subcommand("load", "write the bytes of FILE into module MOD from byte offset OFF");
  auto a = std::make_shared<LoadArguments>();
  AddMemoryArguments(*load, a->device, a->module, a->offset);
  load->add_option("FILE", a->file, "the bytes to write (a file, a pipe or a FIFO; up to the module's end)")->required();
  load->add_flag("--words", a->words, "write with 16-bit accesses (even offset and file length)");
  load->add_flag("--no-verify", a->noVerify,
                 "do not read the data back to compare (faster; a lost write goes unseen)");
  // The shared_ptr keeps the parsed arguments alive until the chosen runner calls RunLoad after
  // parsing.
  load->callback([&options, &chosen, a] { chosen = [&options, a] { return RunLoad(options, *a); }; });
}

}  // namespace kivoctl
