#pragma once
// A unit server on an ephemeral loopback port pair and a raw client talking to it.
#include <gtest/gtest.h>

#include <memory>

#include "support/raw_client.h"
#include "sim/unit/unit_server.h"

namespace tvr::test {

class SimulatedUnit {
 public:
  explicit SimulatedUnit(const sim::unit::ServerConfig& config = {}) : server_(config) {
    const int status = server_.Start();
    if (status != 0) throw std::runtime_error("unit server did not start: " + server_.ErrorText());
  }

  sim::unit::UnitServer& Server() { return server_; }
  sim::unit::UnitModel& Model() { return server_.Model(); }
  RawClient& Client() { return client_; }
  std::uint16_t DataPort() const { return server_.DataPort(); }
  std::uint16_t InterruptPort() const { return server_.InterruptPort(); }

  // A read of `count` elements; the reply's header must be the request's, byte for byte.
  std::optional<Bytes> Read(unsigned version, std::uint16_t command, std::uint32_t offset, std::uint16_t count,
                            std::uint16_t port = 0) {
    const Bytes request = Header(version, command, offset, count);
    const std::optional<Datagram> reply = client_.Ask(port == 0 ? DataPort() : port, request);
    if (!reply) return std::nullopt;
    const std::size_t element = (command & 0x10) != 0 ? 2 : 1;
    EXPECT_EQ(reply->bytes.size(), request.size() + element * count);
    if (reply->bytes.size() < request.size()) return std::nullopt;
    EXPECT_TRUE(std::equal(request.begin(), request.end(), reply->bytes.begin())) << "reply header differs";
    return Bytes(reply->bytes.begin() + static_cast<std::ptrdiff_t>(request.size()), reply->bytes.end());
  }

  std::optional<std::uint16_t> ReadWord(unsigned module, std::uint32_t offset, unsigned version = 0) {
    const std::optional<Bytes> body = Read(version, ReadWordsCmd(module), offset, 1);
    if (!body || body->size() != 2) return std::nullopt;
    return WordAt(*body, 0);
  }

  std::optional<std::uint32_t> ReadDword(unsigned module, std::uint32_t offset, unsigned version = 0) {
    const std::optional<Bytes> body = Read(version, ReadBytesCmd(module), offset, 4);
    if (!body || body->size() != 4) return std::nullopt;
    return static_cast<std::uint32_t>(WordAt(*body, 0)) | (static_cast<std::uint32_t>(WordAt(*body, 2)) << 16);
  }

  // Writes get no reply; a read after the write proves it was taken in order.
  void WriteWord(unsigned module, std::uint32_t offset, std::uint16_t value, unsigned version = 0) {
    client_.Send(DataPort(), WriteWords(version, module, offset, {value}));
  }

 private:
  sim::unit::UnitServer server_;
  RawClient client_;
};

}  // namespace tvr::test
