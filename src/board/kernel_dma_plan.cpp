// The split of a DMA transfer into head, odd elements, bulk and tail, and the checks that keep every
// piece inside the module's bank.
#include "board/kernel_dma_plan.h"

#include <sys/types.h>

#include <algorithm>
#include <limits>

namespace tvr::board {
namespace {

constexpr uint64_t kCardOffsetLimit = uint64_t{1} << 32;  // the low half of the driver's file offset
constexpr uint64_t kMaxDriverCount = std::numeric_limits<ssize_t>::max();

constexpr uint64_t RoundDown(uint64_t value, uint64_t unit) { return value - value % unit; }
constexpr uint64_t RoundUp(uint64_t value, uint64_t unit) { return RoundDown(value + unit - 1, unit); }

// Bytes of the bank that the plan reaches, as one half-open span from the bank's start.
struct Reach {
  uint64_t end = 0;
  void Cover(uint64_t pieceEnd) { end = std::max(end, pieceEnd); }
};

std::optional<DmaPlan> PlanRange(const DmaRequest& r) {
  const uint64_t cardStart = uint64_t{r.bankOffset} + r.address;
  if (r.length > r.bankLength - r.address || cardStart + r.length > kCardOffsetLimit) return std::nullopt;
  // Head and tail are moved in whole 32-bit words of the mapping.
  if (RoundUp(r.address + r.length, 4) > r.bankLength) return std::nullopt;
  const uint64_t head = (8 - cardStart % 8) % 8;
  if (head > r.length) return std::nullopt;
  const uint64_t rest = r.length - head;
  return DmaPlan{.repeatCode = kDmaRange,
                 .wideModule = r.wideModule,
                 .headBytes = head,
                 .oddElements = 0,
                 .elementBytes = 0,
                 .bulkOffset = r.address + head,
                 .fileOffset = cardStart + head,
                 .bulkBytes = RoundDown(rest, 8),
                 .tailBytes = rest % 8};
}

std::optional<DmaPlan> PlanRepetitive(const DmaRequest& r) {
  const uint64_t code = static_cast<uint64_t>(r.repeatCode);
  const uint64_t element = std::min<uint64_t>(code, 4);
  // The location is accessed as one element of its size; a misaligned one is no register.
  if (r.address % element != 0) return std::nullopt;
  const uint64_t oddElements = code == 8 ? 0 : (r.length % 8) / element;
  const uint64_t rest = r.length - oddElements * element;
  const uint64_t bulk = RoundDown(rest, 8);
  const uint64_t tail = rest % 8;

  Reach reach;
  reach.Cover(r.address + code);  // the repeated location
  const uint64_t unit = r.wideModule ? 4 : 2;
  if (bulk == 8) reach.Cover(RoundDown(r.address, unit) + unit);
  if (tail > 0) reach.Cover(RoundUp(r.address + bulk + tail, 4));
  if (reach.end > r.bankLength || uint64_t{r.bankOffset} + reach.end > kCardOffsetLimit) return std::nullopt;

  return DmaPlan{.repeatCode = r.repeatCode,
                 .wideModule = r.wideModule,
                 .headBytes = 0,
                 .oddElements = oddElements,
                 .elementBytes = element,
                 .bulkOffset = r.address,
                 .fileOffset = (code << 32) + r.bankOffset + r.address,
                 .bulkBytes = bulk,
                 .tailBytes = tail};
}

}  // namespace

bool DmaLengthAllowed(int repeatCode, uint64_t length, bool wideModule) {
  switch (repeatCode) {
    case 1:
      return false;
    case kDmaRepeat16:
      return length % 2 == 0;
    case kDmaRepeat32:
      return length % 4 == 0;
    default:
      return length % 8 == 0 || wideModule;
  }
}

std::optional<DmaPlan> PlanDmaTransfer(const DmaRequest& request) {
  // No read or write can report more than kMaxDriverCount bytes; the limit also keeps the sums below
  // from overflowing.
  if (request.length > kMaxDriverCount || request.address > request.bankLength) return std::nullopt;
  switch (request.repeatCode) {
    case kDmaRange:
      return PlanRange(request);
    case kDmaRepeat16:
    case kDmaRepeat32:
    case kDmaRepeat64:
      return PlanRepetitive(request);
    default:
      return std::nullopt;
  }
}

}  // namespace tvr::board
