#pragma once
// The secret in the printed URL that every request must carry: 128 bits from the kernel's random
// source, as 32 hexadecimal digits.
#include <string>
#include <string_view>

namespace kivoctl::scope {

class AccessToken {
 public:
  // Throws PlainFailure when the kernel gives no random bytes.
  AccessToken();
  const std::string& Text() const { return text_; }
  // Compares in a time that does not depend on where the texts differ.
  bool Matches(std::string_view candidate) const;

 private:
  std::string text_;
};

}  // namespace kivoctl::scope
