#pragma once
// --bytes / --words: the width of each access, 16 bits unless --bytes.
#include <CLI/CLI.hpp>
#include <memory>

namespace kivoctl {

struct AccessWidth {
  bool bytes = false;
  bool words = false;
  bool Words() const { return !bytes; }
  unsigned Size() const { return bytes ? 1 : 2; }
};

inline void AddWidthOptions(CLI::App& command, AccessWidth& width, const char* what) {
  CLI::Option* bytes = command.add_flag("--bytes", width.bytes, std::string(what) + " 8-bit bytes");
  CLI::Option* words = command.add_flag("--words", width.words, std::string(what) + " 16-bit words (the default)");
  bytes->excludes(words);
}

}  // namespace kivoctl
