#pragma once
// The public headers of the source tree: what an install and the package must hold.
#include <filesystem>
#include <set>
#include <string>

#include "support/build_paths.h"

namespace tvr::test {

inline std::set<std::string> PublicHeaders() {
  std::set<std::string> names;
  for (const std::filesystem::directory_entry& e :
       std::filesystem::directory_iterator(std::filesystem::path(build::kSourceDir) / "include")) {
    if (e.path().extension() == ".h") names.insert(e.path().filename().string());
  }
  return names;
}

}  // namespace tvr::test
