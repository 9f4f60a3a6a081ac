// Arbitrary bytes as the datagrams a simulated unit receives: the simulator's request parser and the
// unit model behind it. The first byte configures the unit (bit 0: header version 1; bit 1: strict about
// the version; bit 2: no debug-byte echo); the rest is a sequence of datagrams, each preceded by its
// length (two bytes, little-endian, at most 2100). Between datagrams a module's interrupt is raised and
// the clock-driven behaviour polled. Checked, beyond sanitizer findings: a read's reply begins with the
// request's header (but for the debug byte a unit without the echo clears) and is never longer than the
// largest datagram a unit sends.
#include <algorithm>
#include <array>
#include <memory>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "sim/unit/unit_model.h"
#include "sim/unit/wire_header.h"
#include "fuzz_check.h"

namespace {

using tvr::fuzz::Require;

constexpr std::size_t kMaxDatagram = 2100;
constexpr std::size_t kMaxReply = 65536 + 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // One unit per configuration, made once (a unit's memory is half a megabyte): its state carries from
  // one input to the next, as a real unit's does from one request to the next.
  static std::array<std::unique_ptr<tvr::sim::unit::UnitModel>, 8> units;
  const unsigned which = data[0] & 7u;
  tvr::sim::unit::UnitConfig config;
  config.headerVersion = (which & 1u) != 0 ? 1 : 0;
  config.strictHeaderVersion = (which & 2u) != 0;
  config.echoesDebugByte = (which & 4u) == 0;
  if (units[which] == nullptr) units[which] = std::make_unique<tvr::sim::unit::UnitModel>(config);
  tvr::sim::unit::UnitModel& unit = *units[which];
  const tvr::sim::unit::ClientAddress host{0x7F000001, 40000};
  std::vector<std::uint8_t> reply;
  std::size_t at = 1;
  while (at + 2 <= size) {
    const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), kMaxDatagram);
    at += 2;
    const std::size_t taken = std::min(length, size - at);
    // A buffer of the datagram's own size: a read past its end is seen.
    std::vector<std::uint8_t> datagram(data + at, data + at + taken);
    at += taken;
    reply.clear();
    if (unit.HandleRequest(datagram, host, reply)) {
      Require(reply.size() <= kMaxReply);
      const auto header = tvr::sim::unit::ParseHeader(datagram);
      Require(header.has_value());
      const std::size_t headerSize = tvr::sim::unit::HeaderSizeOf(header->version);
      Require(reply.size() >= headerSize);
      const std::size_t compared = header->version == 1 && !config.echoesDebugByte ? 7 : headerSize;
      Require(std::memcmp(reply.data(), datagram.data(), compared) == 0);
    }
    const unsigned module = taken > 0 ? datagram[0] % 9u : 0u;  // 8: out of range
    (void)unit.TriggerInterrupt(module);
    (void)unit.Poll();
  }
  return 0;
}
