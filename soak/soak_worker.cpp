#include "soak/soak_worker.h"

#include <array>
#include <cstdio>
#include <mutex>
#include <string>

#include "Link2Ram.h"
#include "TvrKivoMs.h"
#include "board/register_offsets.h"
#include "common/unit_facts.h"
#include "tvr7100.h"

namespace tvr::soak {
namespace {

// Regions of each module: words, word buffers, bytes, double words; apart so that kinds do not overlap.
constexpr std::uint32_t kWordRegion = 0x0000;
constexpr std::uint32_t kBufferRegion = 0x0800;
constexpr std::uint32_t kByteRegion = 0x1800;
constexpr std::uint32_t kDwordRegion = 0x2000;
constexpr unsigned kMaxBufferWords = 300;  // past one USB block and one datagram's worth of chunking
constexpr unsigned kInterruptWaitMs = 300;
constexpr int kFailuresBeforeRebind = 12;  // a unit that restarted or was unplugged drops the channels

// What sets word buffers apart from byte buffers: their kinds in the report, their region and length,
// the calls that move them and the unit's memory to check them against.
template <typename T>
struct BufferCalls;

template <>
struct BufferCalls<WORD> {
  static constexpr Kind kWriteKind = Kind::kWordBufferWrite;
  static constexpr Kind kReadKind = Kind::kWordBufferRead;
  static constexpr unsigned kMaxCount = kMaxBufferWords;
  static constexpr auto kWrite = &b2drmWriteWordBufferToDpr;
  static constexpr auto kRead = &b2drmReadWordBufferFromDpr;
  static std::uint32_t Offset(std::uint32_t random) { return kBufferRegion + 2 * (random % (1024 - kMaxCount)); }
  static WORD Peek(UnitSide& unit, unsigned module, std::uint32_t offset) { return unit.PeekWord(module, offset); }
};

template <>
struct BufferCalls<BYTE> {
  static constexpr Kind kWriteKind = Kind::kByteBufferWrite;
  static constexpr Kind kReadKind = Kind::kByteBufferRead;
  static constexpr unsigned kMaxCount = 2 * kMaxBufferWords;
  static constexpr auto kWrite = &b2drmWriteByteBufferToDpr;
  static constexpr auto kRead = &b2drmReadByteBufferFromDpr;
  static std::uint32_t Offset(std::uint32_t random) { return kByteRegion + 512 + random % 512; }
  static BYTE Peek(UnitSide& unit, unsigned module, std::uint32_t offset) { return unit.PeekByte(module, offset); }
};

}  // namespace

std::shared_lock<std::shared_mutex> UnitSide::Hold() {
  while (restartPending_.load()) std::this_thread::yield();
  return std::shared_lock(restart_);
}

std::unique_lock<std::shared_mutex> UnitSide::BeginRestart() {
  restartPending_.store(true);
  return std::unique_lock(restart_);
}

Worker::Worker(const WorkerPlan& plan, UnitSide& unit, Stats& stats, CallClock& clock,
               std::atomic<std::int64_t>& budget)
    : plan_(plan),
      unit_(unit),
      stats_(stats),
      clock_(clock),
      budget_(budget),
      spare_{plan.firstHandle + static_cast<int>(plan.modules.size()), plan.modules.front(), false},
      oneCallHandle_(plan.firstHandle + static_cast<int>(plan.modules.size()) + 1),
      random_(plan.seed),
      raised_(plan.modules.size()),
      delivered_(plan.modules.size()) {
  for (std::size_t i = 0; i < plan.modules.size(); ++i)
    handles_.push_back(Handle{plan.firstHandle + static_cast<int>(i), plan.modules[i], false});
}

void Worker::Run() {
  for (Handle& h : handles_) Bind(h);
  while (budget_.load() > 0) Step();
  for (Handle& h : handles_) Release(h);
  Release(spare_);
}

void Worker::Step() {
  Handle& h = handles_[random_() % handles_.size()];
  if (!h.bound || failuresInARow_ >= kFailuresBeforeRebind) {
    Recover();
    return;
  }
  const unsigned pick = random_() % 100;
  if (pick < 30) {
    WriteThenReadWord(h);
  } else if (pick < 45) {
    ReadWordTwice(h);
  } else if (pick < 55) {
    WriteThenReadByte(h);
  } else if (pick < 62) {
    WriteThenReadDword(h);
  } else if (pick < 77) {
    Buffers<WORD>(h);
  } else if (pick < 85) {
    Buffers<BYTE>(h);
  } else if (pick < 92) {
    OneCall(h);
  } else if (pick < 94) {
    BoardCalls(h);
  } else if (pick < 97) {
    InterruptWait(h);
  } else {
    ConnectCycle();
  }
}

void Worker::Note(Kind kind, Outcome outcome, Stats::Clock::time_point started) {
  clock_.End(plan_.slot);
  stats_.Record(kind, outcome, Stats::Clock::now() - started);
  budget_.fetch_sub(1);
  if (outcome == Outcome::kFailedStatus) {
    ++failuresInARow_;
  } else {
    failuresInARow_ = 0;
  }
}

Outcome Worker::Verdict(bool ok, bool matches) const {
  if (!ok) return Outcome::kFailedStatus;
  return matches ? Outcome::kSuccess : Outcome::kWrongValue;
}

Outcome Worker::CheckRead(Kind kind, const Handle& h, std::uint32_t offset, bool ok, std::uint32_t read,
                          std::uint32_t unit, Stats::Clock::time_point started) {
  const std::uint32_t key = h.module << 16 | offset;
  const Outcome outcome = Verdict(ok, read == unit);
  if (outcome == Outcome::kWrongValue) {
    const auto seen = lastSeen_.find(key);
    std::array<char, 200> text{};
    std::snprintf(text.data(), text.size(),
                  "%s, handle %d, module %u, offset 0x%04X: read 0x%X, the unit holds 0x%X, last seen here 0x%X%s, "
                  "the call took %lld ms",
                  KindName(kind), h.number, h.module, offset, read, unit, seen == lastSeen_.end() ? 0 : seen->second,
                  seen == lastSeen_.end() ? " (never)" : "",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             Stats::Clock::now() - started).count()));
    stats_.NoteWrongValue(text.data());
  }
  if (ok) lastSeen_[key] = unit;
  return outcome;
}

int Worker::Status(const Handle& handle) const {
  const CLink2Ram* channel = remoteDevices[handle.number].pHostToDeviceRawMemory;
  return channel == nullptr ? eDeviceNotConnected : channel->GetLastError();
}

std::uintptr_t Worker::Address(const Handle& handle, std::uint32_t offset) const {
  return remoteDevices[handle.number].baseAddress + offset;
}

void Worker::Bind(Handle& handle) {
  auto hold = unit_.Hold();
  const auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  const int status =
      b2drmInitRemoteAccessToDevice(static_cast<WORD>(plan_.device), static_cast<WORD>(handle.module), handle.number);
  handle.bound = status == 0;
  if (handle.bound && remoteDevices[handle.number].pHostToDeviceRawMemory != nullptr)
    stats_.NoteHeaderVersion(remoteDevices[handle.number].pHostToDeviceRawMemory->GetMsgHeaderVersion());
  Note(Kind::kConnect, handle.bound ? Outcome::kSuccess : Outcome::kFailedStatus, started);
}

void Worker::Release(Handle& handle) {
  if (!handle.bound) return;
  b2drmReleaseRemoteAccessToDevice(static_cast<WORD>(plan_.device), static_cast<WORD>(handle.module), handle.number);
  handle.bound = false;
}

// Channels of a unit that went away stay broken: let go of every handle (so a shared USB pair closes)
// and bind them again.
void Worker::Recover() {
  for (Handle& h : handles_) Release(h);
  Release(spare_);
  for (Handle& h : handles_) Bind(h);
  failuresInARow_ = 0;
}

// Rounds of write and read on one word: every read has the header of the one before it, so a late or
// duplicated reply to the earlier read carries the word's old value and shows up as a wrong one.
void Worker::WriteThenReadWord(Handle& h) {
  const std::uint32_t offset = kWordRegion + 2 * (random_() % 256);
  auto hold = unit_.Hold();
  for (int round = 0; round < 3; ++round) {
    auto started = Stats::Clock::now();
    clock_.Begin(plan_.slot);
    const auto value = static_cast<WORD>(random_());
    b2drmWriteWordToDpr(Address(h, offset), value, "soak", h.number);
    if (Status(h) == 0) lastSeen_[h.module << 16 | offset] = value;
    Note(Kind::kWordWrite, Status(h) == 0 ? Outcome::kSuccess : Outcome::kFailedStatus, started);
    started = Stats::Clock::now();
    clock_.Begin(plan_.slot);
    const WORD read = b2drmReadWordFromDpr(Address(h, offset), "soak", h.number);
    const bool ok = Status(h) == 0;
    Note(Kind::kWordRead, CheckRead(Kind::kWordRead, h, offset, ok, read, unit_.PeekWord(h.module, offset), started),
         started);
  }
}

void Worker::ReadWordTwice(Handle& h) {
  const std::uint32_t offset = kWordRegion + 2 * (random_() % 256);
  auto hold = unit_.Hold();
  for (int i = 0; i < 2; ++i) {
    const auto started = Stats::Clock::now();
    clock_.Begin(plan_.slot);
    const WORD read = b2drmReadWordFromDpr(Address(h, offset), "soak", h.number);
    const bool ok = Status(h) == 0;
    Note(Kind::kWordRead, CheckRead(Kind::kWordRead, h, offset, ok, read, unit_.PeekWord(h.module, offset), started),
         started);
  }
}

void Worker::WriteThenReadByte(Handle& h) {
  const std::uint32_t offset = kByteRegion + random_() % 512;
  const BYTE value = static_cast<BYTE>(random_());
  auto hold = unit_.Hold();
  auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  b2drmWriteByteToDpr(Address(h, offset), value, "soak", h.number);
  Note(Kind::kByteWrite, Status(h) == 0 ? Outcome::kSuccess : Outcome::kFailedStatus, started);
  started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  const BYTE read = b2drmReadByteFromDpr(Address(h, offset), "soak", h.number);
  const bool ok = Status(h) == 0;
  Note(Kind::kByteRead, CheckRead(Kind::kByteRead, h, offset, ok, read, unit_.PeekByte(h.module, offset), started),
       started);
}

void Worker::WriteThenReadDword(Handle& h) {
  const std::uint32_t offset = kDwordRegion + 4 * (random_() % 64);
  const DWORD value = static_cast<DWORD>(random_());
  auto hold = unit_.Hold();
  auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  b2drmWriteDWordToDpr(Address(h, offset), value, "soak", h.number);
  Note(Kind::kDwordWrite, Status(h) == 0 ? Outcome::kSuccess : Outcome::kFailedStatus, started);
  started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  const DWORD read = b2drmReadDWordFromDpr(Address(h, offset), "soak", h.number);
  const bool ok = Status(h) == 0;
  const DWORD unit = unit_.PeekWord(h.module, offset) | (static_cast<DWORD>(unit_.PeekWord(h.module, offset + 2)) << 16);
  Note(Kind::kDwordRead, CheckRead(Kind::kDwordRead, h, offset, ok, read, unit, started), started);
}

// Buffers of words or bytes: written (every other time), then read back; the first element that differs
// from the unit's memory, or the last one, is checked.
template <typename T>
void Worker::Buffers(Handle& h) {
  using Calls = BufferCalls<T>;
  const unsigned count = 1 + random_() % Calls::kMaxCount;
  const std::uint32_t offset = Calls::Offset(random_());
  std::array<T, Calls::kMaxCount> out{};
  std::array<T, Calls::kMaxCount> in{};
  for (unsigned i = 0; i < count; ++i) out[i] = static_cast<T>(random_());
  auto hold = unit_.Hold();
  if (random_() % 2 == 0) {
    const auto started = Stats::Clock::now();
    clock_.Begin(plan_.slot);
    Calls::kWrite(Address(h, offset), out.data(), count, "soak", h.number);
    Note(Calls::kWriteKind, Status(h) == 0 ? Outcome::kSuccess : Outcome::kFailedStatus, started);
  }
  const auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  Calls::kRead(Address(h, offset), in.data(), count, "soak", h.number);
  const bool ok = Status(h) == 0;
  unsigned i = 0;
  while (i + 1 < count && in[i] == Calls::Peek(unit_, h.module, offset + sizeof(T) * i)) ++i;
  const std::uint32_t at = offset + static_cast<std::uint32_t>(sizeof(T)) * i;
  Note(Calls::kReadKind, CheckRead(Calls::kReadKind, h, at, ok, in[i], Calls::Peek(unit_, h.module, at), started),
       started);
}

// The one-call access binds a stand-in of its own for each word, so it also cycles connections.
void Worker::OneCall(Handle& h) {
  const std::uint32_t offset = kWordRegion + 2 * (random_() % 256);
  auto hold = unit_.Hold();
  if (random_() % 2 == 0) {
    const auto started = Stats::Clock::now();
    clock_.Begin(plan_.slot);
    const int status = b2drmOpenWriteWORDClose(plan_.device, static_cast<int>(h.module), offset, "soak",
                                               static_cast<WORD>(random_()), oneCallHandle_);
    Note(Kind::kOneCallWrite, status == 0 ? Outcome::kSuccess : Outcome::kFailedStatus, started);
  }
  const auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  WORD read = 0;
  const int status = b2drmOpenReadWORDClose(plan_.device, static_cast<int>(h.module), offset, "soak", &read,
                                            oneCallHandle_);
  Note(Kind::kOneCallRead,
       CheckRead(Kind::kOneCallRead, h, offset, status == 0, read, unit_.PeekWord(h.module, offset), started),
       started);
}

// A wait that reports an interrupt should be backed by one raised on the unit: successes are counted
// against the interrupts raised on the module so far, and one more is a wake-up by a copy of a
// notification that reached the host after the next arming (or the unit's second answer to an arming the
// network duplicated). Nothing in a notification tells such a copy from a new interrupt, so these have a
// column of their own.
// Half of the waits are the multiple wait over all of the thread's bound handles, while one is raised.
void Worker::InterruptWait(Handle& h) {
  std::size_t index = 0;
  while (handles_[index].number != h.number) ++index;
  std::vector<int> listed;  // handle numbers; bit i of the multiple wait's answer is listed[i]
  std::vector<std::size_t> listedIndex;
  for (std::size_t i = 0; i < handles_.size(); ++i) {
    if (!handles_[i].bound) continue;
    listed.push_back(handles_[i].number);
    listedIndex.push_back(i);
  }
  const bool multiple = random_() % 2 == 0;
  auto hold = unit_.Hold();
  bool raised = false;
  const auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  std::thread raiser([&] { raised = unit_.RaiseWhenArmed(h.module); });
  int status = 0;
  std::vector<std::size_t> reported;
  if (multiple) {
    unsigned long seen = 0;
    status = b2drmWait_For_Multiple_Interrupts_Vk(static_cast<int>(listed.size()), listed.data(), kInterruptWaitMs,
                                                  &seen);
    for (std::size_t bit = 0; bit < listed.size(); ++bit)
      if (status == 0 && ((seen >> bit) & 1ul) != 0) reported.push_back(listedIndex[bit]);
    if (status == 0 && reported.empty()) status = ekerneltimeout;
  } else {
    status = b2drmWaitForModuleInterrupt(h.number, kInterruptWaitMs);
    if (status == 0) reported.push_back(index);
  }
  raiser.join();
  if (raised) ++raised_[index];
  for (const std::size_t i : reported) {
    if (++delivered_[i] <= raised_[i]) continue;
    delivered_[i] = raised_[i];
    stats_.NoteDuplicateWakeUp();
  }
  Note(Kind::kInterruptWait, Verdict(status == 0, true), started);
  // The wait's status is the interrupt channels'; a failure of it says nothing of the data channel.
  if (status != 0) failuresInARow_ = 0;
}

// The board API on the unit: the type of one of the thread's modules and the time-tag source, one-shot
// calls checked against the unit's register bank, and the IRIG-B time through a board handle, checked
// for a time of day that can be.
void Worker::BoardCalls(const Handle& h) {
  const auto device = static_cast<WORD>(plan_.device);
  const Handle bank{h.number, tvr::common::kRegisterBankModule, true};
  const std::uint16_t moduleInfo = tvr::common::ModuleInfoOffset(static_cast<std::uint16_t>(h.module));
  auto hold = unit_.Hold();
  auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  WORD type = 0;
  int status = Get_7100Module_Type(device, static_cast<WORD>(h.module), &type);
  const WORD unitType = unit_.PeekWord(bank.module, moduleInfo) & tvr::common::kModuleTypeMask;
  Note(Kind::kBoard, CheckRead(Kind::kBoard, bank, moduleInfo, status == 0, type, unitType, started), started);

  started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  WORD source = 0;
  status = Get_Time_Tag_Source_7100(device, &source);
  Note(Kind::kBoard,
       CheckRead(Kind::kBoard, bank, tvr::board::kClockSourceSelectOffset, status == 0, source,
                 unit_.PeekWord(bank.module, tvr::board::kClockSourceSelectOffset), started),
       started);

  started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  int board = -1;
  t_IrigTime time{};
  status = Init_Timers_7100(device, &board);
  if (status == 0) {
    status = GetIrigTime_7100(board, &time);
    Release_Timers_7100(board);
  }
  const bool possible = time.hours < 24 && time.minutes < 60 && time.seconds < 60 && time.days <= 366;
  if (status == 0 && !possible) {
    stats_.NoteWrongValue("board API: IRIG-B time " + std::to_string(time.days) + " " + std::to_string(time.hours) +
                          ":" + std::to_string(time.minutes) + ":" + std::to_string(time.seconds));
  }
  Note(Kind::kBoard, Verdict(status == 0, possible), started);
}

void Worker::ConnectCycle() {
  Release(spare_);
  spare_.module = handles_[random_() % handles_.size()].module;
  Bind(spare_);
  if (!spare_.bound) return;
  const std::uint32_t offset = kWordRegion + 2 * (random_() % 256);
  auto hold = unit_.Hold();
  const auto started = Stats::Clock::now();
  clock_.Begin(plan_.slot);
  const WORD read = b2drmReadWordFromDpr(Address(spare_, offset), "soak", spare_.number);
  const bool ok = Status(spare_) == 0;
  Note(Kind::kWordRead,
       CheckRead(Kind::kWordRead, spare_, offset, ok, read, unit_.PeekWord(spare_.module, offset), started), started);
}

}  // namespace tvr::soak
