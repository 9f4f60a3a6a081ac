#pragma once
// A data channel whose "unit" is memory in the test: it answers every read request from its module
// memories and applies every write, and records each request, so a test sees exactly which transactions
// an entry point asked the engine for.
#include <array>
#include <cstring>
#include <vector>

#include "Link2Ram.h"

namespace tvr::test {

class InMemoryUnit final : public CLink2Ram {
 public:
  struct Request {
    WORD command;
    WORD offset;
    WORD count;
  };

  InMemoryUnit() : memory_(8) {
    mMaxMessageSizeSupported = 1471;
    SetMsgHeaderVersion(MESSAGE_HEADER_V0_VERSION);
    mDeviceIsOpen = true;
    mMLoopThreadParams.deviceIsConnected = true;
  }

  ~InMemoryUnit() override {
    if (destroyed != nullptr) ++*destroyed;
  }

  std::vector<Request> requests;
  int* destroyed = nullptr;  // counts deletions, for tests of who deletes a channel
  BYTE* Module(int module) { return memory_[module].data(); }
  void SetWord(int module, WORD offset, WORD value) { std::memcpy(Module(module) + offset, &value, 2); }
  WORD Word(int module, WORD offset) {
    WORD value;
    std::memcpy(&value, Module(module) + offset, 2);
    return value;
  }
  // Leaves a failure behind, as a failed transaction would.
  void SetLastError(int status) { mLastError = status; }
  void Disconnect() { mDeviceIsOpen = false; }

 protected:
  void mOpen() override { mDeviceIsOpen = true; }
  void mCloseDerived() override { mDeviceIsOpen = false; }
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override {
    mLastError = 0;
    const Request request{Get(0), Get(2), Get(4)};
    requests.push_back(request);
    const bool words = (request.command & MSGCMD_WORD_ACCESS) != 0;
    const unsigned int bytes = request.count * (words ? 2u : 1u);
    BYTE* memory = Module(request.command & MSGCMD_MODULE_MASK);
    if (request.command & MSGCMD_WRITE) {
      if (numCharsToWrite >= MESSAGE_HEADER_V0_SIZE + bytes)
        for (unsigned int i = 0; i < bytes; ++i) memory[(request.offset + i) & 0xFFFF] = mWriteMessage[6 + i];
      return;
    }
    std::memcpy(reply_, mWriteMessage, MESSAGE_HEADER_V0_SIZE);
    for (unsigned int i = 0; i < bytes; ++i) reply_[6 + i] = memory[(request.offset + i) & 0xFFFF];
    replyPending_ = true;
  }
  void mReadMessageFromDpr(unsigned int numCharsToRead) override {
    mLastError = 0;
    if (!replyPending_ || numCharsToRead > sizeof reply_) {
      mLastError = eReadReplyTimeout;
      return;
    }
    std::memcpy(mReadMessage, reply_, numCharsToRead);
    replyPending_ = false;
  }
  void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming*) override {
    mReadMessageFromDpr(numCharsToRead);
  }
  void mWriteBufferToDevice(const BYTE*, unsigned int, unsigned int* written) override {
    if (written) *written = 0;
  }
  bool mReadBufferFromDevice(BYTE*, unsigned int, unsigned int* read) override {
    if (read) *read = 0;
    return false;
  }
  void mSetRWTimeouts() override {}
  void mWait_For_Module_Interrupt(WORD, unsigned int, unsigned int, int* status) override {
    if (status) *status = ekerneltimeout;
  }

 private:
  WORD Get(int at) const { return static_cast<WORD>(mWriteMessage[at] | (mWriteMessage[at + 1] << 8)); }

  std::vector<std::array<BYTE, 65536>> memory_;
  BYTE reply_[LINK2RAM_MESSAGE_BUFFER_SIZE] = {};
  bool replyPending_ = false;
};

}  // namespace tvr::test
