/*
 * Makes the access token from 16 bytes of getrandom, written as hexadecimal by HexString.
 * Candidates are compared without stopping at the first differing character.
 */
#include "scope/access_token.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "hex_dump.h"
#include "status_text.h"

namespace kivoctl::scope {

AccessToken::AccessToken() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked, so the loop fills the rest. EINTR is retried;
  // zero or any other error throws PlainFailure.
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw PlainFailure("cannot read the kernel's random source for the access token");
    got += static_cast<std::size_t>(n);
  }
  text_ = HexString(bytes);
}

bool AccessToken::Matches(std::string_view candidate) const {
  // A length mismatch returns at once. Texts of equal length are compared over every byte, with
  // each difference ORed into one value.
  if (candidate.size() != text_.size()) return false;
  unsigned difference = 0;
  for (std::size_t i = 0; i < text_.size(); ++i) {
    difference |= static_cast<unsigned char>(text_[i]) ^ static_cast<unsigned char>(candidate[i]);
  }
  return difference == 0;
}

}  // namespace kivoctl::scope
