// FT_Write and FT_Read. A read collects data until the count has arrived or its time-out has run out;
// the chip heads every bulk IN packet with two modem-status bytes and sends a packet of status alone
// each latency period while it has nothing, so neither such a packet nor an empty transfer is data.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>

#include "usbdriver/packet_framing.h"
#include "usbdriver/ft_interfaces.h"
#include "usbdriver/waiting_input.h"

using tvr::usbdriver::FtInterface;
using tvr::usbdriver::LinkStatus;
using tvr::usbdriver::TimeLimit;

namespace tvr::usbdriver {
namespace {

using Clock = std::chrono::steady_clock;

// A read's deadline needs no better than the kernel's tick. The coarse clock is read without the
// hardware time counter, which on some virtual machines costs as much as a short transfer.
struct CoarseClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<CoarseClock>;
  [[maybe_unused]] static constexpr bool is_steady = true;  // a Clock's requirement; not read here
  static time_point now() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};
constexpr std::size_t kMostPacketsPerTransfer = 8;

// Moves up to `room` bytes of data kept from earlier transfers to out; answers the count.
std::size_t TakePending(FtInterface& f, std::uint8_t* out, std::size_t room) {
  if (!f.hasPending.load(std::memory_order_acquire)) return 0;
  std::lock_guard lock(f.queueMutex);
  const std::size_t count = std::min(room, f.pending.size() - f.pendingAt);
  if (count == 0) return 0;
  std::memcpy(out, f.pending.data() + f.pendingAt, count);
  f.pendingAt += count;
  if (f.pendingAt == f.pending.size()) {
    f.pending.clear();
    f.pendingAt = 0;
    f.hasPending.store(false, std::memory_order_release);
  }
  return count;
}

// Moves the data of one bulk IN transfer (status bytes dropped from each packet) straight to out, up
// to `room` bytes; what does not fit is kept for the next read. Answers the count moved to out.
std::size_t Deliver(FtInterface& f, std::span<const std::uint8_t> raw, std::size_t packetSize, std::uint8_t* out,
                    std::size_t room) {
  std::size_t moved = 0;
  tvr::usbdriver::ForEachPacketData(raw, packetSize, [&](std::span<const std::uint8_t> data) {
    const std::size_t used = std::min(data.size(), room - moved);
    if (used > 0) std::memcpy(out + moved, data.data(), used);
    moved += used;
    if (used < data.size()) {
      std::lock_guard lock(f.queueMutex);
      f.pending.insert(f.pending.end(), data.begin() + static_cast<std::ptrdiff_t>(used), data.end());
      f.hasPending.store(true, std::memory_order_release);
    }
  });
  return moved;
}

TimeLimit LimitFor(std::uint32_t milliseconds) {
  if (milliseconds == FT_WAIT_WITHOUT_LIMIT) return std::nullopt;
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace
}  // namespace tvr::usbdriver

using namespace tvr::usbdriver;

extern "C" FT_STATUS FT_Write(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToWrite, LPDWORD lpBytesWritten) {
  if (lpBytesWritten == nullptr || (lpBuffer == nullptr && dwBytesToWrite > 0)) return FT_INVALID_PARAMETER;
  *lpBytesWritten = 0;
  const std::shared_ptr<FtInterface>& f = tvr::usbdriver::FindInterface(ftHandle);
  if (f == nullptr) return FT_INVALID_HANDLE;
  return tvr::usbdriver::Guarded([&]() -> FT_STATUS {
    std::lock_guard lock(f->writeMutex);
    if (f->spent) return FT_IO_ERROR;
    std::size_t written = 0;
    const tvr::usbdriver::LinkStatus status =
        f->link->Write(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(lpBuffer), dwBytesToWrite),
                       LimitFor(f->writeTimeoutMs), &written);
    *lpBytesWritten = static_cast<DWORD>(std::min<std::size_t>(written, dwBytesToWrite));
    return tvr::usbdriver::StatusOf(status);
  });
}

extern "C" FT_STATUS FT_Read(FT_HANDLE ftHandle, LPVOID lpBuffer, DWORD dwBytesToRead, LPDWORD lpBytesReturned) {
  if (lpBytesReturned == nullptr || (lpBuffer == nullptr && dwBytesToRead > 0)) return FT_INVALID_PARAMETER;
  *lpBytesReturned = 0;
  const std::shared_ptr<FtInterface>& f = tvr::usbdriver::FindInterface(ftHandle);
  if (f == nullptr) return FT_INVALID_HANDLE;
  return tvr::usbdriver::Guarded([&]() -> FT_STATUS {
    std::lock_guard lock(f->readMutex);
    auto* out = static_cast<std::uint8_t*>(lpBuffer);
    std::size_t have = TakePending(*f, out, dwBytesToRead);
    if (have == dwBytesToRead) {
      *lpBytesReturned = static_cast<DWORD>(have);
      return FT_OK;
    }
    const TimeLimit limit = LimitFor(f->readTimeoutMs);
    const CoarseClock::time_point deadline = limit ? CoarseClock::now() + *limit : CoarseClock::time_point::max();
    const std::size_t packetSize = std::max<std::size_t>(f->chip.packetSize, tvr::usbdriver::kModemStatusBytes + 1);
    const std::size_t dataPerPacket = packetSize - tvr::usbdriver::kModemStatusBytes;
    TimeLimit remaining = limit;
    for (;;) {
      if (f->spent) {
        *lpBytesReturned = static_cast<DWORD>(have);
        return FT_IO_ERROR;
      }
      // Packets enough for the rest: a reply that is in already comes in one transfer.
      const std::size_t packets =
          std::clamp<std::size_t>((dwBytesToRead - have + dataPerPacket - 1) / dataPerPacket, 1, kMostPacketsPerTransfer);
      f->raw.resize(packets * packetSize);
      std::size_t received = 0;
      const tvr::usbdriver::LinkStatus status = f->link->ReadRaw(f->raw, remaining, &received);
      if (status != tvr::usbdriver::LinkStatus::kOk) {
        *lpBytesReturned = static_cast<DWORD>(have);
        return tvr::usbdriver::StatusOf(status);
      }
      have += Deliver(*f, std::span<const std::uint8_t>(f->raw.data(), std::min(received, f->raw.size())), packetSize,
                      out + have, dwBytesToRead - have);
      if (have >= dwBytesToRead) break;
      if (limit) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - CoarseClock::now());
        if (left.count() <= 0) break;
        remaining = left;
      }
    }
    *lpBytesReturned = static_cast<DWORD>(have);
    return FT_OK;
  });
}

namespace tvr::usbdriver {

FT_STATUS ReadWaitingInput(FT_HANDLE ftHandle, void* pBuffer, DWORD maxBytes, DWORD waitMillisec, DWORD* pBytesRead) {
  if (pBytesRead == nullptr || (pBuffer == nullptr && maxBytes > 0)) return FT_INVALID_PARAMETER;
  *pBytesRead = 0;
  const std::shared_ptr<FtInterface>& f = FindInterface(ftHandle);
  if (f == nullptr) return FT_INVALID_HANDLE;
  // With no time to wait and nothing held, there is nothing to take (the usual case before a request).
  if (waitMillisec == 0 && !f->hasPending.load(std::memory_order_acquire)) return FT_OK;
  return Guarded([&]() -> FT_STATUS {
    std::lock_guard lock(f->readMutex);
    auto* out = static_cast<std::uint8_t*>(pBuffer);
    std::size_t have = TakePending(*f, out, maxBytes);
    // Held data is the tail of an over-long reply, whose rest may still be in the chip: one look there
    // without waiting. Otherwise a transfer is made only when there is time to wait.
    const bool tailHeld = have > 0;
    if (!tailHeld && waitMillisec == 0) {
      *pBytesRead = 0;
      return FT_OK;
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(waitMillisec);
    const std::size_t packetSize = std::max<std::size_t>(f->chip.packetSize, kModemStatusBytes + 1);
    while (have < maxBytes && (tailHeld || (have == 0 && waitMillisec > 0))) {
      if (f->spent) return FT_IO_ERROR;
      const auto left = std::max(std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()),
                                 std::chrono::milliseconds(0));
      if (!tailHeld && left.count() <= 0) break;
      f->raw.resize(packetSize * kMostPacketsPerTransfer);
      std::size_t received = 0;
      const LinkStatus status = f->link->ReadRaw(f->raw, left, &received);
      if (status != LinkStatus::kOk) return StatusOf(status);
      have += Deliver(*f, std::span<const std::uint8_t>(f->raw.data(), std::min(received, f->raw.size())), packetSize,
                      out + have, maxBytes - have);
      if (tailHeld) break;
    }
    *pBytesRead = static_cast<DWORD>(have);
    return FT_OK;
  });
}

}  // namespace tvr::usbdriver
