// The name hash of the INI index is the IEEE 802.3 CRC-32, over lower-cased bytes unless case counts.
#include <gtest/gtest.h>

#include "config/ini_text.h"

namespace {

using tvr::config::NameCrc;

TEST(IniNameCrc, IsTheStandardCrc32AndFoldsCaseOnlyWhenAsked) {
  EXPECT_EQ(NameCrc("123456789", true), 0xCBF43926u);  // the published check value
  EXPECT_EQ(NameCrc("", true), 0u);
  EXPECT_EQ(NameCrc("a", true), 0xE8B7BE43u);
  EXPECT_EQ(NameCrc("DEV12", false), NameCrc("dev12", true));
  EXPECT_NE(NameCrc("DEV12", true), NameCrc("dev12", true));
  EXPECT_EQ(NameCrc("\xC4rger", false), NameCrc("\xC4RGER", false));  // only ASCII letters fold
  EXPECT_NE(NameCrc("\xC4", false), NameCrc("\xE4", false));
}

}  // namespace
