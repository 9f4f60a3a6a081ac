#include "sim/unit/pcap_recorder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace tvr::sim::unit {
namespace {

constexpr std::uint32_t kPcapMagic = 0xA1B2C3D4;  // microsecond time stamps
constexpr std::uint32_t kSnapLength = 65535;
constexpr std::uint32_t kLinkTypeRawIp = 101;  // each packet starts with its IPv4 header
constexpr std::size_t kIpv4HeaderBytes = 20;
constexpr std::size_t kUdpHeaderBytes = 8;
constexpr std::size_t kMaxIpv4Bytes = 65535;
constexpr std::uint8_t kUdpProtocol = 17;
constexpr std::uint8_t kTimeToLive = 64;

// pcap's own fields are in the writer's byte order (the magic tells readers which); packet bytes are in
// network order.
template <typename T>
void AppendHost(std::vector<std::uint8_t>& out, T value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

void AppendBe16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void AppendBe32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  AppendBe16(out, static_cast<std::uint16_t>(v >> 16));
  AppendBe16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}

// The Internet checksum's running sum of big-endian 16-bit words; an odd last byte is padded with 0.
std::uint32_t SumWords(std::span<const std::uint8_t> bytes, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
  if (bytes.size() % 2 != 0) sum += static_cast<std::uint32_t>(bytes.back() << 8);
  return sum;
}

std::uint16_t FoldChecksum(std::uint32_t sum) {
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

void StoreBe16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  bytes[at] = static_cast<std::uint8_t>(v >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// The packet of one datagram: IPv4 header without options, UDP header, payload, both checksums set.
// Empty when the payload does not fit one IPv4 datagram.
std::vector<std::uint8_t> BuildIpv4Udp(const ClientAddress& from, const ClientAddress& to,
                                       std::span<const std::uint8_t> payload, std::uint16_t ipId) {
  if (payload.size() > kMaxIpv4Bytes - kIpv4HeaderBytes - kUdpHeaderBytes) return {};
  const auto udpLength = static_cast<std::uint16_t>(kUdpHeaderBytes + payload.size());
  std::vector<std::uint8_t> packet;
  packet.reserve(kIpv4HeaderBytes + udpLength);
  packet.push_back(0x45);  // version 4, five 32-bit words of header
  packet.push_back(0);
  AppendBe16(packet, static_cast<std::uint16_t>(kIpv4HeaderBytes + udpLength));
  AppendBe16(packet, ipId);
  AppendBe16(packet, 0x4000);  // don't fragment
  packet.push_back(kTimeToLive);
  packet.push_back(kUdpProtocol);
  AppendBe16(packet, 0);  // checksum, below
  AppendBe32(packet, from.ip);
  AppendBe32(packet, to.ip);
  StoreBe16(packet, 10, FoldChecksum(SumWords(packet)));

  const std::size_t udpStart = packet.size();
  AppendBe16(packet, from.port);
  AppendBe16(packet, to.port);
  AppendBe16(packet, udpLength);
  AppendBe16(packet, 0);  // checksum, below
  packet.insert(packet.end(), payload.begin(), payload.end());
  // The UDP checksum covers a pseudo header of both addresses, the protocol and the UDP length.
  std::uint32_t sum = SumWords(std::span(packet).subspan(12, 8));
  sum += kUdpProtocol + udpLength;
  std::uint16_t checksum = FoldChecksum(SumWords(std::span(packet).subspan(udpStart), sum));
  if (checksum == 0) checksum = 0xFFFF;  // 0 would mean "no checksum"
  StoreBe16(packet, udpStart + 6, checksum);
  return packet;
}

}  // namespace

int PcapRecorder::Open(const std::string& path) {
  // O_NONBLOCK: a FIFO must not hang the open; it is refused below like any other non-regular file.
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
  if (!fd.Valid()) return -errno;
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return -errno;
  if (!S_ISREG(status.st_mode)) return -EINVAL;
  if (::ftruncate(fd.Get(), 0) != 0 || ::fcntl(fd.Get(), F_SETFL, 0) != 0) return -errno;
  file_ = std::move(fd);

  std::vector<std::uint8_t> header;
  AppendHost<std::uint32_t>(header, kPcapMagic);
  AppendHost<std::uint16_t>(header, 2);  // format 2.4
  AppendHost<std::uint16_t>(header, 4);
  AppendHost<std::int32_t>(header, 0);   // time zone: UTC
  AppendHost<std::uint32_t>(header, 0);  // time stamp accuracy
  AppendHost<std::uint32_t>(header, kSnapLength);
  AppendHost<std::uint32_t>(header, kLinkTypeRawIp);
  if (!WriteAll(header)) return -EIO;
  return 0;
}

void PcapRecorder::Record(const ClientAddress& from, const ClientAddress& to, std::span<const std::uint8_t> payload) {
  if (!file_.Valid()) return;
  const std::vector<std::uint8_t> packet = BuildIpv4Udp(from, to, payload, nextIpId_++);
  if (packet.empty()) return;
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
  std::vector<std::uint8_t> record;
  record.reserve(16 + packet.size());
  AppendHost<std::uint32_t>(record, static_cast<std::uint32_t>(micros / 1'000'000));
  AppendHost<std::uint32_t>(record, static_cast<std::uint32_t>(micros % 1'000'000));
  AppendHost<std::uint32_t>(record, static_cast<std::uint32_t>(packet.size()));  // captured
  AppendHost<std::uint32_t>(record, static_cast<std::uint32_t>(packet.size()));  // on the wire
  record.insert(record.end(), packet.begin(), packet.end());
  WriteAll(record);
}

bool PcapRecorder::WriteAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(file_.Get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      file_.Reset();
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace tvr::sim::unit
