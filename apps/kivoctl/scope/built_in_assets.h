#pragma once
// The files the scope serves, built into the program: its page, script and style, and the charting
// library. Nothing else is ever served, and nothing is read from disk or the network at run time.
#include <cstdint>
#include <span>
#include <string_view>

namespace kivoctl::scope {

struct BuiltInAsset {
  std::string_view path;  // as requested: "/scope.js"
  std::string_view contentType;
  std::span<const std::uint8_t> bytes;

  std::string_view Text() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// Written by the build from the files under scope/assets and Debian's dygraphs.
std::span<const BuiltInAsset> BuiltInAssets();

}  // namespace kivoctl::scope
