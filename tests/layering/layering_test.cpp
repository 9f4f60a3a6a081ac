// The layers seen from outside: what a program of the engine alone leaves behind, what the lower
// archives ask of the layers above them, and whether configuring lets a layer link upward.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace build = tvr::test::build;

namespace {

using tvr::test::RunProgram;
using tvr::test::ScopedTempDir;

// Collects the bare file names of one directory, without descending into subdirectories, so a test
// can compare the whole listing with an expected set.
std::set<std::string> Entries(const std::filesystem::path& directory) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

// The engine-alone program must exit 0 and print status -3 for its failed read. Its working
// directory must afterwards hold only the options file, unchanged, even though that file asks for
// the communication log to be opened at start.
TEST(EngineAlone, ReportsAFailedTransactionAndLeavesTheWorkingDirectoryAsItWas) {
  // An options file that would open the communication log at library start, were the bridge linked in.
  const ScopedTempDir dir;
  // OPTION_DEBUG_ALWAYSON is the setting that would open the communication log when the library
  // starts.
  const std::string options = "[Options]\nOPTION_DEBUG_ALWAYSON=1\n";
  std::ofstream(dir / "TvrKivoMs.ini") << options;

  // The program runs in the temporary directory, so the options file above is the one it would
  // find there.
  const tvr::test::ProgramResult result = RunProgram({build::kEngineAlone}, {}, dir.path());
  EXPECT_EQ(result.exitStatus, 0) << result.Describe();
  EXPECT_NE(result.output.find("status -3"), std::string::npos) << result.output;

  // Any log file created at start, or by reporting the failed read, would show up here as a second
  // name.
  EXPECT_EQ(Entries(dir.path()), std::set<std::string>{"TvrKivoMs.ini"});
  EXPECT_EQ(tvr::test::ReadFile(dir / "TvrKivoMs.ini"), options);
}

// nm -u lists only the undefined symbols of the lower archives, which are what they need from
// other code. No line may name a b2drm function.
TEST(LowerArchives, NameNoBridgeFunction) {
  std::string command = TVR_NM;
  command += " -u ";
  command += build::kLowerArchives;
  const tvr::test::ProgramResult result = RunProgram({"sh", "-c", command});
  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  // An empty listing would let the loop below pass without checking anything, so at least one " U
  // " line must appear first.
  ASSERT_NE(result.output.find(" U "), std::string::npos) << "nm listed nothing:\n" << result.output;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.find("b2drm"), std::string::npos) << line;
}

// A project of one or two subsystems declared with the project's own CMake helpers.
struct ScratchProject {
  // Labels the instance in the generated test name.
  const char* name;
  // The whole body of src/CMakeLists.txt for this case.
  const char* subsystemLines;
  // Whether CMake must configure the project without error.
  bool configures;
};

class Configure : public testing::TestWithParam<ScratchProject> {};

// Writes a scratch project with two one-line sources, this case's subsystem lines, and the
// project's own TvrTargets.cmake, then runs only CMake's configure step. A case that must be
// refused also has to fail with "which is not below it", so a failure for any other reason does
// not count as a pass.
TEST_P(Configure, AcceptsOnlyLinksDownward) {
  const ScopedTempDir dir;
  std::filesystem::create_directories(dir / "src");
  std::ofstream(dir / "src" / "library_image.cpp") << "int libraryImage;\n";
  std::ofstream(dir / "src" / "part.cpp") << "int part;\n";
  std::ofstream(dir / "src" / "CMakeLists.txt") << GetParam().subsystemLines;
  // The helpers are included from the real source tree before src is added, and tvr_shared_library
  // is called last, after every subsystem is declared.
  std::ofstream(dir / "CMakeLists.txt") << "cmake_minimum_required(VERSION 3.25)\n"
                                           "project(Scratch LANGUAGES CXX)\n"
                                           "find_package(Threads REQUIRED)\n"
                                           "include(" << build::kSourceDir << "/cmake/TvrTargets.cmake)\n"
                                           "add_subdirectory(src)\n"
                                           "tvr_shared_library()\n";
  const tvr::test::ProgramResult result =
      RunProgram({TVR_CMAKE, "-S", dir.path().string(), "-B", (dir / "build").string(), "-G", TVR_GENERATOR});
  if (GetParam().configures) {
    EXPECT_EQ(result.exitStatus, 0) << result.Describe();
  } else {
    EXPECT_NE(result.exitStatus, 0) << result.Describe();
    EXPECT_NE(result.errors.find("which is not below it"), std::string::npos) << result.Describe();
  }
}

// A downward dependency configures. Depending on tvr_bridge, depending on the subsystem's own
// layer, or adding the bridge link afterwards with target_link_libraries are all refused. The last
// case shows that links added outside tvr_subsystem are checked too.
INSTANTIATE_TEST_SUITE_P(
    Layers, Configure,
    testing::Values(ScratchProject{"Downward", "tvr_subsystem(protocol DEPS tvr_diag Threads::Threads)\n", true},
                    ScratchProject{"UpwardDeps", "tvr_subsystem(protocol DEPS tvr_diag tvr_bridge)\n", false},
                    ScratchProject{"SameLayer", "tvr_subsystem(transport DEPS tvr_transport)\n", false},
                    ScratchProject{"UpwardLinkAddedLater",
                                   "tvr_subsystem(protocol DEPS tvr_diag)\n"
                                   "target_link_libraries(tvr_protocol PUBLIC tvr_bridge)\n",
                                   false}),
    [](const testing::TestParamInfo<ScratchProject>& info) { return info.param.name; });

}  // namespace
