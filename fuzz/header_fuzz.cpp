// Arbitrary bytes as a message header off the wire. The first byte is the room the caller gives the hex
// text; the rest is the header, copied to a buffer of exactly its own size so that a read past a version
// 0 header's six bytes is found. Checked, beyond sanitizer findings:
//  - a header of version 0 or 1 is taken; any other version is refused and changes nothing;
//  - a taken header written back gives the same bytes, and its text is 3 or 4 words;
//  - the hex text never goes past the room it was given, and is empty when it does not fit.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Link2Ram.h"
#include "Link2Ram_Error.h"
#include "Sundries.h"
#include "fuzz_check.h"

namespace {

using tvr::fuzz::Require;

unsigned VersionOf(const std::uint8_t* wire) { return (wire[1] & 0xE0u) >> 5; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const unsigned room = data[0];
  const std::size_t length = size - 1;
  const auto wire = std::make_unique<std::uint8_t[]>(length);
  std::memcpy(wire.get(), data + 1, length);
  const unsigned version = VersionOf(wire.get());
  const std::size_t needed = version == 0 ? MESSAGE_HEADER_V0_SIZE : MESSAGE_HEADER_V1_SIZE;
  if (length < needed) return 0;

  CDprMsgHeader header;
  header.SetMsgHeaderVer(1);
  header.SetCmdWord(0x1234);
  const WORD before = header.GetCmdWord();
  const int imported = header.ImportFromMsgHeader(wire.get());
  if (version > 1) {
    Require(imported == ekappluey);
    Require(header.GetCmdWord() == before && header.GetMsgHeaderVer() == 1);
  } else {
    Require(imported == 0);
    Require(header.GetMsgHeaderVer() == version);
    std::uint8_t back[MESSAGE_HEADER_V1_SIZE] = {};
    header.ExportToMsgHeader(back);
    Require(std::memcmp(back, wire.get(), needed) == 0);
    char text[21];
    header.GetMsgHeaderString(text);
    Require(std::strlen(text) == (version == 0 ? 15u : 20u));
  }

  // The caller's room, exactly: the sanitizer sees a write past it.
  const auto out = std::make_unique<char[]>(room);
  HeaderString(wire.get(), out.get(), room);
  if (room > 0 && version <= 1) {
    const std::size_t words = version == 0 ? 3 : 4;
    const std::size_t textLength = std::strlen(out.get());
    Require(textLength == 0 || textLength == 5 * words);
    Require(textLength < room);
  }
  return 0;
}
