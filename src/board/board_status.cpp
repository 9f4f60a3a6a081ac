// Board status lookups. Codes outside the board table are explained by the library's lookup, so one
// call explains any status a board API operation can return.
#include <array>
#include <cstring>

#include "Link2Ram_Error.h"
#include "board/board_status_table.h"
#include "common/bounded_text.h"
#include "tvr7100_errors.h"

namespace {
constexpr char kUnknownPrefix[] = "No such error";
// errStr of the board API; per thread so that concurrent unknown lookups never mix their texts.
thread_local std::array<char, 50> errStr{};
}  // namespace

const char* Print_Error_7100(int code) {
  if (const char* known = tvr::diag::FindStatusText(tvr::board::kBoardStatusTable, code)) return known;
  tvr::common::FormatText(errStr, "No such error %d\n", code);
  return errStr.data();
}

int Get_Error_String_7100(int code, int length, char* buffer) {
  if (buffer == nullptr || length < 1) return 0;
  const char* text = Print_Error_7100(code);
  std::array<char, 256> libraryText{};
  if (std::strncmp(text, kUnknownPrefix, sizeof kUnknownPrefix - 1) == 0) {
    Get_Error_String_KIVO(code, 255, libraryText.data());
    text = libraryText.data();
  }
  std::memset(buffer, 0, static_cast<std::size_t>(length));
  tvr::common::CopyText({buffer, static_cast<std::size_t>(length)}, text);
  return 0;
}
