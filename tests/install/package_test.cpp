// The Debian package of this build: it holds every public header, the library with its soname links,
// the programs and the package files, it states the packages it depends on, and what it unpacks runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "public_headers.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace build = tvr::test::build;

namespace {

namespace fs = std::filesystem;
using tvr::test::ProgramResult;
using tvr::test::RunProgram;

// The paths dpkg-deb -c lists, each as "./usr/..." (a link as "path -> target").
std::set<std::string> Contents(const std::string& listing) {
  std::set<std::string> paths;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" ./");
    if (at != std::string::npos) paths.insert(line.substr(at + 1));
  }
  return paths;
}

std::string Field(const fs::path& deb, const char* name) {
  const ProgramResult r = RunProgram({"dpkg-deb", "-f", deb.string(), name});
  EXPECT_EQ(r.exitStatus, 0) << r.Describe();
  std::string value = r.output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

TEST(DebianPackage, HoldsTheHeadersLibraryAndProgramsAndStatesItsDependencies) {
  tvr::test::ScopedTempDir dir;
  const ProgramResult packed =
      RunProgram({TVR_CPACK, "--config", std::string(build::kBuildDir) + "/CPackConfig.cmake", "-G", "DEB", "-B",
                  (dir / "out").string()},
                 {}, dir.path(), std::chrono::seconds(800));
  ASSERT_EQ(packed.exitStatus, 0) << packed.Describe();
  fs::path deb;
  for (const fs::directory_entry& e : fs::directory_iterator(dir / "out")) {
    if (e.path().extension() == ".deb") deb = e.path();
  }
  ASSERT_FALSE(deb.empty()) << packed.Describe();

  EXPECT_EQ(Field(deb, "Package"), "tvrkivoms");
  EXPECT_EQ(Field(deb, "Version"), TVR_LIBRARY_VERSION);
  const ProgramResult arch = RunProgram({"dpkg", "--print-architecture"});
  EXPECT_EQ(Field(deb, "Architecture") + "\n", arch.output);
  const std::string depends = Field(deb, "Depends");
  for (const char* needed : {"libc6", "libstdc++6", "libgcc-s1", "libftdi1-2", "libusb-1.0-0"}) {
    EXPECT_NE(depends.find(needed), std::string::npos) << depends;
  }

  const ProgramResult listing = RunProgram({"dpkg-deb", "-c", deb.string()});
  ASSERT_EQ(listing.exitStatus, 0) << listing.Describe();
  const std::set<std::string> contents = Contents(listing.output);
  const std::string lib = std::string("./usr/") + TVR_INSTALL_LIBDIR + "/";
  const std::string real = std::string("libTvrKivoMs.so.") + TVR_LIBRARY_VERSION;
  std::set<std::string> expected = {lib + real,
                                    lib + "libTvrKivoMs.so.1 -> " + real,
                                    lib + "libTvrKivoMs.so -> libTvrKivoMs.so.1",
                                    "./usr/bin/sbsclock",
                                    "./usr/bin/kivosim",
                                    "./usr/bin/kivoctl",
                                    lib + "cmake/TvrKivoMs/TvrKivoMsConfig.cmake",
                                    lib + "cmake/TvrKivoMs/TvrKivoMsConfigVersion.cmake",
                                    lib + "cmake/TvrKivoMs/TvrKivoMsTargets.cmake",
                                    lib + "pkgconfig/TvrKivoMs.pc",
                                    "./usr/lib/python3/dist-packages/tvrkivo/__init__.py",
                                    "./usr/lib/python3/dist-packages/tvrkivo/_installed.py"};
  for (const std::string& header : tvr::test::PublicHeaders()) expected.insert("./usr/include/TvrKivoMs/" + header);
  for (const std::string& path : expected) EXPECT_EQ(contents.count(path), 1u) << path << "\n" << listing.output;

  // Unpacked into a throw-away root, the library answers to its soname and the programs run.
  const fs::path root = dir / "root";
  const ProgramResult unpacked = RunProgram({"dpkg-deb", "-x", deb.string(), root.string()});
  ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.Describe();
  const ProgramResult dynamic = RunProgram({"readelf", "-d", (root / "usr" / TVR_INSTALL_LIBDIR / real).string()});
  EXPECT_NE(dynamic.output.find("Library soname: [libTvrKivoMs.so.1]"), std::string::npos) << dynamic.Describe();
  const ProgramResult help = RunProgram({(root / "usr/bin/kivosim").string(), "--help"});
  EXPECT_EQ(help.exitStatus, 0) << help.Describe();
  const ProgramResult sbsclock = RunProgram({(root / "usr/bin/sbsclock").string()}, {}, dir.path());
  EXPECT_EQ(sbsclock.exitStatus, 0) << sbsclock.Describe();
}

}  // namespace
