#include "status_text.h"

#include <array>

#include "Link2Ram_Error.h"
#include "tvr7100_errors.h"

namespace kivoctl {

std::string StatusText(int status) {
  std::array<char, 256> text{};
  if (status <= ekappluey && status >= eNonKivoDeviceListedAsKivo) {
    // Writes at most 254 characters and the terminator.
    Get_Error_String_KIVO(status, static_cast<int>(text.size()) - 2, text.data());
  } else {
    // Board codes (and -1038, which both tables share).
    Get_Error_String_7100(status, static_cast<int>(text.size()), text.data());
  }
  std::string result(text.data());
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

}  // namespace kivoctl
