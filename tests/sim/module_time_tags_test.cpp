// The modules' time tags in each simulator: the UDP unit, the unit behind the simulated FT2232H and the
// simulated board in the host's bus. One body, run against each: every populated module's counter runs at
// one tick per microsecond, a host write loads it, and each reset path sets it to 0, while empty slots
// and the register bank keep plain memory where a counter would be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#include "ftd2xx.h"
#include "sim/board/live_irig_decoder.h"
#include "sim/board/simulated_board_driver.h"
#include "sim/unit/register_map.h"
#include "sim/usb/simulated_ft2232h.h"
#include "support/raw_client.h"
#include "support/sim_fixture.h"

namespace tvr::test {
namespace {

using namespace std::chrono_literals;
using reg = sim::unit::RegisterMap;
using Clock = std::chrono::steady_clock;

constexpr unsigned kPopulated[] = {0, 1, 2, 3, 5};  // the simulated unit's slots with a module type
constexpr unsigned kPlain[] = {4, 6, 7};            // the register bank and the empty slots
constexpr std::array<std::uint16_t, 8> kModuleTypes{4, 4, 5, 13, 0, 5, 0, 0};

std::uint32_t Plain(unsigned module) { return 0xC0DE0000u | module; }

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// One simulator as the host sees it.
class Simulator {
 public:
  virtual ~Simulator() = default;
  // The 32 bits where the module's counter lies.
  virtual std::uint32_t Counter(unsigned module) = 0;
  virtual void WriteCounter(unsigned module, std::uint32_t value) = 0;
  virtual std::uint16_t Register(std::uint32_t offset) = 0;
  virtual void WriteRegister(std::uint32_t offset, std::uint16_t value) = 0;
  // Until what the host wrote has been acted on (the board acts on some writes at its next refresh).
  virtual void Settle() {}
};

// A unit reached by request datagrams, over UDP or USB.
class UnitSimulator : public Simulator {
 public:
  std::uint32_t Counter(unsigned module) override {
    const Bytes body = Ask(Header(0, ReadBytesCmd(module), sim::unit::kTimeTagOffset, 4), 4);
    return body.size() == 4 ? static_cast<std::uint32_t>(WordAt(body, 0)) | static_cast<std::uint32_t>(WordAt(body, 2)) << 16
                            : 0;
  }
  void WriteCounter(unsigned module, std::uint32_t value) override {
    Send(WriteWords(0, module, sim::unit::kTimeTagOffset,
                    {static_cast<std::uint16_t>(value & 0xFFFF), static_cast<std::uint16_t>(value >> 16)}));
  }
  std::uint16_t Register(std::uint32_t offset) override {
    const Bytes body = Ask(Header(0, ReadWordsCmd(reg::kRegisterBankModule), offset, 1), 2);
    return body.size() == 2 ? WordAt(body, 0) : 0;
  }
  void WriteRegister(std::uint32_t offset, std::uint16_t value) override {
    Send(WriteWords(0, reg::kRegisterBankModule, offset, {value}));
  }

 protected:
  virtual void Send(const Bytes& request) = 0;
  // The reply's body; empty when no reply of the right size came.
  virtual Bytes Ask(const Bytes& request, std::size_t bodyBytes) = 0;
};

class UdpUnit final : public UnitSimulator {
 public:
  explicit UdpUnit(std::chrono::milliseconds irigLockDelay) : unit_(Config(irigLockDelay)) {}

 private:
  static sim::unit::ServerConfig Config(std::chrono::milliseconds irigLockDelay) {
    sim::unit::ServerConfig config;
    config.unit.irigLockDelay = irigLockDelay;
    return config;
  }
  void Send(const Bytes& request) override { unit_.Client().Send(unit_.DataPort(), request); }
  Bytes Ask(const Bytes& request, std::size_t bodyBytes) override {
    const std::optional<Datagram> reply = unit_.Client().Ask(unit_.DataPort(), request);
    if (!reply || reply->bytes.size() != request.size() + bodyBytes) return {};
    return Bytes(reply->bytes.begin() + static_cast<std::ptrdiff_t>(request.size()), reply->bytes.end());
  }

  SimulatedUnit unit_;
};

class UsbUnit final : public UnitSimulator {
 public:
  explicit UsbUnit(std::chrono::milliseconds irigLockDelay) {
    sim::ft2232h::UsbUnitSpec spec;
    spec.unit.irigLockDelay = irigLockDelay;
    bus_.AddUnit(spec);
    char serial[] = "DTVR1553001553A";
    if (FT_OpenEx(serial, FT_OPEN_BY_SERIAL_NUMBER, &handle_) != FT_OK) handle_ = nullptr;
    if (handle_ != nullptr) FT_SetTimeouts(handle_, 500, 500);
  }
  ~UsbUnit() override {
    if (handle_ != nullptr) FT_Close(handle_);
  }

 private:
  void Send(const Bytes& request) override {
    DWORD written = 0;
    FT_Write(handle_, const_cast<std::uint8_t*>(request.data()), static_cast<DWORD>(request.size()), &written);
  }
  Bytes Ask(const Bytes& request, std::size_t bodyBytes) override {
    Send(request);
    Bytes reply(request.size() + bodyBytes);
    DWORD read = 0;
    if (FT_Read(handle_, reply.data(), static_cast<DWORD>(reply.size()), &read) != FT_OK || read != reply.size()) return {};
    return Bytes(reply.begin() + static_cast<std::ptrdiff_t>(request.size()), reply.end());
  }

  sim::usb::SimulatedFt2232h bus_;
  usbdriver::ScopedBackend installed_{bus_};
  FT_HANDLE handle_ = nullptr;
};

// The board's memory as the host maps it, one mapping over every bank; its stores to the register bank
// reach the board's time tags as a program's would.
class Board final : public Simulator {
 public:
  explicit Board(std::chrono::milliseconds irigLockDelay) {
    driver_.AddBoard(kDevice);
    for (unsigned m = 0; m < kModuleTypes.size(); ++m) driver_.SetModuleType(kDevice, static_cast<int>(m), kModuleTypes[m]);
    driver_.SimulateTimeTags(kDevice);
    sim::board::LiveIrigSettings irig;
    irig.lockDelay = irigLockDelay;
    decoder_ = std::make_unique<sim::board::LiveIrigDecoder>(driver_, kDevice, irig);
    decoder_->Start();
    const sim::board::SimulatedBankLayout layout = sim::board::SimulatedBoardDriver::DefaultLayout(kBase);
    fd_ = driver_.Open("/dev/morwel0", O_RDWR);
    mapping_ = driver_.Mmap(nullptr, kWindow, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, kBase);
    if (mapping_ == MAP_FAILED) throw std::runtime_error("board window not mapped");
    for (unsigned m = 0; m < banks_.size(); ++m) {
      banks_[m] = static_cast<std::uint8_t*>(mapping_) + (layout[m].physicalAddress - kBase);
      lengths_[m] = layout[m].length;
    }
  }
  ~Board() override {
    decoder_.reset();
    driver_.Munmap(mapping_, kWindow);
    driver_.Close(fd_);
  }

  std::uint32_t Counter(unsigned module) override { return *CounterAt(module); }
  void WriteCounter(unsigned module, std::uint32_t value) override { *CounterAt(module) = value; }
  std::uint16_t Register(std::uint32_t offset) override { return *RegisterAt(offset); }
  void WriteRegister(std::uint32_t offset, std::uint16_t value) override { *RegisterAt(offset) = value; }
  void Settle() override { std::this_thread::sleep_for(4 * sim::board::LiveIrigSettings{}.refreshPeriod); }

 private:
  static constexpr int kDevice = 0;
  static constexpr std::uint32_t kBase = 0xF0000000u;  // AddBoard's layout of device 0
  static constexpr std::size_t kWindow = 0x3D000;

  volatile std::uint32_t* CounterAt(unsigned module) {
    return reinterpret_cast<volatile std::uint32_t*>(banks_[module] + sim::unit::TimeTagOffsetIn(lengths_[module]));
  }
  volatile std::uint16_t* RegisterAt(std::uint32_t offset) {
    return reinterpret_cast<volatile std::uint16_t*>(banks_[reg::kRegisterBankModule] + offset);
  }

  sim::board::SimulatedBoardDriver driver_;
  std::unique_ptr<sim::board::LiveIrigDecoder> decoder_;
  int fd_ = -1;
  void* mapping_ = MAP_FAILED;
  std::array<volatile std::uint8_t*, 8> banks_{};
  std::array<std::size_t, 8> lengths_{};
};

struct SimulatorCase {
  const char* name;
  std::function<std::unique_ptr<Simulator>(std::chrono::milliseconds irigLockDelay)> make;
};

void PrintTo(const SimulatorCase& c, std::ostream* out) { *out << c.name; }

class ModuleTimeTags : public testing::TestWithParam<SimulatorCase> {
 protected:
  void Make(std::chrono::milliseconds irigLockDelay = 0ms) {
    sim_ = GetParam().make(irigLockDelay);
    made_ = Clock::now();  // every counter has run at least this long
    for (unsigned m : kPlain) sim_->WriteCounter(m, Plain(m));
  }

  // A counter read with the time it was read at (the middle of the read).
  struct Reading {
    std::uint32_t count;
    Clock::time_point at;
  };
  Reading Read(unsigned module) {
    const Clock::time_point before = Clock::now();
    const std::uint32_t count = sim_->Counter(module);
    return {count, before + (Clock::now() - before) / 2};
  }

  // Writes a reset and answers the longest a counter reset by it can have counted since.
  std::uint32_t ResetBy(const std::function<void()>& write) {
    const Clock::time_point before = Clock::now();
    write();
    sim_->Settle();
    return static_cast<std::uint32_t>(Microseconds(Clock::now() - before)) + kSlackUs;
  }
  void ExpectAllNear0(std::uint32_t bound) {
    for (unsigned m : kPopulated) EXPECT_LE(sim_->Counter(m), bound) << "module " << m;
  }
  void ExpectPlainMemoryKept() {
    for (unsigned m : kPlain) EXPECT_EQ(sim_->Counter(m), Plain(m)) << "module " << m;
  }
  // At least how long every counter has run since it was made.
  std::uint32_t SinceMade(std::chrono::milliseconds tolerance = 20ms) const {
    return static_cast<std::uint32_t>(Microseconds(Clock::now() - made_ - tolerance));
  }

  static constexpr std::uint32_t kSlackUs = 20000;  // scheduling on a busy machine, the board's refresh
  Clock::time_point made_;
  std::unique_ptr<Simulator> sim_;
};

TEST_P(ModuleTimeTags, EveryPopulatedModuleCountsMicroseconds) {
  Make();
  std::vector<Reading> first;
  for (unsigned m : kPopulated) first.push_back(Read(m));
  std::this_thread::sleep_for(400ms);
  double worst = 0;
  for (std::size_t i = 0; i < std::size(kPopulated); ++i) {
    const Reading later = Read(kPopulated[i]);
    const double rate = (later.count - first[i].count) / Microseconds(later.at - first[i].at);
    EXPECT_GT(rate, 0.9) << "module " << kPopulated[i];
    EXPECT_LT(rate, 1.1) << "module " << kPopulated[i];
    worst = std::max(worst, std::abs(rate - 1));
  }
  RecordProperty("worst_rate_error_ppm", static_cast<int>(worst * 1e6));
  ExpectPlainMemoryKept();
}

TEST_P(ModuleTimeTags, AHostWriteLoadsTheCounterWhichCountsOnAndWraps) {
  Make();
  const Clock::time_point before = Clock::now();
  sim_->WriteCounter(0, 0x12345678);
  sim_->WriteCounter(1, 0xFFFFF000);  // 4096 us before the wrap
  sim_->Settle();
  const std::uint32_t loaded = sim_->Counter(0) - 0x12345678u;
  EXPECT_LE(loaded, static_cast<std::uint32_t>(Microseconds(Clock::now() - before)) + kSlackUs);
  std::this_thread::sleep_for(20ms);
  EXPECT_LT(sim_->Counter(1), 0x00100000u);  // wrapped past 0, and counting
  EXPECT_GT(sim_->Counter(1), 0x00001000u);
  EXPECT_GE(sim_->Counter(2), SinceMade());  // the others ran on
}

TEST_P(ModuleTimeTags, SoftwareResetBit4SetsEveryCounterTo0) {
  Make();
  std::this_thread::sleep_for(100ms);
  ExpectAllNear0(ResetBy([&] { sim_->WriteRegister(reg::kSoftwareReset, reg::kResetTimeTags); }));
  ExpectPlainMemoryKept();
  // Again: the same word written twice resets twice.
  std::this_thread::sleep_for(100ms);
  ExpectAllNear0(ResetBy([&] { sim_->WriteRegister(reg::kSoftwareReset, reg::kResetTimeTags); }));
}

TEST_P(ModuleTimeTags, AModuleResetBitSetsThatModulesCounterOnly) {
  Make();
  std::this_thread::sleep_for(100ms);
  const std::uint32_t bound = ResetBy([&] { sim_->WriteRegister(reg::kSoftwareReset, reg::ModuleResetBit(5)); });
  EXPECT_LE(sim_->Counter(5), bound);
  for (unsigned m : {0u, 1u, 2u, 3u}) EXPECT_GE(sim_->Counter(m), SinceMade()) << "module " << m;
  ExpectPlainMemoryKept();
}

TEST_P(ModuleTimeTags, IrigArmedResetActsAtOnceWhenTimeIsIn) {
  Make();
  std::this_thread::sleep_for(100ms);
  ASSERT_NE(sim_->Register(reg::kIrCommand) & reg::kIrTimeAvailable, 0);
  ExpectAllNear0(ResetBy([&] { sim_->WriteRegister(reg::kIrCommand, reg::kIrResetTagsOnTime); }));
  ExpectPlainMemoryKept();
}

TEST_P(ModuleTimeTags, IrigArmedResetWaitsForTimeToComeIn) {
  Make(600ms);
  std::this_thread::sleep_for(100ms);
  const Clock::time_point armed = Clock::now();
  sim_->WriteRegister(reg::kIrCommand, reg::kIrResetTagsOnTime);
  sim_->Settle();
  ASSERT_EQ(sim_->Register(reg::kIrCommand) & reg::kIrTimeAvailable, 0);
  for (unsigned m : kPopulated) EXPECT_GE(sim_->Counter(m), SinceMade()) << "armed, not yet reset: module " << m;

  const Clock::time_point deadline = Clock::now() + 5s;
  while ((sim_->Register(reg::kIrCommand) & reg::kIrTimeAvailable) == 0 && Clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  const Clock::time_point timeIn = Clock::now();
  ASSERT_LT(timeIn, deadline);
  std::this_thread::sleep_for(100ms);
  for (unsigned m : kPopulated) {
    const Reading r = Read(m);
    // Reset when time came in (at least 400 ms after arming), not when armed and not when read.
    EXPECT_LT(r.count, Microseconds(r.at - armed) - 400000) << "module " << m;
    EXPECT_GE(r.count, Microseconds(r.at - timeIn) - kSlackUs) << "module " << m;
  }
  ExpectPlainMemoryKept();
}

INSTANTIATE_TEST_SUITE_P(
    Simulators, ModuleTimeTags,
    testing::Values(SimulatorCase{"Udp", [](auto delay) { return std::unique_ptr<Simulator>(new UdpUnit(delay)); }},
                    SimulatorCase{"Usb", [](auto delay) { return std::unique_ptr<Simulator>(new UsbUnit(delay)); }},
                    SimulatorCase{"Board", [](auto delay) { return std::unique_ptr<Simulator>(new Board(delay)); }}),
    [](const testing::TestParamInfo<SimulatorCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvr::test
