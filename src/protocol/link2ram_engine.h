#pragma once
// The transaction engine's own steps on one connection. CLink2Ram declares it its friend and keeps
// these out of the public header: they work on the connection's protected state, under its transaction
// lock, and nothing outside this folder calls them. Defined in link2ram.cpp, except the header version's
// steps, which are in header_version.cpp.
#include "KivoTiming.h"
#include "Link2Ram.h"

namespace tvr::protocol {

class Engine {
 public:
  explicit Engine(CLink2Ram& link) : l_(link) {}

  // Clears the last error, then refuses (error set and logged) a connection that is not ready, a module
  // above 7, arguments that are not valid or a transport whose messages have no room for roomNeeded.
  bool BeginOperation(const char* pNotAttemptedText, WORD moduleNum, bool argumentsValid, unsigned int roomNeeded);
  // Body bytes one message can carry after the header.
  unsigned int MessageBodyCapacity() const;
  WORD CommandFor(WORD moduleNum, bool wordAccess, bool write) const;
  // Writes a request header into the write message; answers the header's size.
  unsigned int BuildRequest(WORD command, WORD offset, WORD count);
  // Sends the request in the write message and reads until its reply arrives, with the retry scheme;
  // ignoreTag compares the headers without the debug byte (the tag probe).
  bool ExchangeForMatchingReply(const char* pOperationName, unsigned int replySize, t_DebugTiming* pSteps,
                                bool ignoreTag = false);
  // The element loops of the memory operations (operation: the row of the operation table in link2ram.cpp).
  void WriteElements(int operation, WORD moduleNum, WORD startOffset, const void* pElements, unsigned int count);
  bool ReadElements(int operation, WORD moduleNum, WORD startOffset, void* pElements, unsigned int count,
                    WORD cmdFlags, t_DebugTiming* pSteps, bool lockHeld = false);
  // A one-byte read of the module's byte 0 under the lock already held (the write throttle's read).
  void ThrottleRead(WORD moduleNum);

  // header_version.cpp: both headers take the recorded version; the reply-tag probe of a version 1 unit.
  void ApplyHeaderVersion();
  int ProbeReplyTags();

 private:
  void SettleOwedReplies(unsigned int headerSize);
  void OweReplies(unsigned int headerSize, unsigned int count);

  CLink2Ram& l_;
};

}  // namespace tvr::protocol
