#include "sim/unit/fault_plan.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tvr::sim::unit {
namespace {

// SplitMix64: a small generator whose whole state is one word, so each datagram gets its own stream
// derived from (seed, direction, index).
class Stream {
 public:
  explicit Stream(std::uint64_t state) : state_(state) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
  bool Roll(double p) { return Unit() < p; }                               // always consumes one draw
  std::uint64_t Between(std::uint64_t lo, std::uint64_t hi) { return hi <= lo ? lo : lo + Next() % (hi - lo + 1); }

 private:
  std::uint64_t state_;
};

// Corruption stays within the header the datagram carries (6 bytes in version 0, 8 in version 1): a
// damaged body would be UDP's checksum's to catch, and no message header could tell.
std::size_t HeaderBytesOf(const std::vector<std::uint8_t>& bytes) {
  const unsigned version = bytes.size() >= 2 ? (bytes[1] >> 5) : 0;
  return version == 1 ? 8 : 6;
}
constexpr std::size_t kReceiveBuffer = 2048;  // the host's message buffer; oversize aims past it

std::vector<std::uint8_t> RandomBytes(Stream& s, std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(s.Next());
  return bytes;
}

}  // namespace

FaultPlan::FaultPlan(std::uint64_t seed, Direction direction, const FaultSpec& spec)
    : seed_(seed ^ (direction == Direction::kToUnit ? 0x756E6974ull : 0x686F7374ull) << 32), spec_(spec) {}

FaultOutcome FaultPlan::Apply(std::span<const std::uint8_t> datagram) {
  Stream s(seed_ * 0x9E3779B97F4A7C15ull + index_++);
  ++counters_.datagrams;
  // Every decision is drawn for every datagram, in this order, so one probability does not shift the
  // others' draws.
  const bool lose = s.Roll(spec_.loss);
  const bool duplicate = s.Roll(spec_.duplicate);
  const bool reorder = s.Roll(spec_.reorder);
  const bool corrupt = s.Roll(spec_.corruptHeader);
  const bool truncate = s.Roll(spec_.truncate);
  const bool oversize = s.Roll(spec_.oversize);
  const bool stray = s.Roll(spec_.stray);

  FaultOutcome out;
  if (stray) {
    ++counters_.strays;
    std::vector<std::uint8_t> bytes = RandomBytes(s, s.Between(1, 64));
    if (bytes.size() >= 2 && (bytes[0] & 1) != 0) bytes[1] &= 0x3F;  // half of them look like headers
    out.stray = std::move(bytes);
  }
  if (lose) {
    ++counters_.lost;
    return out;
  }
  FaultOutcome::Copy copy{std::vector<std::uint8_t>(datagram.begin(), datagram.end()), {}};
  if (corrupt && !copy.bytes.empty()) {
    ++counters_.corrupted;
    const std::size_t at = s.Between(0, std::min(copy.bytes.size(), HeaderBytesOf(copy.bytes)) - 1);
    copy.bytes[at] ^= static_cast<std::uint8_t>(s.Between(1, 255));
  }
  if (truncate && !copy.bytes.empty()) {
    ++counters_.truncated;
    copy.bytes.resize(s.Between(0, copy.bytes.size() - 1));
  }
  // A cut datagram is not lengthened again: refilling its body with random bytes behind an intact header
  // would be a damaged body, which UDP's checksum catches on a real network and no header could tell.
  if (oversize && !truncate) {
    ++counters_.oversized;
    const std::size_t target = s.Roll(0.5)
                                   ? copy.bytes.size() + s.Between(1, 16)
                                   : std::max(copy.bytes.size() + 1, s.Between(kReceiveBuffer + 1, 2 * kReceiveBuffer));
    const std::vector<std::uint8_t> tail = RandomBytes(s, target - copy.bytes.size());
    copy.bytes.insert(copy.bytes.end(), tail.begin(), tail.end());
  }
  if (reorder) {
    ++counters_.delayed;
    const auto lo = static_cast<std::uint64_t>(std::chrono::microseconds(spec_.delayMin).count());
    const auto hi = static_cast<std::uint64_t>(std::chrono::microseconds(spec_.delayMax).count());
    copy.delay = std::chrono::microseconds(static_cast<std::int64_t>(s.Between(lo, hi)));
  }
  out.copies.push_back(copy);
  if (duplicate) {
    ++counters_.duplicated;
    out.copies.push_back(std::move(copy));
  }
  return out;
}

std::string ParseFaultSpec(std::string_view text, FaultSpec& spec) {
  FaultSpec result = spec;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) return "fault '" + std::string(item) + "' has no '=value'";
    const std::string_view key = item.substr(0, eq);
    const std::string value(item.substr(eq + 1));
    if (key == "delay") {
      unsigned lo = 0;
      unsigned hi = 0;
      const char* end = value.data() + value.size();
      auto [p, ec] = std::from_chars(value.data(), end, lo);
      if (ec != std::errc{}) return "delay takes N or MIN-MAX milliseconds, not '" + value + "'";
      hi = lo;
      if (p != end) {
        if (*p != '-') return "delay takes N or MIN-MAX milliseconds, not '" + value + "'";
        auto [q, ec2] = std::from_chars(p + 1, end, hi);
        if (ec2 != std::errc{} || q != end || hi < lo)
          return "delay takes N or MIN-MAX milliseconds, not '" + value + "'";
      }
      result.delayMin = std::chrono::milliseconds(lo);
      result.delayMax = std::chrono::milliseconds(hi);
      continue;
    }
    char* end = nullptr;
    const double p = std::strtod(value.c_str(), &end);
    if (value.empty() || end != value.c_str() + value.size() || !std::isfinite(p) || p < 0 || p > 1) {
      return "fault '" + std::string(key) + "' takes a probability from 0 to 1, not '" + value + "'";
    }
    if (key == "loss")
      result.loss = p;
    else if (key == "dup")
      result.duplicate = p;
    else if (key == "reorder")
      result.reorder = p;
    else if (key == "corrupt")
      result.corruptHeader = p;
    else if (key == "truncate")
      result.truncate = p;
    else if (key == "oversize")
      result.oversize = p;
    else if (key == "stray")
      result.stray = p;
    else
      return "unknown fault '" + std::string(key) + "'";
  }
  spec = result;
  return {};
}

}  // namespace tvr::sim::unit
