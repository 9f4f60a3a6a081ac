// How the engine reads a file: headings, keys, values, line ends and comments.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ini_fixture.h"

namespace {

using tvr::test::IniFileTest;

// comment is the comment text handed to ini_open, empty for none; heading and key are what Value
// locates.
struct ParseCase {
  const char* name;
  const char* comment;
  std::string file;
  const char* heading;
  const char* key;
  std::optional<std::string> value;  // nullopt: the key does not exist
};

class IniParse : public IniFileTest, public ::testing::WithParamInterface<ParseCase> {};

// Value yields nullopt when the heading or the key is not found, so a nullopt case passes
// whichever of the two is missing.
TEST_P(IniParse, ReadsTheValueTheDialectGives) {
  const ParseCase& c = GetParam();
  ASSERT_NE(Open(c.file, "r", c.comment), nullptr);
  EXPECT_EQ(Value(c.heading, c.key), c.value);
}

// In this dialect [DEV0] and [dev0] merge, with the later value winning. A value runs to the line
// end, so "a=b" survives. "k=   " reads as one blank but "k=" as empty. Comment text ends a value
// only after a blank, so "5;note" stays whole, and a partial "/" of "//" stays text. Ctrl-Z (0x1A)
// ends the file, so keys after it do not exist.
const ParseCase kParseCases[] = {
    {"LaterDuplicateHeadingMergesAndItsValueWins", "", "[DEV0]\nIsRemote = 1 \n[dev0]\nIsRemote=0\n", "DEV0",
     "IsRemote", "0"},
    {"HeadingsAndKeysIgnoreCase", "", "[Dev3]\nisremote=1\n", "DEV3", "ISREMOTE", "1"},
    {"KeysBeforeTheFirstHeadingAreUnnamed", "", "a=1\n[H]\nb=2\n", "", "a", "1"},
    {"EmptyBracketsSelectTheUnnamedHeading", "", "[H]\nb=2\n[]\nc=3\n", "", "c", "3"},
    {"KeyAfterEmptyBracketsIsNotInThePreviousHeading", "", "[H]\nb=2\n[]\nc=3\n", "H", "c", std::nullopt},
    {"HeadingWithoutClosingBracketDefinesNothing", "", "[H\nk=1\n", "", "k", "1"},
    {"TextAfterTheClosingBracketIsIgnored", "", "[H] note\nk=1\n", "H", "k", "1"},
    {"ValueRunsToTheEndOfTheLineEqualsIncluded", "", "[H]\nName = a=b\n", "H", "Name", "a=b"},
    {"LineStartingWithEqualsHasNoKey", "", "[H]\n=a=b\n", "H", "a", std::nullopt},
    {"LineWithoutEqualsHasNoKey", "", "[H]\njusttext\n", "H", "justtext", std::nullopt},
    {"WithoutCommentTextSemicolonStartsAKeyName", "", "[H]\n;k=1\n", "H", ";k", "1"},
    {"CrLfEndsALineLikeLf", "", "[H]\r\nk=v\r\nj=w\r\n", "H", "k", "v"},
    {"FormFeedEndsALine", "", "[H]\fk=v\f", "H", "k", "v"},
    {"LastLineWithoutLineBreakCounts", "", "[H]\nk=v", "H", "k", "v"},
    {"CtrlZEndsTheFile", "", std::string("[H]\nk=v\x1a\nj=w\n"), "H", "j", std::nullopt},
    {"ValueBeforeCtrlZIsWhole", "", std::string("[H]\nk=v\x1a"), "H", "k", "v"},
    {"BlanksAroundAValueAreTrimmed", "", "[DEV0]\nIPAddress = 192.0.2.10   \n", "DEV0", "IPAddress", "192.0.2.10"},
    {"ValueOfBlanksReadsAsOneBlank", "", "[H]\nk=   \n", "H", "k", " "},
    {"EmptyValueIsAValue", "", "[H]\nk=\n", "H", "k", ""},
    {"CommentAfterBlankEndsTheValue", ";", "[H]\nKey=5 ;note\n", "H", "Key", "5"},
    {"CommentAfterBlankLeavesEmptyValue", ";", "[H]\nKey= ;note\n", "H", "Key", ""},
    {"CommentRightAfterEqualsLeavesEmptyValue", ";", "[H]\nKey=;note\n", "H", "Key", ""},
    {"CommentTextWithoutBlankBeforeIsValueText", ";", "[H]\nKey=5;note\n", "H", "Key", "5;note"},
    {"CommentLineDefinesNothing", ";", "[H]\n  ;x=1\n", "H", ";x", std::nullopt},
    {"PartlyMatchedCommentStartsTheKeyName", "//", "[H]\n/x=1\n", "H", "/x", "1"},
    {"PartlyMatchedCommentStaysInTheValue", "//", "[H]\nk=a /b\n", "H", "k", "a /b"},
    {"PartlyMatchedCommentAtLineEndStaysInTheValue", "//", "[H]\nk=a /\n", "H", "k", "a /"},
    {"LongCommentTextEndsTheValue", "//", "[H]\nk=a //b=c\n", "H", "k", "a"},
};

// Each case is named after its name field.
INSTANTIATE_TEST_SUITE_P(Dialect, IniParse, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Locating the lowercase spelling finds the merged heading, reported under its first spelling. A
// write with no key selected fails, and locating a missing key fails yet selects it, so writeInt
// adds it. fd_ is cleared after the close so TearDown does not close it again.
TEST_F(IniFileTest, DuplicateHeadingsKeepTheFirstSpellingAndOneEntry) {
  ASSERT_NE(Open("[DEV0]\nIsRemote = 1\n[dev0]\nIsRemote = 0\n", "a"), nullptr);
  ASSERT_EQ(ini_locateHeading(fd_, "dev0"), 0);
  EXPECT_STREQ(ini_currentHeading(fd_), "DEV0");
  ASSERT_EQ(ini_writeString(fd_, "x"), -1);  // no key selected
  ASSERT_EQ(ini_locateKey(fd_, "other"), -1);
  ASSERT_EQ(ini_writeInt(fd_, 2), 0);
  ASSERT_EQ(ini_close(fd_), 0);
  fd_ = nullptr;
  EXPECT_EQ(FileText(), "[DEV0]\nIsRemote=0\nother   =2\n\n");
}

// With i in the mode the two spellings stay separate headings, and neither heading nor key matches
// a third spelling.
TEST_F(IniFileTest, CaseSensitiveModeKeepsSpellingsApart) {
  ASSERT_NE(Open("[DEV0]\nk=1\n[dev0]\nk=2\n", "ri"), nullptr);
  EXPECT_EQ(Value("DEV0", "k"), "1");
  EXPECT_EQ(Value("dev0", "k"), "2");
  EXPECT_EQ(Value("Dev0", "k"), std::nullopt);
  EXPECT_EQ(Value("DEV0", "K"), std::nullopt);
}

// The 12-byte length keeps the NUL and what follows it, which a plain literal would cut off; a
// lone NUL is refused too.
TEST_F(IniFileTest, ZeroByteAnywhereRefusesTheFile) {
  EXPECT_EQ(Open(std::string("[H]\nk=1\nj=\0\n", 12)), nullptr);
  EXPECT_EQ(Open(std::string("\0", 1)), nullptr);
}

// An empty file has not even the unnamed heading, so locating "" fails.
TEST_F(IniFileTest, EmptyFileOpensWithNothingInIt) {
  ASSERT_NE(Open(""), nullptr);
  EXPECT_EQ(ini_locateHeading(fd_, ""), -1);
  EXPECT_EQ(Value("H", "k"), std::nullopt);
}

// A 100000-byte value is kept whole, and both the first and the last of 20000 keys are found.
TEST_F(IniFileTest, OverlongLinesAndManyKeysParseWhole) {
  std::string file = "[H]\nlong=" + std::string(100000, 'x') + "\n";
  for (int i = 0; i < 20000; ++i) file += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  ASSERT_NE(Open(file), nullptr);
  ASSERT_TRUE(Select("H", "long"));
  EXPECT_EQ(ini_dataLength(fd_), 100000);
  EXPECT_EQ(Value("H", "key19999"), "19999");
  EXPECT_EQ(Value("H", "key0"), "0");
}

struct ModeCase {
  const char* mode;
  bool opens;
};

class IniOpenMode : public IniFileTest, public ::testing::WithParamInterface<ModeCase> {};

// A mode is one of r, a or w first, then b and i at most once each in either order. "br" starts
// wrong, "rbb" and "rii" repeat a letter, "rw" has two mode letters and "r " a stray blank; a null
// or empty mode is refused. A null comment is accepted.
TEST_P(IniOpenMode, AcceptsOnlyAModeLetterWithBAndIOnceEach) {
  tvr::test::WriteFile("test.ini", "[H]\nk=1\n");
  fd_ = ini_open("test.ini", GetParam().mode, nullptr);
  EXPECT_EQ(fd_ != nullptr, GetParam().opens) << (GetParam().mode ? GetParam().mode : "(null)");
}

// Names come from the index because a null, empty or blank mode cannot form a test name.
INSTANTIATE_TEST_SUITE_P(Modes, IniOpenMode,
                         ::testing::Values(ModeCase{"r", true}, ModeCase{"a", true}, ModeCase{"w", true},
                                           ModeCase{"rb", true}, ModeCase{"ri", true}, ModeCase{"rib", true},
                                           ModeCase{"abi", true}, ModeCase{nullptr, false}, ModeCase{"", false},
                                           ModeCase{"x", false}, ModeCase{"br", false}, ModeCase{"rbb", false},
                                           ModeCase{"rii", false}, ModeCase{"rw", false}, ModeCase{"r ", false}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// Reading and appending need the file and do not create it, and a null or empty name does not open
// either; "w" creates the file at once, before any close. fd_ holds the descriptor so TearDown
// closes it.
TEST_F(IniFileTest, MissingFileOpensOnlyInWriteModeWhichCreatesIt) {
  EXPECT_EQ(ini_open("missing.ini", "r", ""), nullptr);
  EXPECT_EQ(ini_open("missing.ini", "a", ""), nullptr);
  EXPECT_FALSE(std::filesystem::exists("missing.ini"));
  EXPECT_EQ(ini_open(nullptr, "r", ""), nullptr);
  EXPECT_EQ(ini_open("", "w", ""), nullptr);
  fd_ = ini_open("missing.ini", "w", "");
  ASSERT_NE(fd_, nullptr);
  EXPECT_TRUE(std::filesystem::exists("missing.ini"));
}

}  // namespace
