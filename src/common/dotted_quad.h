#pragma once
// IPv4 address texts "a.b.c.d": four decimal numbers 0..255 of one to three digits, nothing else.
#include <cstdint>

namespace tvr::common {

// The host-order address (a << 24 | b << 16 | c << 8 | d), or 0 for a null, malformed or out-of-range
// text: an octet above 255 is refused rather than carried into its neighbour.
constexpr uint32_t ParseDottedQuad(const char* text) noexcept {
  if (text == nullptr) return 0;
  uint32_t address = 0;
  for (int octet = 0; octet < 4; ++octet) {
    if (octet > 0 && *text++ != '.') return 0;
    unsigned int value = 0;
    int digits = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
      if (++digits > 3) return 0;
      value = value * 10 + static_cast<unsigned int>(*text - '0');
    }
    if (digits == 0 || value > 255) return 0;
    address = address << 8 | value;
  }
  return *text == '\0' ? address : 0;
}

static_assert(ParseDottedQuad("192.168.1.20") == 0xC0A80114 && ParseDottedQuad("1.2.3.256") == 0 &&
              ParseDottedQuad("1.2.3") == 0 && ParseDottedQuad("1.2.3.4.") == 0);

}  // namespace tvr::common
