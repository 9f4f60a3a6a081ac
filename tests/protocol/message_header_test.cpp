/*
 * Tests the message header class and the hex text helpers. They cover setting fields, the version
 * bits held in the command word, and the byte layout of version 0 (six bytes) and version 1 (eight
 * bytes) on export and import. They also check that import refuses versions above 1, and that text
 * output either fits whole in the buffer or comes out empty.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "Link2Ram.h"

namespace {

using Bytes8 = std::array<BYTE, 8>;

// Builds a header in one call; the debug byte defaults to 0 and reaches the wire only under
// version 1.
CDprMsgHeader Header(unsigned int version, WORD command, DWORD offset, WORD count, BYTE debug = 0) {
  CDprMsgHeader header;
  header.SetMsgHeaderVer(version);
  header.SetCmdWord(command);
  header.SetOffsetAddress(offset);
  header.SetNumDataElements(count);
  header.SetMsgHeaderDebug(debug);
  return header;
}

TEST(MessageHeader, NewHeaderIsAllZeroVersion0) {
  const CDprMsgHeader header;
  EXPECT_EQ(header.GetCmdWord(), 0);
  EXPECT_EQ(header.GetMsgHeaderVer(), 0u);
  EXPECT_EQ(header.GetMsgHeaderSize(), 6);
  EXPECT_EQ(header.GetOffsetAddress(), 0u);
  EXPECT_EQ(header.GetNumDataElements(), 0);
  EXPECT_EQ(header.GetMsgHeaderDebug(), 0);
}

TEST(MessageHeader, VersionSettingKeepsCommandBitsAndRefusesAbove7) {
  CDprMsgHeader header;
  header.SetCmdWord(0x0014);
  EXPECT_EQ(header.SetMsgHeaderVer(5), 1);  // 2..7 are taken as 1
  // Version 1 sets bit 13, so 0x0014 becomes 0x2014 and the header grows from 6 to 8 bytes.
  EXPECT_EQ(header.GetCmdWord(), 0x2014);
  EXPECT_EQ(header.GetMsgHeaderSize(), 8);
  EXPECT_EQ(header.SetMsgHeaderVer(8), ekappluey);
  EXPECT_EQ(header.GetCmdWord(), 0x2014);
  header.SetCmdWord(0xFFFF);  // only bits 12..0 are replaced
  // The version bits 001 stay while bits 12..0 all become set: 0x2000 | 0x1FFF = 0x3FFF.
  EXPECT_EQ(header.GetCmdWord(), 0x3FFF);
  EXPECT_EQ(header.SetMsgHeaderVer(0), 0);
  EXPECT_EQ(header.GetCmdWord(), 0x1FFF);
}

TEST(MessageHeader, Version0WireLayoutDropsOffsetBitsAbove15) {
  Bytes8 wire{};
  // Filled with 0xEE so the last two bytes show that a version 0 export writes only six bytes.
  wire.fill(0xEE);
  Header(0, 0x0014, 0x12345, 2).ExportToMsgHeader(wire.data());
  // Words go low byte first: command 0x0014, offset 0x12345 cut to 0x2345, count 2.
  EXPECT_EQ(wire, (Bytes8{0x14, 0x00, 0x45, 0x23, 0x02, 0x00, 0xEE, 0xEE}));
  CDprMsgHeader parsed;
  ASSERT_EQ(parsed.ImportFromMsgHeader(wire.data()), 0);
  EXPECT_EQ(parsed.GetCmdWord(), 0x0014);
  EXPECT_EQ(parsed.GetOffsetAddress(), 0x2345u);
  EXPECT_EQ(parsed.GetNumDataElements(), 2);
  EXPECT_EQ(parsed.GetMsgHeaderDebug(), 0);
}

TEST(MessageHeader, Version1RoundTripCarries24BitOffsetAndDebugByte) {
  Bytes8 wire{};
  Header(1, 0x0018 + 3, 0xFF123456, 0x0102, 0xAB).ExportToMsgHeader(wire.data());
  // Version 1 order is command 0x201B, then count 0x0102, then the low 24 offset bits 56 34 12
  // (the 0xFF is dropped), then debug byte 0xAB.
  EXPECT_EQ(wire, (Bytes8{0x1B, 0x20, 0x02, 0x01, 0x56, 0x34, 0x12, 0xAB}));
  CDprMsgHeader parsed;
  ASSERT_EQ(parsed.ImportFromMsgHeader(wire.data()), 0);
  EXPECT_EQ(parsed.GetCmdWord(), 0x201B);
  EXPECT_EQ(parsed.GetOffsetAddress(), 0x123456u);
  EXPECT_EQ(parsed.GetMsgHeaderDebug(), 0xAB);
  EXPECT_EQ(parsed.GetNumDataElements(), 0x0102);
}

TEST(MessageHeader, ImportRefusesVersions2To7AndLeavesTheObject) {
  CDprMsgHeader parsed = Header(1, 0x0010, 0x104, 2, 7);
  const Bytes8 wire{0x05, 0x40, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33};  // first word 0x4005: version 2
  EXPECT_EQ(parsed.ImportFromMsgHeader(wire.data()), ekappluey);
  // The failed import kept every field set by Header.
  EXPECT_EQ(parsed.GetCmdWord(), 0x2010);
  EXPECT_EQ(parsed.GetOffsetAddress(), 0x104u);
  EXPECT_EQ(parsed.GetMsgHeaderDebug(), 7);
}

TEST(MessageHeader, HeaderTextInWireOrder) {
  char text[32];
  std::memset(text, 'x', sizeof text);
  Header(0, 0x0014, 0x104, 2).GetMsgHeaderString(text);
  EXPECT_STREQ(text, "0014 0104 0002 ");
  Header(1, 0x0014, 0x104, 2).GetMsgHeaderString(text);
  // Version 1 prints its last word as debug byte high and offset bits 23..16 low, here 0x00 and
  // 0x00.
  EXPECT_STREQ(text, "2014 0002 0104 0000 ");
  Header(1, 0x0014, 0x3A0104, 2, 0xAB).GetMsgHeaderString(text);
  EXPECT_STREQ(text, "2014 0002 0104 AB3A ");
}

TEST(HexText, BytesAndWordsNeedRoomForTheWholeTextOrGiveNothing) {
  const BYTE bytes[] = {0x01, 0xAB};
  const WORD words[] = {0x0001, 0xBEEF, 0x1234};
  char text[32];
  HexByteString(bytes, 2, text, sizeof text);
  EXPECT_STREQ(text, "01 AB ");
  std::strcpy(text, "old");
  // "01 AB " takes six characters plus the terminator, so six bytes are refused.
  HexByteString(bytes, 2, text, 6);
  EXPECT_STREQ(text, "");
  HexWordString(words, 3, text, 16);
  EXPECT_STREQ(text, "0001 BEEF 1234 ");
  std::strcpy(text, "old");
  // Fifteen characters need sixteen bytes, so fifteen gives the empty string.
  HexWordString(words, 3, text, 15);
  EXPECT_STREQ(text, "");
  // A count whose text length would overflow 32 bits is still refused, not wrapped.
  std::strcpy(text, "old");
  HexWordString(words, 0x40000000u, text, sizeof text);
  EXPECT_STREQ(text, "");
}

TEST(HexText, HeaderStringFollowsTheVersionBits) {
  const BYTE v0[] = {0x14, 0x00, 0x04, 0x01, 0x02, 0x00};
  const BYTE v1[] = {0x14, 0x20, 0x02, 0x00, 0x04, 0x01, 0x00, 0x00};
  // 0x6014 carries version bits 011, a version the header string refuses.
  const BYTE v3[] = {0x14, 0x60, 0x02, 0x00, 0x04, 0x01, 0x00, 0x00};
  char text[32];
  HeaderString(v0, text, sizeof text);
  EXPECT_STREQ(text, "0014 0104 0002 ");
  HeaderString(v1, text, sizeof text);
  EXPECT_STREQ(text, "2014 0002 0104 0000 ");
  HeaderString(v1, text, 20);  // 20 characters need 21 bytes
  EXPECT_STREQ(text, "");
  std::strcpy(text, "old");
  HeaderString(v3, text, sizeof text);
  EXPECT_STREQ(text, "");
}

}  // namespace
