// What the bridge does when the library loads and unloads: reset the table, load the options file,
// open an always-on log with its start banner, and at the end write the wrap-up banner and save the
// options.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "IniOptions.h"
#include "TvrKivoMs.h"
#include "bridge/device_table.h"
#include "log_lines.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace build = tvr::test::build;

namespace {

using Lines = std::vector<std::string>;

class LibraryLifetime : public testing::Test {
 protected:
  ~LibraryLifetime() override { InitOptions(); }  // nothing of this test is saved when the process ends
  static void WriteOptions(const std::string& text) { std::ofstream("TvrKivoMs.ini") << text; }
  tvr::test::ScopedTempWorkingDir dir;
};

TEST_F(LibraryLifetime, AlwaysOnLogIsBracketedByTheBannersAndTheOptionsAreSaved) {
  WriteOptions("option_Debug_AlwaysOn=1\n");
  alignas(2) WORD word = 0x0102;
  {
    CInitRemoteDevicesInstance instance;
    EXPECT_EQ(tvr::test::LogLines(), (Lines{"<D>b2drm: Beginning CInitRemoteDevicesInstance()", ""}));
    b2drmSetBaseAddress(reinterpret_cast<DWORD_PTR>(&word), 12);
    b2drmReadWordFromDpr(reinterpret_cast<DWORD_PTR>(&word), "w", 12);
  }
  EXPECT_EQ(tvr::test::LogLines(), (Lines{"<D>b2drm: Beginning CInitRemoteDevicesInstance()", "",
                                          "<T>b2drm: read Word (w) offset[ 0, 0x0 ] = value [ <T>258, 0x102 ] ",
                                          "<D>b2drm: Wrapping up ~CInitRemoteDevicesInstance()", ""}));
  EXPECT_EQ(b2drmLog_AddLogEntry("after"), ekappluey);
  EXPECT_NE(tvr::test::ReadFile("TvrKivoMs.ini").find("option_Debug_AlwaysOn=1\n"), std::string::npos);
}

TEST_F(LibraryLifetime, WithoutAnOptionsFileNothingIsWritten) {
  {
    CInitRemoteDevicesInstance instance;
    EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// Someone else's file under the options file's name, in a directory where anyone may place files: the
// library's load neither reads it nor waits on it, and its end writes nothing.
TEST_F(LibraryLifetime, AnOptionsFileThatIsALinkOrAFifoIsLeftAlone) {
  std::ofstream("victim") << "option_Debug_AlwaysOn=1\n";
  for (const bool fifo : {false, true}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link");
    std::filesystem::remove("TvrKivoMs.ini");
    if (fifo) {
      ASSERT_EQ(mkfifo("TvrKivoMs.ini", 0644), 0);
    } else {
      std::filesystem::create_symlink(dir.path() / "victim", "TvrKivoMs.ini");
    }
    {
      CInitRemoteDevicesInstance instance;
      EXPECT_EQ(iniOptions.option_Debug_AlwaysOn, 0);
      EXPECT_EQ(iniOptions.saveIniFile, 0);
    }
    EXPECT_EQ(tvr::test::ReadFile("victim"), "option_Debug_AlwaysOn=1\n");
    EXPECT_EQ(std::filesystem::is_fifo("TvrKivoMs.ini"), fifo);
    EXPECT_EQ(std::filesystem::is_symlink("TvrKivoMs.ini"), !fifo);
  }
}

TEST_F(LibraryLifetime, TheSharedLibraryDoesItWhenLoadedAndWhenTheProcessEnds) {
  WriteOptions("option_Debug_AlwaysOn=1\n");
  // A child process loads the library and exits; the banners are in the file it leaves behind.
  EXPECT_EXIT(
      {
        void* library = dlopen(build::kSharedLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) std::_Exit(2);
        auto* addEntry = reinterpret_cast<int (*)(const char*)>(dlsym(library, "b2drmLog_AddLogEntry"));
        std::exit(addEntry != nullptr && addEntry("loaded") == 0 ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(tvr::test::LogLines(),
            (Lines{"<D>b2drm: Beginning CInitRemoteDevicesInstance()", "", "<T>+++ loaded",
                   "<D>b2drm: Wrapping up ~CInitRemoteDevicesInstance()", ""}));
}

}  // namespace
