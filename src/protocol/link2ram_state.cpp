// CLink2Ram: construction, connection state and the supporting operations around the transactions.
#include <cstring>

#include "Link2Ram.h"
#include "common/bounded_text.h"
#include "protocol/reply_account.h"
#include "protocol/transaction_lock.h"

CLink2Ram::CLink2Ram()
    : mHardwareBufferSize(0),
      mMaxMessageSizeSupported(0),
      mLastError(0),
      mLoggerEnabled(false),
      mDeviceIsOpen(false),
      mInterruptState(false),
      mRWTimeoutsMillisec(LINK2RAM_DEFAULT_RW_TIMEOUT_MILLISEC),
      mpWriteBytesMessageBody(nullptr),
      mpWriteWordsMessageBody(nullptr),
      mpReadBytesMessageBody(nullptr),
      mpReadWordsMessageBody(nullptr),
      mpWriteMessageHeader(mWriteMessage),
      mpReadMessageHeader(mReadMessage),
      mMsgHeaderVersion(MESSAGE_HEADER_V0_VERSION),
      mpMemBlockBeginAddr(nullptr),
      mMemBlockSize(0),
      mAssertOnError(false),
      mpErrorCallback(nullptr),
      mhThreadMLoop(nullptr),
      mthreadIdMLoop(0),
      mWriteThrottleCounter(0),
      mpReplyAccount(std::make_unique<tvr::protocol::ReplyAccount>()) {
  std::memset(mChannelName, 0, sizeof mChannelName);
  std::memset(mLastErrorAdditionalDbgInfo, 0, sizeof mLastErrorAdditionalDbgInfo);
  std::memset(mLogFileName, 0, sizeof mLogFileName);
  std::memset(mWriteMessage, 0, sizeof mWriteMessage);
  std::memset(mReadMessage, 0, sizeof mReadMessage);
  mMLoopThreadParams.pSourceDev = this;
  mMLoopThreadParams.msgLoopState = MLoopState_PreLaunch;
  mMLoopThreadParams.lastError = 0;
  mMLoopThreadParams.deviceIsConnected = false;
  mMLoopThreadParams.pConnectCallback = nullptr;
  std::memset(mMLoopThreadParams.deviceIdString, 0, sizeof mMLoopThreadParams.deviceIdString);
  mMLoopThreadParams.exitMLoopThread = false;
  // Needs mpReplyAccount to exist already, because this call resets it. It places the bodies after
  // a version 0 header, the version recorded above.
  mApplyHeaderVersion();
}

// Closing the transport is the transport's own destructor's task; the lock, the logger (and its file)
// and the headers go with the object.
CLink2Ram::~CLink2Ram() = default;

// Never finds a waiting message: it ignores the first argument, reports 0 characters when given a
// place to report them, and answers false.
bool CLink2Ram::mTakeWaitingMessage(unsigned int, unsigned int* pNumCharsRead) {
  if (pNumCharsRead != nullptr) *pNumCharsRead = 0;
  return false;
}

// Needs both an open transport and the connected flag. The flag alone is cleared by mDisConnect
// and by a failed header-version read, which leaves the transport open but the connection not
// ready.
bool CLink2Ram::IsReady() const { return mDeviceIsOpen && mMLoopThreadParams.deviceIsConnected; }

bool CLink2Ram::operator!() const { return !IsReady(); }

int CLink2Ram::GetLastError() const { return mLastError; }

void CLink2Ram::GetErrorString(int code, int length, char* pOutText) const {
  Get_Error_String_KIVO(code, length, pOutText);
}

// A null buffer or a length of 0 or less writes nothing. For example, with the text "abc", length
// 2 gives "ab" with no terminator, and length 5 gives "abc" followed by two zero bytes.
void CLink2Ram::GetLastErrorAdditionalDbgInfo(int length, char* pOutText) const {
  if (pOutText == nullptr || length <= 0) return;
  // As strncpy would: the copy is terminated only when the text is shorter than length.
  const std::size_t limit = static_cast<std::size_t>(length);
  const std::size_t textLength = tvr::common::BoundedLength(mLastErrorAdditionalDbgInfo, sizeof mLastErrorAdditionalDbgInfo);
  const std::size_t copied = textLength < limit ? textLength : limit;
  std::memcpy(pOutText, mLastErrorAdditionalDbgInfo, copied);
  if (copied < limit) std::memset(pOutText + copied, 0, limit - copied);
}

// A null name leaves the old one in place. Otherwise the name replaces the old one and the rest of
// the buffer is zeroed, so no tail of a longer earlier name survives.
void CLink2Ram::SetChannelName(const char* pChannelName) {
  if (pChannelName == nullptr) return;
  // As strncpy would: a name of 80 characters or more fills the buffer without a terminator; readers
  // bound it with the buffer size.
  const std::size_t length = tvr::common::BoundedLength(pChannelName, sizeof mChannelName);
  std::memcpy(mChannelName, pChannelName, length);
  std::memset(mChannelName + length, 0, sizeof mChannelName - length);
}

void CLink2Ram::SetInterruptState(bool interruptState) { mInterruptState = interruptState; }

unsigned int CLink2Ram::GetMaxMessageSizeSupported() const { return mMaxMessageSizeSupported; }

unsigned int CLink2Ram::GetMsgHeaderVersion() const { return mMsgHeaderVersion; }

// Taking the transaction lock makes the new timeout wait until any exchange in progress ends
// before mSetRWTimeouts applies it.
void CLink2Ram::SetRWTimeouts(unsigned int millisec) {
  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  mRWTimeoutsMillisec = millisec;
  mSetRWTimeouts();
}

// Only records the block. It takes no lock and does not check the pointer or the size.
void CLink2Ram::SetMemorySpaceAddress(void* pMemBlockBeginAddr, unsigned int memBlockSize) {
  mpMemBlockBeginAddr = pMemBlockBeginAddr;
  mMemBlockSize = memBlockSize;
}

bool CLink2Ram::IsConnected() const { return mMLoopThreadParams.deviceIsConnected; }

// A null buffer passes the argument check only with a count of 0. When mBeginOperation refuses,
// the error is set and logged, nothing is sent, and 0 is reported as written.
void CLink2Ram::WriteBufferToDevice(const BYTE* pBuffer, unsigned int numCharsToWrite,
                                    unsigned int* pNumCharsWritten) {
  unsigned int written = 0;
  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  if (mBeginOperation("[CLink2Ram::WriteBufferToDevice] Write-Buffer operation not attempted", 0,
                      pBuffer != nullptr || numCharsToWrite == 0, 0)) {
    mWriteBufferToDevice(pBuffer, numCharsToWrite, &written);
  }
  if (pNumCharsWritten != nullptr) *pNumCharsWritten = written;
}

// When the operation is refused, the answer is false and 0 characters are reported. Otherwise both
// come from mReadBufferFromDevice.
bool CLink2Ram::ReadBufferFromDevice(BYTE* pBuffer, unsigned int maxCharsToRead, unsigned int* pNumCharsRead) {
  unsigned int received = 0;
  bool answer = false;
  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  if (mBeginOperation("[CLink2Ram::ReadBufferFromDevice] Read-Buffer operation not attempted", 0,
                      pBuffer != nullptr || maxCharsToRead == 0, 0)) {
    answer = mReadBufferFromDevice(pBuffer, maxCharsToRead, &received);
  }
  if (pNumCharsRead != nullptr) *pNumCharsRead = received;
  return answer;
}

// Always answers eFunctionNotImplemented, for any connection state.
int CLink2Ram::CheckNProcess_MsgRequest() { return eFunctionNotImplemented; }

void CLink2Ram::AssertOnError(bool assertOnError) { mAssertOnError = assertOnError; }

void CLink2Ram::RegisterErrorCallback(t_ErrorCallback pErrorCallback) { mpErrorCallback = pErrorCallback; }

void CLink2Ram::RegisterConnectCallback(t_ConnectCallback pConnectCallback) {
  mMLoopThreadParams.pConnectCallback = pConnectCallback;
}

// The callback gets this connection and the connected flag as it is now. mConnect and mDisConnect
// set that flag before calling here.
void CLink2Ram::CallConnectCallback() {
  if (mMLoopThreadParams.pConnectCallback != nullptr) {
    mMLoopThreadParams.pConnectCallback(this, mMLoopThreadParams.deviceIsConnected);
  }
}

// Marks the connection connected only if the transport is open. On a closed transport the callback
// is told false.
void CLink2Ram::mConnect() {
  mMLoopThreadParams.deviceIsConnected = mDeviceIsOpen;
  CallConnectCallback();
}

void CLink2Ram::mDisConnect() {
  mMLoopThreadParams.deviceIsConnected = false;
  CallConnectCallback();
}
