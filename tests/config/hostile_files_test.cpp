// Configuration files that are not what they should be: links, FIFOs, directories, devices and files
// the process may not read, under the registry's name, the options file's name or an INI file's name.
// None is waited on, none is written through, and nothing outside the options file itself changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "IniOptions.h"
#include "Link2Ram_Error.h"
#include "RegTools.h"
#include "common/bounded_text.h"
#include "ini_fixture.h"
#include "libini.h"
#include "support/file_permissions.h"

namespace {

namespace fs = std::filesystem;
using tvr::test::ReadFile;
using tvr::test::WriteFile;

// Lies outside every name the library is handed. Links point here, and its text would switch
// IsRemote and option_Debug_AlwaysOn on, so any read through a link shows in the results and any
// write shows in the snapshot.
constexpr const char* kVictim = "elsewhere/victim";
const std::string kVictimText = "[DEV0]\nIsRemote=1\noption_Debug_AlwaysOn=1\n";

// Each kind is a way a name can hold something other than a plain readable file.
enum class Kind { LinkToFile, DanglingLink, LinkToDevice, Fifo, Directory, Unreadable };

// Everything under the test's directory, as far as a write could change it.
std::map<std::string, std::string> Snapshot() {
  std::map<std::string, std::string> entries;
  // Walks the temporary working directory, elsewhere/victim included; lstat describes links
  // themselves rather than their targets.
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    struct stat info {};
    EXPECT_EQ(lstat(entry.path().c_str(), &info), 0) << entry.path();
    // Mode, inode and size catch a file replaced by another with the same text. Links add their
    // target and regular files their content, while FIFOs and devices are never opened, so taking
    // a snapshot cannot block.
    std::string what = std::to_string(info.st_mode) + " " + std::to_string(info.st_ino) + " " +
                       std::to_string(info.st_size);
    if (S_ISLNK(info.st_mode)) what += " -> " + fs::read_symlink(entry.path()).string();
    if (S_ISREG(info.st_mode)) what += " " + ReadFile(entry.path());
    entries[entry.path().string()] = what;
  }
  return entries;
}

class HostileFile : public testing::Test {
 protected:
  // dir_ is constructed before this body runs, so elsewhere/victim is created inside the fresh
  // temporary working directory.
  HostileFile() {
    fs::create_directory("elsewhere");
    WriteFile(kVictim, kVictimText);
  }

  // Puts a thing of that kind under name; false when the test cannot run here.
  static bool Make(Kind kind, const std::string& name) {
    switch (kind) {
      // Link targets are absolute, so they resolve the same whatever directory the library opens
      // the name from.
      case Kind::LinkToFile: fs::create_symlink(fs::absolute(kVictim), name); break;
      case Kind::DanglingLink: fs::create_symlink(fs::absolute("elsewhere/none"), name); break;
      // A read that followed this link would never reach end of file.
      case Kind::LinkToDevice: fs::create_symlink("/dev/zero", name); break;
      // Opening a FIFO to read waits for a writer, so a library that opened it would hang the
      // test.
      case Kind::Fifo: return mkfifo(name.c_str(), 0644) == 0;
      case Kind::Directory: fs::create_directory(name); break;
      case Kind::Unreadable:
        WriteFile(name, kVictimText);
        // With no permission bits a read should fail, but only where the helper reports that
        // permissions are enforced; otherwise the case is skipped.
        fs::permissions(name, fs::perms::none);
        return tvr::test::HonourFilePermissions();
    }
    return true;
  }

  tvr::test::ScopedTempWorkingDir dir_;
};

struct HostileCase {
  const char* name;
  Kind kind;
};

// The options-file and registry suites both run every kind.
const HostileCase kHostileCases[] = {
    {"LinkToAFile", Kind::LinkToFile}, {"DanglingLink", Kind::DanglingLink}, {"LinkToADevice", Kind::LinkToDevice},
    {"Fifo", Kind::Fifo},              {"Directory", Kind::Directory},       {"Unreadable", Kind::Unreadable},
};

// Gives each instantiation its case's name.
std::string CaseName(const testing::TestParamInfo<HostileCase>& info) { return info.param.name; }

// --- the options file -------------------------------------------------------------------------------

class HostileOptionsFile : public HostileFile, public testing::WithParamInterface<HostileCase> {
 protected:
  HostileOptionsFile() {
    // Options are reset to defaults and pointed at a relative name in the temporary directory; the
    // destructor resets them again, so no later test inherits this name.
    InitOptions();
    tvr::common::CopyText(iniOptions.iniFileName, "TvrKivoMs.ini");
  }
  ~HostileOptionsFile() override { InitOptions(); }
};

// Whatever stands under the name, loading still succeeds with defaults. option_Debug_AlwaysOn
// stays 0 even when the link leads to the victim, saving is not armed, and a forced save reports 1
// with nothing on disk changed.
TEST_P(HostileOptionsFile, IsNeitherReadNorWritten) {
  if (!Make(GetParam().kind, "TvrKivoMs.ini")) GTEST_SKIP() << "file permissions cannot be made to count here";
  const auto before = Snapshot();
  ASSERT_EQ(LoadIniOptions(), 0);
  EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0);
  EXPECT_EQ(iniOptions.saveIniFile, 0);  // not armed
  iniOptions.saveIniFile = 1;            // and not written even when asked to
  EXPECT_EQ(SaveIniOptions(), 1);
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileOptionsFile, testing::ValuesIn(kHostileCases), CaseName);

class OptionsFile : public HostileOptionsFile {};

// Owner read-write plus group read, 0640, must survive the replacement. Saving twice shows the
// file written by the first save is accepted as the one to replace, and counting two directory
// entries shows no temporary sibling was left.
TEST_F(OptionsFile, TheFileReadIsReplacedWholeKeepingItsPermissions) {
  WriteFile("TvrKivoMs.ini", "option_Debug_MsgHeaders=1\n");
  fs::permissions("TvrKivoMs.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto permissions = fs::status("TvrKivoMs.ini").permissions();
  ASSERT_EQ(LoadIniOptions(), 0);
  ASSERT_EQ(SaveIniOptions(), 0);
  ASSERT_EQ(SaveIniOptions(), 0);  // the new file is the one to replace next
  EXPECT_NE(ReadFile("TvrKivoMs.ini").find("\noption_Debug_MsgHeaders=1\n"), std::string::npos);
  EXPECT_EQ(fs::status("TvrKivoMs.ini").permissions(), permissions);
  EXPECT_FALSE(fs::is_symlink("TvrKivoMs.ini"));
  // Nothing but the file and what stood there before: no half-written sibling left.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 2);  // TvrKivoMs.ini and elsewhere
  EXPECT_EQ(ReadFile(kVictim), kVictimText);
}

// The loaded file is removed and a link to the victim takes its name; saving refuses with 1 and
// the victim keeps its text.
TEST_F(OptionsFile, ALinkPutInPlaceOfTheFileReadIsNotWrittenThrough) {
  WriteFile("TvrKivoMs.ini", "option_Debug_MsgHeaders=1\n");
  ASSERT_EQ(LoadIniOptions(), 0);
  fs::remove("TvrKivoMs.ini");
  fs::create_symlink(fs::absolute(kVictim), "TvrKivoMs.ini");
  const auto before = Snapshot();
  EXPECT_EQ(SaveIniOptions(), 1);
  EXPECT_EQ(Snapshot(), before);
}

// rename keeps the loaded file as old.ini while a new file takes the name; saving tells the two
// apart, refuses, and leaves both untouched.
TEST_F(OptionsFile, AnotherFileUnderTheNameIsLeftAlone) {
  WriteFile("TvrKivoMs.ini", "option_Debug_MsgHeaders=1\n");
  ASSERT_EQ(LoadIniOptions(), 0);
  fs::rename("TvrKivoMs.ini", "old.ini");
  WriteFile("TvrKivoMs.ini", "someone else's\n");
  const auto before = Snapshot();
  EXPECT_EQ(SaveIniOptions(), 1);
  EXPECT_EQ(Snapshot(), before);
}

// The skip check comes after loading, so the options are already read. A directory with read and
// search rights only leaves no way to create a replacement file, so the save fails with the old
// file intact.
TEST_F(OptionsFile, AFailedSaveLeavesTheOldFileWhole) {
  WriteFile("TvrKivoMs.ini", "option_Debug_MsgHeaders=1\n");
  ASSERT_EQ(LoadIniOptions(), 0);
  if (!tvr::test::HonourFilePermissions()) GTEST_SKIP() << "file permissions cannot be made to count here";
  fs::permissions(".", fs::perms::owner_read | fs::perms::owner_exec);  // no room for a new file
  const auto before = Snapshot();
  EXPECT_EQ(SaveIniOptions(), 1);
  EXPECT_EQ(Snapshot(), before);
  // This runs even when an expectation above failed, because EXPECT does not return, so the
  // temporary directory can still be removed.
  fs::permissions(".", fs::perms::owner_all);
}

// --- the device registry ----------------------------------------------------------------------------

class HostileRegistry : public HostileFile, public testing::WithParamInterface<HostileCase> {
 protected:
  // The test points the variable at its temporary file, so it is cleared when the fixture goes.
  ~HostileRegistry() override { unsetenv("TAVRIN_DEVICES_INI"); }
};

// Every kind except a link to a regular file behaves as a missing registry straight away: there is
// no wait on a FIFO and no read from a device, and the snapshot shows nothing was written.
TEST_P(HostileRegistry, IsAMissingRegistryAtOnce) {
  const HostileCase& c = GetParam();
  if (!Make(c.kind, "devices.ini")) GTEST_SKIP() << "file permissions cannot be made to count here";
  setenv("TAVRIN_DEVICES_INI", (dir_ / "devices.ini").c_str(), 1);
  const auto before = Snapshot();
  // A registry is only read, so a link to a regular file is followed like any system file's link.
  const bool readable = c.kind == Kind::LinkToFile;
  // The victim's [DEV0] has IsRemote=1, so only a followed link makes device 0 remote.
  EXPECT_EQ(IsRemoteDevice(0), readable ? TRUE : FALSE);
  char text[TVR_REG_TEXT_LENGTH] = "keep";
  EXPECT_EQ(GetRegVal_SZ(0, "IsRemote", sizeof text, text), readable ? eSuccessfulCompletion : eTvrRegKeyNotOpened);
  EXPECT_EQ(OpenIniFile((dir_ / "devices.ini").c_str()), readable ? TRUE : FALSE);
  CloseIniFile();
  EXPECT_EQ(Snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRegistry, testing::ValuesIn(kHostileCases), CaseName);

// Naming a device directly fails with the key not opened, and the output value keeps its 9.
TEST_F(HostileFile, ADeviceNamedAsRegistryIsNotRead) {
  for (const char* device : {"/dev/zero", "/dev/null"}) {
    setenv("TAVRIN_DEVICES_INI", device, 1);
    EXPECT_EQ(IsRemoteDevice(0), FALSE);
    DWORD value = 9;
    EXPECT_EQ(GetRegVal_DWORD(0, "IsRemote", &value), eTvrRegKeyNotOpened);
    EXPECT_EQ(value, 9u);
  }
  unsetenv("TAVRIN_DEVICES_INI");
}

// --- the INI engine ---------------------------------------------------------------------------------

TEST_F(HostileFile, TheEngineWritesNoFileThroughALinkNorIntoAFifo) {
  // Opens and at once closes, returning only whether the engine accepted the name in that mode.
  const auto openWith = [](const char* mode) {
    ini_fd_t fd = ini_open("test.ini", mode, "");
    if (fd != nullptr) ini_close(fd);
    return fd != nullptr;
  };
  ASSERT_TRUE(Make(Kind::LinkToFile, "test.ini"));
  auto before = Snapshot();
  EXPECT_TRUE(openWith("r"));  // reading through a link is harmless
  EXPECT_FALSE(openWith("a"));
  EXPECT_FALSE(openWith("w"));
  EXPECT_EQ(Snapshot(), before);

  fs::remove("test.ini");
  ASSERT_TRUE(Make(Kind::DanglingLink, "test.ini"));
  before = Snapshot();
  EXPECT_FALSE(openWith("w"));  // the link's target is not created
  EXPECT_EQ(Snapshot(), before);

  fs::remove("test.ini");
  ASSERT_TRUE(Make(Kind::Fifo, "test.ini"));
  before = Snapshot();
  // Every mode is refused on a FIFO, reading included, so the engine never waits on one.
  for (const char* mode : {"r", "a", "w"}) EXPECT_FALSE(openWith(mode)) << mode;
  EXPECT_EQ(Snapshot(), before);
}

// The backup name is test.in~. A link planted there is replaced by a regular file holding the old
// text, and the victim it pointed at stays untouched.
TEST_F(HostileFile, TheEngineReplacesALinkUnderItsBackupName) {
  WriteFile("test.ini", "[h]\nk=1\n");
  fs::create_symlink(fs::absolute(kVictim), "test.in~");
  ini_fd_t fd = ini_open("test.ini", "ab", "");
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(ini_locateHeading(fd, "h"), 0);
  ASSERT_EQ(ini_locateKey(fd, "k"), 0);
  ASSERT_EQ(ini_writeInt(fd, 2), 0);
  ASSERT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadFile(kVictim), kVictimText);
  EXPECT_FALSE(fs::is_symlink("test.in~"));
  EXPECT_EQ(ReadFile("test.in~"), "[h]\nk=1\n");  // the backup, as the file was
  // A written file ends with an empty line after the last key.
  EXPECT_EQ(ReadFile("test.ini"), "[h]\nk=2\n\n");
}

// A read-only file still opens in "a" and takes the write in memory. The failed close leaves both
// the file and the descriptor usable, so once writing is allowed a second close writes the file.
TEST_F(HostileFile, TheEngineLeavesAFileItMayNotWriteAsItWas) {
  WriteFile("test.ini", "[h]\nk=1\n");
  fs::permissions("test.ini", fs::perms::owner_read);
  if (!tvr::test::HonourFilePermissions()) GTEST_SKIP() << "file permissions cannot be made to count here";
  ini_fd_t fd = ini_open("test.ini", "a", "");
  ASSERT_NE(fd, nullptr);  // readable, so it opens
  ASSERT_EQ(ini_locateHeading(fd, "h"), 0);
  ASSERT_EQ(ini_locateKey(fd, "k"), 0);
  ASSERT_EQ(ini_writeInt(fd, 2), 0);
  EXPECT_EQ(ini_close(fd), -1);  // not replaced, though the directory would allow it
  fs::permissions("test.ini", fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadFile("test.ini"), "[h]\nk=1\n");
  EXPECT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadFile("test.ini"), "[h]\nk=2\n\n");
}

}  // namespace
