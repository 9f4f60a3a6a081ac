#pragma once
// Interrupts raised from outside a process: a named pipe (FIFO) whose lines "<device> <module>" each
// raise one interrupt, read by a thread of its own. Lets a test drive an unchanged program that runs on
// the simulated boards of the preload library. Anything but a FIFO is refused; lines that are not two
// numbers, or longer than a line can be, are reported and skipped.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tvr::sim::board {

struct InterruptLine {
  int device;
  int module;
};

// "<device> <module>" with decimal numbers separated by blanks; anything else gives nothing.
std::optional<InterruptLine> ParseInterruptLine(std::string_view line);

class InterruptControlFifo {
 public:
  static constexpr std::size_t kMaxLine = 64;

  using RaiseFunction = std::function<void(const InterruptLine&)>;
  using EventFunction = std::function<void(const std::string&)>;

  // Opens the FIFO and starts reading; on failure (see Started) nothing runs and onEvent says why.
  InterruptControlFifo(const std::string& path, RaiseFunction raise, EventFunction onEvent);
  // Stops the reader and closes the FIFO.
  ~InterruptControlFifo();
  InterruptControlFifo(const InterruptControlFifo&) = delete;
  InterruptControlFifo& operator=(const InterruptControlFifo&) = delete;

  bool Started() const { return reader_.joinable(); }

 private:
  void Read();
  void Line(std::string_view line);

  RaiseFunction raise_;
  EventFunction onEvent_;
  int fifo_ = -1;
  int stopRead_ = -1;  // a pipe whose write end ends the reader
  int stopWrite_ = -1;
  std::thread reader_;
};

}  // namespace tvr::sim::board
