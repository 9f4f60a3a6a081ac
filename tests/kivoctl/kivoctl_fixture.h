#pragma once
// kivoctl against a simulated unit of the test process, listed as device 25 in a registry of the test's
// own; the program is run to its end and what it printed comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Link2Ram_Error.h"
#include "sim/unit/unit_server.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace tvr::test {

inline constexpr int kListedDevice = 25;

class KivoctlTest : public testing::Test {
 protected:
  void SetUp() override { StartUnit({}); }

  void StartUnit(const tvr::sim::unit::ServerConfig& config) {
    server = std::make_unique<tvr::sim::unit::UnitServer>(config);
    ASSERT_EQ(server->Start(), 0) << server->ErrorText();
    WriteRegistry(ListedUnit());
  }

  // The simulated unit's section, as device 25.
  std::string ListedUnit() const {
    return NetUnitSection(kListedDevice, "127.0.0.1", server->DataPort(), -1, "KIVO");
  }

  void WriteRegistry(const std::string& text) { registry.Replace(text); }

  ProgramResult Kivoctl(std::vector<std::string> args) {
    args.insert(args.begin(), build::kKivoctl);
    return RunProgram(args, registry.Environment(), dir.path());
  }

  // Runs with --json and parses standard output; a failed parse fails the test.
  nlohmann::json KivoctlJson(std::vector<std::string> args, int expectedExit = 0) {
    args.push_back("--json");
    const ProgramResult result = Kivoctl(args);
    EXPECT_EQ(result.exitStatus, expectedExit) << result.Describe();
    try {
      return nlohmann::json::parse(result.output);
    } catch (const nlohmann::json::exception& e) {
      ADD_FAILURE() << "not JSON: " << e.what() << "\n" << result.Describe();
      return {};
    }
  }

  std::string Dev() const { return std::to_string(kListedDevice); }
  std::string Udp() const { return "udp://127.0.0.1:" + std::to_string(server->DataPort()); }

  ScopedTempDir dir;
  RegistryFile registry{dir.path()};
  std::unique_ptr<tvr::sim::unit::UnitServer> server;
};

inline std::string KivoText(int status) { return Print_Error_KIVO(status); }

}  // namespace tvr::test
