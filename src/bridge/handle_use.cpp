#include "bridge/handle_use.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "bridge/device_table.h"

namespace tvr::bridge {
namespace {

struct Door {
  std::atomic<int> inside{0};
  std::atomic<int> closings{0};  // releases or binds under way
  std::mutex waitsMutex;
  std::vector<tvr::protocol::InterruptWaitStop*> waits;  // under waitsMutex
};

// Built before the table's initialiser runs and never destroyed: threads may still leave a handle while
// the process winds down.
std::array<Door, REMOTE_DEVICE_HANDLE_COUNT>& Doors() {
  static auto* doors = new std::array<Door, REMOTE_DEVICE_HANDLE_COUNT>;
  return *doors;
}

// The table slot a handle counts in, or -1 for a stand-in or a number outside the table.
int SlotOf(int handle) noexcept {
  if (handle == standIn.handle) return -1;
  return static_cast<unsigned>(handle) < REMOTE_DEVICE_HANDLE_COUNT ? handle : -1;
}

void Leave(Door& door) noexcept {
  // The last to leave a closing door wakes the closer.
  if (door.inside.fetch_sub(1) == 1 && door.closings.load() != 0) door.inside.notify_all();
}

}  // namespace

HandleUse::HandleUse(int handle) noexcept : slot_(SlotOf(handle)), entered_(true) {
  if (slot_ < 0) return;
  Door& door = Doors()[static_cast<std::size_t>(slot_)];
  // Enter first, then look at the door: a closer that set it before sees this call inside and waits,
  // one that sets it after is seen here.
  door.inside.fetch_add(1);
  if (door.closings.load() == 0) return;
  Leave(door);
  slot_ = -1;
  entered_ = false;
}

HandleUse::~HandleUse() {
  if (slot_ >= 0) Leave(Doors()[static_cast<std::size_t>(slot_)]);
}

ReleaseStopsWait::ReleaseStopsWait(int handle, tvr::protocol::InterruptWaitStop& stop) noexcept
    : slot_(SlotOf(handle)), stop_(&stop) {
  if (slot_ < 0) return;
  Door& door = Doors()[static_cast<std::size_t>(slot_)];
  const std::lock_guard lock(door.waitsMutex);
  try {
    door.waits.push_back(stop_);
  } catch (...) {
    slot_ = -1;  // no memory: the release then waits for this wait's time-out instead
    return;
  }
  // A closing that began before this registration has already stopped the waits it knew of.
  if (door.closings.load() != 0) stop_->Stop();
}

ReleaseStopsWait::~ReleaseStopsWait() {
  if (slot_ < 0) return;
  Door& door = Doors()[static_cast<std::size_t>(slot_)];
  const std::lock_guard lock(door.waitsMutex);
  std::erase(door.waits, stop_);
}

HandleClosed::HandleClosed(int handle) noexcept : slot_(SlotOf(handle)) {
  if (slot_ < 0) return;
  Door& door = Doors()[static_cast<std::size_t>(slot_)];
  door.closings.fetch_add(1);
  {
    const std::lock_guard lock(door.waitsMutex);
    for (tvr::protocol::InterruptWaitStop* stop : door.waits)
      stop->Stop();
  }
  for (int inside = door.inside.load(); inside != 0; inside = door.inside.load()) door.inside.wait(inside);
}

HandleClosed::~HandleClosed() {
  if (slot_ >= 0) Doors()[static_cast<std::size_t>(slot_)].closings.fetch_sub(1);
}

}  // namespace tvr::bridge
