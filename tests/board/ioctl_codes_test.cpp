// The driver's request codes are the standard Linux encodings of type 'E', the request number and the
// size of the record each request carries.
#include <gtest/gtest.h>
#include <linux/ioctl.h>

#include "tvrsysio.h"

namespace {

TEST(DriverRequestCodes, EqualTheLinuxEncodingOfTheirRecords) {
  EXPECT_EQ(TVR_IOCTL_BANK_INFO, static_cast<unsigned long>(_IOWR('E', 1, TvrBankInfo)));
  EXPECT_EQ(TVR_IOCTL_INTERRUPT_COUNT, static_cast<unsigned long>(_IOR('E', 2, uint32_t)));
  EXPECT_EQ(TVR_IOCTL_CHANNEL_INTERRUPT_COUNT, static_cast<unsigned long>(_IOWR('E', 3, uint32_t)));
  EXPECT_EQ(TVR_IOCTL_INTERRUPT_CHANNELS, static_cast<unsigned long>(_IOR('E', 4, uint8_t)));
  EXPECT_EQ(TVR_IOCTL_IRQ_NUMBER, static_cast<unsigned long>(_IOR('E', 5, uint32_t)));
  EXPECT_EQ(TVR_IOCTL_WAIT_FOR_INTERRUPT, static_cast<unsigned long>(_IO('E', 6)));
  EXPECT_EQ(TVR_IOCTL_WAIT_FOR_MODULE_INTERRUPT, static_cast<unsigned long>(_IOWR('E', 8, TvrIRQRequest)));
  EXPECT_EQ(TVR_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS,
            static_cast<unsigned long>(_IOWR('E', 9, TvrMultipleIRQMultipleDeviceRequest)));
}

}  // namespace
