#pragma once
// A scripted, in-memory transport for the transaction engine. Behind it sits a tiny unit: eight 64 KiB
// module memories that apply write requests and answer read requests in kind (the request header,
// unchanged, followed by the data). Every message the engine sends is recorded, and a script decides
// what each read of the engine gets: the unit's next reply, nothing (a lost reply or a silent wire), the
// same reply twice, a reply that belongs to no request, or a transport error.
//
// The transport allocates nothing once built (fixed message records, a fixed reply queue), so tests can
// count the engine's own allocations across whole transactions.
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Link2Ram.h"

namespace tvr::test {

struct Message {
  std::array<BYTE, LINK2RAM_MESSAGE_BUFFER_SIZE> bytes{};
  unsigned int size = 0;

  static Message Of(const std::vector<BYTE>& content);
  CDprMsgHeader Header() const;
  std::vector<BYTE> Body(unsigned int headerSize) const;
};

class ScriptedLink : public CLink2Ram {
 public:
  static constexpr int kReadTimeoutCode = eReadPacketTimeout;  // what a read with nothing to get leaves
  static constexpr unsigned int kUdpMessageSize = 1471;
  static constexpr unsigned int kUsbMessageSize = 512;

  explicit ScriptedLink(unsigned int maxMessageSize = kUdpMessageSize);
  ~ScriptedLink() override;

  // ---- The unit behind the wire ----
  BYTE* Memory(WORD module);
  void PokeBytes(WORD module, unsigned int offset, const std::vector<BYTE>& bytes);
  std::vector<BYTE> PeekBytes(WORD module, unsigned int offset, unsigned int count) const;
  // The unit stops answering read requests (writes are still applied).
  void SetUnitSilent(bool silent) { unitSilent_ = silent; }
  // The unit answers version 1 reads with the debug byte cleared instead of echoed.
  void SetEchoesDebugByte(bool echoes) { SetDebugByteAnswer(echoes ? std::nullopt : std::optional<BYTE>(0)); }
  // The unit answers version 1 reads with this debug byte; none: it echoes the request's.
  void SetDebugByteAnswer(std::optional<BYTE> fixed) { fixedDebugByte_ = fixed; }
  // Replies waiting in the inbox can be taken between transactions (as from a socket's queue); each
  // one taken that way shows as 'T' in the trace. Off: the transport has no such queue.
  void SetWaitingMessagesVisible(bool visible) { waitingVisible_ = visible; }

  // ---- Script of the engine's reads (consumed in order; an empty script delivers the next reply) ----
  void QueueDelivery(int count = 1);           // reads get the unit's next reply, as by default
  void QueueLostReply();                       // the unit's next reply is dropped; the read times out
  void QueueEmptyRead(int count = 1);          // reads time out; queued replies wait
  void QueueDuplicateReply();                  // the next reply arrives twice
  void QueueStrayReply(const Message& reply);  // a reply that is not (necessarily) the unit's
  void QueueReadError(int code);               // the transport fails this read
  // After `after` good sends, the next count sends fail with code (nothing reaches the unit).
  void FailSends(int count, int code, int after = 0);

  // A copy of a request with one header field changed: a reply to some other request.
  static Message WithOffset(const Message& request, DWORD offset);

  // ---- What happened ----
  const std::vector<Message>& Sent() const { return sent_; }
  // 'W' per send, 'R' per read, 'T' per waiting message taken, in order.
  const std::string& Trace() const { return trace_; }
  unsigned int LastReadSize() const { return lastReadSize_; }
  void ClearRecord();
  // Long runs keep only the trace, not every message.
  void KeepSentMessages(bool keep) { keepSent_ = keep; }

  // ---- Reach into the engine for the tests ----
  using CLink2Ram::mSetMessageHeaderVersionFromDataDevice;
  BYTE LastTagSent() const { return lastSent_.Header().GetMsgHeaderDebug(); }
  void Disconnect() { mMLoopThreadParams.deviceIsConnected = false; }
  void Close() { mCloseDerived(); }
  void SetMaxMessageSize(unsigned int size) { mMaxMessageSizeSupported = size; }
  unsigned int WriteBodyOffset() const { return static_cast<unsigned int>(mpWriteBytesMessageBody - mWriteMessage); }
  unsigned int ReadBodyOffset() const { return static_cast<unsigned int>(mpReadBytesMessageBody - mReadMessage); }
  unsigned int HeaderVersionInUse() const { return mWriteMsgHeader.GetMsgHeaderVer(); }
  bool LoggerEnabled() const { return mLoggerEnabled; }
  const char* LogFileName() const { return mLogFileName; }
  const char* ChannelName() const { return mChannelName; }
  void SetAdditionalDbgInfo(const char* text);

  // Interrupt waits seen by the transport, and the outcome it reports.
  int waitCalls = 0;
  WORD waitModule = 0;
  unsigned int waitOffset = 0;
  unsigned int waitTimeout = 0;
  int waitOutcome = 0;

 protected:
  void mOpen() override;
  void mCloseDerived() override;
  void mWriteMessageToDpr(unsigned int numCharsToWrite) override;
  void mReadMessageFromDpr(unsigned int numCharsToRead) override;
  void mReadMessageFromDpr_Debug(unsigned int numCharsToRead, t_DebugTiming* pDebugTimer) override;
  void mWriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                            unsigned int* pNumCharsWritten) override;
  bool mReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) override;
  void mSetRWTimeouts() override;
  void mWait_For_Module_Interrupt(WORD moduleNum, unsigned int interruptEventReqOffset,
                                  unsigned int timeOutInMilliSeconds, int* pErrReturn) override;
  bool mTakeWaitingMessage(unsigned int waitMillisec, unsigned int* pNumCharsRead) override;

 private:
  enum class Step { Deliver, Lose, Empty, Duplicate, Stray, Fail };
  struct ReadEvent {
    Step step = Step::Deliver;
    int code = 0;
    std::shared_ptr<const Message> stray;
  };
  static constexpr std::size_t kInboxCapacity = 32;

  void Record(const BYTE* bytes, unsigned int size);
  void Serve(const Message& request);
  // The next thing a read gets, or null when it gets nothing (code set).
  const Message* NextIncoming(int* code);
  void PushReply(const Message& reply);
  void PopReply();

  std::unique_ptr<std::array<std::array<BYTE, 0x10000>, 8>> memory_;
  bool unitSilent_ = false;
  std::optional<BYTE> fixedDebugByte_;
  bool waitingVisible_ = false;
  std::deque<ReadEvent> script_;
  int goodSendsBeforeFailing_ = 0;
  int failingSends_ = 0;
  int sendFailureCode_ = 0;
  std::array<Message, kInboxCapacity> inbox_{};
  std::size_t inboxHead_ = 0;
  std::size_t inboxCount_ = 0;
  Message strayCopy_;
  std::vector<Message> sent_;
  bool keepSent_ = true;
  Message lastSent_;
  std::string trace_;
  unsigned int lastReadSize_ = 0;
};

}  // namespace tvr::test
