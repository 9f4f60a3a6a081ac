// The channel factory's table: one row per connection type of the registry.
#include "transport/channel_factory.h"

#include <array>

#include "transport/channels.h"

namespace tvr::transport {
namespace {

constexpr std::array<ConnectionRow, 2> kConnectionRows{{
    {CONNECT_TYPE_NET, OpenNetChannel, false, NetUnitAnswers},
    {CONNECT_TYPE_USB, OpenUsbChannel, true, UsbUnitAttached},
}};

}  // namespace

const ConnectionRow* FindConnectionRow(ConnectionType type) noexcept {
  for (const ConnectionRow& row : kConnectionRows)
    if (row.type == type) return &row;
  return nullptr;
}

void PrepareInterruptChannel(const ConnectionRow& row, CLink2Ram& data, CLink2Ram& interrupt) {
  if (row.interruptTakesDataVersion) interrupt.SetMsgHeaderVersion(data.GetMsgHeaderVersion());
  interrupt.SetInterruptState(true);
}

}  // namespace tvr::transport
