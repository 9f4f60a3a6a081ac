// Library status lookups: one table, one lookup, codes never vary by caller.
#include <array>
#include <cstring>

#include "Link2Ram_Error.h"
#include "common/bounded_text.h"
#include "diag/status_table.h"

namespace {
// Per thread, so two threads asking about unknown codes at once never see each other's text.
thread_local std::array<char, 255> unknownCodeText{};
}  // namespace

const char* Print_Error_KIVO(int code) {
  if (const char* known = tvr::diag::FindStatusText(tvr::diag::kLibraryStatusTable, code)) return known;
  unknownCodeText.fill('\0');
  tvr::common::FormatText(unknownCodeText, "No such error %d", code);
  return unknownCodeText.data();
}

void Get_Error_String_KIVO(int code, int length, char* out) {
  if (out == nullptr) return;
  if (length < 0) length = 0;
  if (length > 254) length = 254;
  const char* text = Print_Error_KIVO(code);
  // strncpy semantics on purpose: the rest of the first `length` bytes is zero-filled.
  std::strncpy(out, text, static_cast<std::size_t>(length));
  out[length] = '\0';
}
