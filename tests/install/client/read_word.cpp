// read_word_cxx PORT OFFSET: one word of the global register bank of the unit on 127.0.0.1 at the data
// port, through the library's C++ classes; printed as 0xXXXX.
#include <UdpLink2Ram.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_word_cxx PORT OFFSET\n");
    return 2;
  }
  const auto port = static_cast<WORD>(std::strtoul(argv[1], nullptr, 0));
  const auto offset = static_cast<WORD>(std::strtoul(argv[2], nullptr, 0));
  CUdpLink2Ram unit("127.0.0.1", port, "0.0.0.0", 0);
  char text[256];
  if (!unit) {
    unit.GetErrorString(unit.GetLastError(), 255, text);
    std::fprintf(stderr, "read_word_cxx: %s\n", text);
    return 1;
  }
  const WORD value = unit.ReadWordFromDpr(4, offset);
  if (unit.GetLastError() != 0) {
    unit.GetErrorString(unit.GetLastError(), 255, text);
    std::fprintf(stderr, "read_word_cxx: %s\n", text);
    return 1;
  }
  std::printf("0x%04X\n", value);
  return 0;
}
