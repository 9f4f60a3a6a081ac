// The installed library, as its users meet it: `cmake --install` of this build into a prefix of the
// test's own puts the headers, the library with its soname, the programs and the package files there,
// and small C and C++ applications built against that prefix (with find_package and with pkg-config)
// read a word from the installed unit simulator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "public_headers.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/kivosim_process.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace build = tvr::test::build;

namespace {

namespace fs = std::filesystem;
using tvr::test::ProgramResult;
using tvr::test::RunProgram;

constexpr int kDevice = 25;
// The simulator is told its unique ID; the clients read it back in boardSigId (offset 0) after the
// 7100-series family code.
constexpr const char* kUniqueId = "0x2A";
constexpr const char* kBoardSigId = "0x4E2A\n";

std::set<std::string> FileNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

class Installed : public testing::Test {
 protected:
  void SetUp() override {
    const ProgramResult installed = RunProgram({TVR_CMAKE, "--install", build::kBuildDir, "--prefix", prefix.string()});
    ASSERT_EQ(installed.exitStatus, 0) << installed.Describe();
  }

  tvr::test::ScopedTempDir dir;
  const fs::path prefix = dir / "prefix";
  const fs::path libdir = prefix / TVR_INSTALL_LIBDIR;
};

TEST_F(Installed, PutsHeadersLibraryProgramsAndPackageFilesUnderThePrefix) {
  EXPECT_EQ(FileNames(prefix / "include" / "TvrKivoMs"), tvr::test::PublicHeaders());

  const std::string real = std::string("libTvrKivoMs.so.") + TVR_LIBRARY_VERSION;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(libdir / real)));
  EXPECT_EQ(fs::read_symlink(libdir / "libTvrKivoMs.so.1"), real);
  EXPECT_EQ(fs::read_symlink(libdir / "libTvrKivoMs.so"), "libTvrKivoMs.so.1");
  const ProgramResult dynamic = RunProgram({"readelf", "-d", (libdir / real).string()});
  EXPECT_NE(dynamic.output.find("Library soname: [libTvrKivoMs.so.1]"), std::string::npos) << dynamic.Describe();

  for (const char* file : {"cmake/TvrKivoMs/TvrKivoMsConfig.cmake", "cmake/TvrKivoMs/TvrKivoMsConfigVersion.cmake",
                           "cmake/TvrKivoMs/TvrKivoMsTargets.cmake", "pkgconfig/TvrKivoMs.pc"}) {
    EXPECT_TRUE(fs::is_regular_file(libdir / file)) << file;
  }
  for (const char* program : {"sbsclock", "kivosim", "kivoctl"}) {
    struct stat status {};
    ASSERT_EQ(stat((prefix / "bin" / program).c_str(), &status), 0) << program;
    EXPECT_NE(status.st_mode & S_IXUSR, 0u) << program;
  }
  // The installed program finds the installed library beside it: with no input it asks for a device and
  // ends.
  const ProgramResult sbsclock = RunProgram({(prefix / "bin" / "sbsclock").string()}, {}, dir.path());
  EXPECT_EQ(sbsclock.exitStatus, 0) << sbsclock.Describe();
  const ProgramResult kivoctl = RunProgram({(prefix / "bin" / "kivoctl").string(), "list", "--json"},
                                           {{"TAVRIN_DEVICES_INI", (dir / "none.ini").string()}}, dir.path());
  EXPECT_EQ(kivoctl.exitStatus, 0) << kivoctl.Describe();
}

TEST_F(Installed, PythonPackageLoadsTheInstalledLibrary) {
  const fs::path packages = prefix / TVR_INSTALL_PYTHONDIR;
  for (const char* file : {"__init__.py", "unit.py", "_library.py", "_installed.py"}) {
    EXPECT_TRUE(fs::is_regular_file(packages / "tvrkivo" / file)) << file;
  }
  if (std::string(TVR_PYTHON).empty()) GTEST_SKIP() << "no python3 to load the package with";
  // Run from elsewhere, with no library named: the package must find the prefix's own.
  const ProgramResult loaded = RunProgram(
      {TVR_PYTHON, "-c",
       "import os, tvrkivo, tvrkivo._library as l\n"
       "print(os.path.realpath(l.library()._name))\n"
       "print(tvrkivo.status_text(-3291))"},
      {{"PYTHONPATH", packages.string()}, {"TVRKIVO_LIBRARY", ""}, {"PYTHONDONTWRITEBYTECODE", "1"}}, dir.path());
  ASSERT_EQ(loaded.exitStatus, 0) << loaded.Describe();
  const std::string real = (fs::canonical(libdir) / (std::string("libTvrKivoMs.so.") + TVR_LIBRARY_VERSION)).string();
  EXPECT_EQ(loaded.output.substr(0, loaded.output.find('\n')), real) << loaded.output;
  EXPECT_NE(loaded.output.find("[eNetKivoDeviceNotFound]"), std::string::npos) << loaded.output;
}

// How a client is built against the prefix.
enum class BuildSystem { kFindPackage, kPkgConfig };

class InstalledClients : public Installed, public testing::WithParamInterface<BuildSystem> {
 protected:
  // Builds read_word_c and read_word_cxx from tests/install/client; answers their folder.
  fs::path BuildClients() {
    const fs::path source = fs::path(build::kSourceDir) / "tests" / "install" / "client";
    const fs::path build = dir / "client-build";
    if (GetParam() == BuildSystem::kFindPackage) {
      const ProgramResult configured =
          RunProgram({TVR_CMAKE, "-S", source.string(), "-B", build.string(), "-G", TVR_GENERATOR,
                      "-DCMAKE_PREFIX_PATH=" + prefix.string(), std::string("-DCMAKE_C_COMPILER=") + TVR_C_COMPILER,
                      std::string("-DCMAKE_CXX_COMPILER=") + TVR_CXX_COMPILER});
      EXPECT_EQ(configured.exitStatus, 0) << configured.Describe();
      const ProgramResult built = RunProgram({TVR_CMAKE, "--build", build.string()});
      EXPECT_EQ(built.exitStatus, 0) << built.Describe();
      return build;
    }
    fs::create_directories(build);
    const tvr::test::Variables search = {{"PKG_CONFIG_PATH", (libdir / "pkgconfig").string()}};
    const ProgramResult flags = RunProgram({TVR_PKG_CONFIG, "--cflags", "--libs", "TvrKivoMs"}, search);
    const ProgramResult where = RunProgram({TVR_PKG_CONFIG, "--variable=libdir", "TvrKivoMs"}, search);
    EXPECT_EQ(flags.exitStatus, 0) << flags.Describe();
    EXPECT_EQ(where.exitStatus, 0) << where.Describe();
    const std::vector<std::string> libdirWords = Words(where.output);
    EXPECT_EQ(libdirWords.size(), 1u) << where.output;
    struct Client {
      const char* compiler;
      const char* standard;
      const char* source;
      const char* program;
    };
    for (const Client& c : {Client{TVR_C_COMPILER, "-std=c99", "read_word.c", "read_word_c"},
                            Client{TVR_CXX_COMPILER, "-std=c++17", "read_word.cpp", "read_word_cxx"}}) {
      std::vector<std::string> args = {c.compiler, c.standard, "-Wall", "-Wextra", "-Werror",
                                       (source / c.source).string(), "-o", (build / c.program).string()};
      for (const std::string& flag : Words(flags.output)) args.push_back(flag);
      if (!libdirWords.empty()) args.push_back("-Wl,-rpath," + libdirWords.front());
      const ProgramResult built = RunProgram(args);
      EXPECT_EQ(built.exitStatus, 0) << built.Describe();
    }
    return build;
  }
};

TEST_P(InstalledClients, CAndCxxClientsReadAWordFromTheInstalledSimulator) {
  const fs::path clients = BuildClients();
  if (HasFailure()) return;

  tvr::test::KivosimProcess unit((prefix / "bin" / "kivosim").string(), {"--port", "0", "--unique-id", kUniqueId});
  const std::string portLine = unit.Line();
  ASSERT_FALSE(portLine.empty()) << "the installed kivosim did not start";
  const std::string port = std::to_string(std::stoi(portLine));
  tvr::test::RegistryFile registry(dir.path());
  registry.Append(tvr::test::NetUnitSection(kDevice, "127.0.0.1", std::stoi(port), -1, "KIVO"));

  const ProgramResult c = RunProgram({(clients / "read_word_c").string(), std::to_string(kDevice), "0"},
                                     registry.Environment(), dir.path());
  EXPECT_EQ(c.exitStatus, 0) << c.Describe();
  EXPECT_EQ(c.output, kBoardSigId);
  const ProgramResult cxx = RunProgram({(clients / "read_word_cxx").string(), port, "0"}, {}, dir.path());
  EXPECT_EQ(cxx.exitStatus, 0) << cxx.Describe();
  EXPECT_EQ(cxx.output, kBoardSigId);
}

INSTANTIATE_TEST_SUITE_P(BuildSystems, InstalledClients,
                         testing::Values(BuildSystem::kFindPackage, BuildSystem::kPkgConfig),
                         [](const testing::TestParamInfo<BuildSystem>& info) {
                           return info.param == BuildSystem::kFindPackage ? "FindPackage" : "PkgConfig";
                         });

}  // namespace
