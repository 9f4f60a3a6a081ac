// The production backend on a machine whatever its USB: the list is taken without error (empty where
// there is no USB support), and a chip that is not there does not open.
#include <gtest/gtest.h>

#include "ftd2xx.h"
#include "usbdriver/usb_backend.h"

namespace tvr::usbdriver {
namespace {

TEST(ProductionBackend, ListsWithoutErrorAndOpensNoAbsentChip) {
  std::vector<ChipDescription> chips;
  ASSERT_EQ(ProductionBackend().Enumerate(&chips), LinkStatus::kOk);
  ChipDescription absent;
  absent.vendorId = 0x0403;
  absent.productId = 0x6010;
  absent.interfaceCount = 2;
  absent.key = 0xFFFFFF;  // no bus has number 65535
  std::unique_ptr<InterfaceLink> link;
  EXPECT_EQ(ProductionBackend().Open(absent, 0, &link), LinkStatus::kNotFound);
  EXPECT_EQ(link, nullptr);

  DWORD count = 99;
  EXPECT_EQ(FT_CreateDeviceInfoList(&count), FT_OK);  // the default backend
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(FT_OpenEx(const_cast<char*>("NOSUCHUNIT000A"), FT_OPEN_BY_SERIAL_NUMBER, &handle),
            static_cast<FT_STATUS>(FT_DEVICE_NOT_FOUND));
}

}  // namespace
}  // namespace tvr::usbdriver
