// What is attached: the USB chip driver's device list in the log, the presence checks and the list of units.
// Each call takes a fresh list; nothing is cached.
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "KivoTiming.h"
#include "common/bounded_text.h"
#include "transport/usb/usb_device_table.h"

namespace tvr::transport::usb {
namespace {

// Only this many leading description characters are compared. Each interface's description is the
// type padded with blanks to 16 characters followed by its letter, so a 15-character type string
// matches both the A and the B interface of a unit.
constexpr std::size_t kTypeStringLength = 15;

// The whole list, or nothing when it cannot be had.
bool TakeList(std::vector<FT_DEVICE_LIST_INFO_NODE>* nodes) {
  DWORD count = 0;
  // An empty list counts as failure, so callers read a bus with nothing attached the same as a
  // list that could not be had.
  if (FT_CreateDeviceInfoList(&count) != FT_OK || count == 0) return false;
  // This can throw on allocation failure, which is why every caller wraps TakeList in try.
  nodes->assign(count, FT_DEVICE_LIST_INFO_NODE{});
  if (FT_GetDeviceInfoList(nodes->data(), &count) != FT_OK) return false;
  // The second call rewrites count, and resize keeps only the entries that call reports.
  nodes->resize(count);
  return true;
}

// strncmp stops at a terminator, so a shorter type string must match the description up to its
// end.
bool DescribesType(const FT_DEVICE_LIST_INFO_NODE& node, const char* typeString) {
  return std::strncmp(node.Description, typeString, kTypeStringLength) == 0;
}

// Exactly one unit of the type: two data interfaces, and the power interface when it is required.
BOOL ExactlyOneUnitOf(const char* typeString, bool needsPowerInterface) {
  std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
  // A throw while building the list reads as "not exactly one", never as an exception to the C
  // caller.
  try {
    if (!TakeList(&nodes)) return FALSE;
  } catch (...) {
    return FALSE;
  }
  unsigned data = 0;
  unsigned power = 0;
  for (const FT_DEVICE_LIST_INFO_NODE& node : nodes) {
    if (!DescribesType(node, typeString)) continue;
    // Each unit shows two 2232H interfaces, A and B. For example, one 429 unit with its power
    // interface gives data 2 and power 1, which is TRUE, and two such units give data 4, which is
    // FALSE.
    if (node.Type == FT_DEVICE_2232H) ++data;
    if (node.Type == FT_DEVICE_X_SERIES) ++power;
  }
  return data == 2 && (!needsPowerInterface || power == 1) ? TRUE : FALSE;
}

}  // namespace
}  // namespace tvr::transport::usb

using namespace tvr::transport::usb;

// This only writes to the log. An index whose details cannot be read is skipped without a line.
extern "C" void DisplayDevInfo(void) {
  DWORD count = 0;
  if (FT_CreateDeviceInfoList(&count) != FT_OK) {
    TimeStampFPrint("Error creating the device list.\n");
    return;
  }
  JustFPrint("====================\n");
  for (DWORD i = 0; i < count; ++i) {
    DWORD flags = 0;
    DWORD type = 0;
    DWORD id = 0;
    DWORD locId = 0;
    char serial[FT_SERIAL_NUMBER_LENGTH] = {};
    char description[FT_DESCRIPTION_LENGTH] = {};
    FT_HANDLE handle = nullptr;
    if (FT_GetDeviceInfoDetail(i, &flags, &type, &id, &locId, serial, description, &handle) != FT_OK) continue;
    TimeStampFPrint("Dev/Interface %d:\n", static_cast<int>(i));
    JustFPrint(" Flags=0x%08X\n", flags);
    JustFPrint(" Type=0x%08X\n", type);
    JustFPrint(" ID=0x%08X\n", id);
    JustFPrint(" LocId=0x%08X\n", locId);
    JustFPrint(" SerialNumber=%s\n", serial);
    JustFPrint(" Description=%s\n", description);
    // The whole handle value, also on 64-bit.
    JustFPrint(" ftHandle=0x%" PRIxPTR "\n", reinterpret_cast<std::uintptr_t>(handle));
    // The blank line goes only between entries, not after the last one.
    if (i + 1 < count) JustFPrint("\n");
  }
  JustFPrint("====================\n\n");
}

// All 2232H interfaces are counted whatever their description. Since each unit has two, a count of
// 4 means two units and gives TRUE.
extern "C" BOOL IsMoreThanOneUsbKivoDevicePresent(void) {
  std::vector<FT_DEVICE_LIST_INFO_NODE> nodes;
  try {
    if (!TakeList(&nodes)) return FALSE;
  } catch (...) {
    return FALSE;
  }
  unsigned dataInterfaces = 0;
  for (const FT_DEVICE_LIST_INFO_NODE& node : nodes) {
    if (node.Type == FT_DEVICE_2232H) ++dataInterfaces;
  }
  return dataInterfaces > 2 ? TRUE : FALSE;
}

// 1553 and multi-protocol units have no power interface of their own to count.
extern "C" BOOL IsExactlyOneUsbVkDevicePresent(void) { return ExactlyOneUnitOf(USBVK_TYPE_1553, false); }
extern "C" BOOL IsExactlyOneUsbQyrDevicePresent(void) { return ExactlyOneUnitOf(USBVK_TYPE_429, true); }
extern "C" BOOL IsExactlyOneUsbFeboDevicePresent(void) { return ExactlyOneUnitOf(USBVK_TYPE_FEBO, false); }

extern "C" void GetDevSerNums(unsigned int maxAltSerNumsListLen, char* pAltSerNumsList) {
  // With no room for the list, nothing is written at all.
  if (pAltSerNumsList == nullptr || maxAltSerNumsListLen == 0) return;
  const std::span<char> out(pAltSerNumsList, maxAltSerNumsListLen);
  DWORD count = 0;
  if (FT_CreateDeviceInfoList(&count) != FT_OK) {
    tvr::common::CopyText(out, "Error creating the device list.");
    return;
  }
  // The output is cleared first, so a throw below leaves an empty string rather than stale text.
  out[0] = '\0';
  try {
    std::string list;
    for (DWORD i = 0; i < count; ++i) {
      DWORD type = 0;
      char serial[FT_SERIAL_NUMBER_LENGTH] = {};
      if (FT_GetDeviceInfoDetail(i, nullptr, &type, nullptr, nullptr, serial, nullptr, nullptr) != FT_OK) continue;
      const std::size_t length = tvr::common::BoundedLength(serial, sizeof serial);
      // Only A interfaces are listed, with the letter dropped, so each unit appears once. For
      // example, "1234A" and "1234B" give the single entry "1234" in quotes.
      if (type != FT_DEVICE_2232H || length == 0 || serial[length - 1] != 'A') continue;
      list += '"';
      list.append(serial, length - 1);
      list += "\",";
    }
    // This drops the trailing comma, so two units give "a","b" with no separator after the last.
    if (!list.empty()) list.pop_back();
    tvr::common::CopyText(out, list.empty() ? "No Tavrin USB devices found." : list.c_str());
  } catch (...) {
    out[0] = '\0';
  }
}

extern "C" BOOL IsUsbVkDevicePresent(WORD vendorId, WORD productId, const char* pSerialNum) {
  // A null or empty serial never matches; use "*" for any unit.
  if (pSerialNum == nullptr || pSerialNum[0] == '\0') return FALSE;
  DWORD count = 0;
  if (FT_CreateDeviceInfoList(&count) != FT_OK) return FALSE;
  const bool any = std::strcmp(pSerialNum, "*") == 0;
  // The driver reports the vendor ID in the high 16 bits and the product ID in the low 16. For
  // example, vendor 0x1234 and product 0x5678 give 0x12345678.
  const DWORD wantedId = (static_cast<DWORD>(vendorId) << 16) | productId;
  const std::size_t serialLength = tvr::common::BoundedLength(pSerialNum, FT_SERIAL_NUMBER_LENGTH);
  for (DWORD i = 0; i < count; ++i) {
    DWORD id = 0;
    char serial[FT_SERIAL_NUMBER_LENGTH] = {};
    if (FT_GetDeviceInfoDetail(i, nullptr, nullptr, &id, nullptr, serial, nullptr, nullptr) != FT_OK) continue;
    if (id != wantedId) continue;
    if (any) return TRUE;
    // The listed serial is the unit's followed by its interface letter.
    const std::size_t length = tvr::common::BoundedLength(serial, sizeof serial);
    // For example, "1234" matches "1234A" and "1234B", but not "12345", "1234C" or "12345A".
    if (length == serialLength + 1 && std::strncmp(serial, pSerialNum, serialLength) == 0 &&
        (serial[serialLength] == 'A' || serial[serialLength] == 'B'))
      return TRUE;
  }
  return FALSE;
}
