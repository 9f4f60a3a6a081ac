#pragma once
// The lines of a text file the library wrote, without their line breaks.
#include <fstream>
#include <string>
#include <vector>

namespace tvr::test {

inline std::vector<std::string> FileLines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tvr::test
