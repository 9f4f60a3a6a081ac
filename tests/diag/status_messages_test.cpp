/*
 * Checks the library's status texts: Print_Error_KIVO answers the table message for a listed code,
 * or "No such error" followed by the code for an unlisted one, and Get_Error_String_KIVO copies
 * that text into a caller's buffer. The table itself must hold unique codes and end every message
 * with a bracketed name. The buffer tests fix how many bytes are written for short, long, zero,
 * negative and null requests.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "Link2Ram_Error.h"
#include "diag/status_table.h"

namespace {

// One status code and the exact text expected for it.
struct KnownText {
  int code;
  const char* text;
};

// Lets gtest name a failing parameter by its code instead of dumping the struct's bytes.
void PrintTo(const KnownText& c, std::ostream* os) { *os << "code " << c.code; }

class LibraryStatusText : public testing::TestWithParam<KnownText> {};

TEST_P(LibraryStatusText, PrintsTheExactMessage) {
  EXPECT_STREQ(Print_Error_KIVO(GetParam().code), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LibraryStatusText,
    testing::Values(
        KnownText{0, "Successful Completion [eSuccessfulCompletion]"},
        KnownText{-1038, "Timeout expired before interrupt occurred [ekerneltimeout]"},
        KnownText{-3200, "Something went Kappluey [ekappluey]"},
        KnownText{-3201, " [FT_INVALID_HANDLE]"}, KnownText{-3218, " [FT_OTHER_ERROR]"},
        KnownText{-3238, "'Mesage-Read with EOM-Clear' not supported in local Tvr-7100 Family devices "
                         "[eEomClearNotSupported]"},
        KnownText{-3294, "Could not connect to USB Kivo. Serial# is '*', but multiple devs found - run "
                         "TvrConfig to config [eUsbKivoMultipleDevsAsStar]"},
        KnownText{-3311, "Function has not been implemented (yet) [eFunctionNotImplemented]"},
        KnownText{-3400, "Device number is incorrectly listed as Kivo device [eNonKivoDeviceListedAsKivo]"},
        // The capped driver statuses.
        KnownText{-3219, " [FT_DEVICE_LIST_NOT_READY]"},
        KnownText{-3220, "USB driver status of 20 or above (not a known driver status) [eFT_UNKNOWN_STATUS]"},
        // Codes with no message.
        KnownText{-3237, "No such error -3237"}, KnownText{1, "No such error 1"},
        KnownText{-2147483647 - 1, "No such error -2147483648"}));

// Each entry is compared only with those after it, so every pair of codes is checked once.
TEST(LibraryStatusTable, EveryMessageEndsWithABracketedNameAndCodesAreUnique) {
  for (std::size_t i = 0; i < tvr::diag::kLibraryStatusTable.size(); ++i) {
    const auto& entry = tvr::diag::kLibraryStatusTable[i];
    const std::string text = entry.message;
    EXPECT_EQ(text.back(), ']') << entry.code;
    EXPECT_NE(text.find(" ["), std::string::npos) << entry.code;
    for (std::size_t j = i + 1; j < tvr::diag::kLibraryStatusTable.size(); ++j)
      EXPECT_NE(entry.code, tvr::diag::kLibraryStatusTable[j].code);
  }
}

TEST(GetErrorStringKivo, CutsAtTheLengthAndTerminatesThere) {
  std::array<char, 16> out;
  out.fill('#');
  // With length 10 exactly ten characters of the message are copied and a terminator is placed at
  // index 10, so the call writes length + 1 bytes.
  Get_Error_String_KIVO(-3231, 10, out.data());
  EXPECT_EQ(std::string(out.data(), 10), "Device not");
  EXPECT_EQ(out[10], '\0');
  EXPECT_EQ(out[11], '#');  // nothing past length + 1 bytes is touched
}

TEST(GetErrorStringKivo, ZeroFillsAfterAShortMessageAndCapsLengthAt254) {
  std::array<char, 301> out;
  out.fill('#');
  Get_Error_String_KIVO(-3294, 300, out.data());
  EXPECT_STREQ(out.data(), Print_Error_KIVO(-3294));
  // Every byte from the end of the message up to index 254 is zero; a request of 300 writes 255
  // bytes, so index 255 keeps its fill.
  for (std::size_t i = std::strlen(out.data()); i <= 254; ++i) EXPECT_EQ(out[i], '\0') << i;
  EXPECT_EQ(out[255], '#');
}

TEST(GetErrorStringKivo, ZeroOrNegativeLengthGivesAnEmptyTextAndNullIsIgnored) {
  std::array<char, 4> out{'x', 'y', 'z', '\0'};
  // Length 0 writes only the terminator at out[0]; out[1] keeps its 'y'.
  Get_Error_String_KIVO(0, 0, out.data());
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], 'y');
  out[0] = 'x';
  // A negative length behaves like zero.
  Get_Error_String_KIVO(0, -5, out.data());
  EXPECT_EQ(out[0], '\0');
  // A null buffer must be ignored; the only check is that the call returns.
  Get_Error_String_KIVO(0, 10, nullptr);
}

}  // namespace
