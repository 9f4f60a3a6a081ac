/*
 * Keeps the table from FT_HANDLE numbers to shared FtInterface records, and builds the device list
 * from the backend's chips. RegisterInterface hands out a fresh number and UnregisterInterface
 * removes one. FindInterface looks a number up through a small per-thread cache. HandleOfInterface
 * searches the table by chip and interface. ListInterfaces expands each FTDI chip into one entry
 * per interface and marks those already open. OpenListed opens one entry through the backend and
 * registers it; StatusOf turns backend results into FT_STATUS values.
 */
#include "usbdriver/ft_interfaces.h"

#include <array>
#include <map>

#include "common/bounded_text.h"
#include "usbdriver/chip_naming.h"

namespace tvr::usbdriver {
namespace {

// Guards both gHandles and gLastHandle.
std::mutex gHandlesMutex;
std::map<std::uintptr_t, std::shared_ptr<FtInterface>> gHandles;
// Pre-incremented, so the first handle is 1. Number 0 stays free for the null handle, which
// FindInterface refuses.
std::uintptr_t gLastHandle = 0;

std::uintptr_t NumberOf(FT_HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

FT_HANDLE RegisterInterface(std::shared_ptr<FtInterface> ftInterface) {
  std::lock_guard lock(gHandlesMutex);
  const std::uintptr_t number = ++gLastHandle;
  gHandles.emplace(number, std::move(ftInterface));
  return reinterpret_cast<FT_HANDLE>(number);
}

// The returned reference lives in a thread_local slot or is the shared empty pointer. A caller
// must not keep it across its next lookup.
const std::shared_ptr<FtInterface>& FindInterface(FT_HANDLE handle) {
  // A thread's transfers look the same one or two handles up again and again: each thread keeps its
  // last two and skips the table's lock and the reference count for them. Numbers are never reused, so
  // a kept one is right while it is not spent; a closed one holds no chip interface (FT_Close let go
  // of it), only its record until the slot is taken by another handle.
  struct Kept {
    std::uintptr_t number = 0;
    std::shared_ptr<FtInterface> ftInterface;
  };
  // Two entries filled in turn; next counts the fills.
  thread_local std::array<Kept, 2> kept;
  thread_local std::size_t next = 0;
  // An empty pointer with thread lifetime, so a miss can still be returned by reference.
  thread_local const std::shared_ptr<FtInterface> none;
  const std::uintptr_t number = NumberOf(handle);
  if (number == 0) return none;
  for (const Kept& k : kept) {
    if (k.number != number) continue;
    // A spent kept entry is looked up again in the table. After FT_Close the number is gone and
    // none is returned. A cycled handle is still registered, so it comes back and its caller sees
    // spent.
    if (!k.ftInterface->spent) return k.ftInterface;
    break;
  }
  std::shared_ptr<FtInterface> found;
  {
    std::lock_guard lock(gHandlesMutex);
    const auto at = gHandles.find(number);
    if (at != gHandles.end()) found = at->second;
  }
  if (found == nullptr) return none;
  // Overwrites the older of the two slots. The shared pointer that slot held is released here,
  // outside the table lock.
  Kept& slot = kept[next++ % kept.size()];
  slot.number = number;
  slot.ftInterface = std::move(found);
  return slot.ftInterface;
}

// Moves ownership out before erasing, so the record outlives its table entry for FT_Close.
std::shared_ptr<FtInterface> UnregisterInterface(FT_HANDLE handle) {
  std::lock_guard lock(gHandlesMutex);
  const auto found = gHandles.find(NumberOf(handle));
  if (found == gHandles.end()) return nullptr;
  std::shared_ptr<FtInterface> ftInterface = std::move(found->second);
  gHandles.erase(found);
  return ftInterface;
}

// A linear scan. Spent records are skipped, so a cycled interface is not listed as opened.
FT_HANDLE HandleOfInterface(std::uint64_t chipKey, unsigned interfaceIndex) {
  std::lock_guard lock(gHandlesMutex);
  for (const auto& [number, ftInterface] : gHandles) {
    if (ftInterface->chip.key == chipKey && ftInterface->interfaceIndex == interfaceIndex && !ftInterface->spent)
      return reinterpret_cast<FT_HANDLE>(number);
  }
  return nullptr;
}

// kGone and kIo both become FT_IO_ERROR, as does any other value reaching the end.
FT_STATUS StatusOf(LinkStatus status) {
  switch (status) {
    case LinkStatus::kOk:
      return FT_OK;
    case LinkStatus::kBusy:
      return FT_DEVICE_NOT_OPENED;
    case LinkStatus::kNotFound:
      return FT_DEVICE_NOT_FOUND;
    case LinkStatus::kNoMemory:
      return FT_INSUFFICIENT_RESOURCES;
    case LinkStatus::kGone:
    case LinkStatus::kIo:
      break;
  }
  return FT_IO_ERROR;
}

// On a failed enumeration, *listed is left untouched and the backend's status is converted.
FT_STATUS ListInterfaces(std::vector<ListedInterface>* listed) {
  std::vector<ChipDescription> chips;
  const LinkStatus status = CurrentBackend().Enumerate(&chips);
  if (status != LinkStatus::kOk) return StatusOf(status);
  listed->clear();
  for (const ChipDescription& chip : chips) {
    if (!IsFtdiChip(chip.vendorId, chip.productId)) continue;
    for (unsigned i = 0; i < chip.interfaceCount; ++i) {
      ListedInterface entry{};
      entry.chip = chip;
      entry.interfaceIndex = i;
      FT_DEVICE_LIST_INFO_NODE& node = entry.node;
      node.ftHandle = HandleOfInterface(chip.key, i);
      // FT_FLAGS_OPENED is set while a live handle exists. FT_FLAGS_HISPEED is set for packets of
      // 512 bytes or more, so a chip with 64-byte packets gets only the opened bit, if any.
      node.Flags = (node.ftHandle != nullptr ? ULONG{FT_FLAGS_OPENED} : 0u) | (chip.packetSize >= 512 ? ULONG{FT_FLAGS_HISPEED} : 0u);
      node.Type = ChipTypeFromRelease(chip.release);
      // Vendor in the high 16 bits: vendor 0x0403 with product 0x6010 gives 0x04036010.
      node.ID = (static_cast<ULONG>(chip.vendorId) << 16) | chip.productId;
      node.LocId = chip.locationId;
      common::CopyText(node.SerialNumber, InterfaceSerial(chip.serial, i, chip.interfaceCount).c_str());
      common::CopyText(node.Description, InterfaceDescription(chip.product, i, chip.interfaceCount).c_str());
      listed->push_back(entry);
    }
  }
  return FT_OK;
}

// The record is registered only after a successful open, so a failed open leaves no handle behind.
// A backend that reports kOk but gives no link is answered with FT_OTHER_ERROR.
FT_STATUS OpenListed(const ListedInterface& listed, FT_HANDLE* handle) {
  auto ftInterface = std::make_shared<FtInterface>();
  ftInterface->chip = listed.chip;
  ftInterface->interfaceIndex = listed.interfaceIndex;
  const LinkStatus status = CurrentBackend().Open(listed.chip, listed.interfaceIndex, &ftInterface->link);
  if (status != LinkStatus::kOk || ftInterface->link == nullptr)
    return status == LinkStatus::kOk ? FT_STATUS{FT_OTHER_ERROR} : StatusOf(status);
  *handle = RegisterInterface(std::move(ftInterface));
  return FT_OK;
}

}  // namespace tvr::usbdriver
