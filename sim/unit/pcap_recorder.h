#pragma once
// The unit's datagrams as a classic pcap file of raw IPv4 packets (an IPv4 header, a UDP header, the
// payload), so that Wireshark or tshark can decode the traffic without the privileges a live capture
// needs. Not thread-safe: its owner serialises Record calls.
#include <cstdint>
#include <span>
#include <string>

#include "sim/unit/udp_endpoint.h"
#include "sim/unit/unit_model.h"

namespace tvr::sim::unit {

class PcapRecorder {
 public:
  // Creates or truncates the file and writes the file header. Answers 0, or a negative errno: -ELOOP for
  // a symbolic link, -EINVAL for anything else that is not a regular file.
  int Open(const std::string& path);
  bool IsOpen() const { return file_.Valid(); }
  // One packet, stamped with the wall clock. A failed write closes the file: the record ends there.
  void Record(const ClientAddress& from, const ClientAddress& to, std::span<const std::uint8_t> payload);

 private:
  bool WriteAll(std::span<const std::uint8_t> bytes);

  FileDescriptor file_;
  std::uint16_t nextIpId_ = 1;
};

}  // namespace tvr::sim::unit
