// Arbitrary datagrams into the UDP transport and the transaction engine behind it: what a unit's port
// may send a host. Two connections to simulated units on loopback, one speaking header version 0 and
// one version 1 with reply tags; the units themselves are silenced (every request to them is dropped), so
// the only datagrams the connection sees are the input's, already waiting in its socket when the read
// starts. Read windows are 0 ms: a read that finds no acceptable reply fails at once.
// Input: byte 0 picks the connection (bit 0), the access (bits 1-2: word, word buffer, byte, byte
// buffer) and the module (bits 3-5); bytes 1-2 the offset; byte 3 the element count (1 to 256); then
// datagrams, each preceded by its length (two bytes, little-endian, at most 2100).
// Checked, beyond sanitizer findings: a read that reports success delivers the body of a datagram of
// the reply's size (header and body), or longer, that was sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "IniOptions.h"
#include "UdpLink2Ram.h"
#include "sim/unit/unit_server.h"
#include "fuzz_check.h"

namespace {

using tvr::fuzz::Require;

class FuzzedLink : public CUdpLink2Ram {
 public:
  using CUdpLink2Ram::CUdpLink2Ram;
  int Negotiate() { return mSetMessageHeaderVersionFromDataDevice(); }
  WORD LocalPort() const { return mMyUdpPort; }
  int Socket() const { return mSocketDescriptorSaR; }
};

struct Connection {
  std::unique_ptr<tvr::sim::unit::UnitServer> unit;
  std::unique_ptr<FuzzedLink> link;
};

Connection Connect(unsigned version) {
  tvr::sim::unit::ServerConfig config;
  config.unit.headerVersion = version;
  Connection c;
  c.unit = std::make_unique<tvr::sim::unit::UnitServer>(config);
  Require(c.unit->Start() == 0);
  iniOptions.option_MsgHeader_VersionOverride = -1;
  c.link = std::make_unique<FuzzedLink>("127.0.0.1", c.unit->DataPort(), "0.0.0.0", 0);
  Require(c.link->GetLastError() == 0);
  Require(c.link->Negotiate() == static_cast<int>(version));
  tvr::sim::unit::FaultSettings silent;
  silent.toUnit.loss = 1.0;
  c.unit->SetFaults(silent);
  c.link->SetRWTimeouts(0);
  return c;
}

struct World {
  std::array<Connection, 2> connections{Connect(0), Connect(1)};
  int sender = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
};

World& TheWorld() {
  static World world;
  return world;
}

void Drain(int fd) {
  std::array<std::uint8_t, 4096> sink;
  while (recv(fd, sink.data(), sink.size(), MSG_DONTWAIT) >= 0) {
  }
}

// Whether one of the datagrams is a reply of at least `total` bytes (a longer one is cut to the size asked
// for) whose bytes up to `total` end with `body`.
bool WasSent(const std::vector<std::vector<std::uint8_t>>& sent, std::size_t total, const std::uint8_t* body,
             std::size_t bodySize) {
  for (const auto& d : sent) {
    if (d.size() >= total && std::memcmp(d.data() + total - bodySize, body, bodySize) == 0) return true;
  }
  return false;
}

// A read reported success: its data must be the body of a reply of the right size that was sent.
void RequireSent(const CUdpLink2Ram& link, const std::vector<std::vector<std::uint8_t>>& sent, std::size_t total,
                 const std::uint8_t* body, std::size_t bodySize) {
  if (WasSent(sent, total, body, bodySize)) return;
  std::fprintf(stderr, "udp_receive_fuzz: success without such a reply: header version %u, reply of %zu bytes, body",
               link.GetMsgHeaderVersion(), total);
  for (std::size_t i = 0; i < bodySize && i < 16; ++i) std::fprintf(stderr, " %02X", body[i]);
  std::fprintf(stderr, "; datagrams sent:");
  for (const auto& d : sent) std::fprintf(stderr, " %zu", d.size());
  std::fprintf(stderr, "\n");
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  World& world = TheWorld();
  const unsigned version = data[0] & 1u;
  FuzzedLink& link = *world.connections[version].link;
  const unsigned access = (data[0] >> 1) & 3u;
  const WORD module = static_cast<WORD>((data[0] >> 3) & 7u);
  const WORD offset = static_cast<WORD>(data[1] | (data[2] << 8));
  const unsigned count = data[3] + 1u;

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(link.LocalPort());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::size_t at = 4; at + 2 <= size;) {
    const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), 2100);
    at += 2;
    const std::size_t taken = std::min(length, size - at);
    sent.emplace_back(data + at, data + at + taken);
    at += taken;
    if (sendto(world.sender, sent.back().data(), taken, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
      sent.pop_back();
  }

  const std::size_t header = version == 0 ? 6 : 8;
  std::array<WORD, 256> words{};
  std::array<BYTE, 256> bytes{};
  switch (access) {
    case 0: {
      const WORD value = link.ReadWordFromDpr(module, offset);
      if (link.GetLastError() == 0) {
        const std::uint8_t wire[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
        RequireSent(link, sent, header + 2, wire, 2);
      }
      break;
    }
    case 1:
      link.ReadWordBufferFromDpr(module, offset, words.data(), count);
      if (link.GetLastError() == 0) {
        std::vector<std::uint8_t> wire;
        for (unsigned i = 0; i < count; ++i) {
          wire.push_back(static_cast<std::uint8_t>(words[i]));
          wire.push_back(static_cast<std::uint8_t>(words[i] >> 8));
        }
        RequireSent(link, sent, header + wire.size(), wire.data(), wire.size());
      }
      break;
    case 2: {
      const BYTE value = link.ReadByteFromDpr(module, offset);
      if (link.GetLastError() == 0) RequireSent(link, sent, header + 1, &value, 1);
      break;
    }
    default:
      link.ReadByteBufferFromDpr(module, offset, bytes.data(), count);
      if (link.GetLastError() == 0) RequireSent(link, sent, header + count, bytes.data(), count);
      break;
  }
  Drain(link.Socket());
  return 0;
}
