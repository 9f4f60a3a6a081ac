// The transaction engine with only the layers below it: one word read answered first by a reply to some
// other request and then by nothing, over the scripted transport. The connection's error logging is on
// (into /dev/null), so every report also goes to the communication log, which nobody opened. Prints the
// outcome and exits 0 when the read failed and the mismatch was reported.
#include <cstdio>
#include <string>

#include "IniOptions.h"
#include "support/scripted_link.h"

namespace {

std::string firstReport;
void KeepReport(const char* text) {
  if (firstReport.empty() && text != nullptr) firstReport = text;
}

// A version 0 reply to a word read of module 2 at 0x11: not the request this program makes.
tvr::test::Message StrayReply() {
  CDprMsgHeader header;
  header.SetMsgHeaderVer(0);
  header.SetCmdWord(MSGCMD_WORD_ACCESS | 2);
  header.SetOffsetAddress(0x11);
  header.SetNumDataElements(1);
  tvr::test::Message reply;
  header.ExportToMsgHeader(reply.bytes.data());
  reply.size = static_cast<unsigned int>(header.GetMsgHeaderSize()) + 2;
  return reply;
}

}  // namespace

int main() {
  InitOptions();
  iniOptions.option_MsgHeader_VersionOverride = -1;
  tvr::test::ScriptedLink link;
  link.EnableErrorLog("/dev/null");
  link.RegisterErrorCallback(KeepReport);
  link.QueueStrayReply(StrayReply());
  link.SetUnitSilent(true);
  link.ReadWordFromDpr(2, 0x10);
  const int status = link.GetLastError();
  std::printf("status %d, first report: %s\n", status, firstReport.c_str());
  return status != 0 && firstReport.find("[eReadHeaderMismatch]") != std::string::npos ? 0 : 1;
}
