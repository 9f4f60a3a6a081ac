#pragma once
// Calls in flight on a handle, and the release that must not free its channels under them. Every call
// that reaches a handle's channels enters the handle for its duration; releasing (or binding the handle
// anew) closes the door, stops the interrupt waits inside (they answer iIntCancelRcvd), waits for every
// call inside to leave, and only then deletes. A call that finds the door closed does not touch the
// channels. A thread's one-call stand-in entry is its own and passes through.
#include "TvrKivoMs.h"
#include "protocol/interrupt_wait_stop.h"

namespace tvr::bridge {

class HandleUse {
 public:
  explicit HandleUse(int handle) noexcept;
  ~HandleUse();
  HandleUse(const HandleUse&) = delete;
  HandleUse& operator=(const HandleUse&) = delete;

  // False when the handle is being released: the call must not touch its channels.
  bool Entered() const noexcept { return entered_; }
  // What a release of the handle sets, for an interrupt wait inside to answer to; null for a stand-in
  // (or when no memory was left for it: the release then waits for the wait's time-out).
  const tvr::protocol::InterruptWaitStop* ReleaseStop() const noexcept;

 private:
  int slot_;  // -1: nothing counted (a stand-in, or outside the table)
  bool entered_;
};

// Closes a handle's door for its lifetime: stops the waits inside and waits until every call has left.
// Closings of one handle nest (a release inside a bind) and may come from several threads.
class HandleClosed {
 public:
  explicit HandleClosed(int handle) noexcept;
  ~HandleClosed();
  HandleClosed(const HandleClosed&) = delete;
  HandleClosed& operator=(const HandleClosed&) = delete;

 private:
  int slot_;
};

}  // namespace tvr::bridge
