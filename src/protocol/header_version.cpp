// The header version a connection speaks: the unit announces it in its communication-options register,
// the options file may override it, and the bridge copies it between a unit's channels. A version 1
// unit is then probed for whether it echoes the reply tag.
#include <array>

#include "IniOptions.h"
#include "Link2Ram.h"
#include "common/unit_facts.h"
#include "protocol/link2ram_engine.h"
#include "protocol/reply_account.h"
#include "protocol/transaction_lock.h"

namespace tvr::protocol {
namespace {

constexpr unsigned int kVersionBits = 0x7;
constexpr unsigned int kUnusableVersion = 7;
constexpr int kNoOverride = -1;

// 2..6 are later revisions of version 1; 7 (and anything above) has no layout.
unsigned int Normalised(unsigned int version) {
  return version >= 2 && version <= 6 ? MESSAGE_HEADER_V1_VERSION : version;
}

// Two different tags: a unit that puts some fixed value of its own in the debug byte cannot pass both.
constexpr std::array<BYTE, 2> kProbeTags{0x5A, 0xC3};
// How often one probe is asked while its answers carry another tag than its own.
constexpr int kProbeAsks = 3;

}  // namespace

// Both headers take the recorded version (2..7 become 1 inside the header) and the bodies start right
// after them.
void Engine::ApplyHeaderVersion() {
  l_.mWriteMsgHeader.SetMsgHeaderVer(l_.mMsgHeaderVersion);
  l_.mReadMsgHeader.SetMsgHeaderVer(l_.mMsgHeaderVersion);
  const int size = l_.mWriteMsgHeader.GetMsgHeaderSize();
  const unsigned int headerSize = size > 0 ? static_cast<unsigned int>(size) : MESSAGE_HEADER_V0_SIZE;
  l_.mpWriteMessageHeader = l_.mWriteMessage;
  l_.mpReadMessageHeader = l_.mReadMessage;
  l_.mpWriteBytesMessageBody = l_.mWriteMessage + headerSize;
  l_.mpWriteWordsMessageBody = reinterpret_cast<WORD*>(l_.mWriteMessage + headerSize);
  l_.mpReadBytesMessageBody = l_.mReadMessage + headerSize;
  l_.mpReadWordsMessageBody = reinterpret_cast<WORD*>(l_.mReadMessage + headerSize);
  // Owed replies carry headers of the old version, and tags are only used once the unit has been seen
  // to echo them in this one.
  l_.mpReplyAccount->Reset();
}

// Tags are used only with a unit that is seen to echo them: two reads of the communication-options
// register with two different tags in the debug byte. A unit that answers with another debug byte keeps
// the connection untagged. Runs under the transaction lock, right after the switch to version 1 headers;
// answers 0 with the connection's last error as the version read left it, or the status of a probe the
// unit did not answer.
int Engine::ProbeReplyTags() {
  const int lastError = l_.mLastError;
  const WORD command = CommandFor(KIVO_GLOBAL_REGISTER_MODULE, true, false);
  bool echoes = l_.mWriteMsgHeader.GetMsgHeaderVer() == MESSAGE_HEADER_V1_VERSION;
  bool answered = true;
  for (std::size_t probe = 0; probe < kProbeTags.size() && echoes; ++probe) {
    // An answer with another tag than the one asked is asked again: it may be a copy of an earlier
    // probe's reply (duplicated by the network, or late: the probes differ only in their tag), or a reply
    // whose debug byte was damaged on the way. Taken at its word it would leave the connection untagged
    // for the rest of its life, open to the stale replies the tags are there to catch. A unit that does
    // not echo answers every ask so, and is found out once the asks run out.
    BYTE answer = 0;
    int asks = 0;
    do {
      const unsigned int headerSize = BuildRequest(command, KIVO_COMM_OPTIONS_REG_OFFSET, 2);
      l_.mWriteMsgHeader.SetMsgHeaderDebug(kProbeTags[probe]);
      l_.mWriteMsgHeader.ExportToMsgHeader(l_.mWriteMessage);
      answered = ExchangeForMatchingReply("ReadWordBufferFromDpr", headerSize + 4, nullptr, true);
      answer = l_.mReadMsgHeader.GetMsgHeaderDebug();
    } while (answered && ++asks < kProbeAsks && answer != kProbeTags[probe]);
    echoes = answered && answer == kProbeTags[probe];
  }
  l_.mWriteMsgHeader.SetMsgHeaderDebug(0);
  l_.mpReplyAccount->SetTagged(echoes);
  if (!answered) {
    // Silence says nothing of the echo; going on untagged would leave the connection open to the
    // duplicated replies the tags are there to catch.
    l_.AddToLog("CLink2Ram: the unit did not answer the reply-tag probe");
    return l_.mLastError != 0 ? l_.mLastError : ekappluey;
  }
  l_.AddToLog(echoes ? "CLink2Ram: the unit echoes the header's debug byte; requests carry a reply tag"
                     : "CLink2Ram: the unit does not echo the header's debug byte; requests carry no reply tag");
  l_.mLastError = lastError;
  return 0;
}

}  // namespace tvr::protocol

using tvr::protocol::Engine;
using tvr::protocol::kNoOverride;
using tvr::protocol::kUnusableVersion;
using tvr::protocol::kVersionBits;
using tvr::protocol::Normalised;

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
  Engine(*this).ApplyHeaderVersion();
  if (mMsgHeaderVersion == MESSAGE_HEADER_V1_VERSION) {
    if (const int status = Engine(*this).ProbeReplyTags(); status != 0) {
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
  Engine(*this).ApplyHeaderVersion();
  return 0;
}
