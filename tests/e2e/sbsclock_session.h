#pragma once
// What every sbsclock session test does: answer the prompt, read the two time lines and hold them
// against the host clock, and move through the program's waits with the keys a user presses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "support/child_process.h"

namespace tvr::test {

inline constexpr std::chrono::seconds kStepTimeout{20};
inline constexpr char kPrompt[] = "Enter the device number of the board: ";
inline constexpr char kFirstWaitEnd[] = "and make sure IrigB card is connected to receive signals.)\n";
inline constexpr char kPartTwoKey[] = "Then press any key, and make sure timetag/s are reset.\n";
inline constexpr char kSucceeded[] = "If timetags were reset on modules, test succeeded.\n";

struct ShownTime {
  unsigned sbsHours = 0, sbsMinutes = 0, sbsSeconds = 0;
  unsigned days = 0, hours = 0, minutes = 0, seconds = 0;
  unsigned SecondsOfDay() const { return sbsHours * 3600 + sbsMinutes * 60 + sbsSeconds; }
};

inline std::optional<ShownTime> ParseShownTime(const std::string& output) {
  ShownTime t;
  const std::size_t sbs = output.find("\nSBS time = ");
  const std::size_t bcd = output.find("\ndays.hours.minutes.seconds = ");
  if (sbs == std::string::npos || bcd == std::string::npos || bcd < sbs) return std::nullopt;
  char end = 0;
  if (std::sscanf(output.c_str() + sbs, "\nSBS time = %2u:%2u:%2u%c", &t.sbsHours, &t.sbsMinutes, &t.sbsSeconds,
                  &end) != 4 || end != '\n')
    return std::nullopt;
  if (std::sscanf(output.c_str() + bcd, "\ndays.hours.minutes.seconds = %3u.%2u.%2u.%2u%c", &t.days, &t.hours,
                  &t.minutes, &t.seconds, &end) != 5 || end != '\n')
    return std::nullopt;
  return t;
}

// Seconds between two times of day, across midnight.
inline unsigned DistanceInDay(unsigned a, unsigned b) {
  const unsigned d = a > b ? a - b : b - a;
  return d > 43200 ? 86400 - d : d;
}

// The time lines show the simulator's clock, which is this host's clock: the straight-binary seconds
// and the BCD time are the same second (give or take the moment between the two reads), and both lie
// within a few seconds of the clock when the lines were read.
inline void ExpectShownTimeIsTheClock(const std::string& output) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const unsigned clockSeconds = static_cast<unsigned>(utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec);
  const std::optional<ShownTime> shown = ParseShownTime(output);
  ASSERT_TRUE(shown.has_value()) << output;
  EXPECT_LE(DistanceInDay(shown->SecondsOfDay(), clockSeconds), 3u) << output;
  const unsigned bcdSeconds = shown->hours * 3600 + shown->minutes * 60 + shown->seconds;
  EXPECT_LE(DistanceInDay(bcdSeconds, shown->SecondsOfDay()), 1u) << output;
  const unsigned today = static_cast<unsigned>(utc.tm_yday) + 1;  // IRIG counts days from 1
  EXPECT_TRUE(shown->days == today || (clockSeconds < 5 && shown->days + 1 == today) ||
              (shown->days == 0 && bcdSeconds < 5))
      << output;
}

// sbsclock as a user at a console runs it: under a pseudo-terminal, in `directory`, the test's
// environment plus `variables`.
inline ChildProcess::Options OnTerminal(const std::filesystem::path& directory, const Variables& variables) {
  ChildProcess::Options options;
  options.variables = variables;
  options.directory = directory;
  options.streams = ChildProcess::Streams::kTerminal;
  return options;
}

// sbsclock as a script or a service runs it: its input a copy of `input` (a pipe already closed, a
// file), so no key can ever be pressed; its output read through a pipe.
inline ChildProcess::Options PipedFrom(int input, const std::filesystem::path& directory, const Variables& variables) {
  ChildProcess::Options options;
  options.variables = variables;
  options.directory = directory;
  options.input = ChildProcess::Input::kDescriptor;
  options.inputFd = input;
  options.streams = ChildProcess::Streams::kOutputOnly;
  return options;
}

inline void AnswerPrompt(ChildProcess& program, const std::string& answer) {
  ASSERT_TRUE(program.WaitFor(kPrompt, kStepTimeout)) << program.Output();
  program.Type(answer + "\r");  // Enter, as a terminal sends it
}

}  // namespace tvr::test
