#include "console_keys.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace {
bool initialized = false;  // the terminal has been switched
}  // namespace

int _kbhit() {
  if (!initialized) {
    termios attributes{};
    // Input that is not a terminal (a pipe, a file) has no line discipline to switch.
    if (tcgetattr(STDIN_FILENO, &attributes) == 0) {
      attributes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
      tcsetattr(STDIN_FILENO, TCSANOW, &attributes);
    }
    std::setbuf(stdin, nullptr);
    initialized = true;
  }
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) return 0;
  return waiting;
}

int kbhit() { return _kbhit(); }

bool InputEnded() {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, 0) <= 0) return false;  // nothing to read yet: a key may still come
  if ((input.revents & POLLNVAL) != 0) return true;
  int waiting = 0;
  if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0) waiting = 0;  // /dev/null answers no count
  return waiting == 0;
}
