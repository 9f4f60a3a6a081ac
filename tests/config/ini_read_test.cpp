// Reading values as text, numbers and truth values, and as lists.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "ini_fixture.h"

namespace {

using tvr::test::IniFileTest;

// Size 0 fails and leaves the buffer alone. Size 5 copies four raw bytes "  ab" plus the
// terminator, then strips the blanks. The return value counts raw bytes taken before trimming, so
// the 64-byte read returns 10 for "  abcdef  " (two blanks, six letters, two blanks) while the
// text holds six.
TEST_F(IniFileTest, ReadStringCutsToTheBufferThenTrimsAndCountsTheBytesTaken) {
  ASSERT_NE(Open("[H]\nk=  abcdef  \n"), nullptr);
  ASSERT_TRUE(Select("H", "k"));
  // The "unused" sentinel shows that a failed read does not write to the buffer.
  char text[8] = "unused";
  EXPECT_EQ(ini_readString(fd_, text, 0), -1);
  EXPECT_STREQ(text, "unused");
  EXPECT_EQ(ini_readString(fd_, text, 5), 4);  // "  ab"
  EXPECT_STREQ(text, "ab");
  char wide[64];
  EXPECT_EQ(ini_readString(fd_, wide, sizeof wide), 10);
  EXPECT_STREQ(wide, "abcdef");
  // The data length is the raw value's size, blanks included, not the trimmed text's.
  EXPECT_EQ(ini_dataLength(fd_), 10);
  EXPECT_EQ(ini_readString(fd_, nullptr, 10), -1);
}

// A failed locate still records the name it was asked for. Selecting a heading clears the key, so
// every read afterwards fails until a key is found.
TEST_F(IniFileTest, MissingHeadingOrKeyIsRememberedAndReadsFailWithoutTouchingTheOutput) {
  ASSERT_NE(Open("[H]\nk=1\n"), nullptr);
  EXPECT_EQ(ini_locateHeading(fd_, "Other"), -1);
  EXPECT_STREQ(ini_currentHeading(fd_), "Other");
  EXPECT_EQ(ini_locateKey(fd_, "k"), -1);  // nothing is found in a missing heading
  EXPECT_STREQ(ini_currentKey(fd_), "k");
  ASSERT_EQ(ini_locateHeading(fd_, "H"), 0);
  // Locating a heading succeeded, so the key selected before it is dropped.
  EXPECT_EQ(ini_currentKey(fd_), nullptr);
  EXPECT_EQ(ini_locateKey(fd_, "missing"), -1);
  // Both outputs hold sentinels so the checks below can show that the failed reads wrote nothing.
  char text[8] = "keep";
  int number = 99;
  EXPECT_EQ(ini_readString(fd_, text, sizeof text), -1);
  EXPECT_EQ(ini_readInt(fd_, &number), -1);
  EXPECT_EQ(ini_dataLength(fd_), -1);
  EXPECT_STREQ(text, "keep");
  EXPECT_EQ(number, 99);
  EXPECT_EQ(ini_locateKey(nullptr, "k"), -1);
  EXPECT_EQ(ini_readInt(nullptr, &number), -1);
}

// A nullopt expected value means the read must fail.
struct IntCase {
  const char* value;
  std::optional<long> expected;
};

class IniReadNumber : public IniFileTest, public ::testing::WithParamInterface<IntCase> {};

TEST_P(IniReadNumber, ReadsOneDecimalFromTheValueStartOrFails) {
  // The lines after the value include a lone "7". The empty and blank cases expect failure, which
  // shows that a read stays inside its own value and does not pick up that digit.
  ASSERT_NE(Open(std::string("[H]\nk=") + GetParam().value + "\nnext\n7\n"), nullptr);
  ASSERT_TRUE(Select("H", "k"));
  // The 12345 sentinel must survive every failing case.
  int number = 12345;
  const int result = ini_readInt(fd_, &number);
  if (GetParam().expected) {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(number, *GetParam().expected);
  } else {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(number, 12345);
  }
}

// Blanks around the number and one leading sign are accepted. Digits stop at the first non-digit,
// so "12abc" gives 12. The exact int limits pass, and one step past either limit fails, as does
// "+-5". Test names use the case index because the values hold characters a test name cannot.
INSTANTIATE_TEST_SUITE_P(
    Values, IniReadNumber,
    ::testing::Values(IntCase{"42", 42}, IntCase{" -7 ", -7}, IntCase{"+5", 5}, IntCase{"70000", 70000},
                      IntCase{"12abc", 12}, IntCase{"-2147483648", INT_MIN}, IntCase{"2147483647", INT_MAX},
                      IntCase{"", std::nullopt}, IntCase{"   ", std::nullopt},  // never reads on into "7"
                      IntCase{"abc", std::nullopt}, IntCase{"+-5", std::nullopt}, IntCase{"-", std::nullopt},
                      IntCase{"2147483648", std::nullopt}, IntCase{"-2147483649", std::nullopt},
                      IntCase{"99999999999999999999999", std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// LONG_MAX reads back and one more fails. The double parse stops at 'x', so "-2.5e3x" gives -2500.
// 1e999 overflows a double and fails.
TEST_F(IniFileTest, ReadLongAndDoubleHoldWhatTheirTypesHold) {
  ASSERT_NE(Open("[H]\nbig=9223372036854775807\nover=9223372036854775808\nd=-2.5e3x\nhuge=1e999\nnan=no\n"),
            nullptr);
  long number = 0;
  double real = 0;
  ASSERT_TRUE(Select("H", "big"));
  EXPECT_EQ(ini_readLong(fd_, &number), 0);
  EXPECT_EQ(number, LONG_MAX);
  ASSERT_TRUE(Select("H", "over"));
  EXPECT_EQ(ini_readLong(fd_, &number), -1);
  ASSERT_TRUE(Select("H", "d"));
  EXPECT_EQ(ini_readDouble(fd_, &real), 0);
  EXPECT_EQ(real, -2500.0);
  ASSERT_TRUE(Select("H", "huge"));
  EXPECT_EQ(ini_readDouble(fd_, &real), -1);
  ASSERT_TRUE(Select("H", "nan"));
  EXPECT_EQ(ini_readDouble(fd_, &real), -1);
  // real still holds -2500 from the "d" read, so neither failed double read wrote to it.
  EXPECT_EQ(real, -2500.0);
}

struct BoolCase {
  const char* word;
  int expected;  // -1: not a truth value
};

class IniReadBool : public IniFileTest, public ::testing::WithParamInterface<BoolCase> {};

// The sentinel 7 must remain whenever the word is not a truth value, and the word is streamed into
// each failure message.
TEST_P(IniReadBool, KnowsTheWordsOfASwitchInAnyCase) {
  ASSERT_NE(Open(std::string("[H]\nk=") + GetParam().word + "\n"), nullptr);
  ASSERT_TRUE(Select("H", "k"));
  int truth = 7;
  const int result = ini_readBool(fd_, &truth);
  EXPECT_EQ(result, GetParam().expected < 0 ? -1 : 0) << GetParam().word;
  EXPECT_EQ(truth, GetParam().expected < 0 ? 7 : GetParam().expected) << GetParam().word;
}

// Yes, on, true and 1 give 1, and no, off, false and 0 give 0, in any case and with blanks
// trimmed. "10", "01" and "falsehood" fail, so the whole word must match, not just its start.
INSTANTIATE_TEST_SUITE_P(Words, IniReadBool,
                         ::testing::Values(BoolCase{"Yes", 1}, BoolCase{"ON", 1}, BoolCase{"1", 1},
                                           BoolCase{" true ", 1}, BoolCase{"0", 0}, BoolCase{"off", 0},
                                           BoolCase{"No", 0}, BoolCase{"FALSE", 0}, BoolCase{"10", -1},
                                           BoolCase{"01", -1}, BoolCase{"2", -1}, BoolCase{"", -1},
                                           BoolCase{"maybe", -1}, BoolCase{"falsehood", -1}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// With ", " as delimiters, a comma followed by a blank splits once, but ",," gives an empty item,
// so "1553, 429,,708" has four items. Blank runs and outer blanks in " a  b   c " make no items,
// so it has three. Each read moves to the next item.
TEST_F(IniFileTest, ListModeSplitsTheValueIntoItems) {
  ASSERT_NE(Open("[H]\nmods=1553, 429,,708\nspaced= a  b   c \nempty=\n"), nullptr);
  ASSERT_EQ(ini_listDelims(fd_, ", "), 0);
  ASSERT_TRUE(Select("H", "mods"));
  EXPECT_EQ(ini_listLength(fd_), 4);
  char item[16];
  const char* expected[] = {"1553", "429", "", "708"};
  for (const char* want : expected) {
    ASSERT_GE(ini_readString(fd_, item, sizeof item), 0);
    EXPECT_STREQ(item, want);
  }
  EXPECT_EQ(ini_readString(fd_, item, sizeof item), -1);  // past the last item
  // Item indexes start at 0, so 4 is one past the last item of "mods".
  EXPECT_EQ(ini_listIndex(fd_, 4), -1);
  ASSERT_EQ(ini_listIndex(fd_, 1), 0);
  int number = 0;
  // The read takes item 1 and then moves on to item 2, which is empty.
  EXPECT_EQ(ini_readInt(fd_, &number), 0);
  EXPECT_EQ(number, 429);
  EXPECT_EQ(ini_dataLength(fd_), 0);  // now at the empty item

  ASSERT_TRUE(Select("H", "spaced"));
  EXPECT_EQ(ini_listLength(fd_), 3);
  ASSERT_EQ(ini_listIndex(fd_, 2), 0);
  ASSERT_GE(ini_readString(fd_, item, sizeof item), 0);
  EXPECT_STREQ(item, "c");
  ASSERT_TRUE(Select("H", "empty"));
  EXPECT_EQ(ini_listLength(fd_), 0);

  // Passing null delimiters ends list mode. The list length then fails, and the value reads whole
  // again.
  ASSERT_EQ(ini_listDelims(fd_, nullptr), 0);
  EXPECT_EQ(ini_listLength(fd_), -1);
  EXPECT_EQ(Value("H", "mods"), "1553, 429,,708");
}

}  // namespace
