// Which kind of unit a USB serial text names. The first eight characters of a unit's serial say its
// protocol ("CTVR1553..." is a MIL-STD-1553 unit); "*" names whichever single unit is attached, whose
// kind the presence checks tell.
#include <array>
#include <cstring>

#include "Bulkwire.h"
#include "kivo/kivo_internal.h"

namespace tvr::kivo {
namespace {

struct SerialKind {
  const char* prefix;
  const char* typeString;
};

constexpr std::size_t kPrefixLength = 8;
constexpr std::size_t kTypeStringLength = 15;
constexpr std::array<SerialKind, 3> kKinds{{
    {"CTVR1553", USBVK_TYPE_1553},
    {"CTVR0429", USBVK_TYPE_429},
    {"CTVR6200", USBVK_TYPE_FEBO},
}};
constexpr char kUnknownType[] = "TVR-Unknown";

const char* TypeOfTheSingleUnit() {
  if (IsMoreThanOneUsbKivoDevicePresent()) return nullptr;
  const bool vk = IsExactlyOneUsbVkDevicePresent() != FALSE;
  const bool qyr = IsExactlyOneUsbQyrDevicePresent() != FALSE;
  const bool febo = IsExactlyOneUsbFeboDevicePresent() != FALSE;
  if (vk && !qyr && !febo) return USBVK_TYPE_1553;
  if (qyr && !vk && !febo) return USBVK_TYPE_429;
  if (febo && !vk && !qyr) return USBVK_TYPE_FEBO;
  return nullptr;
}

}  // namespace

const char* UsbDeviceTypeFor(const char* serial) {
  if (std::strcmp(serial, "*") == 0) return TypeOfTheSingleUnit();
  for (const SerialKind& kind : kKinds) {
    if (std::strncmp(serial, kind.prefix, kPrefixLength) == 0) return kind.typeString;
  }
  return kUnknownType;
}

bool DescribesKivoUnit(const char* description) {
  for (const SerialKind& kind : kKinds) {
    if (std::strncmp(description, kind.typeString, kTypeStringLength) == 0) return true;
  }
  return false;
}

}  // namespace tvr::kivo
