// Interrupt counts kept by the driver, and the event-handle operations that only other platforms need.
#include "board/kernel_devices.h"
#include "board/kernel_port.h"

int Tvr_Get_Interrupt_Count(int device, DWORD* count) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (count == nullptr) return ekernelbadpointer;
  return tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_INTERRUPT_COUNT, count) == 0 ? 0 : egetintcount;
}

int Tvr_Get_Channel_Interrupt_Count(int device, unsigned channel, DWORD* count) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (count == nullptr) return ekernelbadpointer;
  uint32_t value = channel;  // in: the channel; out: its count
  if (tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_CHANNEL_INTERRUPT_COUNT, &value) != 0) return egetchintcount;
  *count = value;
  return 0;
}

int Tvr_Get_Interrupt_Channels(int device, BYTE* channels) {
  const t_devinfo* record = tvr::board::OpenDeviceRecord(device);
  if (record == nullptr) return ekernelbadparam;
  if (channels == nullptr) return ekernelbadpointer;
  return tvr::board::Kernel().Ioctl(record->iHandle, TVR_IOCTL_INTERRUPT_CHANNELS, channels) == 0 ? 0 : egetintchannels;
}

// Notification through event handles: the Linux driver wakes the waiting thread itself, so the calling
// sequence of other platforms (request, wait, cancel) stays valid without effect.
int Tvr_Initialize_Interrupt_For_Module(int /*device*/, int /*module*/) { return 0; }
int Tvr_Request_Interrupt_Notification(int /*device*/, int /*module*/, HANDLE /*event*/) { return 0; }
int Tvr_Cancel_Interrupt_Notification(int /*device*/, int /*module*/) { return 0; }
int Get_Event_Handle(int /*device*/, HANDLE* /*event*/) { return 0; }
int Release_Event_Handle(int /*device*/) { return 0; }
int Release_Event_Handle_For_Module(int /*device*/, int /*module*/) { return 0; }
