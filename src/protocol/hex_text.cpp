// Hexadecimal text of bytes, words and wire headers for the logs.
#include <array>
#include <cstdint>

#include "Link2Ram.h"
#include "Sundries.h"
#include "protocol/wire_order.h"

namespace tvr::protocol {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// True when count items of width characters and the terminator fit; otherwise empties the text.
bool TextFits(std::uint64_t count, std::uint64_t width, char* pOutText, unsigned int outLength) {
  // The product is taken in 64 bits so a huge count cannot wrap to a small size; 4 bytes at width
  // 3 need 13 characters with the terminator.
  if (pOutText == nullptr) return false;
  if (static_cast<std::uint64_t>(outLength) < count * width + 1) {
    if (outLength > 0) pOutText[0] = '\0';
    return false;
  }
  return true;
}

}  // namespace
}  // namespace tvr::protocol

using namespace tvr::protocol;

void HexByteString(const BYTE* pBytes, unsigned int count, char* pOutText, unsigned int outLength) {
  // Room is checked against the requested count even when pBytes is null, which then yields an
  // empty text; bytes {0x0A, 0xFF} give "0A FF ".
  if (!TextFits(count, 3, pOutText, outLength)) return;
  if (pBytes == nullptr) count = 0;
  char* out = pOutText;
  for (unsigned int i = 0; i < count; ++i) {
    *out++ = kHexDigits[pBytes[i] >> 4];
    *out++ = kHexDigits[pBytes[i] & 0xF];
    *out++ = ' ';
  }
  *out = '\0';
}

void HexWordString(const WORD* pWords, unsigned int count, char* pOutText, unsigned int outLength) {
  if (!TextFits(count, 5, pOutText, outLength)) return;
  if (pWords == nullptr) count = 0;
  char* out = pOutText;
  for (unsigned int i = 0; i < count; ++i) {
    // Shifts 12, 8, 4 and 0 give four digits, most significant first: 0x1A2B becomes "1A2B ".
    for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHexDigits[(pWords[i] >> shift) & 0xF];
    *out++ = ' ';
  }
  *out = '\0';
}

void HeaderString(const void* pHeader, char* pOutText, unsigned int outLength) {
  if (pOutText == nullptr) return;
  if (pHeader == nullptr) {
    if (outLength > 0) pOutText[0] = '\0';
    return;
  }
  const auto* wire = static_cast<const BYTE*>(pHeader);
  // The first word is read little-endian, so the version comes out the same on any host.
  const unsigned int version = static_cast<unsigned int>(tvr::protocol::LoadWordLE(wire) & MSGCMD_VERSION_MASK) >>
                               MSGCMD_VERSION_SHIFT;
  unsigned int words = 0;
  if (version == MESSAGE_HEADER_V0_VERSION) words = MESSAGE_HEADER_V0_SIZE / 2;
  if (version == MESSAGE_HEADER_V1_VERSION) words = MESSAGE_HEADER_V1_SIZE / 2;
  // A version other than 0 or 1 has no known size and yields an empty text.
  if (words == 0) {
    if (outLength > 0) pOutText[0] = '\0';
    return;
  }
  std::array<WORD, MESSAGE_HEADER_V1_SIZE / 2> values{};
  // Words are converted from wire order so HexWordString prints them as numbers.
  for (unsigned int i = 0; i < words; ++i) values[i] = tvr::protocol::LoadWordLE(wire + 2 * i);
  HexWordString(values.data(), words, pOutText, outLength);
}
