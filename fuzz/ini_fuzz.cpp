// Arbitrary bytes as an INI file. The first byte picks the comment text (bits 0-1: none, ";", "#",
// "//") and case-sensitive names (bit 2); the rest is the file. Checked, beyond sanitizer findings:
//  - the file opens unless it holds a zero byte before any Ctrl-Z;
//  - every heading and key of the index is found again by its name, and every read stays in bounds;
//  - after one value is written over itself and the file rewritten, the file opens again and parses
//    back to the same keys in the same order, each reading as before: the whole text and its reading
//    as numbers and as a truth value;
//  - the registry queries on the file answer without fault.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "RegTools.h"
#include "config/ini_file.h"
#include "fuzz_scratch.h"
#include "libini.h"
#include "fuzz_check.h"

namespace {

using tvr::fuzz::Require;
using tvr::fuzz::ScratchDir;

// What one key reads as: its trimmed text, then each number read's result and value.
struct Reading {
  std::string text;
  int intResult = 0, number = 0;
  int longResult = 0;
  long wide = 0;
  int doubleResult = 0;
  std::uint64_t realBits = 0;  // NaN is not equal to itself
  int boolResult = 0, truth = 0;
  bool operator==(const Reading&) const = default;
};
using Entry = std::tuple<std::string, std::string, Reading>;  // heading, key, reading

// The whole value, however long.
std::string ReadWhole(ini_fd_t fd, int length) {
  std::vector<char> text(static_cast<std::size_t>(length) + 1, 'x');
  const int taken = ini_readString(fd, text.data(), text.size());
  Require(taken == length);
  Require(std::strlen(text.data()) <= static_cast<std::size_t>(taken));
  return text.data();
}

// Every key through the public calls, in file order.
std::vector<Entry> Entries(ini_fd_t fd) {
  std::vector<Entry> entries;
  tvr::config::MergeAllKeys(*fd);
  for (int h = fd->firstHeading; h != tvr::config::kNone; h = fd->headings[h].next) {
    const std::string heading = fd->headings[h].name;
    for (int k = fd->headings[h].firstKey; k != tvr::config::kNone; k = fd->keys[k].next) {
      const std::string key = fd->keys[k].name;
      Require(ini_locateHeading(fd, heading.c_str()) == 0);
      Require(ini_locateKey(fd, key.c_str()) == 0);
      const int length = ini_dataLength(fd);
      Require(length >= 0);
      Reading reading;
      reading.text = ReadWhole(fd, length);
      double real = 0;
      reading.intResult = ini_readInt(fd, &reading.number);
      reading.longResult = ini_readLong(fd, &reading.wide);
      reading.doubleResult = ini_readDouble(fd, &real);
      reading.realBits = std::bit_cast<std::uint64_t>(real);
      reading.boolResult = ini_readBool(fd, &reading.truth);
      Require(ini_listDelims(fd, ", ") == 0);
      const int items = ini_listLength(fd);
      Require(items >= 0);
      for (int i = 0; i <= items; ++i) {
        char item[64];
        Require((ini_readString(fd, item, sizeof item) >= 0) == (i < items));
      }
      Require(ini_listDelims(fd, nullptr) == 0);
      entries.emplace_back(heading, key, reading);
    }
  }
  return entries;
}

bool ZeroBeforeEnd(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 26) return false;
    if (data[i] == 0) return true;
  }
  return false;
}

bool HoldsByteOrderMark(const std::uint8_t* data, std::size_t size) {
  static constexpr std::uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
  for (std::size_t i = 0; i + sizeof kMark <= size; ++i)
    if (std::memcmp(data + i, kMark, sizeof kMark) == 0) return true;
  return false;
}

void AskRegistry(const std::string& path) {
  setenv("TAVRIN_DEVICES_INI", path.c_str(), 1);
  for (WORD device = 0; device < 3; ++device) {
    char a[TVR_REG_TEXT_LENGTH];
    char b[TVR_REG_TEXT_LENGTH];
    char c[TVR_REG_TEXT_LENGTH];
    WORD port = 0;
    ConnectionType type = CONNECT_TYPE_NONE;
    IsRemoteDevice(device);
    GetConnectionType(device, &type);
    GetDeviceTypeReg(device, a);
    GetNetInfo(device, a, b, &port);
    GetUsbInfo(device, a, b, c);
    IsDebugModuleEnabled(device, 33);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const char* const kComments[] = {"", ";", "#", "//"};
  const char* comment = kComments[data[0] & 3];
  const bool caseSensitive = (data[0] & 4) != 0;
  ++data;
  --size;

  const std::string path = ScratchDir().File("input.ini");
  ScratchDir().Write(path, data, size);
  if (comment[0] == '\0') AskRegistry(path);

  ini_fd_t fd = ini_open(path.c_str(), caseSensitive ? "ai" : "a", comment);
  Require((fd == nullptr) == ZeroBeforeEnd(data, size));
  if (fd == nullptr) return 0;
  const std::vector<Entry> before = Entries(fd);

  // Rewrite by writing one value over itself, unless that value holds the comment text.
  bool rewritten = false;
  if (!before.empty()) {
    const auto& [heading, key, reading] = before.front();
    Require(ini_locateHeading(fd, heading.c_str()) == 0 && ini_locateKey(fd, key.c_str()) == 0);
    rewritten = ini_writeString(fd, reading.text.c_str()) == 0;
  }
  Require(ini_close(fd) == 0);
  if (!rewritten) return 0;
  // A byte-order mark in front is skipped, as editors write one: a rewrite that drops the lines before a
  // mark elsewhere in the file brings that one to the front, where it then reads as a mark.
  if (HoldsByteOrderMark(data, size)) return 0;

  fd = ini_open(path.c_str(), caseSensitive ? "ri" : "r", comment);
  Require(fd != nullptr);
  Require(Entries(fd) == before);
  Require(ini_close(fd) == 0);
  return 0;
}
