// The Debian packages of this build: the runtime library, its -dev package, the tools and the Python
// package. Each holds its own files and none of another's, states the packages it depends on (the
// others of this build at exactly this version), passes lintian without an error, and together they
// install (apt-get --simulate resolves all four with their dependencies) and run once unpacked.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "public_headers.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace build = tvr::test::build;

namespace {

namespace fs = std::filesystem;
using tvr::test::ProgramResult;
using tvr::test::RunProgram;

// Both the Version field and the exact pin of the runtime must carry this version.
const std::string kVersion = TVR_LIBRARY_VERSION;
// The four package names cpack must produce; the test compares the set it built against exactly
// these.
const std::string kRuntime = "libtvrkivoms1";
const std::string kDev = "libtvrkivoms-dev";
const std::string kTools = "tvrkivoms-tools";
const std::string kPython = "python3-tvrkivo";

// The files dpkg-deb -c lists, each as "./usr/..." (a link as "path -> target"); folders left out.
std::set<std::string> Files(const std::string& listing) {
  std::set<std::string> paths;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    // The path follows the last column's leading space, so it starts at " ./"; a permission column
    // starting with 'd' marks a folder, which is skipped. A link line keeps its " -> target" tail,
    // as in "./usr/lib/x.so -> x.so.1".
    const std::size_t at = line.find(" ./");
    if (at != std::string::npos && line[0] != 'd') paths.insert(line.substr(at + 1));
  }
  return paths;
}

// Reads one control field with dpkg-deb -f and strips trailing newlines; a failed read is recorded
// as a test failure, and the value is returned as it came.
std::string Field(const fs::path& deb, const char* name) {
  const ProgramResult r = RunProgram({"dpkg-deb", "-f", deb.string(), name});
  EXPECT_EQ(r.exitStatus, 0) << r.Describe();
  std::string value = r.output;
  while (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

// The packages of this build, made once by cpack into a folder of the test's own (every case runs in a
// process of its own, and a cpack run takes half a minute: the checks are parts of one case).
class DebianPackages {
 public:
  DebianPackages() {
    // The output goes under the test's own folder, and 800 s bounds the packing run.
    packed_ = RunProgram({TVR_CPACK, "--config", std::string(build::kBuildDir) + "/CPackConfig.cmake", "-G", "DEB",
                          "-B", (folder_ / "out").string()},
                         {}, folder_.path(), std::chrono::seconds(800));
    // On failure debs_ stays empty; the test reads Packed() to report why and stops before calling
    // Deb.
    if (packed_.exitStatus != 0) return;
    for (const fs::directory_entry& e : fs::directory_iterator(folder_ / "out")) {
      // Keyed by each file's Package field, not by its file name, so lookups use package names; a
      // second file with the same Package replaces the first.
      if (e.path().extension() == ".deb") debs_[Field(e.path(), "Package")] = e.path();
    }
  }

  const ProgramResult& Packed() const { return packed_; }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& [name, deb] : debs_) names.insert(name);
    return names;
  }
  // at throws for a name cpack did not produce; the test checks Names first, so only the four
  // expected names reach here.
  const fs::path& Deb(const std::string& name) const { return debs_.at(name); }
  std::vector<std::string> AllDebs() const {
    std::vector<std::string> paths;
    for (const auto& [name, deb] : debs_) paths.push_back(deb.string());
    return paths;
  }
  const fs::path& Folder() const { return folder_.path(); }

 private:
  // Declared before packed_ and debs_, so the folder exists when the constructor runs cpack into
  // it; it is destroyed last and outlives the paths that point into it.
  tvr::test::ScopedTempDir folder_;
  ProgramResult packed_;
  std::map<std::string, fs::path> debs_;
};

// Each package must hold every expected path, and extra paths are allowed, but no path may appear
// in two packages.
void CheckEachHoldsItsOwnFilesAndNoneAnothers(const DebianPackages& packages) {
  const std::string lib = std::string("./usr/") + TVR_INSTALL_LIBDIR + "/";
  const std::string real = "libTvrKivoMs.so." + kVersion;
  const std::string cmake = lib + "cmake/TvrKivoMs/";
  std::map<std::string, std::set<std::string>> expected = {
      {kRuntime, {lib + real, lib + "libTvrKivoMs.so.1 -> " + real}},
      {kDev,
       {lib + "libTvrKivoMs.so -> libTvrKivoMs.so.1", lib + "libTvrKivoMsBoard.a", cmake + "TvrKivoMsConfig.cmake",
        cmake + "TvrKivoMsConfigVersion.cmake", cmake + "TvrKivoMsTargets.cmake", lib + "pkgconfig/TvrKivoMs.pc",
        lib + "pkgconfig/TvrKivoMsBoard.pc"}},
      {kTools, {}},
      {kPython,
       {"./usr/lib/python3/dist-packages/tvrkivo/__init__.py", "./usr/lib/python3/dist-packages/tvrkivo/_installed.py",
        "./usr/lib/python3/dist-packages/tvrkivo/unit.py"}},
  };
  // The header list is the same one the install test compares the prefix against.
  for (const std::string& header : tvr::test::PublicHeaders()) expected[kDev].insert("./usr/include/TvrKivoMs/" + header);
#ifdef TVR_PACKAGES_HOLD_THE_REFERENCE
  // Only when the build packs its generated reference: two of its pages stand for the whole tree.
  expected[kDev].insert("./usr/share/doc/" + kDev + "/html/index.html");
  expected[kDev].insert("./usr/share/doc/" + kDev + "/html/tvr7100_8h.html");
#endif
  for (const char* program : {"sbsclock", "kivosim", "kivoctl"}) {
    expected[kTools].insert(std::string("./usr/bin/") + program);
    expected[kTools].insert(std::string("./usr/share/man/man1/") + program + ".1.gz");
  }
  // Every package, the tools included, must carry these two files in a doc folder named after
  // itself.
  for (auto& [name, files] : expected) {
    files.insert("./usr/share/doc/" + name + "/copyright");
    files.insert("./usr/share/doc/" + name + "/changelog.gz");
  }

  // Records the first package seen holding each path; emplace refuses a repeat, and the message
  // then names both holders.
  std::map<std::string, std::string> owner;
  for (const auto& [name, files] : expected) {
    const ProgramResult listing = RunProgram({"dpkg-deb", "-c", packages.Deb(name).string()});
    ASSERT_EQ(listing.exitStatus, 0) << listing.Describe();
    const std::set<std::string> held = Files(listing.output);
    for (const std::string& path : files) EXPECT_EQ(held.count(path), 1u) << name << " lacks " << path << "\n" << listing.output;
    for (const std::string& path : held) {
      const auto [where, first] = owner.emplace(path, name);
      EXPECT_TRUE(first) << path << " is in " << where->second << " and in " << name;
    }
  }
}

void CheckDependenciesFromTheBinariesAndEachOtherAtThisVersion(const DebianPackages& packages) {
  const ProgramResult arch = RunProgram({"dpkg", "--print-architecture"});
  // Dependents must pin the runtime to exactly this version, as "libtvrkivoms1 (= VERSION)".
  const std::string exact = kRuntime + " (= " + kVersion + ")";
  struct Case {
    std::string package;
    std::vector<std::string> needed;  // in Depends
    std::vector<std::string> absent;  // not in Depends
  };
  // Substring checks on the Depends text: the runtime must name its system libraries and must not
  // name itself, and each of the others needs the exact pin.
  for (const Case& c : {Case{kRuntime, {"libc6", "libstdc++6", "libgcc-s1", "libftdi1-2", "libusb-1.0-0"}, {kRuntime}},
                        Case{kDev, {exact}, {}}, Case{kTools, {exact, "libc6", "libstdc++6"}, {}},
                        Case{kPython, {exact, "python3"}, {}}}) {
    EXPECT_EQ(Field(packages.Deb(c.package), "Version"), kVersion) << c.package;
    // dpkg prints the architecture with a newline, so one is appended to the field before
    // comparing.
    EXPECT_EQ(Field(packages.Deb(c.package), "Architecture") + "\n", arch.output) << c.package;
    const std::string depends = Field(packages.Deb(c.package), "Depends");
    for (const std::string& needed : c.needed) EXPECT_NE(depends.find(needed), std::string::npos) << c.package << ": " << depends;
    for (const std::string& absent : c.absent) EXPECT_EQ(depends.find(absent), std::string::npos) << c.package << ": " << depends;
  }
  // Programs built against the runtime package depend on it through its shlibs file.
  const ProgramResult shlibs = RunProgram({"dpkg-deb", "-I", packages.Deb(kRuntime).string(), "shlibs"});
  // The shlibs line gives the library's base name, its major version and a minimum (>=) version,
  // so later runtime versions still satisfy programs linked against this one.
  EXPECT_EQ(shlibs.output, "libTvrKivoMs 1 " + kRuntime + " (>= " + kVersion + ")\n") << shlibs.Describe();
}

void CheckLintianFindsNoError(const DebianPackages& packages) {
  // --fail-on error gives a nonzero exit only for errors, so warnings pass; the check for "E: "
  // below still catches an error line on its own.
  std::vector<std::string> args = {"lintian", "--fail-on", "error", "--no-tag-display-limit"};
  for (const std::string& deb : packages.AllDebs()) args.push_back(deb);
  const ProgramResult lintian = RunProgram(args, {}, packages.Folder(), std::chrono::seconds(600));
  EXPECT_EQ(lintian.exitStatus, 0) << lintian.Describe();
  EXPECT_EQ(lintian.output.find("E: "), std::string::npos) << lintian.output;
}

// apt resolves the four together against this system's packages, as `apt install ./*.deb` would, without
// installing anything; unpacked into a throw-away root, the programs run on the library beside them
// (they carry no search path of their own) and man renders a page.
void CheckInstallTogetherAndRunUnpacked(const DebianPackages& packages) {
  // Debug::NoLocking lets apt simulate without taking the package lock, so the check needs no
  // root.
  std::vector<std::string> args = {"apt-get", "install", "--simulate", "--no-install-recommends", "-o",
                                   "Debug::NoLocking=1"};
  for (const std::string& deb : packages.AllDebs()) args.push_back(deb);
  const ProgramResult simulated = RunProgram(args, {}, packages.Folder());
  ASSERT_EQ(simulated.exitStatus, 0) << simulated.Describe();
  // apt prints an "Inst NAME " line for each package it would install, and each of the four must
  // appear.
  for (const std::string& name : {kRuntime, kDev, kTools, kPython}) {
    EXPECT_NE(simulated.output.find("Inst " + name + " "), std::string::npos) << simulated.output;
  }

  const fs::path root = packages.Folder() / "root";
  for (const std::string& deb : packages.AllDebs()) {
    const ProgramResult unpacked = RunProgram({"dpkg-deb", "-x", deb, root.string()});
    ASSERT_EQ(unpacked.exitStatus, 0) << unpacked.Describe();
  }
  // The unpacked library folder sits at the same relative place the contents check expected.
  const fs::path libdir = root / "usr" / TVR_INSTALL_LIBDIR;
  const ProgramResult dynamic = RunProgram({"readelf", "-d", (libdir / ("libTvrKivoMs.so." + kVersion)).string()});
  EXPECT_NE(dynamic.output.find("Library soname: [libTvrKivoMs.so.1]"), std::string::npos) << dynamic.Describe();
  for (const char* program : {"sbsclock", "kivosim", "kivoctl"}) {
    const ProgramResult header = RunProgram({"readelf", "-d", (root / "usr/bin" / program).string()});
    EXPECT_EQ(header.exitStatus, 0) << header.Describe();
    // RPATH and RUNPATH entries both contain "PATH", so any search path in the dynamic section
    // fails here; only LD_LIBRARY_PATH below leads the loader to the library.
    EXPECT_EQ(header.output.find("PATH"), std::string::npos) << program << " carries a search path:\n" << header.output;
  }
  const tvr::test::Variables loader = {{"LD_LIBRARY_PATH", libdir.string()}};
  const ProgramResult help = RunProgram({(root / "usr/bin/kivosim").string(), "--help"}, loader);
  EXPECT_EQ(help.exitStatus, 0) << help.Describe();
  // Run with no input in the test's folder; exit status 0 shows the program loaded the unpacked
  // library and started.
  const ProgramResult sbsclock = RunProgram({(root / "usr/bin/sbsclock").string()}, loader, packages.Folder());
  EXPECT_EQ(sbsclock.exitStatus, 0) << sbsclock.Describe();
  const ProgramResult page =
      RunProgram({"man", "-l", (root / "usr/share/man/man1/sbsclock.1.gz").string()},
                 {{"LC_ALL", "C"}, {"MANPAGER", "cat"}, {"PAGER", "cat"}}, packages.Folder());
  EXPECT_EQ(page.exitStatus, 0) << page.Describe();
  EXPECT_NE(page.output.find("--help"), std::string::npos) << page.output;
}

// A single case, so cpack runs once. SCOPED_TRACE labels each failure with the check it came from,
// and an ASSERT inside a helper leaves only that helper, so the later checks still run.
TEST(DebianPackagesOfThisBuild, HoldTheirFilesStateTheirDependenciesPassLintianAndInstallTogether) {
  const DebianPackages packages;
  ASSERT_EQ(packages.Packed().exitStatus, 0) << packages.Packed().Describe();
  // Each check looks packages up through Deb, which throws for a missing name, so the set must
  // match before any check runs.
  ASSERT_EQ(packages.Names(), (std::set<std::string>{kRuntime, kDev, kTools, kPython})) << packages.Packed().Describe();
  {
    SCOPED_TRACE("contents");
    CheckEachHoldsItsOwnFilesAndNoneAnothers(packages);
  }
  {
    SCOPED_TRACE("dependencies");
    CheckDependenciesFromTheBinariesAndEachOtherAtThisVersion(packages);
  }
  {
    SCOPED_TRACE("lintian");
    CheckLintianFindsNoError(packages);
  }
  {
    SCOPED_TRACE("installed together");
    CheckInstallTogetherAndRunUnpacked(packages);
  }
}

}  // namespace
