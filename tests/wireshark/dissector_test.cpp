// The Wireshark dissector (tools/wireshark/tvrkivo.lua), run by tshark over traffic between the library
// and the unit simulator that the simulator recorded: every message decodes with the fields the
// library put on the wire, requests pair with replies and arms with notifications, and the heuristic
// finds the same messages on a port the preference does not name.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IniOptions.h"
#include "Link2Ram.h"
#include "TvrKivoMs.h"
#include "sim/unit/unit_server.h"
#include "support/build_paths.h"
#include "support/child_process.h"
#include "support/raw_client.h"
#include "support/registry_file.h"
#include "support/temp_dir.h"

namespace build = tvr::test::build;

namespace {

using namespace std::chrono_literals;

// The device number that the test registry maps to the simulated unit.
constexpr int kDevice = 25;
constexpr WORD kModule = 2;  // a type 5 module: its interrupt event byte is at 0x7012
// The slot of remoteDevices that the library fills for this access.
constexpr int kHandle = 100;
constexpr std::uint32_t kEventOffset = 0x7012;
// 1000 words are 2000 bytes, more than one datagram holds, so each buffer access takes two
// messages.
constexpr unsigned kBufferWords = 1000;
// The datagram payload limit. After a 6-byte header (version 0) it holds (1471-6)/2 = 732 words;
// after an 8-byte header (version 1), (1471-8)/2 = 731.
constexpr unsigned kUdpMessageBytes = 1471;

// The values of the tvrkivo.message field.
enum Message { kReadRequest = 1, kReadReply = 2, kWrite = 3, kNotification = 4 };

// The fields asked of tshark, in this order.
const char* const kFields[] = {"frame.number",          "udp.srcport",          "udp.dstport",
                               "tvrkivo.message",       "tvrkivo.version",      "tvrkivo.cmd",
                               "tvrkivo.cmd.module",    "tvrkivo.cmd.write",    "tvrkivo.cmd.word",
                               "tvrkivo.cmd.interrupt", "tvrkivo.cmd.clear_eom", "tvrkivo.offset",
                               "tvrkivo.count",         "tvrkivo.debug",        "tvrkivo.request_in",
                               "tvrkivo.response_in",   "tvrkivo.armed_in",     "tvrkivo.notified_in",
                               "tvrkivo.word",          "tvrkivo.byte",         "_ws.expert.message"};

// One frame as tshark decoded it; -1 where the field was absent.
struct Frame {
  // Field order matches the first 18 entries of kFields, the order ParseFields fills them in.
  long number = -1, srcPort = -1, dstPort = -1, message = -1, version = -1, cmd = -1, module = -1;
  long write = -1, word = -1, interrupt = -1, clearEom = -1, offset = -1, count = -1, debug = -1;
  long requestIn = -1, responseIn = -1, armedIn = -1, notifiedIn = -1;
  std::vector<long> words, bytes;
  std::string experts;
};

// getline drops a final empty field, so one is added back: "a\t" gives {"a", ""}. Lines whose last
// field, the expert text, is empty end in a tab, and without this they would have one column too
// few.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

// Base 0 parses both the decimal and the 0x-prefixed numbers tshark prints; an empty field becomes
// -1.
long Number(const std::string& text) { return text.empty() ? -1 : std::stol(text, nullptr, 0); }

// Splits the comma-aggregated occurrences of one field; an empty field gives an empty list.
std::vector<long> Numbers(const std::string& text) {
  std::vector<long> values;
  for (const std::string& v : Split(text, ',')) values.push_back(Number(v));
  return values;
}

// Each non-empty line is one frame; a line with the wrong number of columns fails the test and is
// skipped.
std::vector<Frame> ParseFields(const std::string& output) {
  std::vector<Frame> frames;
  for (const std::string& line : Split(output, '\n')) {
    if (line.empty()) continue;
    const std::vector<std::string> c = Split(line, '\t');
    EXPECT_EQ(c.size(), std::size(kFields)) << line;
    if (c.size() != std::size(kFields)) continue;
    Frame f;
    long* numbers[] = {&f.number,   &f.srcPort, &f.dstPort,  &f.message,   &f.version, &f.cmd,
                       &f.module,   &f.write,   &f.word,     &f.interrupt, &f.clearEom, &f.offset,
                       &f.count,    &f.debug,   &f.requestIn, &f.responseIn, &f.armedIn, &f.notifiedIn};
    // Columns 0 to 17 are single numbers, 18 and 19 are the word and byte lists, and 20 is the
    // expert text.
    for (std::size_t i = 0; i < std::size(numbers); ++i) *numbers[i] = Number(c[i]);
    f.words = Numbers(c[18]);
    f.bytes = Numbers(c[19]);
    f.experts = c[20];
    frames.push_back(std::move(f));
  }
  return frames;
}

// What the test did, as a message on the wire should show it. unitPort: the destination of requests,
// the source of replies and notifications.
struct Expected {
  // The label printed when this message is not found in order.
  const char* what;
  long message;
  long unitPort;
  long version;
  long module;
  long write;
  long word;
  long interrupt;
  long clearEom;
  long offset;
  long count;
  long firstValue;  // the first data element, -1 for none
  long debug = -1;  // version 1 only
};

// The unit's port is the source for replies and notifications and the destination otherwise. The
// first value is taken from the words, else from the bytes, and debug is compared only when one is
// expected.
bool Matches(const Frame& f, const Expected& e) {
  const bool fromUnit = e.message == kReadReply || e.message == kNotification;
  const long firstValue = !f.words.empty() ? f.words.front() : !f.bytes.empty() ? f.bytes.front() : -1;
  return f.message == e.message && (fromUnit ? f.srcPort : f.dstPort) == e.unitPort && f.version == e.version &&
         f.module == e.module && f.write == e.write && f.word == e.word && f.interrupt == e.interrupt &&
         f.clearEom == e.clearEom && f.offset == e.offset && f.count == e.count && firstValue == e.firstValue &&
         (e.debug < 0 || f.debug == e.debug);
}

class Dissector : public testing::Test {
 protected:
  void SetUp() override {
    // TVR_TSHARK is the tshark path fixed at build time; the test is skipped when tshark is
    // absent.
    if (!std::filesystem::exists(TVR_TSHARK)) GTEST_SKIP() << "tshark is not installed (./run deps installs it)";
  }

  // tshark's two-pass decode of the capture as tab-separated fields, with settings of the test's own.
  std::string Decode(const std::vector<std::string>& options) const {
    // -n turns off name resolution so ports print as numbers. -2 runs the two passes that fill the
    // request_in, response_in, armed_in and notified_in links, and -X loads the dissector script.
    std::vector<std::string> args = {TVR_TSHARK, "-n", "-2", "-r", (dir / "unit.pcap").string(),
                                     "-X", std::string("lua_script:") + build::kDissector};
    args.insert(args.end(), options.begin(), options.end());
    // occurrence=a prints every occurrence of a field, joined by commas, so each word of a buffer
    // message appears.
    args.insert(args.end(), {"-T", "fields", "-E", "separator=/t", "-E", "occurrence=a", "-E", "aggregator=,"});
    for (const char* field : kFields) args.insert(args.end(), {"-e", field});
    // HOME is pointed at the temp dir so that no personal Wireshark preferences change the decode.
    const tvr::test::ProgramResult result = tvr::test::RunProgram(args, {{"HOME", dir.path().string()}});
    EXPECT_EQ(result.exitStatus, 0) << result.Describe();
    return result.output;
  }
  std::string DecodeByPort(std::uint16_t dataPort) const {
    // The port is named in the preference and the heuristic is off, so only port matching can
    // claim the messages.
    return Decode({"-o", "tvrkivo.data_port:" + std::to_string(dataPort), "--disable-heuristic", "tvrkivo_udp"});
  }
  // The data_port preference keeps its default, so the messages are found only by the heuristic,
  // which is tried before port matching.
  std::string DecodeByHeuristic() const { return Decode({"-o", "udp.try_heuristic_first:TRUE"}); }

  // The simulator writes its capture into the temp dir, where Decode reads it.
  tvr::sim::unit::ServerConfig Config(unsigned headerVersion) const {
    tvr::sim::unit::ServerConfig config;
    config.unit.headerVersion = headerVersion;
    config.pcapFile = (dir / "unit.pcap").string();
    return config;
  }

  tvr::test::ScopedTempDir dir;
};

class DissectorOnVersion : public Dissector, public testing::WithParamInterface<unsigned> {
 protected:
  // The library's traffic with the unit: single and buffer accesses on the data channel, one interrupt
  // on the interrupt channel; for version 1 also a request with a debug byte, which the unit echoes.
  void RecordTraffic(tvr::sim::unit::UnitServer& server) {
    // The registry in the temp dir tells the library where unit kDevice listens.
    tvr::test::TestRegistry registry(dir.path());
    registry.AddNetUnit(kDevice, "127.0.0.1", server.DataPort());
    iniOptions.option_MsgHeader_VersionOverride = -1;  // the unit's version, not the options file's 0
    ASSERT_EQ(b2drmInitRemoteAccessToDevice(kDevice, kModule, kHandle), 0);
    // Checks that the library has learned the unit's header version before the traffic that is
    // compared.
    ASSERT_EQ(remoteDevices[kHandle].pHostToDeviceRawMemory->GetMsgHeaderVersion(), GetParam());
    const DWORD_PTR base = remoteDevices[kHandle].baseAddress;

    // Each write followed by a read yields a write, a read request and its reply on the wire.
    b2drmWriteWordToDpr(base + 0x0100, 0xBEEF, "word", kHandle);
    EXPECT_EQ(b2drmReadWordFromDpr(base + 0x0100, "word", kHandle), 0xBEEF);
    b2drmWriteByteToDpr(base + 0x0200, 0x5A, "byte", kHandle);
    EXPECT_EQ(b2drmReadByteFromDpr(base + 0x0200, "byte", kHandle), 0x5A);
    std::vector<WORD> out(kBufferWords);
    for (unsigned i = 0; i < kBufferWords; ++i) out[i] = static_cast<WORD>(0x1000 + i);
    b2drmWriteWordBufferToDpr(base + 0x1000, out.data(), kBufferWords, "buffer", kHandle);
    std::vector<WORD> in(kBufferWords);
    b2drmReadWordBufferFromDpr(base + 0x1000, in.data(), kBufferWords, "buffer", kHandle);
    EXPECT_EQ(in, out);
    WORD two[2] = {};
    // Reads two words at 0x0100 with the EOM clear, so the first value is the 0xBEEF written
    // earlier.
    b2drmReadWordBufferFromDpr_AndClearEOMStatus(base + 0x0100, two, 2, "eom", kHandle);
    EXPECT_EQ(two[0], 0xBEEF);

    // The unit side triggers only once the library has armed the module, while this thread blocks
    // in the wait for up to 5000 ms.
    std::thread unit([&] {
      if (server.WaitForArmed(kModule, 5s)) server.TriggerInterrupt(kModule);
    });
    int status = -1;
    remoteDevices[kHandle].pHostToDeviceInterrupt->Wait_For_Module_Interrupt(kModule, kEventOffset, 5000, &status);
    unit.join();
    EXPECT_EQ(status, 0);
    b2drmReleaseRemoteAccessToDevice(kDevice, kModule, kHandle);

    if (GetParam() == 1) {
      tvr::test::RawClient client;
      // Sent outside the library because it carries a debug byte; it is expected as a module-4
      // request whose reply echoes 0xA5.
      ASSERT_TRUE(client.Ask(server.DataPort(), tvr::test::Header(1, 0x14, 0x0104, 2, 0xA5), 1s));
    }
  }

  // The messages of RecordTraffic, in order.
  std::vector<Expected> ExpectedMessages(long dataPort) const {
    const long v = GetParam();
    // The interrupt channel is on the port just above the data port.
    const long irq = dataPort + 1;
    // Each buffer message carries what fits the datagram after the header.
    const long firstChunk = (kUdpMessageBytes - (v == 0 ? 6 : 8)) / 2;
    // Byte offset of the second chunk: version 0 gives 0x1000 + 2*732 = 0x15B8 with 268 words
    // left, version 1 gives 0x15B6 with 269 words.
    const long secondOffset = 0x1000 + 2 * firstChunk;
    const long secondChunk = kBufferWords - firstChunk;
    std::vector<Expected> e = {
        {"write word", kWrite, dataPort, v, kModule, 1, 1, 0, 0, 0x0100, 1, 0xBEEF},
        {"read word", kReadRequest, dataPort, v, kModule, 0, 1, 0, 0, 0x0100, 1, -1},
        {"word reply", kReadReply, dataPort, v, kModule, 0, 1, 0, 0, 0x0100, 1, 0xBEEF},
        {"write byte", kWrite, dataPort, v, kModule, 1, 0, 0, 0, 0x0200, 1, 0x5A},
        {"read byte", kReadRequest, dataPort, v, kModule, 0, 0, 0, 0, 0x0200, 1, -1},
        {"byte reply", kReadReply, dataPort, v, kModule, 0, 0, 0, 0, 0x0200, 1, 0x5A},
        {"buffer write 1", kWrite, dataPort, v, kModule, 1, 1, 0, 0, 0x1000, firstChunk, 0x1000},
        {"buffer write 2", kWrite, dataPort, v, kModule, 1, 1, 0, 0, secondOffset, secondChunk, 0x1000 + firstChunk},
        {"buffer read 1", kReadRequest, dataPort, v, kModule, 0, 1, 0, 0, 0x1000, firstChunk, -1},
        {"buffer reply 1", kReadReply, dataPort, v, kModule, 0, 1, 0, 0, 0x1000, firstChunk, 0x1000},
        {"buffer read 2", kReadRequest, dataPort, v, kModule, 0, 1, 0, 0, secondOffset, secondChunk, -1},
        {"buffer reply 2", kReadReply, dataPort, v, kModule, 0, 1, 0, 0, secondOffset, secondChunk,
         0x1000 + firstChunk},
        {"read with EOM clear", kReadRequest, dataPort, v, kModule, 0, 1, 0, 1, 0x0100, 2, -1},
        {"EOM clear reply", kReadReply, dataPort, v, kModule, 0, 1, 0, 1, 0x0100, 2, 0xBEEF},
        {"arm", kWrite, irq, v, kModule, 1, 0, 1, 0, kEventOffset, 1, 1},
        {"notification", kNotification, irq, v, kModule, 0, 0, 1, 0, kEventOffset, 1, 1},
    };
    if (v == 1) {
      e.push_back({"debug request", kReadRequest, dataPort, 1, 4, 0, 1, 0, 0, 0x0104, 2, -1, 0xA5});
      e.push_back({"debug reply", kReadReply, dataPort, 1, 4, 0, 1, 0, 0, 0x0104, 2, 1, 0xA5});
    }
    return e;
  }
};

TEST_P(DissectorOnVersion, DecodesEveryMessageOfTheLibrarysTrafficWithItsFieldsAndPairs) {
  tvr::sim::unit::UnitServer server(Config(GetParam()));
  ASSERT_EQ(server.Start(), 0) << server.ErrorText();
  RecordTraffic(server);
  const long dataPort = server.DataPort();
  server.Stop();
  // The ASSERTs in RecordTraffic return only from that function, so the test body stops here.
  if (HasFatalFailure()) return;

  // The server is stopped before decoding, so the capture is complete by the time tshark reads it.
  const std::string byPort = DecodeByPort(server.DataPort());
  const std::vector<Frame> frames = ParseFields(byPort);
  ASSERT_GT(frames.size(), 20u);
  // Frame numbers are 1-based; an absent link (-1) or an out-of-range number gives null.
  auto at = [&](long number) -> const Frame* {
    return number >= 1 && number <= static_cast<long>(frames.size()) ? &frames[number - 1] : nullptr;
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE("frame " + std::to_string(f.number));
    EXPECT_TRUE(f.message >= kReadRequest && f.message <= kNotification);
    EXPECT_TRUE(f.experts.empty()) << f.experts;
    // Until the data channel has read the unit's header version, it speaks version 0.
    EXPECT_TRUE(f.version == 0 || f.version == static_cast<long>(GetParam()));
    // Pairing is checked in both directions, along with the reply's ports, command, offset and
    // count, and its element count against the requested count.
    if (f.message == kReadRequest) {
      const Frame* reply = at(f.responseIn);
      ASSERT_NE(reply, nullptr) << "an unanswered request";
      EXPECT_EQ(reply->requestIn, f.number);
      EXPECT_EQ(reply->message, kReadReply);
      EXPECT_EQ(reply->srcPort, f.dstPort);
      EXPECT_EQ(reply->dstPort, f.srcPort);
      EXPECT_EQ(reply->cmd, f.cmd);
      EXPECT_EQ(reply->offset, f.offset);
      EXPECT_EQ(reply->count, f.count);
      EXPECT_EQ(reply->debug, f.debug);
      EXPECT_EQ(static_cast<long>(reply->words.size() + reply->bytes.size()), f.count);
    } else if (f.message == kReadReply) {
      EXPECT_NE(at(f.requestIn), nullptr) << "a reply to nothing";
    } else if (f.message == kNotification) {
      const Frame* arm = at(f.armedIn);
      ASSERT_NE(arm, nullptr);
      EXPECT_EQ(arm->notifiedIn, f.number);
      EXPECT_EQ(arm->dstPort, f.srcPort);
      EXPECT_EQ(arm->module, f.module);
      EXPECT_EQ(arm->offset, f.offset);
      EXPECT_EQ(f.srcPort, dataPort + 1) << "notifications come from the port above the data port";
    }
  }

  // An ordered subsequence match: each expected message must come after the previous match, and
  // frames in between, such as version-0 messages sent before the version is known, are passed
  // over.
  std::size_t next = 0;
  for (const Expected& e : ExpectedMessages(dataPort)) {
    while (next < frames.size() && !Matches(frames[next], e)) ++next;
    ASSERT_LT(next, frames.size()) << "no " << e.what << " in order in:\n" << byPort;
    ++next;
  }

  // The heuristic's output must equal the port decode character for character.
  EXPECT_EQ(DecodeByHeuristic(), byPort) << "the heuristic decodes the same messages on an unnamed port";
}

INSTANTIATE_TEST_SUITE_P(HeaderVersions, DissectorOnVersion, testing::Values(0u, 1u));

// Datagrams to the unit's port that cannot be its messages: the port's decode marks them malformed, and
// the heuristic leaves them to plain UDP.
TEST_F(Dissector, MarksMalformedMessagesAndTheHeuristicLeavesThemAlone) {
  tvr::sim::unit::UnitServer server(Config(0));
  ASSERT_EQ(server.Start(), 0) << server.ErrorText();
  tvr::test::RawClient client;
  // The header announces three words but only two follow: a 4-byte body where 6 are due.
  tvr::test::Bytes shortBody = tvr::test::Header(0, 0x18, 0x0100, 3);  // three words announced, two sent
  tvr::test::PutLe16(shortBody, 1);
  tvr::test::PutLe16(shortBody, 2);
  client.Send(server.DataPort(), shortBody);
  client.Send(server.DataPort(), tvr::test::Header(0, 0x4010, 0x0100, 1));  // version 2
  client.Send(server.DataPort(), {0x10, 0x00, 0x01});                       // shorter than any header
  // A valid request answered by the unit, which gives 5 frames: four sent datagrams and the reply.
  ASSERT_TRUE(client.Ask(server.DataPort(), tvr::test::Header(0, 0x10, 0x0100, 1), 1s));
  const std::uint16_t dataPort = server.DataPort();
  server.Stop();

  const std::vector<Frame> byPort = ParseFields(DecodeByPort(dataPort));
  ASSERT_EQ(byPort.size(), 5u);
  EXPECT_NE(byPort[0].experts.find("Body holds 4 bytes; the header announces 6"), std::string::npos)
      << byPort[0].experts;
  EXPECT_NE(byPort[1].experts.find("neither 0 nor 1"), std::string::npos) << byPort[1].experts;
  EXPECT_NE(byPort[2].experts.find("too short"), std::string::npos) << byPort[2].experts;
  // The valid request, frame 4, links to its reply in frame 5.
  EXPECT_EQ(byPort[3].responseIn, 5);

  const std::vector<Frame> byHeuristic = ParseFields(DecodeByHeuristic());
  ASSERT_EQ(byHeuristic.size(), 5u);
  // The heuristic rejects the first three datagrams, so they carry no tvrkivo field.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(byHeuristic[i].message, -1) << "frame " << i + 1;
  EXPECT_EQ(byHeuristic[3].message, kReadRequest);
  EXPECT_EQ(byHeuristic[4].requestIn, 4);
}

TEST_F(Dissector, NamesTheUnitsDataPortInAPreferenceThatDefaultsTo5459) {
  // -G defaultprefs prints every preference with its default once the script is loaded; HOME again
  // keeps personal preferences out.
  const tvr::test::ProgramResult result = tvr::test::RunProgram(
      {TVR_TSHARK, "-G", "defaultprefs", "-X", std::string("lua_script:") + build::kDissector},
      {{"HOME", dir.path().string()}});
  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  EXPECT_NE(result.output.find("#tvrkivo.data_port: 5459\n"), std::string::npos);
}

}  // namespace
