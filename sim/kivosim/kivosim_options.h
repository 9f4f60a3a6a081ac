#pragma once
// The kivosim command line: what it is, its help text, and its parser.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "sim/unit/unit_server.h"

namespace tvr::sim::kivosim {

struct KivosimOptions {
  unit::ServerConfig server;
  std::vector<std::pair<unsigned, std::chrono::milliseconds>> periodicInterrupts;
  bool printStats = false;
  bool help = false;
};

std::string KivosimHelpText();

// Parses argv[1..argc-1]. Answers an empty text on success, else the complaint to print.
std::string ParseKivosimOptions(int argc, const char* const* argv, KivosimOptions& options);

}  // namespace tvr::sim::kivosim
