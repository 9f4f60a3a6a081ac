// The interrupt control FIFO's reader.
#include "sim/board/interrupt_control_fifo.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace tvr::sim::board {

namespace {

// Only space, tab and carriage return count as blanks, so a line ending in "\r\n" still parses
// once the newline is gone.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view TrimmedLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}

// A decimal number at the start of the text, which must be followed by a blank or the end.
std::optional<int> TakeNumber(std::string_view& text) {
  // std::from_chars takes an optional leading '-' but no '+', and reports a value too big for int
  // as an error, so "99999999999" gives nothing. For "12 3" the value is 12 and the text left is "
  // 3"; for "12x" the number is rejected.
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (!text.empty() && !IsBlank(text.front())) return std::nullopt;
  return value;
}

}  // namespace

std::optional<InterruptLine> ParseInterruptLine(std::string_view line) {
  line = TrimmedLeft(line);
  const std::optional<int> device = TakeNumber(line);
  line = TrimmedLeft(line);
  // The module is read only when the device parsed.
  const std::optional<int> module = device ? TakeNumber(line) : std::nullopt;
  // Anything after the module but blanks rejects the line, so "3 7 9" gives nothing while "3 7\r"
  // gives {3, 7}.
  if (!module || !TrimmedLeft(line).empty()) return std::nullopt;
  return InterruptLine{*device, *module};
}

InterruptControlFifo::InterruptControlFifo(const std::string& path, RaiseFunction raise, EventFunction onEvent)
    : raise_(std::move(raise)), onEvent_(std::move(onEvent)) {
  // Checked before opening (opening some other kind of file may itself do something) and after, on what
  // was opened. Read and write, so the FIFO never reports its end when a writer closes.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
    onEvent_("interrupt control refused: " + path + " is not a FIFO");
    return;
  }
  fifo_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fifo_ < 0 || ::fstat(fifo_, &status) != 0 || !S_ISFIFO(status.st_mode)) {
    onEvent_("interrupt control refused: cannot open " + path);
    return;
  }
  // The pipe's only job is to wake the reader's poll when the destructor writes to it.
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    onEvent_("interrupt control refused: no pipe");
    return;
  }
  stopRead_ = stop[0];
  stopWrite_ = stop[1];
  // The thread starts only after every descriptor is set, so Started is true only when this line
  // is reached.
  reader_ = std::thread([this] { Read(); });
}

InterruptControlFifo::~InterruptControlFifo() {
  if (reader_.joinable()) {
    const char stop = 's';
    // One byte is enough to make the stop end readable; the write's result is not checked.
    [[maybe_unused]] const ssize_t written = ::write(stopWrite_, &stop, 1);
    reader_.join();
  }
  // Only descriptors that were opened are closed; each early return in the constructor leaves the
  // rest at -1.
  for (int fd : {fifo_, stopRead_, stopWrite_})
    if (fd >= 0) ::close(fd);
}

void InterruptControlFifo::Read() {
  // The line buffer lives across reads, so a line split over several chunks is joined. Bytes after
  // the last newline stay here until the next one arrives.
  std::array<char, kMaxLine> line{};
  std::size_t used = 0;
  bool overlong = false;
  std::array<char, 256> chunk{};
  for (;;) {
    pollfd watched[] = {{fifo_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      onEvent_("interrupt control stopped: poll failed");
      return;
    }
    // The stop pipe is checked first, so data still waiting in the FIFO is dropped once stopping
    // begins.
    if (watched[1].revents != 0) return;
    const ssize_t got = ::read(fifo_, chunk.data(), chunk.size());
    if (got < 0) {
      // The FIFO is non-blocking, so a read with no data gives EAGAIN and the loop goes back to
      // polling.
      if (errno == EAGAIN || errno == EINTR) continue;
      onEvent_("interrupt control stopped: read failed");
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char c = chunk[static_cast<std::size_t>(i)];
      if (c == '\n') {
        if (overlong)
          onEvent_("interrupt control: line too long");
        else
          Line({line.data(), used});
        used = 0;
        overlong = false;
      } else if (used < line.size()) {
        line[used++] = c;
      } else {
        overlong = true;
      }
    }
  }
}

void InterruptControlFifo::Line(std::string_view text) {
  // Empty or all-blank lines are skipped with no event.
  if (TrimmedLeft(text).empty()) return;
  if (const std::optional<InterruptLine> interrupt = ParseInterruptLine(text))
    raise_(*interrupt);
  else
    onEvent_("interrupt control: bad line");
}

}  // namespace tvr::sim::board
