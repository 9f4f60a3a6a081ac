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

 private:
  int slot_;  // -1: nothing counted (a stand-in, or outside the table)
  bool entered_;
};

// An interrupt wait inside a handle: a release stops it at once.
class ReleaseStopsWait {
 public:
  ReleaseStopsWait(int handle, tvr::protocol::InterruptWaitStop& stop) noexcept;
  ~ReleaseStopsWait();
  ReleaseStopsWait(const ReleaseStopsWait&) = delete;
  ReleaseStopsWait& operator=(const ReleaseStopsWait&) = delete;

 private:
  int slot_;
  tvr::protocol::InterruptWaitStop* stop_;
};

// Closes a handle's door for its lifetime: stops the waits inside and waits until every call has left.
// Nested closings of one handle (a release inside a bind) are counted.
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
