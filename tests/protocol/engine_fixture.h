#pragma once
// Shared by the engine's tests: options in a known state, and the sent messages decoded.
#include <gtest/gtest.h>

#include <vector>

#include "IniOptions.h"
#include "Link2Ram.h"
#include "support/scripted_link.h"

namespace tvr::test {

struct Request {
  WORD command = 0;
  DWORD offset = 0;
  WORD count = 0;
  unsigned int size = 0;  // bytes on the wire, header included

  bool operator==(const Request&) const = default;
};

inline Request Decode(const Message& message) {
  const CDprMsgHeader header = message.Header();
  return {header.GetCmdWord(), header.GetOffsetAddress(), header.GetNumDataElements(), message.size};
}

inline std::vector<Request> Requests(const ScriptedLink& link) {
  std::vector<Request> requests;
  for (const Message& message : link.Sent()) requests.push_back(Decode(message));
  return requests;
}

inline void PrintTo(const Request& r, std::ostream* os) {
  *os << "{cmd 0x" << std::hex << r.command << ", offset 0x" << r.offset << std::dec << ", count " << r.count
      << ", size " << r.size << "}";
}

// The reply the unit would give to a read request of this shape, data all zero.
inline Message ReplyShape(unsigned int version, WORD command, DWORD offset, WORD count) {
  CDprMsgHeader header;
  header.SetMsgHeaderVer(version);
  header.SetCmdWord(command);
  header.SetOffsetAddress(offset);
  header.SetNumDataElements(count);
  Message reply;
  header.ExportToMsgHeader(reply.bytes.data());
  reply.size = static_cast<unsigned int>(header.GetMsgHeaderSize()) +
               count * ((command & MSGCMD_WORD_ACCESS) ? 2u : 1u);
  return reply;
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    iniOptions = t_IniOptions{};
    iniOptions.option_MsgHeader_VersionOverride = -1;
  }
};

}  // namespace tvr::test
