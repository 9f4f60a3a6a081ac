// Calls that use the unit manager's connection, counted so that a disconnect waits for them to end.
#include "kivo/channel_use.h"

namespace tvr::kivo {

ChannelUse::ChannelUse(CKIVOInterface& object) noexcept : object_(object), entered_(true) {
  // In first, then look: a disconnect that began before sees this call and waits; one that begins
  // after is seen here.
  object_.mCallsInFlight.fetch_add(1);
  if (object_.mDisconnecting.load() == 0) return;
  entered_ = false;
  if (object_.mCallsInFlight.fetch_sub(1) == 1) object_.mCallsInFlight.notify_all();
}

ChannelUse::~ChannelUse() {
  if (entered_ && object_.mCallsInFlight.fetch_sub(1) == 1 && object_.mDisconnecting.load() != 0)
    object_.mCallsInFlight.notify_all();
}

ChannelUse::Closed::Closed(CKIVOInterface& object) noexcept : object_(object) {
  object_.mDisconnecting.fetch_add(1);
  for (int inside = object_.mCallsInFlight.load(); inside != 0; inside = object_.mCallsInFlight.load())
    object_.mCallsInFlight.wait(inside);
}

ChannelUse::Closed::~Closed() { object_.mDisconnecting.fetch_sub(1); }

}  // namespace tvr::kivo
