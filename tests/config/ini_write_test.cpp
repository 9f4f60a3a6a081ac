// Writing, deleting and appending, and the rewrite of the file on close.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ini_fixture.h"

namespace {

using tvr::test::IniFileTest;
using tvr::test::ReadFile;
namespace fs = std::filesystem;

// Close requires ini_close to succeed and drops the handle so the fixture holds no closed one.
// Write ignores the locate results: a missing heading or key is still remembered, and the write
// creates it.
class IniWrite : public IniFileTest {
 protected:
  void Close() {
    ASSERT_EQ(ini_close(fd_), 0);
    fd_ = nullptr;
  }
  void Write(const char* heading, const char* key, const char* value) {
    ini_locateHeading(fd_, heading);
    ini_locateKey(fd_, key);
    ASSERT_EQ(ini_writeString(fd_, value), 0) << heading << "/" << key;
  }
};

// Each heading's keys line up their '=' in one column, but the 20-character key is written
// unpadded and does not widen the others. The unnamed heading comes first without a heading line,
// and a blank line follows each section. writeDouble prints six decimals, and the key then reads
// back as text.
TEST_F(IniWrite, NewFileGetsHeadingsInOrderWithTheEqualsColumnOfEachHeading) {
  fd_ = ini_open("test.ini", "w", "");
  ASSERT_NE(fd_, nullptr);
  Write("DEV0", "a", "1");
  Write("DEV0", "bb", "2");
  Write("DEV0", std::string(20, 'x').c_str(), "3");  // too long to move the column
  Write("DEV1", "IsRemote", "  padded  ");
  Write("", "top", "first");  // the unnamed heading goes first, without a heading line
  ASSERT_EQ(ini_locateHeading(fd_, "DEV1"), 0);
  ASSERT_EQ(ini_locateKey(fd_, "IsRemote"), 0);
  EXPECT_EQ(ini_writeDouble(fd_, 2.5), 0);
  // A null output makes the int read fail.
  EXPECT_EQ(ini_readInt(fd_, nullptr), -1);
  char text[16];
  ASSERT_GE(ini_readString(fd_, text, sizeof text), 0);
  EXPECT_STREQ(text, "2.500000");
  Close();
  EXPECT_EQ(ReadFile("test.ini"),
            "top=first\n\n"
            "[DEV0]\na      =1\nbb     =2\nxxxxxxxxxxxxxxxxxxxx=3\n\n"
            "[DEV1]\nIsRemote=2.500000\n\n");
  // In "w" mode no backup file is left behind.
  EXPECT_FALSE(fs::exists("test.in~"));
}

// Without a comment character, the ';' line is parsed as an ordinary line and does not shield the
// "loose" line after it. The repeated heading "[dev0]" merges with "[DEV0]", and its later Name=c
// wins over "a=b".
TEST_F(IniWrite, RewrittenFileReadsBackTheSameValues) {
  ASSERT_NE(Open("; no comments here\nloose = 1\n[DEV0]\nName = a=b\nblank=   \nempty=\n[dev0]\nName=c\n", "a"),
            nullptr);
  Write("DEV1", "IsRemote", "1");
  Close();
  ASSERT_NE(Reopen(), nullptr);
  EXPECT_EQ(Value("", "loose"), "1");
  EXPECT_EQ(Value("", "; no comments here\nloose"), std::nullopt);
  EXPECT_EQ(Value("DEV0", "Name"), "c");
  // A value of three blanks reads back as a single blank, while an empty value stays empty.
  EXPECT_EQ(Value("DEV0", "blank"), " ");
  EXPECT_EQ(Value("DEV0", "empty"), "");
  EXPECT_EQ(Value("DEV1", "IsRemote"), "1");
}

// A value written over itself rewrites the whole file: a long value of high-bit bytes between runs of
// blanks, '=' inside, must come back whole, byte for byte.
TEST_F(IniWrite, AValueWrittenOverItselfLeavesEveryOtherValueWhole) {
  const std::string blanks(60, ' ');
  const std::string high(100, '\x97');
  ASSERT_NE(Open("[DEV1]\nIsRemote=1\nConnec \x95" + blanks + "=   " + high + blanks + "nnec \x95 =" + high + blanks +
                     "emote=0\n",
                 "a"),
            nullptr);
  const std::optional<std::string> before = Value("DEV1", "Connec \x95");
  ASSERT_TRUE(before.has_value());
  // The blanks before '=' end the key, and the three blanks after it are trimmed. The rest of the
  // line is the value: the two high-byte runs, the two blank runs, "nnec \x95 =" (8 bytes) and
  // "emote=0" (7 bytes), giving the 15.
  EXPECT_EQ(before->size(), 2 * high.size() + 2 * blanks.size() + 15);
  Write("DEV1", "IsRemote", "1");
  Close();
  ASSERT_NE(Reopen(), nullptr);
  EXPECT_EQ(Value("DEV1", "Connec \x95"), before);
  EXPECT_EQ(Value("DEV1", "IsRemote"), "1");
}

// Each refused text would read back differently. A line break or CR would split the line, and ';'
// would start a comment once ";" is given as the third argument to open. A truth value must be 0
// or 1. A key must hold no '=', must not start with '[' and must not be all blanks. A heading must
// hold no ']'.
TEST_F(IniWrite, WritesRefuseTextsThatWouldNotReadBack) {
  ASSERT_NE(Open("[H]\nk=1\n", "a", ";"), nullptr);
  ASSERT_TRUE(Select("H", "k"));
  EXPECT_EQ(ini_writeString(fd_, "two\nlines"), -1);
  EXPECT_EQ(ini_writeString(fd_, "cr\rhere"), -1);
  EXPECT_EQ(ini_writeString(fd_, "a ;comment"), -1);
  EXPECT_EQ(ini_writeString(fd_, nullptr), -1);
  EXPECT_EQ(ini_writeBool(fd_, 2), -1);
  ini_locateKey(fd_, "a=b");
  EXPECT_EQ(ini_writeInt(fd_, 1), -1);
  ini_locateKey(fd_, "[k");
  EXPECT_EQ(ini_writeInt(fd_, 1), -1);
  ini_locateKey(fd_, "   ");
  EXPECT_EQ(ini_writeInt(fd_, 1), -1);
  ini_locateHeading(fd_, "a]b");
  ini_locateKey(fd_, "k");
  EXPECT_EQ(ini_writeInt(fd_, 1), -1);
  Close();
  EXPECT_EQ(FileText(), "[H]\nk=1\n");  // nothing changed, nothing rewritten
}

// A read-mode handle refuses every write and delete, and the directory ends up holding only
// test.ini, so no backup or temporary file is made.
TEST_F(IniWrite, ReadModeNeverWritesOrLeavesFilesBehind) {
  const std::string original = "[H]\nk=1\n";
  ASSERT_NE(Open(original, "r"), nullptr);
  ASSERT_TRUE(Select("H", "k"));
  EXPECT_EQ(ini_writeInt(fd_, 2), -1);
  EXPECT_EQ(ini_deleteKey(fd_), -1);
  EXPECT_EQ(ini_deleteHeading(fd_), -1);
  EXPECT_EQ(ini_delete(fd_), -1);
  Close();
  EXPECT_EQ(FileText(), original);
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// Deleting a key clears the selection. A deleted heading cannot be located, and writing to it
// again adds it after the remaining ones. ini_flush rewrites the file while the handle stays open.
TEST_F(IniWrite, DeletingKeysAndHeadingsAndEverything) {
  ASSERT_NE(Open("[A]\nx=1\ny=2\n[B]\nz=3\n", "a"), nullptr);
  ASSERT_TRUE(Select("A", "x"));
  EXPECT_EQ(ini_deleteKey(fd_), 0);
  EXPECT_EQ(ini_deleteKey(fd_), -1);  // nothing selected any more
  ASSERT_EQ(ini_locateHeading(fd_, "B"), 0);
  EXPECT_EQ(ini_deleteHeading(fd_), 0);
  EXPECT_EQ(ini_locateHeading(fd_, "B"), -1);
  Write("B", "z", "4");  // comes back, at the end
  ASSERT_EQ(ini_flush(fd_), 0);
  EXPECT_EQ(FileText(), "[A]\ny=2\n\n[B]\nz=4\n\n");
  EXPECT_EQ(ini_delete(fd_), 0);
  Close();
  EXPECT_FALSE(fs::exists("test.ini"));  // no heading left: no file
}

// Mode "ab" copies the file to "test.in~" at open. The copy is removed on close if nothing changed
// and kept if something did. Mode "a" without 'b' leaves no copy.
TEST_F(IniWrite, BackupKeepsTheFileAsItWasOnlyWhenAskedAndChanged) {
  const std::string original = "[H]\nk=1\n";
  ASSERT_NE(Open(original, "ab"), nullptr);
  EXPECT_EQ(ReadFile("test.in~"), original);  // the working backup, while open
  Close();
  EXPECT_FALSE(fs::exists("test.in~"));  // unchanged: nothing to back up

  ASSERT_NE(Open(original, "ab"), nullptr);
  Write("H", "k", "2");
  Close();
  EXPECT_EQ(ReadFile("test.in~"), original);
  EXPECT_EQ(FileText(), "[H]\nk=2\n\n");

  ASSERT_NE(Open(original, "a"), nullptr);
  Write("H", "k", "3");
  Close();
  EXPECT_FALSE(fs::exists("test.in~"));
}

// "test.ini" backs up to "test.in~", so a file named "keep.in~" would be overwritten by its own
// copy. Opening it for writing fails and leaves it as it was, but reading is allowed.
TEST_F(IniWrite, NameEndingInTildeCannotBeWrittenBecauseItWouldBeItsOwnBackup) {
  tvr::test::WriteFile("keep.in~", "[H]\nk=1\n");
  EXPECT_EQ(ini_open("keep.in~", "a", ""), nullptr);
  EXPECT_EQ(ReadFile("keep.in~"), "[H]\nk=1\n");
  ini_fd_t readOnly = ini_open("keep.in~", "r", "");
  EXPECT_NE(readOnly, nullptr);
  EXPECT_EQ(ini_close(readOnly), 0);
}

// With the directory gone, the rewrite on close fails and the handle stays usable. Once the
// directory exists again, a second close writes the changed value.
TEST_F(IniWrite, FailedRewriteKeepsTheHandleAndTheBackupUntilItCanBeWritten) {
  fs::create_directory("sub");
  tvr::test::WriteFile("sub/test.ini", "[H]\nk=1\n");
  ini_fd_t fd = ini_open("sub/test.ini", "a", "");
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(ini_locateHeading(fd, "H"), 0);
  ASSERT_EQ(ini_locateKey(fd, "k"), 0);
  ASSERT_EQ(ini_writeInt(fd, 2), 0);
  fs::remove_all("sub");
  EXPECT_EQ(ini_close(fd), -1);
  fs::create_directory("sub");
  EXPECT_EQ(ini_close(fd), 0);
  EXPECT_EQ(ReadFile("sub/test.ini"), "[H]\nk=2\n\n");
}

// Append takes the unnamed heading too. It overwrites "x=old" with the trimmed "1", keeps "kept",
// adds heading B at the end, and pads "x" to the width of "kept". Appending into a read-mode
// handle fails.
TEST_F(IniWrite, AppendCopiesEveryKeyOfEveryHeading) {
  tvr::test::WriteFile("source.ini", "top=0\n[A]\nx = 1 \n[B]\ny=2\n");
  ini_fd_t source = ini_open("source.ini", "r", "");
  ASSERT_NE(source, nullptr);
  ASSERT_NE(Open("[A]\nx=old\nkept=yes\n", "a"), nullptr);
  EXPECT_EQ(ini_append(fd_, source), 0);
  EXPECT_EQ(ini_append(source, fd_), -1);  // read mode
  EXPECT_EQ(ini_close(source), 0);
  Close();
  EXPECT_EQ(FileText(), "top=0\n\n[A]\nx   =1\nkept=yes\n\n[B]\ny=2\n\n");
}

}  // namespace
