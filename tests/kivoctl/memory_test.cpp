// peek, poke, dump, load, watch and irig against the simulated unit's memory.
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "kivoctl_fixture.h"

namespace tvr::test {
namespace {

// The buffer is filled from a linear congruential generator with a fixed seed, so the same size
// always gives the same bytes. The multiply and add wrap modulo 2^32 because the arithmetic is
// unsigned. Each byte is the top 8 bits of the state, which vary more than its low bits.
std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = 0x12345678;
  for (std::uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return bytes;
}

// Writes the bytes as a binary file and replaces any file already there. An empty vector makes an
// empty file, which the "is empty" case relies on.
void WriteBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST_F(KivoctlTest, PeekReadsWordsAndBytes) {
  server->Model().PokeWord(2, 0x100, 0xBEEF);
  server->Model().PokeWord(2, 0x102, 0x1234);
  // Offsets are in bytes, so words at 0x100 and 0x102 are neighbours and a count of 2 reads both.
  const nlohmann::json words = KivoctlJson({"peek", Dev(), "2", "0x100", "2"});
  EXPECT_EQ(words["values"], nlohmann::json({0xBEEF, 0x1234}));
  EXPECT_EQ(words["width"], 16);
  // Bytes 0x101 and 0x102 read back as 0xBE and 0x34. These are the high byte of 0xBEEF and the
  // low byte of 0x1234, so each word is stored low byte first.
  const nlohmann::json bytes = KivoctlJson({"peek", Dev(), "2", "0x101", "2", "--bytes"});
  EXPECT_EQ(bytes["values"], nlohmann::json({0xBE, 0x34}));

  // The text form is "module:offset  value", with the offset padded to four hex digits. Module 4
  // offset 0 holds 0x4E01, the same value the probe reports as the signature.
  const ProgramResult text = Kivoctl({"peek", Dev(), "4", "0"});
  EXPECT_EQ(text.output, "4:0x0000  0x4E01\n") << text.Describe();
}

TEST_F(KivoctlTest, PokeWritesWordsAndBytesInOrder) {
  // Each value after the offset goes to the next word, here 0x10 and then 0x12.
  const nlohmann::json written = KivoctlJson({"poke", Dev(), "1", "0x10", "0xCAFE", "7"});
  EXPECT_EQ(written["written"], nlohmann::json({0xCAFE, 7}));
  EXPECT_EQ(server->Model().PeekWord(1, 0x10), 0xCAFE);
  EXPECT_EQ(server->Model().PeekWord(1, 0x12), 7);
  // --bytes can come before the device argument. Byte 0x20 shares a word with 0x21 and must stay
  // 0, so a byte write must not rewrite the whole word.
  const ProgramResult bytes = Kivoctl({"poke", "--bytes", Dev(), "1", "0x21", "0xAB", "0xCD"});
  EXPECT_EQ(bytes.exitStatus, 0) << bytes.Describe();
  EXPECT_EQ(server->Model().PeekByte(1, 0x21), 0xAB);
  EXPECT_EQ(server->Model().PeekByte(1, 0x22), 0xCD);
  EXPECT_EQ(server->Model().PeekByte(1, 0x20), 0);
}

// The parameter decides whether dump gets --words. The byte form and the word form must write the
// same file.
class KivoctlDumpTest : public KivoctlTest, public testing::WithParamInterface<bool> {};

TEST_P(KivoctlDumpTest, DumpOfAWholeModuleEqualsTheUnitsMemory) {
  // Slot 7 is empty, plain memory throughout; a populated module's time tag at 0xFF80 runs.
  const std::vector<std::uint8_t> memory = Pattern(0x10000);
  // All 0x10000 bytes of slot 7 are set one by one through the model, so the dump covers the whole
  // module, with no byte left unset.
  for (std::uint32_t i = 0; i < memory.size(); ++i) server->Model().PokeByte(7, i, memory[i]);
  // The -o file name is relative to the working directory, which Kivoctl sets to dir.
  std::vector<std::string> args{"dump", Dev(), "7", "0", "65536", "-o", "module7.bin"};
  if (GetParam()) args.push_back("--words");
  const ProgramResult result = Kivoctl(args);
  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  EXPECT_TRUE(result.errors.empty()) << "no progress bar into a pipe: " << result.errors;
  const std::string file = ReadFile(dir / "module7.bin");
  ASSERT_EQ(file.size(), memory.size());
  // The file is read into a std::string, whose char may be signed, so each byte is cast to
  // unsigned before the comparison.
  EXPECT_TRUE(std::equal(memory.begin(), memory.end(), file.begin(),
                         [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

INSTANTIATE_TEST_SUITE_P(BytesAndWords, KivoctlDumpTest, testing::Bool());

TEST_F(KivoctlTest, DumpPrintsHexLinesWithAddressesAndJsonData) {
  const std::string text = "Kivo unit memory";
  for (std::size_t i = 0; i < text.size(); ++i) server->Model().PokeByte(0, 0x1F8 + i, static_cast<std::uint8_t>(text[i]));
  const ProgramResult lines = Kivoctl({"dump", Dev(), "0", "0x1F8", "20"});
  ASSERT_EQ(lines.exitStatus, 0) << lines.Describe();
  // Twenty bytes from 0x1F8 make one full line of 16 bytes, with a gap after the eighth byte. A
  // second line follows at 0x1F8 + 16 = 0x208 with four bytes, padded so its character column
  // lines up with the first.
  EXPECT_EQ(lines.output,
            "01F8  4b 69 76 6f 20 75 6e 69  74 20 6d 65 6d 6f 72 79  |Kivo unit memory|\n"
            "0208  00 00 00 00                                       |....|\n");
  const nlohmann::json json = KivoctlJson({"dump", Dev(), "0", "0x1F8", "4"});
  // In JSON the bytes come as one lowercase hex string with no separators, and "length" counts
  // bytes, not hex digits.
  EXPECT_EQ(json["data"], "4b69766f");
  EXPECT_EQ(json["length"], 4);
}

TEST_F(KivoctlTest, LoadWritesAFileIntoTheModule) {
  const std::vector<std::uint8_t> bytes = Pattern(5000);
  WriteBytes(dir / "image.bin", bytes);
  const nlohmann::json loaded = KivoctlJson({"load", Dev(), "6", "0x8000", "image.bin"});
  EXPECT_EQ(loaded["length"], 5000);
  for (std::uint32_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(server->Model().PeekByte(6, 0x8000 + i), bytes[i]) << i;
  // The byte right after the file, at 0x8000 + 5000, must still be 0, so load writes exactly the
  // file's length.
  EXPECT_EQ(server->Model().PeekByte(6, 0x8000 + 5000), 0);
}

TEST_F(KivoctlTest, LoadTakesAFifoAndASymlink) {
  WriteBytes(dir / "image.bin", {1, 2, 3, 4});
  std::filesystem::create_symlink(dir / "image.bin", dir / "link.bin");
  EXPECT_EQ(Kivoctl({"load", Dev(), "0", "0", "link.bin"}).exitStatus, 0);
  // Bytes 1, 2, 3, 4 loaded at offset 0 make the word at offset 2 read 0x0403, low byte first.
  // This shows the symlink was followed to its target.
  EXPECT_EQ(server->Model().PeekWord(0, 2), 0x0403);

  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  // A FIFO has no size to check in advance, and opening it for writing blocks until a reader opens
  // it. The writer thread therefore starts before kivoctl runs and is joined only after it ends.
  std::thread writer([this] { WriteBytes(dir / "pipe", {9, 8, 7}); });
  const ProgramResult result = Kivoctl({"load", Dev(), "0", "0x10", "pipe"});
  writer.join();
  EXPECT_EQ(result.exitStatus, 0) << result.Describe();
  EXPECT_EQ(server->Model().PeekByte(0, 0x12), 7);
}

TEST_F(KivoctlTest, LoadRefusesFilesThatDoNotFit) {
  // 0x101 bytes at 0xFF00 need one byte more than the 0x100 left before the end of the 64 KiB
  // module.
  WriteBytes(dir / "big.bin", Pattern(0x101));
  WriteBytes(dir / "empty.bin", {});
  std::filesystem::create_directory(dir / "folder");
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"load", Dev(), "0", "0xFF00", "big.bin"}, "holds more than the 256 bytes"},
      {{"load", Dev(), "0", "0", "empty.bin"}, "is empty"},
      {{"load", Dev(), "0", "0", "folder"}, "directory"},
      {{"load", Dev(), "0", "0", "missing.bin"}, "No such file"},
  };
  for (const auto& c : cases) {
    const ProgramResult result = Kivoctl(c.args);
    // Argument 4 is the file name, which tells the cases apart in a failure message.
    EXPECT_EQ(result.exitStatus, 1) << c.args[4] << ": " << result.Describe();
    EXPECT_NE(result.errors.find(c.says), std::string::npos) << result.errors;
  }
  EXPECT_EQ(server->Model().PeekByte(0, 0xFF00), 0) << "nothing of a file that does not fit is written";
}

TEST_F(KivoctlTest, WatchPrintsEachChangeUntilTheCount) {
  std::atomic<bool> done{false};
  // Counts up the watched word until the program ends: the watch sees changes whatever its timing.
  std::thread changer([this, &done] {
    // The word changes every 3 ms and stops only once done is set after the program has ended. The
    // 16-bit counter wraps, which does not matter for a test of changes.
    for (std::uint16_t v = 1; !done; ++v) {
      server->Model().PokeWord(5, 0x40, v);
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
  });
  const ProgramResult result = Kivoctl({"watch", Dev(), "5", "0x40", "--interval", "5", "--count", "3", "--json"});
  done = true;
  changer.join();
  ASSERT_EQ(result.exitStatus, 0) << result.Describe();
  std::istringstream lines(result.output);
  std::vector<unsigned> values;
  // With --json each printed change is one JSON line with a "value" field. --count 3 gives three
  // lines, and neighbours must differ because only changes are printed.
  for (std::string line; std::getline(lines, line);) values.push_back(nlohmann::json::parse(line)["value"]);
  ASSERT_EQ(values.size(), 3u) << result.output;
  EXPECT_NE(values[0], values[1]);
  EXPECT_NE(values[1], values[2]);
}

TEST_F(KivoctlTest, WatchLinesGiveTheTimeTheRegisterAndItsValue) {
  server->Model().PokeWord(5, 0x40, 0x55AA);
  // The value never changes here, yet --count 1 ends with a line. The first value read counts as
  // printed.
  const ProgramResult result = Kivoctl({"watch", Dev(), "5", "0x40", "--count", "1"});
  EXPECT_EQ(result.exitStatus, 0) << result.Describe();
  EXPECT_NE(result.output.find("5:0x0040  0x55AA"), std::string::npos) << result.output;
}

TEST_F(KivoctlTest, WatchEndsWithTheStatusWhenTheUnitFallsSilent) {
  ProgramResult result;
  // There is no --count, so only losing the unit can end this watch.
  std::thread watcher([&] { result = Kivoctl({"watch", Dev(), "5", "0x40", "--interval", "5"}); });
  // Once the watch is reading, the unit goes away. Connecting reads words too: twenty reads are past
  // it on any machine, however loaded, and the watch has printed lines by then.
  const auto readsBefore = server->Model().Counters().wordReads;
  // The loop polls every 5 ms, for at most 6000 rounds, or about 30 seconds. It stops once 20 more
  // word reads have been counted, and the server is stopped after that.
  for (int i = 0; i < 6000 && server->Model().Counters().wordReads < readsBefore + 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  server->Stop();
  watcher.join();
  EXPECT_EQ(result.exitStatus, 1) << result.Describe();
  EXPECT_NE(result.errors.find("reading device 25 module 5 failed: "), std::string::npos) << result.errors;
  // Offset 0x40 of module 5 is never written in this test, so the value printed before the failure
  // is 0x0000.
  EXPECT_NE(result.output.find("5:0x0040  0x0000"), std::string::npos) << "the value seen before" << result.output;
}

TEST_F(KivoctlTest, IrigReportsTheDecodersTimeOrItsAbsence) {
  const nlohmann::json time = KivoctlJson({"irig", Dev()});
  ASSERT_EQ(time["available"], true);
  // Only bounds are checked, not exact time values.
  EXPECT_LE(time["hours"].get<int>(), 23);
  EXPECT_LE(time["seconds_of_day"].get<long>(), 86401);
  EXPECT_GE(time["days"].get<int>(), 0);

  // With the decoder off, the JSON has available false and no time fields, and the text form
  // prints a single line.
  server->Model().SetIrigAvailable(false);
  const nlohmann::json none = KivoctlJson({"irig", Dev()});
  EXPECT_EQ(none["available"], false);
  EXPECT_FALSE(none.contains("hours"));
  const ProgramResult text = Kivoctl({"irig", Dev()});
  EXPECT_EQ(text.output, "IRIG-B time not available (no IRIG-B signal decoded)\n") << text.Describe();
}

}  // namespace
}  // namespace tvr::test
