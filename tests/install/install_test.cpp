// The installed libraries, as their users meet them: `cmake --install` of this build into a prefix of
// the test's own puts the headers, the shared library with its soname, the board library, the programs
// with their manual pages and the package files there, and small C and C++ applications built against
// that prefix (with find_package and with pkg-config) read a word from the installed unit simulator and
// drive the board API on a simulated board and on the simulator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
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
                           "cmake/TvrKivoMs/TvrKivoMsTargets.cmake", "pkgconfig/TvrKivoMs.pc",
                           "pkgconfig/TvrKivoMsBoard.pc", "libTvrKivoMsBoard.a"}) {
    EXPECT_TRUE(fs::is_regular_file(libdir / file)) << file;
  }
  for (const char* program : {"sbsclock", "kivosim", "kivoctl"}) {
    struct stat status {};
    ASSERT_EQ(stat((prefix / "bin" / program).c_str(), &status), 0) << program;
    EXPECT_NE(status.st_mode & S_IXUSR, 0u) << program;
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "man" / "man1" / (std::string(program) + ".1.gz"))) << program;
  }
  // The installed program finds the installed library beside it: with no input it asks for a device and
  // ends.
  const ProgramResult sbsclock = RunProgram({(prefix / "bin" / "sbsclock").string()}, {}, dir.path());
  EXPECT_EQ(sbsclock.exitStatus, 0) << sbsclock.Describe();
  const ProgramResult kivoctl = RunProgram({(prefix / "bin" / "kivoctl").string(), "list", "--json"},
                                           {{"TAVRIN_DEVICES_INI", (dir / "none.ini").string()}}, dir.path());
  EXPECT_EQ(kivoctl.exitStatus, 0) << kivoctl.Describe();
}

// The board library offers the board API's and the kernel layer's exported names and nothing of its
// insides: every name it defines for the linker is a plain C name. (Weak names, W and V, are inline
// functions and type information of its headers, hidden, which the final link merges.)
TEST_F(Installed, BoardLibraryDefinesOnlyThePublicNames) {
  const ProgramResult symbols =
      RunProgram({"nm", "--defined-only", "--extern-only", (libdir / "libTvrKivoMsBoard.a").string()});
  ASSERT_EQ(symbols.exitStatus, 0) << symbols.Describe();
  std::set<std::string> names;
  std::istringstream lines(symbols.output);
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string> words = Words(line);
    if (words.size() == 3 && words[1] != "W" && words[1] != "V") names.insert(words[2]);
  }
  for (const char* name : {"Init_Timers_7100", "StartTimer_7100", "Select_Time_Tag_Source_7100",
                           "Reset_Timetags_On_All_Modules_7100", "Tvr_Get_Interrupt_Count", "PerformDMARead",
                           "Tvr_Wait_For_Multiple_Interrupts", "tvr7100card", "DevInfo"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  for (const std::string& name : names) EXPECT_NE(name.rfind("_Z", 0), 0u) << "a C++ name is reachable: " << name;
}

// man renders kivoctl's installed page, and the page names every option kivoctl --help lists.
TEST_F(Installed, KivoctlManualPageHoldsTheOptionsOfItsHelp) {
  const tvr::test::Variables plain = {{"LC_ALL", "C"}, {"MANWIDTH", "100"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}};
  const ProgramResult page =
      RunProgram({"man", "-l", (prefix / "share" / "man" / "man1" / "kivoctl.1.gz").string()}, plain, dir.path());
  ASSERT_EQ(page.exitStatus, 0) << page.Describe();
  EXPECT_NE(page.output.find("kivoctl - ask Kivo units questions from a shell"), std::string::npos) << page.output;
  const ProgramResult help = RunProgram({(prefix / "bin" / "kivoctl").string(), "--help"}, plain, dir.path());
  ASSERT_EQ(help.exitStatus, 0) << help.Describe();
  // groff breaks long words at the page's width with a hyphen; join them again before looking.
  const std::string text = std::regex_replace(page.output, std::regex("-\n *"), "");
  const std::regex option("--[a-z][a-z-]*");
  int options = 0;
  for (std::sregex_iterator it(help.output.begin(), help.output.end(), option), end; it != end; ++it, ++options) {
    EXPECT_NE(text.find(it->str()), std::string::npos) << it->str() << " is not in the page:\n" << page.output;
  }
  EXPECT_GT(options, 0) << help.output;
  for (const char* subcommand : {"list", "probe", "peek", "poke", "dump", "load", "watch", "irig", "irq", "net"}) {
    EXPECT_NE(help.output.find(subcommand), std::string::npos) << subcommand;
    EXPECT_NE(page.output.find(subcommand), std::string::npos) << subcommand;
  }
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
  // Builds the clients of tests/install/client (read_word_c, read_word_cxx, board_clock_c,
  // board_clock_cxx); answers their folder.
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
    const ProgramResult where = RunProgram({TVR_PKG_CONFIG, "--variable=libdir", "TvrKivoMs"}, search);
    EXPECT_EQ(where.exitStatus, 0) << where.Describe();
    const std::vector<std::string> libdirWords = Words(where.output);
    EXPECT_EQ(libdirWords.size(), 1u) << where.output;
    struct Client {
      const char* compiler;
      const char* standard;
      const char* source;
      const char* program;
      const char* package;
    };
    for (const Client& c : {Client{TVR_C_COMPILER, "-std=c99", "read_word.c", "read_word_c", "TvrKivoMs"},
                            Client{TVR_CXX_COMPILER, "-std=c++17", "read_word.cpp", "read_word_cxx", "TvrKivoMs"},
                            Client{TVR_C_COMPILER, "-std=c99", "board_clock.c", "board_clock_c", "TvrKivoMsBoard"},
                            Client{TVR_CXX_COMPILER, "-std=c++17", "board_clock.cpp", "board_clock_cxx",
                                   "TvrKivoMsBoard"}}) {
      const ProgramResult flags = RunProgram({TVR_PKG_CONFIG, "--cflags", "--libs", c.package}, search);
      EXPECT_EQ(flags.exitStatus, 0) << flags.Describe();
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

// The board clients on a board in the host's bus (the simulated driver, preloaded) and on the unit
// simulator listed in the registry: the same calls, the same answers. The programs export the kernel
// layer's multiple-interrupt wait, which the library looks up in them.
TEST_P(InstalledClients, CAndCxxBoardClientsDriveASimulatedBoardAndTheSimulatedUnit) {
  const fs::path clients = BuildClients();
  if (HasFailure()) return;
  for (const char* program : {"board_clock_c", "board_clock_cxx"}) {
    const ProgramResult exported = RunProgram({"nm", "-D", "--defined-only", (clients / program).string()});
    EXPECT_NE(exported.output.find(" T Tvr_Wait_For_Multiple_Interrupts\n"), std::string::npos) << exported.Describe();
  }

  tvr::test::KivosimProcess unit((prefix / "bin" / "kivosim").string(), {"--port", "0"});
  const std::string portLine = unit.Line();
  ASSERT_FALSE(portLine.empty()) << "the installed kivosim did not start";
  tvr::test::RegistryFile unitRegistry(dir.path());
  unitRegistry.Append(tvr::test::NetUnitSection(kDevice, "127.0.0.1", std::stoi(portLine), -1, "KIVO"));
  const fs::path boardFolder = dir / "board";
  fs::create_directories(boardFolder);
  tvr::test::RegistryFile boardRegistry(boardFolder);  // lists no unit: device 25 is a board in the bus
  tvr::test::Variables board = boardRegistry.Environment();
  board.push_back({"LD_PRELOAD", build::kBoardPreload});
  board.push_back({"TVR_SIM_BOARDS", std::to_string(kDevice)});
  board.push_back({"TVR_SIM_BOARD_TIMER", "1"});

  const std::regex expected(
      "handle 0\n"
      "irig [0-9]{1,3}\\.[0-2][0-9]\\.[0-5][0-9]\\.[0-6][0-9]\n"
      "timer running, below 2 s\n"
      "time-tag source 1\n"
      "time-tag source 0\n");
  struct Target {
    const char* name;
    tvr::test::Variables environment;
  };
  for (const Target& target : {Target{"simulated board", board}, Target{"unit simulator", unitRegistry.Environment()}}) {
    for (const char* program : {"board_clock_c", "board_clock_cxx"}) {
      const ProgramResult run =
          RunProgram({(clients / program).string(), std::to_string(kDevice)}, target.environment, dir.path());
      EXPECT_EQ(run.exitStatus, 0) << target.name << ": " << run.Describe();
      EXPECT_TRUE(std::regex_match(run.output, expected)) << target.name << ", " << program << ":\n" << run.output;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BuildSystems, InstalledClients,
                         testing::Values(BuildSystem::kFindPackage, BuildSystem::kPkgConfig),
                         [](const testing::TestParamInfo<BuildSystem>& info) {
                           return info.param == BuildSystem::kFindPackage ? "FindPackage" : "PkgConfig";
                         });

}  // namespace
