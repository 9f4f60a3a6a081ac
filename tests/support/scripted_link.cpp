/*
 * Implements the scripted transport. Each send is recorded, and unless FailSends makes it fail, it
 * goes to Serve. Serve applies a write to one of the eight module memories, or pushes an echoed
 * reply into a fixed ring of 32 messages. Each read takes the next script step, or Deliver when
 * the script is empty, and NextIncoming turns that step into the ring's front reply, a copy of a
 * stray reply, nothing, or an error code. A failed send is still traced and recorded, but it never
 * reaches Serve, so it never queues a reply.
 */
#include "support/scripted_link.h"

#include <algorithm>
#include <cstring>

#include "common/bounded_text.h"

namespace tvr::test {

Message Message::Of(const std::vector<BYTE>& content) {
  Message message;
  // Content longer than the buffer is cut to its size, and the unused bytes stay zero.
  message.size = static_cast<unsigned int>(std::min(content.size(), message.bytes.size()));
  std::copy_n(content.begin(), message.size, message.bytes.begin());
  return message;
}

CDprMsgHeader Message::Header() const {
  CDprMsgHeader header;
  header.ImportFromMsgHeader(bytes.data());
  return header;
}

std::vector<BYTE> Message::Body(unsigned int headerSize) const {
  // A message no longer than its header has an empty body, as a read request of the header alone
  // does.
  if (size <= headerSize) return {};
  return {bytes.begin() + headerSize, bytes.begin() + size};
}

ScriptedLink::ScriptedLink(unsigned int maxMessageSize)
    : memory_(std::make_unique<std::array<std::array<BYTE, 0x10000>, 8>>()) {
  sent_.reserve(512);
  trace_.reserve(8192);
  // The sizes are set before mOpen. deviceIsConnected becomes true only when mOpen leaves no
  // error, which this mOpen never sets.
  mHardwareBufferSize = maxMessageSize;
  mMaxMessageSizeSupported = maxMessageSize;
  mOpen();
  if (mLastError == 0) mMLoopThreadParams.deviceIsConnected = true;
}

ScriptedLink::~ScriptedLink() { mCloseDerived(); }

// The module number wraps into the eight memories, so module 9 reaches memory 1. Offsets wrap at
// 0xFFFF in PokeBytes, PeekBytes and Serve, so byte 0x10000 lands on 0.
BYTE* ScriptedLink::Memory(WORD module) { return (*memory_)[module & 7].data(); }

void ScriptedLink::PokeBytes(WORD module, unsigned int offset, const std::vector<BYTE>& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) Memory(module)[(offset + i) & 0xFFFF] = bytes[i];
}

std::vector<BYTE> ScriptedLink::PeekBytes(WORD module, unsigned int offset, unsigned int count) const {
  std::vector<BYTE> bytes(count);
  for (unsigned int i = 0; i < count; ++i) bytes[i] = (*memory_)[module & 7][(offset + i) & 0xFFFF];
  return bytes;
}

void ScriptedLink::QueueDelivery(int count) {
  for (int i = 0; i < count; ++i) script_.push_back({Step::Deliver, 0, nullptr});
}

void ScriptedLink::QueueLostReply() { script_.push_back({Step::Lose, 0, nullptr}); }

void ScriptedLink::QueueEmptyRead(int count) {
  for (int i = 0; i < count; ++i) script_.push_back({Step::Empty, 0, nullptr});
}

void ScriptedLink::QueueDuplicateReply() { script_.push_back({Step::Duplicate, 0, nullptr}); }

void ScriptedLink::QueueStrayReply(const Message& reply) {
  script_.push_back({Step::Stray, 0, std::make_shared<const Message>(reply)});
}

void ScriptedLink::QueueReadError(int code) { script_.push_back({Step::Fail, code, nullptr}); }

void ScriptedLink::FailSends(int count, int code, int after) {
  // Each call replaces the previous setting. For example, FailSends(2, code, 1) serves the next
  // send, fails the two after it, and serves every send after those. Only mWriteMessageToDpr
  // counts these; mWriteBufferToDevice never fails.
  goodSendsBeforeFailing_ = after;
  failingSends_ = count;
  sendFailureCode_ = code;
}

Message ScriptedLink::WithOffset(const Message& request, DWORD offset) {
  CDprMsgHeader header = request.Header();
  header.SetOffsetAddress(offset);
  Message reply = request;
  // Only the header is rewritten. The body bytes come from the request, which are zeros after a
  // header-only read request.
  header.ExportToMsgHeader(reply.bytes.data());
  // A read request is the header alone; a reply carries the data after it.
  const auto headerSize = static_cast<unsigned int>(header.GetMsgHeaderSize());
  const unsigned int elementSize = (header.GetCmdWord() & MSGCMD_WORD_ACCESS) ? 2 : 1;
  // The reply is sized as a real reply would be: the header plus the data. A word read of 4
  // elements yields the header plus 8 bytes.
  reply.size = headerSize + header.GetNumDataElements() * elementSize;
  return reply;
}

void ScriptedLink::ClearRecord() {
  sent_.clear();
  trace_.clear();
}

void ScriptedLink::SetAdditionalDbgInfo(const char* text) { tvr::common::CopyText(mLastErrorAdditionalDbgInfo, text); }

void ScriptedLink::mOpen() {
  mLastError = 0;
  mDeviceIsOpen = true;
}

void ScriptedLink::mCloseDerived() {
  mLastError = 0;
  mDeviceIsOpen = false;
  mMLoopThreadParams.deviceIsConnected = false;
}

void ScriptedLink::Record(const BYTE* bytes, unsigned int size) {
  trace_.push_back('W');
  // lastSent_ is filled even when keepSent_ is off, because Serve and LastTagSent read it.
  lastSent_.size = std::min<unsigned int>(size, LINK2RAM_MESSAGE_BUFFER_SIZE);
  std::memcpy(lastSent_.bytes.data(), bytes, lastSent_.size);
  if (keepSent_) sent_.push_back(lastSent_);
}

void ScriptedLink::mWriteMessageToDpr(unsigned int numCharsToWrite) {
  mLastError = 0;
  Record(mWriteMessage, numCharsToWrite);
  // The budget of good sends is used up before any send fails.
  if (goodSendsBeforeFailing_ > 0) {
    --goodSendsBeforeFailing_;
  } else if (failingSends_ > 0) {
    --failingSends_;
    mLastError = sendFailureCode_;
    return;
  }
  Serve(lastSent_);
}

// The unit: applies a write, answers a read with the request header and the data.
void ScriptedLink::Serve(const Message& request) {
  CDprMsgHeader header;
  // A header that does not import is ignored: no write is applied and no reply is queued.
  if (header.ImportFromMsgHeader(request.bytes.data()) != 0) return;
  const auto headerSize = static_cast<unsigned int>(header.GetMsgHeaderSize());
  const WORD command = header.GetCmdWord();
  const unsigned int bytes = header.GetNumDataElements() * ((command & MSGCMD_WORD_ACCESS) ? 2u : 1u);
  BYTE* memory = Memory(command & MSGCMD_MODULE_MASK);
  const DWORD offset = header.GetOffsetAddress();
  if (command & MSGCMD_WRITE) {
    // Only the data bytes the message actually carries are written, so a short write message
    // applies just a prefix.
    for (unsigned int i = 0; i < bytes && headerSize + i < request.size; ++i) {
      memory[(offset + i) & 0xFFFF] = request.bytes[headerSize + i];
    }
    return;
  }
  if (unitSilent_) return;
  Message reply;
  std::memcpy(reply.bytes.data(), request.bytes.data(), headerSize);
  // Only a version 1 header has its last byte replaced, and only when a fixed answer is set;
  // otherwise the request's byte is echoed.
  if (headerSize == MESSAGE_HEADER_V1_SIZE && fixedDebugByte_) reply.bytes[MESSAGE_HEADER_V1_SIZE - 1] = *fixedDebugByte_;
  for (unsigned int i = 0; i < bytes && headerSize + i < reply.bytes.size(); ++i) {
    reply.bytes[headerSize + i] = memory[(offset + i) & 0xFFFF];
  }
  reply.size = std::min<unsigned int>(headerSize + bytes, LINK2RAM_MESSAGE_BUFFER_SIZE);
  PushReply(reply);
}

void ScriptedLink::PushReply(const Message& reply) {
  // When the ring is full, the new reply takes the slot of the oldest.
  if (inboxCount_ == kInboxCapacity) PopReply();  // the oldest reply is lost, as a full socket would
  inbox_[(inboxHead_ + inboxCount_) % kInboxCapacity] = reply;
  ++inboxCount_;
}

void ScriptedLink::PopReply() {
  if (inboxCount_ == 0) return;
  inboxHead_ = (inboxHead_ + 1) % kInboxCapacity;
  --inboxCount_;
}

const Message* ScriptedLink::NextIncoming(int* code) {
  *code = 0;
  ReadEvent event;
  if (!script_.empty()) {
    event = script_.front();
    script_.pop_front();
  }
  // The pointer into the ring stays valid after PopReply, because the slot is not overwritten
  // until the next push. A caller must therefore copy the reply before anything else sends.
  const Message* front = inboxCount_ > 0 ? &inbox_[inboxHead_] : nullptr;
  switch (event.step) {
    case Step::Deliver:
      if (front == nullptr) break;
      PopReply();  // the slot stays intact until the next push
      return front;
    case Step::Lose:
      // Lose drops the front reply even when the inbox is empty, and the read then times out.
      PopReply();
      break;
    case Step::Empty:
      break;
    case Step::Duplicate:
      // Duplicate leaves the reply in the ring, so the next Deliver hands the same reply over
      // again.
      if (front != nullptr) return front;
      break;
    case Step::Stray:
      strayCopy_ = *event.stray;  // the script's copy goes with the event
      // The stray reply is copied into a member, so the returned pointer outlives the popped
      // script event.
      return &strayCopy_;
    case Step::Fail:
      *code = event.code;
      return nullptr;
  }
  *code = kReadTimeoutCode;
  return nullptr;
}

void ScriptedLink::mReadMessageFromDpr(unsigned int numCharsToRead) {
  mLastError = 0;
  trace_.push_back('R');
  lastReadSize_ = numCharsToRead;
  int code = 0;
  const Message* incoming = NextIncoming(&code);
  if (incoming == nullptr) {
    mLastError = code;
    return;
  }
  // What fits is copied even when the sizes differ. A 20-byte reply to a 16-byte read copies 16
  // bytes and sets eReceivedGreaterBytePkt.
  const unsigned int copied = std::min({incoming->size, numCharsToRead, LINK2RAM_MESSAGE_BUFFER_SIZE + 0u});
  std::memcpy(mReadMessage, incoming->bytes.data(), copied);
  if (incoming->size < numCharsToRead) mLastError = eReceivedFewerBytePkt;
  if (incoming->size > numCharsToRead) mLastError = eReceivedGreaterBytePkt;
}

void ScriptedLink::mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) {
  if (pDebugTimer != nullptr) SnapshotDebugTimer(pDebugTimer, "ScriptedLink:read");
  mReadMessageFromDpr(numCharsToRead);
}

void ScriptedLink::mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                        unsigned int* pNumCharsWritten) {
  mLastError = 0;
  Record(pBuffer, numCharsToWrite);
  Serve(lastSent_);
  *pNumCharsWritten = lastSent_.size;
}

// Unlike mReadMessageFromDpr, this read sets no size error. It answers false when no bytes
// arrived.
bool ScriptedLink::mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) {
  mLastError = 0;
  trace_.push_back('R');
  *pNumCharsRead = 0;
  int code = 0;
  const Message* incoming = NextIncoming(&code);
  if (incoming == nullptr) {
    mLastError = code;
    return false;
  }
  *pNumCharsRead = std::min(incoming->size, maxCharsToRead);
  std::memcpy(pBuffer, incoming->bytes.data(), *pNumCharsRead);
  return *pNumCharsRead > 0;
}

void ScriptedLink::mSetRWTimeouts() { mLastError = 0; }

void ScriptedLink::mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                              unsigned int timeOutInMilliSeconds, int* pErrReturn) {
  ++waitCalls;
  waitModule = moduleNum;
  waitOffset = interruptEventReqOffset;
  waitTimeout = timeOutInMilliSeconds;
  // The outcome is whatever a test stored in waitOutcome beforehand; the arguments are only
  // recorded.
  mLastError = waitOutcome;
  *pErrReturn = waitOutcome;
}

bool ScriptedLink::mTakeWaitingMessage(unsigned int, unsigned int* pNumCharsRead) {
  *pNumCharsRead = 0;
  // The front reply is taken without consulting the script, and only when waiting messages are
  // made visible. The wait time is ignored.
  if (!waitingVisible_ || inboxCount_ == 0) return false;
  const Message& front = inbox_[inboxHead_];
  std::memcpy(mReadMessage, front.bytes.data(), front.size);
  *pNumCharsRead = front.size;
  PopReply();
  trace_.push_back('T');
  return true;
}

}  // namespace tvr::test
