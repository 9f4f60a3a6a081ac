// Which header version a connection speaks: the unit announces it in its communication-options
// register, the options file may override it, and the bridge copies it between a unit's channels.
#include "IniOptions.h"
#include "Link2Ram.h"
#include "common/unit_facts.h"
#include "protocol/reply_account.h"
#include "protocol/transaction_lock.h"

namespace {
constexpr unsigned int kVersionBits = 0x7;
constexpr unsigned int kUnusableVersion = 7;
constexpr int kNoOverride = -1;

// 2..6 are later revisions of version 1; 7 (and anything above) has no layout.
unsigned int Normalised(unsigned int version) {
  return version >= 2 && version <= 6 ? MESSAGE_HEADER_V1_VERSION : version;
}
}  // namespace

// Both headers take the recorded version (2..7 become 1 inside the header) and the bodies start right
// after them.
void CLink2Ram::mApplyHeaderVersion() {
  mWriteMsgHeader.SetMsgHeaderVer(mMsgHeaderVersion);
  mReadMsgHeader.SetMsgHeaderVer(mMsgHeaderVersion);
  const int size = mWriteMsgHeader.GetMsgHeaderSize();
  const unsigned int headerSize = size > 0 ? static_cast<unsigned int>(size) : MESSAGE_HEADER_V0_SIZE;
  mpWriteMessageHeader = mWriteMessage;
  mpReadMessageHeader = mReadMessage;
  mpWriteBytesMessageBody = mWriteMessage + headerSize;
  mpWriteWordsMessageBody = reinterpret_cast<WORD*>(mWriteMessage + headerSize);
  mpReadBytesMessageBody = mReadMessage + headerSize;
  mpReadWordsMessageBody = reinterpret_cast<WORD*>(mReadMessage + headerSize);
  // Owed replies carry headers of the old version, and tags are only used once the unit has been seen
  // to echo them in this one.
  mpReplyAccount->Reset();
}

static_assert(KIVO_GLOBAL_REGISTER_MODULE == tvr::common::kRegisterBankModule);

int CLink2Ram::mSetMessageHeaderVersionFromDataDevice() {
  // The register is read in the version in force (0 on a new connection); the unit answers in kind.
  WORD commOptions[2] = {0, 0};
  ReadWordBufferFromDpr(tvr::common::kRegisterBankModule, KIVO_COMM_OPTIONS_REG_OFFSET, commOptions, 2, 0);
  if (mLastError != 0) {
    AddToLog("CLink2Ram::mSetMessageHeaderVersionFromDataDevice: Error attempting to read the Kivo7100 "
             "CommOptions register.");
    // A unit that answered the open but not this read is not there to talk to: going on in version 0
    // would speak the wrong headers to a version 1 unit (one restarting, or behind a lossy link). The
    // same holds for the reply-tag probe below.
    mMLoopThreadParams.deviceIsConnected = false;
    return mLastError;
  }
  const DWORD registerValue = static_cast<DWORD>(commOptions[0]) | (static_cast<DWORD>(commOptions[1]) << 16);

  unsigned int version = registerValue & kVersionBits;
  if (iniOptions.option_MsgHeader_VersionOverride != kNoOverride) {
    const int forced = iniOptions.option_MsgHeader_VersionOverride;
    version = forced >= 0 ? static_cast<unsigned int>(forced) : kUnusableVersion;
  }
  version = Normalised(version);

  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  if (version > MESSAGE_HEADER_V1_VERSION) {
    // The connection goes on with the headers it has, and says so: a refused version is not recorded,
    // so a version copied from this connection to its interrupt channel is the one really in use.
    return ekappluey;
  }
  mMsgHeaderVersion = version;
  mApplyHeaderVersion();
  if (mMsgHeaderVersion == MESSAGE_HEADER_V1_VERSION) {
    if (const int status = mProbeReplyTags(); status != 0) {
      mMLoopThreadParams.deviceIsConnected = false;
      return status;
    }
  }
  return static_cast<int>(mMsgHeaderVersion);
}

int CLink2Ram::SetMsgHeaderVersion(unsigned int version) {
  if (version > kUnusableVersion) return ekappluey;
  tvr::protocol::TransactionLock lock(mExclusiveReadWrite);
  mMsgHeaderVersion = Normalised(version);
  mApplyHeaderVersion();
  return 0;
}
