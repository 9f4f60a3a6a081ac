#pragma once
// The communication log as whole lines, with the parts that vary from run to run masked: the
// running/delta time prefix becomes "<T>" and the banners' date string "<D>".
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tvr::test {

inline std::string MaskTimes(const std::string& text) {
  static const std::regex prefix(R"(Runningtime \(sec\): +\d+\.\d{6} \(delta \(ms\) = +\d+\.\d{3}\): )");
  static const std::regex date(R"((^|\n)\d{4}[A-Z][a-z]{2}[ \d]\d-\d{6})");
  return std::regex_replace(std::regex_replace(text, prefix, "<T>"), date, "$1<D>");
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<std::string> LogLines(const std::filesystem::path& file = "Crossport.log") {
  return Lines(MaskTimes(ReadFile(file)));
}

}  // namespace tvr::test
