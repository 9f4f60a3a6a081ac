/*
 * Runs one thread per unit that makes a pass every refresh interval. Each pass copies the last
 * snapshot, rereads the register bank, the interrupt counters and whatever the WatchList still
 * holds, then publishes the copy under mutex_. HTTP threads take that shared_ptr through Latest
 * without waiting for the unit. Writes arrive from other threads through Poke as queued promises
 * and are carried out by the same thread between passes, so only the loop touches the session
 * while it runs. Start opens the session and the thread; Stop ends the thread, fails queued writes
 * and closes the session, both under the bind lock shared by all pollers.
 */
#include "scope/unit_poller.h"

#include <array>

#include "status_text.h"

namespace kivoctl::scope {
namespace {

// Register bank words of one pass (byte offsets in module 4 halved).
constexpr std::size_t kBankWords = 32;
constexpr std::size_t kBoardSigId = 0;
// Words 4..7 hold the types of modules 0..3 and words 28..31 those of modules 4..7; ReadAll keeps
// the low five bits of each.
constexpr std::size_t kModuleInfo = 8 / 2;  // modules 0..3
constexpr std::size_t kIrCommand = 20 / 2;
constexpr std::size_t kIrSecondsOfDay = 22 / 2;
constexpr std::size_t kIrDaysHours = 24 / 2;
constexpr std::size_t kIrMinsSecs = 26 / 2;
constexpr std::size_t kBoardType = 50 / 2;
constexpr std::size_t kModuleInfoSecondGroup = 56 / 2;  // modules 4..7

// Module types that keep a 32-bit interrupt counter in their memory.
bool KeepsInterruptCounter(std::uint16_t type) { return type == 4 || type == 5 || type == 13; }

// Wall clock in milliseconds since 1970, stamped into UnitSnapshot::timeMs.
std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The watch lease is ten refreshes but at least 5 s: a 200 ms refresh gives 5 s, a 1 s refresh
// gives 10 s.
UnitPoller::UnitPoller(std::string name, std::uint16_t device, int firstHandle, std::chrono::milliseconds refresh,
                       std::mutex& bindLock)
    : name_(std::move(name)),
      device_(device),
      firstHandle_(firstHandle),
      refresh_(refresh),
      bindLock_(bindLock),
      // A page renews its items with every fetch; an item outlives a few missed fetches.
      watches_(std::max<std::chrono::steady_clock::duration>(refresh * 10, std::chrono::seconds(5))) {
  // Latest never answers null. Before the first pass it answers this placeholder, which is
  // unreachable and never reached, so UnitJson shows only the basic fields.
  auto first = std::make_shared<UnitSnapshot>();
  first->name = name_;
  first->device = device_;
  first->failure = "not read yet";
  latest_ = std::move(first);
}

// Stop may already have run; the thread is then not joinable, the queue is empty and the session
// is gone, so nothing is repeated.
UnitPoller::~UnitPoller() { Stop(); }

void UnitPoller::Start() {
  {
    // Opening the session happens under the shared bind lock, like every bind and release, because
    // the bridge's table is shared by all pollers.
    const std::lock_guard lock(bindLock_);
    session_ = std::make_unique<UnitSession>(device_, firstHandle_);
  }
  // The thread starts only after the session exists, because Run uses it at once.
  thread_ = std::thread([this] { Run(); });
}

void UnitPoller::Stop() {
  {
    // stop_ is set under mutex_ so the loop cannot miss it between checking its wait predicate and
    // going to sleep.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  {
    const std::lock_guard lock(mutex_);
    // After the join no thread pops pokes_, so each write still queued is answered exactly once
    // with a failure. Poke refuses new writes because stop_ is set.
    for (QueuedPoke& poke : pokes_) poke.outcome.set_value({false, 0, std::nullopt, "the scope is stopping"});
    pokes_.clear();
  }
  const std::lock_guard lock(bindLock_);
  session_.reset();
}

std::shared_ptr<const UnitSnapshot> UnitPoller::Latest() const {
  const std::lock_guard lock(mutex_);
  return latest_;
}

PokeResult UnitPoller::Poke(const PokeRequest& request, std::chrono::milliseconds timeout) {
  std::future<PokeResult> outcome;
  {
    const std::lock_guard lock(mutex_);
    // This check sits under the same lock as the enqueue, so no write can be queued after Stop has
    // drained the queue.
    if (stop_) return {false, 0, std::nullopt, "the scope is stopping"};
    if (pokes_.size() >= kMaxQueuedPokes) return {false, 0, std::nullopt, "too many writes waiting for this unit"};
    pokes_.push_back({request, {}});
    outcome = pokes_.back().outcome.get_future();
  }
  wake_.notify_all();
  // On timeout the write stays queued; the loop still performs it and fulfils a promise no one
  // reads.
  if (outcome.wait_for(timeout) != std::future_status::ready) {
    return {false, 0, std::nullopt, "the write did not end in time; it may still reach the unit"};
  }
  return outcome.get();
}

void UnitPoller::Run() {
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    // Working on a copy means a failing pass keeps the values of the last pass that reached the
    // unit. Pass runs without mutex_, so Latest never waits on the unit.
    auto next = std::make_shared<UnitSnapshot>(*Latest());
    Pass(*next);
    {
      const std::lock_guard lock(mutex_);
      latest_ = std::move(next);
    }
    // Example with a 500 ms refresh: a pass due at 500 ms that ends at 1300 ms makes the next pass
    // start at once. The one after is then due at 1800 ms, not 1500 ms.
    due += refresh_;
    const auto now = std::chrono::steady_clock::now();
    if (due < now) due = now;  // a slow pass (a unit that does not answer) is not made up for
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait_until(lock, due, [this] { return stop_ || !pokes_.empty(); });
      if (stop_) return;
      if (pokes_.empty()) break;
      // Writes run without mutex_, so HTTP threads can queue more writes and read Latest
      // meanwhile. Afterwards the loop waits out the rest of the interval unless due has already
      // passed.
      lock.unlock();
      RunPokes();
      lock.lock();
      if (std::chrono::steady_clock::now() >= due) break;
    }
  }
}

// Each module access in this file binds its module first, under the lock shared with the other
// pollers.
void UnitPoller::Bind(unsigned module) {
  const std::lock_guard lock(bindLock_);
  session_->Bind(module);
}

// A pass is counted even when it fails. On failure the copied values stay, and a status is kept
// only for an OperationFailure. timeMs is stamped in either case.
void UnitPoller::Pass(UnitSnapshot& next) {
  ++next.pass;
  try {
    ReadAll(next);
    next.reachable = true;
    next.everReached = true;
    next.status.reset();
    next.failure.clear();
  } catch (const OperationFailure& failure) {
    next.reachable = false;
    next.status = failure.Status();
    next.failure = failure.what();
  } catch (const std::exception& failure) {
    next.reachable = false;
    next.status.reset();
    next.failure = failure.what();
  }
  next.timeMs = NowMs();
}

void UnitPoller::ReadAll(UnitSnapshot& next) {
  Bind(kRegisterBankModule);
  std::array<std::uint16_t, kBankWords> bank{};
  // Words 0..31 of the register bank come in one request; the constants above index into this
  // array.
  session_->ReadWords(kRegisterBankModule, 0, bank);
  next.headerVersion = session_->HeaderVersion(kRegisterBankModule);
  next.signature = bank[kBoardSigId];
  next.boardType = bank[kBoardType];
  for (unsigned m = 0; m < kModuleCount; ++m) {
    next.moduleTypes[m] =
        static_cast<std::uint16_t>((m < 4 ? bank[kModuleInfo + m] : bank[kModuleInfoSecondGroup + m - 4]) & 0x1F);
  }
  next.irig = IrigReading::Decode(bank[kIrCommand], bank[kIrSecondsOfDay], bank[kIrDaysHours], bank[kIrMinsSecs]);

  // Cleared because next starts as a copy of the previous pass; the list is rebuilt from the
  // module types just read.
  next.interruptCounts.clear();
  for (unsigned m = 0; m < kModuleCount; ++m) {
    // The register bank module is never counted; only module types 4, 5 and 13 are.
    if (m == kRegisterBankModule || !KeepsInterruptCounter(next.moduleTypes[m])) continue;
    Bind(m);
    next.interruptCounts.emplace_back(m, session_->InterruptCount(m));
  }

  next.ranges.clear();
  // Ranges() also drops expired items, so a range no page renewed stops being read.
  for (const WatchedRange& range : watches_.Ranges()) {
    Bind(range.module);
    std::vector<std::uint8_t> bytes(range.length);
    // Each word is split low byte first: 0x1234 becomes 0x34, 0x12.
    if (range.words) {
      std::vector<std::uint16_t> words(range.length / 2);
      session_->ReadWords(range.module, range.offset, words);
      for (std::size_t i = 0; i < words.size(); ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
      }
    } else {
      session_->ReadBytes(range.module, range.offset, bytes);
    }
    next.ranges[range] = std::move(bytes);
  }

  next.plots.clear();
  for (const PlottedValue& value : watches_.Plots()) {
    Bind(value.module);
    std::array<std::uint16_t, 2> words{};
    // Reads bits/16 words: one for 16 bits, so words[1] stays 0 and the value is the word itself;
    // two for 32 bits, low word first, so 0x5678 then 0x1234 gives 0x12345678.
    session_->ReadWords(value.module, value.offset, std::span(words.data(), value.bits / 16));
    next.plots[value] = words[0] | (static_cast<std::uint32_t>(words[1]) << 16);
  }
}

// Takes one write at a time under mutex_ and performs it unlocked. It returns only when the queue
// is empty, including writes queued in the meantime.
void UnitPoller::RunPokes() {
  for (;;) {
    QueuedPoke poke;
    {
      const std::lock_guard lock(mutex_);
      if (pokes_.empty()) return;
      poke = std::move(pokes_.front());
      pokes_.pop_front();
    }
    poke.outcome.set_value(Write(poke.request));
  }
}

// Writes, then reads back with the same width and compares; a 32-bit 0x00012345 goes out as words
// 0x2345 then 0x0001. Failures become a message, with a status for an OperationFailure, rather
// than an exception, so every promise gets a value.
PokeResult UnitPoller::Write(const PokeRequest& request) {
  PokeResult result;
  try {
    Bind(request.module);
    std::uint32_t back = 0;
    if (request.bits == 8) {
      const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(request.value)};
      session_->WriteBytes(request.module, request.offset, byte);
      std::array<std::uint8_t, 1> read{};
      session_->ReadBytes(request.module, request.offset, read);
      back = read[0];
    } else {
      const std::size_t count = request.bits / 16;
      const std::array<std::uint16_t, 2> words{static_cast<std::uint16_t>(request.value & 0xFFFF),
                                               static_cast<std::uint16_t>(request.value >> 16)};
      session_->WriteWords(request.module, request.offset, std::span(words.data(), count));
      std::array<std::uint16_t, 2> read{};
      session_->ReadWords(request.module, request.offset, std::span(read.data(), count));
      back = read[0] | (static_cast<std::uint32_t>(read[1]) << 16);
    }
    result.readBack = back;
    // For 16 bits read[1] stays 0, so back equals the value only if the unit holds the written
    // word.
    result.verified = back == request.value;
    if (!result.verified) result.message = "the unit holds another value after the write";
  } catch (const OperationFailure& failure) {
    result.status = failure.Status();
    result.message = failure.what();
  } catch (const std::exception& failure) {
    result.message = failure.what();
  }
  return result;
}

}  // namespace kivoctl::scope
