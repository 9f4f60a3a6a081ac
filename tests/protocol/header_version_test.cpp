// Which header version a connection speaks: the unit's communication-options register, the options
// file's override, and a version set by the bridge.
#include <gtest/gtest.h>

#include <string>

#include "engine_fixture.h"
#include "support/temp_dir.h"

namespace tvr::test {
namespace {

struct NegotiationCase {
  const char* name;
  DWORD commOptions;
  int override;
  int answer;
  unsigned int versionInUse;
};

void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

using HeaderVersion = EngineTest;

class Negotiation : public EngineTest, public ::testing::WithParamInterface<NegotiationCase> {};

TEST_P(Negotiation, VersionFromTheUnitUnlessOverridden) {
  const NegotiationCase& c = GetParam();
  iniOptions.option_MsgHeader_VersionOverride = c.override;
  ScriptedLink link;
  link.PokeBytes(KIVO_GLOBAL_REGISTER_MODULE, KIVO_COMM_OPTIONS_REG_OFFSET,
                 {static_cast<BYTE>(c.commOptions), static_cast<BYTE>(c.commOptions >> 8),
                  static_cast<BYTE>(c.commOptions >> 16), static_cast<BYTE>(c.commOptions >> 24)});

  EXPECT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), c.answer);
  // The register is read in the version in force on a new connection: two words of module 4 at 0x104.
  ASSERT_FALSE(link.Sent().empty());
  EXPECT_EQ(Decode(link.Sent().front()), (Request{0x0014, 0x104, 2, 6}));

  const unsigned int headerSize = c.versionInUse == 0 ? 6 : 8;
  EXPECT_EQ(link.HeaderVersionInUse(), c.versionInUse);
  EXPECT_EQ(link.GetMsgHeaderVersion(), c.versionInUse);
  EXPECT_EQ(link.WriteBodyOffset(), headerSize);
  EXPECT_EQ(link.ReadBodyOffset(), headerSize);

  // The next transaction speaks the version in use, and the unit answers in kind.
  link.PokeBytes(1, 0x30, {0x11, 0x22});
  EXPECT_EQ(link.ReadWordFromDpr(1, 0x30), 0x2211);
  EXPECT_EQ(Decode(link.Sent().back()),
            (Request{static_cast<WORD>((c.versionInUse << 13) | 0x0011), 0x30, 1, headerSize}));
}

INSTANTIATE_TEST_SUITE_P(
    Registers, Negotiation,
    ::testing::Values(NegotiationCase{"UnitSpeaksV1", 0x00000001, -1, 1, 1},
                      NegotiationCase{"UnitSpeaksV0", 0x00000000, -1, 0, 0},
                      NegotiationCase{"OnlyBits2To0Count", 0xFFFFFFF8, -1, 0, 0},
                      NegotiationCase{"LaterRevisionsAreV1", 0x00000005, -1, 1, 1},
                      // 7 has no layout: refused, and the connection keeps (and reports) what it speaks.
                      NegotiationCase{"SevenIsRefused", 0x00000007, -1, ekappluey, 0},
                      NegotiationCase{"OverrideZeroWins", 0x00000001, 0, 0, 0},
                      NegotiationCase{"OverrideThreeIsV1", 0x00000000, 3, 1, 1},
                      NegotiationCase{"OverrideSevenIsRefused", 0x00000001, 7, ekappluey, 0},
                      NegotiationCase{"OverrideOutOfRangeIsRefused", 0x00000001, -5, ekappluey, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HeaderVersion, FailedRegisterReadLeavesTheVersionAndSaysWhy) {
  ScopedTempWorkingDir dir;
  ScriptedLink link;
  link.EnableErrorLog("conn.log");
  link.SetUnitSilent(true);
  EXPECT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), ScriptedLink::kReadTimeoutCode);
  EXPECT_EQ(link.GetMsgHeaderVersion(), 0u);
  EXPECT_EQ(link.WriteBodyOffset(), 6u);
  EXPECT_FALSE(link.IsReady());  // no guessed version 0: the connection is not up
  EXPECT_NE(ReadFile(dir / "conn.log")
                .find("CLink2Ram::mSetMessageHeaderVersionFromDataDevice: Error attempting to read the Kivo7100 "
                      "CommOptions register.\n"),
            std::string::npos);

  link.Disconnect();
  EXPECT_EQ(link.mSetMessageHeaderVersionFromDataDevice(), eDevNotReady);
}

TEST_F(HeaderVersion, VersionSetByTheBridge) {
  struct Case {
    unsigned int version;
    int answer;
    unsigned int recorded;
    unsigned int inUse;
  };
  ScriptedLink link;  // one connection through the whole sequence: a refused version changes nothing
  for (const Case& c : {Case{3, 0, 1, 1}, Case{7, 0, 7, 1}, Case{1, 0, 1, 1}, Case{8, ekappluey, 1, 1},
                        Case{0, 0, 0, 0}}) {
    EXPECT_EQ(link.SetMsgHeaderVersion(c.version), c.answer) << c.version;
    EXPECT_EQ(link.GetMsgHeaderVersion(), c.recorded) << c.version;
    EXPECT_EQ(link.HeaderVersionInUse(), c.inUse) << c.version;
    EXPECT_EQ(link.WriteBodyOffset(), c.inUse ? 8u : 6u) << c.version;
    EXPECT_EQ(link.ReadBodyOffset(), c.inUse ? 8u : 6u) << c.version;
  }
}

}  // namespace
}  // namespace tvr::test
