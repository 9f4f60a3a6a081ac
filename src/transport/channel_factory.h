#pragma once
// Opening a unit's channels from its registry record: one row per connection type says how the data
// channel (memory transactions) and the interrupt channel (interrupt waits) are made, and how to tell
// whether the unit can be reached at all. The bridge binds handles with it; unit management uses it for
// a connection of its own.
#include <memory>

#include "Link2Ram.h"
#include "config/unit_record.h"

namespace tvr::transport {

enum class ChannelRole { kData, kInterrupt };

// A channel comes back ready, or not ready with the reason in its last error. The caller owns it.
struct ChannelAttempt {
  std::unique_ptr<CLink2Ram> channel;  // null when no connection object could be made at all
  int failure = 0;                     // why, when channel is null

  bool Ready() const { return channel != nullptr && channel->IsReady(); }
  int LastError() const { return channel != nullptr ? channel->GetLastError() : failure; }
};

struct ConnectionRow {
  ConnectionType type;
  // The unit's channel of the given role, from the record's data for this connection type.
  ChannelAttempt (*open)(const tvr::config::UnitRecord& unit, ChannelRole role);
  // Both channels are interfaces of one engine that speaks one header version: the interrupt channel
  // takes the data channel's. Otherwise the interrupt channel keeps the version its own probe chose.
  bool interruptTakesDataVersion;
  // Whether the unit answers (network) or is attached (USB) now, without keeping a channel.
  bool (*reachable)(const tvr::config::UnitRecord& unit);
};

// The row of a connection type, or null for a type no transport serves.
const ConnectionRow* FindConnectionRow(ConnectionType type) noexcept;

// Readies a freshly opened interrupt channel beside its data channel for interrupt use.
void PrepareInterruptChannel(const ConnectionRow& row, CLink2Ram& data, CLink2Ram& interrupt);

}  // namespace tvr::transport
