# Writes OUTPUT, a C++ source that holds each file of ASSETS as an array of bytes and lists them for
# kivoctl::scope::BuiltInAssets(). ASSETS: "path|kind|file" entries (kind html, js or css) separated by
# "^". Run by the build with cmake -P whenever one of the files changes.
set(arrays "")
set(entries "")
set(index 0)
string(REPLACE "^" ";" assets "${ASSETS}")
foreach(asset IN LISTS assets)
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 path)
  list(GET parts 1 kind)
  if(kind STREQUAL "html")
    set(type "text/html; charset=utf-8")
  elseif(kind STREQUAL "js")
    set(type "text/javascript; charset=utf-8")
  else()
    set(type "text/css; charset=utf-8")
  endif()
  list(GET parts 2 file)
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # Lines of 24 bytes keep the source readable by tools that dislike long lines.
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "constexpr std::uint8_t kAsset${index}[${size}] = {\n${bytes}\n};\n")
  string(APPEND entries "    {\"${path}\", \"${type}\", kAsset${index}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Written by the build from the scope's page files and Debian's dygraphs: do not edit.\n"
  "#include \"scope/built_in_assets.h\"\n\n#include <array>\n\n"
  "namespace kivoctl::scope {\nnamespace {\n\n${arrays}\n"
  "constexpr std::array<BuiltInAsset, ${index}> kAssets{{\n${entries}}};\n\n}  // namespace\n\n"
  "std::span<const BuiltInAsset> BuiltInAssets() { return kAssets; }\n\n}  // namespace kivoctl::scope\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
