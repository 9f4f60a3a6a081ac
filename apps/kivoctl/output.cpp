/*
 * Writes the program's JSON documents to standard output, builds the shared failure document from
 * a message and an optional library status, and formats hexadecimal numbers. At the end,
 * CloseStandardOutput reports whether standard output received every byte. It is meant to run
 * after the last EmitJson.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "status_text.h"

namespace kivoctl {

void EmitJson(const nlohmann::json& document, bool compact) {
  // dump() gives the document on one line; dump(2) indents each level by two spaces.
  const std::string text = compact ? document.dump() : document.dump(2);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

nlohmann::json ErrorJson(const std::string& message, std::optional<int> status) {
  return {{"message", message},
          {"status", status ? nlohmann::json(*status) : nlohmann::json(nullptr)},
          {"text", status ? nlohmann::json(StatusText(*status)) : nlohmann::json(nullptr)}};
}

std::string Hex(std::uint64_t value, int digits) {
  char text[32];
  // The width is a minimum and never cuts a value: Hex(255, 4) gives "0x00FF", and Hex(0x12345, 4)
  // gives "0x12345".
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::optional<std::string> CloseStandardOutput() {
  // An error of an earlier write stays in the stream's error flag, with errno long gone.
  const bool earlier = std::ferror(stdout) != 0;
  // errno is cleared so that a failure which sets no errno reads as zero, which the message below
  // turns into "a write failed".
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int flushError = errno;
  const bool closed = std::fclose(stdout) == 0;
  const int closeError = errno;
  if (flushed && closed && !earlier) return std::nullopt;
  // A failed flush's error is preferred. When both calls succeed and only the stream's earlier
  // error flag is set, errno usually holds zero here, so the text falls back to "a write failed".
  const int error = !flushed ? flushError : closeError;
  return std::string("cannot write the output: ") + (error != 0 ? std::strerror(error) : "a write failed");
}

}  // namespace kivoctl
