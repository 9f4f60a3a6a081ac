/*
 * Checks the simulated unit's bank 4 registers through SimulatedUnit reads and writes, with the
 * model's RegisterState counters showing what each write did. It covers identity and module words
 * from the UnitConfig, the header-version dword, IRIG time, software reset, network programming
 * and the interval timer. EncodeIrigFrame is also checked on its own against hand-packed frames
 * built from Utc times. The Timer fixture drives IntervalTimer with explicit time points after
 * t0_, so its counts are exact, while the lock-delay and over-the-wire tests sleep in real time
 * with slack.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <thread>

#include "support/sim_fixture.h"
#include "sim/unit/interval_timer.h"
#include "sim/unit/irig_time.h"

namespace {

using tvr::test::Bytes;
using tvr::test::ReadWordsCmd;
using tvr::test::SimulatedUnit;
using tvr::test::WordAt;
using namespace std::chrono_literals;

// Offsets in these tests are byte offsets within this bank, so 16-bit registers sit at even
// offsets.
constexpr unsigned kBank = 4;

tvr::sim::unit::ServerConfig WithUnit(const tvr::sim::unit::UnitConfig& unit) {
  tvr::sim::unit::ServerConfig config;
  config.unit = unit;
  return config;
}

// timegm reads the fields as UTC rather than local time, so expected registers don't depend on the
// host's zone; tm_year counts from 1900 and tm_mon from 0, so May 2024 stores 124 and 4.
std::chrono::system_clock::time_point Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

TEST(RegisterBank, IdentityRegistersHoldTheConfiguredUnit) {
  tvr::sim::unit::UnitConfig unit;
  unit.identity.familyCode = 0xAF00;
  unit.identity.uniqueId = 0x37;
  unit.identity.boardType = 0xE450;
  unit.identity.fpgaRevision = 0x0123;
  unit.identity.serialNumber = 4242;
  unit.identity.firmwareMajor = 5;
  unit.identity.firmwareMinor = 9;
  unit.identity.mac = {0x00, 0x11, 0x22, 0xAA, 0xBB, 0xCC};
  unit.identity.ipAddress = 0xC0A80114;
  // The type of module m is expected at 8 + 2m for modules 0 to 3 and at 56 + 2(m - 4) for modules
  // 4 to 7; module 5's type shows at 18 as well.
  unit.moduleTypes = {4, 5, 13, 0, 0, 5, 1, 2};
  SimulatedUnit sim(WithUnit(unit));
  // boardSigId 0xAF37 joins familyCode's high byte 0xAF with uniqueId 0x37; the MAC packs two
  // bytes per word after an empty first word (0x22, 0xAA give 0x22AA); the IP 0xC0A80114 splits
  // into 0xC0A8 then 0x0114.
  const struct {
    std::uint32_t offset;
    std::uint16_t value;
    const char* what;
  } expected[] = {
      {0, 0xAF37, "boardSigId"},
      {8, 4, "moduleInfo[0]"},
      {10, 5, "moduleInfo[1]"},
      {12, 13, "moduleInfo[2]"},
      {14, 0, "moduleInfo[3]"},
      {18, 5, "module 5 at 8 + 2 x 5"},
      {32, 0x0123, "fpgaRevision"},
      {50, 0xE450, "boardType"},
      {56, 0, "module 4"},
      {58, 5, "module 5"},
      {60, 1, "module 6"},
      {62, 2, "module 7"},
      {238, 4242, "SerialNumber"},
      {252, 5, "Tvr7100FwRevMajor"},
      {254, 9, "Tvr7100FwRevMinor"},
      {272, 1, "OptionsReg: EOM clear"},
      {448, 0, "MACaddress word 0"},
      {450, 0x0011, "MAC m1 m2"},
      {452, 0x22AA, "MAC m3 m4"},
      {454, 0xBBCC, "MAC m5 m6"},
      {464, 0xC0A8, "IP o1 o2"},
      {466, 0x0114, "IP o3 o4"},
      {462, 0, "Status"},
  };
  for (const auto& e : expected) EXPECT_EQ(sim.ReadWord(kBank, e.offset), e.value) << e.what;
  // The battery record is read as one buffer of 16 words; its power flags are active low.
  const auto battery = sim.Read(0, ReadWordsCmd(kBank), 288, 16);
  ASSERT_TRUE(battery);
  // Byte 16 of the record is bank offset 304; being active low, a clear 0x4000 means a battery is
  // present and a clear 0x0010 means the port has power. Byte 10 below is offset 298.
  const std::uint16_t powerStatus = WordAt(*battery, 16);
  EXPECT_EQ(powerStatus & 0x4000, 0) << "battery installed";
  EXPECT_EQ(powerStatus & 0x0010, 0) << "power port has power";
  EXPECT_NE(powerStatus & 0x0020, 0) << "power port current is safe";
  EXPECT_LE(WordAt(*battery, 10), 100) << "relative charge is a percentage";
}

TEST(RegisterBank, CommOptionsAnnouncesTheConfiguredHeaderVersionAndIsWritable) {
  tvr::sim::unit::UnitConfig unit;
  unit.headerVersion = 1;
  SimulatedUnit sim(WithUnit(unit));
  // The dword reads back the configured headerVersion; the word write clears it over the wire, and
  // SetAnnouncedHeaderVersion changes it from the model side.
  EXPECT_EQ(sim.ReadDword(kBank, 0x104), 1u);
  EXPECT_EQ(sim.ReadDword(kBank, 0x104, 1), 1u) << "both versions are answered whatever is announced";
  sim.WriteWord(kBank, 0x104, 0);
  EXPECT_EQ(sim.ReadDword(kBank, 0x104), 0u);
  sim.Model().SetAnnouncedHeaderVersion(7);
  EXPECT_EQ(sim.Model().AnnouncedHeaderVersion(), 7u);
}

struct IrigFrame {
  std::chrono::system_clock::time_point start;
  std::uint16_t daysHours, minsSecs, secondsOfDay, sbsBit16, year;
};

TEST(IrigEncoding, FramesGiveTheBcdAndStraightBinaryRegisters) {
  // daysHours is BCD: day hundreds in bits 14-15, tens in 10-13, units in 6-9, hour tens in 4-5,
  // units in 0-3, so day 134 at 21h packs 1, 3, 4, 2, 1. secondsOfDay keeps the low 16 bits of
  // straight binary seconds; 75907 exceeds 65535, so sbsBit16 is 1. control2's low byte is the
  // year's last two digits in BCD.
  const IrigFrame frames[] = {
      {Utc(2024, 1, 1, 0, 0, 0), 0x0040, 0x0000, 0, 0, 0x24},  // day 1
      {Utc(2024, 5, 13, 21, 5, 7), (1u << 14) | (3u << 10) | (4u << 6) | (2u << 4) | 1u, 0x0507, 75907 & 0xFFFF, 1,
       0x24},  // day 134, 21:05:07, SBS 75907 needs bit 16
      {Utc(2023, 6, 15, 18, 12, 35), (1u << 14) | (6u << 10) | (6u << 6) | (1u << 4) | 8u, 0x1235, 65555 & 0xFFFF, 1,
       0x23},  // day 166
      {Utc(2024, 12, 31, 23, 59, 59), (3u << 14) | (6u << 10) | (6u << 6) | (2u << 4) | 3u, 0x5959, 86399 & 0xFFFF, 1,
       0x24},  // day 366 of a leap year
  };
  for (const IrigFrame& f : frames) {
    // Encoding 999 ms into each second checks that a late fraction still gives that second, not
    // the next.
    const tvr::sim::unit::IrigRegisters r = tvr::sim::unit::EncodeIrigFrame(f.start + 999ms);
    EXPECT_EQ(r.daysHours, f.daysHours);
    EXPECT_EQ(r.minsSecs, f.minsSecs);
    EXPECT_EQ(r.secondsOfDay, f.secondsOfDay);
    EXPECT_EQ(r.sbsBit16, f.sbsBit16);
    EXPECT_EQ(r.control2 & 0xFF, f.year);
  }
}

// A reader adds one second to what it reads (the frame is decoded as it ends), and so meets the clock.
TEST(RegisterBank, IrigRegistersFollowTheUnitClockWithTheTimeAvailableBit) {
  tvr::sim::unit::UnitConfig unit;
  unit.wallClock = [] { return Utc(2024, 5, 13, 21, 5, 7) + 400ms; };
  SimulatedUnit sim(WithUnit(unit));
  const auto regs = sim.Read(0, ReadWordsCmd(kBank), 20, 6);  // IRcommand .. IRcontrol2
  ASSERT_TRUE(regs);
  const std::uint16_t command = WordAt(*regs, 0);
  EXPECT_NE(command & 0x0400, 0) << "time available";
  // Bit 0 of IRcommand is seconds-of-day bit 16: the registers hold 75906, so bit 0 is set and the
  // word at byte 2 is 10370; adding one gives 21:05:07.
  EXPECT_EQ((command & 1) * 65536u + WordAt(*regs, 2) + 1, 21u * 3600 + 5 * 60 + 7);
  const std::uint16_t d = WordAt(*regs, 4);
  const std::uint16_t m = WordAt(*regs, 6);
  EXPECT_EQ(((d >> 14) & 3) * 100 + ((d >> 10) & 0xF) * 10 + ((d >> 6) & 0xF), 134);
  EXPECT_EQ(((d >> 4) & 3) * 10 + (d & 0xF), 21);
  EXPECT_EQ(((m >> 12) & 7) * 10 + ((m >> 8) & 0xF), 5);
  EXPECT_EQ(((m >> 4) & 7) * 10 + (m & 0xF) + 1, 7);
}

TEST(RegisterBank, IrigTimeArrivesAfterTheLockDelayOrWhenMadeAvailable) {
  tvr::sim::unit::UnitConfig unit;
  // The time-available bit 0x0400 stays clear until 150 ms after start; the 200 ms sleep leaves 50
  // ms of slack.
  unit.irigLockDelay = 150ms;
  SimulatedUnit sim(WithUnit(unit));
  EXPECT_EQ(*sim.ReadWord(kBank, 20) & 0x0400, 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_NE(*sim.ReadWord(kBank, 20) & 0x0400, 0);
  sim.Model().SetIrigAvailable(false);
  EXPECT_EQ(*sim.ReadWord(kBank, 20) & 0x0400, 0);
}

TEST(RegisterBank, IrigCommandFlagsAreRecordedAndResetTimeTagsOnceTimeIsIn) {
  tvr::sim::unit::UnitConfig unit;
  unit.irigAvailable = false;
  SimulatedUnit sim(WithUnit(unit));
  sim.WriteWord(kBank, 20, 0x0100);
  EXPECT_EQ(*sim.ReadWord(kBank, 20), 0x0100) << "flags read back; no time yet";
  auto state = sim.Model().RegisterState();
  EXPECT_EQ(state.irigFlags, 0x0100);
  EXPECT_EQ(state.irigCommandWrites, 1u);
  EXPECT_EQ(state.irigTimeTagResets, 0u);
  sim.Model().SetIrigAvailable(true);
  // The bits under 0x0700 read 0x0500: the kept 0x0100 flag plus time available, and the reset
  // asked for before time arrived is counted once.
  EXPECT_EQ(*sim.ReadWord(kBank, 20) & 0x0700, 0x0500);
  EXPECT_EQ(sim.Model().RegisterState().irigTimeTagResets, 1u);
  sim.WriteWord(kBank, 20, 0x0200);
  ASSERT_TRUE(sim.ReadWord(kBank, 20));
  state = sim.Model().RegisterState();
  EXPECT_EQ(state.irigFlags, 0x0200);
  EXPECT_EQ(state.irigTimeTagResets, 1u);
}

TEST(RegisterBank, SoftwareResetIsRecordedAndReadsBackZero) {
  SimulatedUnit sim;
  // 0x0010 resets every module's time tags; the loop then sets bits 0 to 3 for modules 0 to 3 and
  // bits 5 to 8 for modules 4 to 7, skipping bit 4, for nine writes in all, the last being 1 << 8.
  sim.WriteWord(kBank, 2, 0x0010);  // time tags of all modules
  for (unsigned m = 0; m < 8; ++m) sim.WriteWord(kBank, 2, static_cast<std::uint16_t>(1u << (m < 4 ? m : m + 1)));
  EXPECT_EQ(sim.ReadWord(kBank, 2), 0);
  const auto state = sim.Model().RegisterState();
  EXPECT_EQ(state.softwareResetWrites, 9u);
  EXPECT_EQ(state.timeTagResets, 1u);
  for (unsigned m = 0; m < 8; ++m) EXPECT_EQ(state.moduleResets[m], 1u) << m;
  EXPECT_EQ(state.lastSoftwareReset, 1u << 8);
}

TEST(RegisterBank, NetworkProgrammingRunsTheStatusSequence) {
  for (const bool fails : {false, true}) {
    tvr::sim::unit::UnitConfig unit;
    unit.netProgrammingFails = fails;
    SimulatedUnit sim(WithUnit(unit));
    // Status at 462 reads 0x9F after Mode; after Start it reads 0x8F three times here, then 0x00,
    // or 0xE4 when programming is set to fail.
    sim.WriteWord(kBank, 224, 0xCDCD);  // Mode
    EXPECT_EQ(sim.ReadWord(kBank, 462), 0x9F);
    sim.WriteWord(kBank, 240, 1);  // Start
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sim.ReadWord(kBank, 462), 0x8F);
    EXPECT_EQ(sim.ReadWord(kBank, 462), fails ? 0xE4 : 0x00);
    EXPECT_EQ(sim.Model().RegisterState().netProgrammings, 1u);
  }
}

// The timer, driven with explicit time: ticks of TMprescale microseconds counted down from TMpreload.
class Timer : public testing::Test {
 protected:
  using Clock = tvr::sim::unit::IntervalTimer::Clock;
  // Control is written last so a run bit starts counting from the full preload at t0_. Bits used
  // below: 0x1 run, 0x2 reload, 0x4 interrupt, 0x8 global reset.
  void Start(std::uint16_t prescale, std::uint16_t preload, std::uint16_t control) {
    timer_.WritePrescale(prescale);
    timer_.WritePreload(preload, t0_);
    timer_.WriteControl(control, t0_);
  }
  tvr::sim::unit::IntervalTimer timer_;
  Clock::time_point t0_ = Clock::now();
};

TEST_F(Timer, CountsDownAndAOneShotStopsAtZero) {
  // 10 us ticks from 1000: at 2.5 ms 250 ticks leave 750, and zero comes at 10 ms, so 9999 us has
  // no expiry.
  Start(10, 1000, 0x1);
  EXPECT_EQ(timer_.Counter(t0_ + 2500us), 750);
  EXPECT_EQ(timer_.Advance(t0_ + 9999us).count, 0u);
  const auto e = timer_.Advance(t0_ + 10ms);
  EXPECT_EQ(e.count, 1u);
  EXPECT_FALSE(e.interrupt);
  EXPECT_EQ(timer_.Counter(t0_ + 11ms), 0);
  EXPECT_EQ(timer_.Control() & 1, 0) << "the run bit drops";
  EXPECT_FALSE(timer_.NextExpiry());
}

TEST_F(Timer, ReloadKeepsRunningAndSettlesMissedPeriodsAtOnce) {
  // 1 ms ticks from 5: zeros at 5, 10 and 15 ms give a count of three, 2 ticks into the fourth
  // period leave 3, and the next zero is at 20 ms.
  Start(1000, 5, 0x1 | 0x2 | 0x4);  // 5 ms periods with the interrupt
  const auto e = timer_.Advance(t0_ + 17ms);
  EXPECT_EQ(e.count, 3u);
  EXPECT_TRUE(e.interrupt);
  EXPECT_FALSE(e.globalReset);
  EXPECT_EQ(timer_.Counter(t0_ + 17ms), 3);
  EXPECT_EQ(*timer_.NextExpiry(), t0_ + 20ms);
}

// The global reset stops the timer with everything else, reload or not: a watchdog bites once.
TEST_F(Timer, GlobalResetExpiresOnceEvenWithReload) {
  Start(1000, 5, 0x1 | 0x2 | 0x8);
  const auto e = timer_.Advance(t0_ + 17ms);
  EXPECT_EQ(e.count, 1u);
  EXPECT_TRUE(e.globalReset);
  EXPECT_FALSE(timer_.Running());
  EXPECT_EQ(timer_.Advance(t0_ + 1s).count, 0u);
}

TEST_F(Timer, StopFreezesTheCountAndAPreloadWriteRestartsIt) {
  Start(1000, 100, 0x1);
  // The count restarts from 100 at 40 ms, reads 90 at 50 ms, and stopping at 60 ms freezes it at
  // 80.
  timer_.WritePreload(100, t0_ + 40ms);  // the watchdog kick
  EXPECT_EQ(timer_.Counter(t0_ + 50ms), 90);
  timer_.WriteControl(0, t0_ + 60ms);
  EXPECT_EQ(timer_.Counter(t0_ + 500ms), 80);
  EXPECT_EQ(timer_.Advance(t0_ + 500ms).count, 0u);
}

TEST_F(Timer, ZeroPreloadWithReloadExpiresOnceAndStops) {
  Start(1, 0, 0x1 | 0x2);
  EXPECT_EQ(timer_.Advance(t0_ + 1s).count, 1u);
  EXPECT_FALSE(timer_.Running());
}

TEST(RegisterBank, TimerRegistersCountDownOverTheWire) {
  SimulatedUnit sim;
  // Offsets 34, 36, 38 and 40 are prescale, preload, control and counter: a 60 ms one-shot that is
  // still running after 20 ms and has stopped at zero after about 100 ms.
  sim.WriteWord(kBank, 34, 1000);  // 1 ms ticks
  sim.WriteWord(kBank, 36, 60);
  sim.WriteWord(kBank, 38, 0x1);
  const auto first = sim.ReadWord(kBank, 40);
  std::this_thread::sleep_for(20ms);
  const auto second = sim.ReadWord(kBank, 40);
  ASSERT_TRUE(first && second);
  EXPECT_LE(*first, 60);
  EXPECT_LT(*second, *first);
  EXPECT_EQ(*sim.ReadWord(kBank, 38) & 1, 1);
  std::this_thread::sleep_for(80ms);
  EXPECT_EQ(sim.ReadWord(kBank, 40), 0);
  EXPECT_EQ(*sim.ReadWord(kBank, 38) & 1, 0);
  EXPECT_EQ(sim.Model().RegisterState().timerExpiries, 1u);
}

}  // namespace
