// Arbitrary bytes as what a unit's USB interface A sends the host: the chip driver's packet reading
// (two modem-status bytes at the head of every packet) and the USB transport's framing of replies. A
// simulated FT2232H carries the unit; the input's bytes are served as the interface's next transfers,
// before (bit 0 of byte 0 set) or instead of the unit's own reply. Read time-outs are 0 ms.
// Input: byte 0: bit 0 as above, bits 1-2 the access (word, word buffer, byte, byte buffer), bits 3-5
// the module; bytes 1-2 the offset; byte 3 the element count (1 to 256); byte 4 the size of the packets
// the input is cut into (1 to 256 bytes, status bytes included); the rest: the bytes.
// Checked: sanitizer findings, and that every call returns (libFuzzer's time-out).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "IniOptions.h"
#include "UsbLink2Ram.h"
#include "sim/usb/simulated_ft2232h.h"
#include "usbdriver/usb_backend.h"
#include "fuzz_check.h"

namespace {

using tvr::fuzz::Require;

constexpr char kSerial[] = "DTVR1553001553";

// What the input makes the chip send next: whole transfers, each as many bytes as ReadRaw may give.
struct Script {
  std::mutex mutex;
  std::deque<std::vector<std::uint8_t>> transfers;
  bool passUnitReplies = true;
};

class ScriptedLink final : public tvr::usbdriver::InterfaceLink {
 public:
  ScriptedLink(std::unique_ptr<tvr::usbdriver::InterfaceLink> inner, Script& script, bool scripted)
      : inner_(std::move(inner)), script_(script), scripted_(scripted) {}

  tvr::usbdriver::LinkStatus Reset() override { return inner_->Reset(); }
  tvr::usbdriver::LinkStatus Purge(bool receive, bool transmit) override { return inner_->Purge(receive, transmit); }
  tvr::usbdriver::LinkStatus SetLatencyTimer(std::uint8_t ms) override { return inner_->SetLatencyTimer(ms); }
  tvr::usbdriver::LinkStatus Write(std::span<const std::uint8_t> bytes, tvr::usbdriver::TimeLimit limit,
                             std::size_t* written) override {
    return inner_->Write(bytes, limit, written);
  }
  tvr::usbdriver::LinkStatus ReadRaw(std::span<std::uint8_t> raw, tvr::usbdriver::TimeLimit limit,
                               std::size_t* received) override {
    if (scripted_) {
      std::lock_guard lock(script_.mutex);
      if (!script_.transfers.empty()) {
        const std::vector<std::uint8_t> next = std::move(script_.transfers.front());
        script_.transfers.pop_front();
        *received = std::min(next.size(), raw.size());
        std::copy_n(next.begin(), *received, raw.begin());
        return tvr::usbdriver::LinkStatus::kOk;
      }
      if (!script_.passUnitReplies) {
        *received = 0;
        return tvr::usbdriver::LinkStatus::kOk;
      }
    }
    return inner_->ReadRaw(raw, limit, received);
  }
  tvr::usbdriver::LinkStatus CyclePort() override { return inner_->CyclePort(); }
  void Cancel() override { inner_->Cancel(); }

 private:
  std::unique_ptr<tvr::usbdriver::InterfaceLink> inner_;
  Script& script_;
  bool scripted_;
};

class ScriptedBus final : public tvr::usbdriver::Backend {
 public:
  explicit ScriptedBus(Script& script) : script_(script) {
    tvr::sim::ft2232h::UsbUnitSpec spec;
    spec.serial = kSerial;
    bus_.AddUnit(spec);
  }
  tvr::usbdriver::LinkStatus Enumerate(std::vector<tvr::usbdriver::ChipDescription>* chips) override { return bus_.Enumerate(chips); }
  tvr::usbdriver::LinkStatus Open(const tvr::usbdriver::ChipDescription& chip, unsigned interfaceIndex,
                            std::unique_ptr<tvr::usbdriver::InterfaceLink>* link) override {
    std::unique_ptr<tvr::usbdriver::InterfaceLink> inner;
    const tvr::usbdriver::LinkStatus status = bus_.Open(chip, interfaceIndex, &inner);
    if (status == tvr::usbdriver::LinkStatus::kOk)
      *link = std::make_unique<ScriptedLink>(std::move(inner), script_, interfaceIndex == 0);
    return status;
  }

 private:
  tvr::sim::usb::SimulatedFt2232h bus_;
  Script& script_;
};

class FuzzedLink : public CUsbLink2Ram {
 public:
  using CUsbLink2Ram::CUsbLink2Ram;
};

struct World {
  Script script;
  ScriptedBus bus{script};
  tvr::usbdriver::ScopedBackend installed{bus};
  std::unique_ptr<FuzzedLink> link;

  World() {
    iniOptions.option_MsgHeader_VersionOverride = -1;
    link = std::make_unique<FuzzedLink>(0x0403, 0x6010, kSerial, "TVR-1553KIVO/Vk", static_cast<BYTE>('A'));
    Require(link->IsReady());
    link->SetRWTimeouts(0);
  }
};

World& TheWorld() {
  static World world;
  return world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  World& world = TheWorld();
  const unsigned access = (data[0] >> 1) & 3u;
  const WORD module = static_cast<WORD>((data[0] >> 3) & 7u);
  const WORD offset = static_cast<WORD>(data[1] | (data[2] << 8));
  const unsigned count = data[3] + 1u;
  const std::size_t packet = data[4] + 1u;
  {
    std::lock_guard lock(world.script.mutex);
    world.script.transfers.clear();
    world.script.passUnitReplies = (data[0] & 1u) != 0;
    for (std::size_t at = 5; at < size; at += packet)
      world.script.transfers.emplace_back(data + at, data + std::min(size, at + packet));
  }
  FuzzedLink& link = *world.link;
  std::array<WORD, 256> words{};
  std::array<BYTE, 256> bytes{};
  switch (access) {
    case 0: (void)link.ReadWordFromDpr(module, offset); break;
    case 1: link.ReadWordBufferFromDpr(module, offset, words.data(), count); break;
    case 2: (void)link.ReadByteFromDpr(module, offset); break;
    default: link.ReadByteBufferFromDpr(module, offset, bytes.data(), count); break;
  }
  std::lock_guard lock(world.script.mutex);
  world.script.transfers.clear();
  return 0;
}
