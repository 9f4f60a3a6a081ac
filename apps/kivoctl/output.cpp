#include "output.h"

#include <cstdio>

namespace kivoctl {

void EmitJson(const nlohmann::json& document, bool compact) {
  const std::string text = compact ? document.dump() : document.dump(2);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string Hex(std::uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

}  // namespace kivoctl
