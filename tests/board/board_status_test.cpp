/*
 * Checks the board status texts. Print_Error_7100 returns a fixed line, ending in a line break,
 * for each board code, and a formatted "No such error" line for any code it does not know.
 * Get_Error_String_7100 copies a text into the caller's buffer, truncates it to fit and pads the
 * rest with '\0'. Codes outside the board range, and unknown ones, reach that buffer without the
 * trailing line break.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tvr7100_errors.h"

namespace {

// The texts are compared byte for byte, spacing included, so any edit to a board text fails here.
TEST(BoardStatusText, KeepsTheBoardTextsExactly) {
  EXPECT_STREQ(Print_Error_7100(-1001),
               "Error opening kernel device; check TvrConfig settings [eopenkernel]\n");
  EXPECT_STREQ(Print_Error_7100(-1068), " Init_Timers_7100 called for too many boards [edevtoomany]\n");
  EXPECT_STREQ(Print_Error_7100(-1031), "Error getting physical memory addressekernelbankphysaddr]\n");
  EXPECT_STREQ(Print_Error_7100(-1089), "Kivo devices do not support this function or option [enotforkivo]\n");
  EXPECT_STREQ(Print_Error_7100(ekerneltimeout), "Timeout expired before interrupt occurred [ekerneltimeout]\n");
}

TEST(BoardStatusText, UnknownCodesAreFormattedWithALineBreak) {
  EXPECT_STREQ(Print_Error_7100(-1033), "No such error -1033\n");
  EXPECT_STREQ(Print_Error_7100(-1105), "No such error -1105\n");
  // INT_MIN is formatted in full as -2147483648.
  EXPECT_STREQ(Print_Error_7100(-2147483647 - 1), "No such error -2147483648\n");
}

struct StringCase {
  int code;
  int length;
  const char* expected;
};

// Names a case by its code and length in test output instead of printing its raw fields.
void PrintTo(const StringCase& c, std::ostream* os) { *os << "code " << c.code << " length " << c.length; }

class BoardErrorString : public testing::TestWithParam<StringCase> {};

// The buffer is prefilled with '#'. The text takes at most length - 1 characters, every byte up to
// length - 1 is '\0', and byte [length] keeps '#'. For example, -1002 with length 10 gives the 9
// characters "Error map" followed by one '\0'.
TEST_P(BoardErrorString, CopiesAtMostLengthMinusOneCharacters) {
  std::array<char, 300> buffer;
  buffer.fill('#');
  EXPECT_EQ(Get_Error_String_7100(GetParam().code, GetParam().length, buffer.data()), 0);
  EXPECT_STREQ(buffer.data(), GetParam().expected);
  for (int i = static_cast<int>(std::string(GetParam().expected).size()); i < GetParam().length; ++i)
    EXPECT_EQ(buffer[i], '\0') << i;
  EXPECT_EQ(buffer[GetParam().length], '#');
}

// Board codes keep their line break, as -1042 does, while code 0, -3231 and the unknown -1105 come
// back without one.
INSTANTIATE_TEST_SUITE_P(
    Table, BoardErrorString,
    testing::Values(StringCase{-1002, 10, "Error map"}, StringCase{-1002, 1, ""},
                    StringCase{-1042, 200,
                               "Timers and IrigB are not supported on this version of TVR-7100 board "
                               "[enotimersirig]\n"},
                    // Not board codes: the library explains them.
                    StringCase{0, 100, "Successful Completion [eSuccessfulCompletion]"},
                    StringCase{-3231, 11, "Device not"},
                    StringCase{-1105, 100, "No such error -1105"}));

// A length of 0 or below leaves the buffer as it was, and a null buffer is ignored. Every one of
// these calls still returns 0.
TEST(BoardErrorString, NullBufferOrLengthBelowOneWritesNothing) {
  std::array<char, 4> buffer{'a', 'b', 'c', '\0'};
  EXPECT_EQ(Get_Error_String_7100(-1002, 0, buffer.data()), 0);
  EXPECT_EQ(Get_Error_String_7100(-1002, -3, buffer.data()), 0);
  EXPECT_STREQ(buffer.data(), "abc");
  EXPECT_EQ(Get_Error_String_7100(-1002, 10, nullptr), 0);
}

}  // namespace
