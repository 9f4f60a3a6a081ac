// A C program and the library share records through the public headers (the handle table
// remoteDevices, the options record iniOptions, the board records): both compilers must lay them out
// alike, field for field.
#include <gtest/gtest.h>

#include <string>

#include "c_layout.h"

namespace {

#define SIZE_FACT(type) {"sizeof " #type, sizeof(type)},
#define OFFSET_FACT(type, field) {#type "." #field, offsetof(type, field)},
const t_LayoutFact kCxxLayout[] = {TVR_LAYOUT_FACTS(SIZE_FACT, OFFSET_FACT)};

TEST(PublicRecords, HaveTheSameLayoutInCAndInCxx) {
  ASSERT_EQ(tvrCLayoutCount, std::size(kCxxLayout));
  for (std::size_t i = 0; i < tvrCLayoutCount; ++i) {
    EXPECT_STREQ(tvrCLayout[i].name, kCxxLayout[i].name);
    EXPECT_EQ(tvrCLayout[i].value, kCxxLayout[i].value) << kCxxLayout[i].name;
  }
}

}  // namespace
