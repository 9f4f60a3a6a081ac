#include "bridge/handle_use.h"

#include <array>
#include <atomic>
#include <mutex>

#include "bridge/device_table.h"

namespace tvr::bridge {
namespace {

using tvr::protocol::InterruptWaitStop;

struct Door {
  std::atomic<int> inside{0};
  std::atomic<int> closings{0};  // releases or binds under way; changed under closeMutex
  std::mutex closeMutex;
  std::atomic<InterruptWaitStop*> stop{nullptr};  // made by the handle's first wait, kept for good

  InterruptWaitStop* Stop() {
    InterruptWaitStop* made = stop.load(std::memory_order_acquire);
    if (made != nullptr) return made;
    auto* fresh = new (std::nothrow) InterruptWaitStop;
    if (fresh == nullptr) return nullptr;
    if (!stop.compare_exchange_strong(made, fresh, std::memory_order_acq_rel)) {
      delete fresh;
      return made;
    }
    // A closing that began before the stop existed: its waits must see it too.
    const std::lock_guard lock(closeMutex);
    if (closings.load() != 0) fresh->Stop();
    return fresh;
  }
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
  // Enter first, then look at the door: a closer that closed it before sees this call inside and waits,
  // one that closes it after is seen here.
  door.inside.fetch_add(1);
  if (door.closings.load() == 0) return;
  Leave(door);
  slot_ = -1;
  entered_ = false;
}

HandleUse::~HandleUse() {
  if (slot_ >= 0) Leave(Doors()[static_cast<std::size_t>(slot_)]);
}

const InterruptWaitStop* HandleUse::ReleaseStop() const noexcept {
  if (slot_ < 0) return nullptr;
  return Doors()[static_cast<std::size_t>(slot_)].Stop();
}

HandleClosed::HandleClosed(int handle) noexcept : slot_(SlotOf(handle)) {
  if (slot_ < 0) return;
  Door& door = Doors()[static_cast<std::size_t>(slot_)];
  {
    const std::lock_guard lock(door.closeMutex);
    door.closings.fetch_add(1);
    if (InterruptWaitStop* stop = door.stop.load(std::memory_order_acquire)) stop->Stop();
  }
  for (int inside = door.inside.load(); inside != 0; inside = door.inside.load()) door.inside.wait(inside);
}

HandleClosed::~HandleClosed() {
  if (slot_ < 0) return;
  Door& door = Doors()[static_cast<std::size_t>(slot_)];
  const std::lock_guard lock(door.closeMutex);
  // The last closing opens the door again: waits to come must not find it stopped. No call is inside.
  if (door.closings.fetch_sub(1) == 1) {
    if (InterruptWaitStop* stop = door.stop.load(std::memory_order_acquire)) stop->Reset();
  }
}

}  // namespace tvr::bridge
