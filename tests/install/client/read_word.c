/* read_word_c DEVICE OFFSET: one word of the global register bank of a device the registry lists,
   through the library's procedural interface; printed as 0xXXXX. */
#include <stdio.h>
#include <stdlib.h>

#include <TvrKivoMs.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: read_word_c DEVICE OFFSET\n");
    return 2;
  }
  const int device = atoi(argv[1]);
  const unsigned long offset = strtoul(argv[2], NULL, 0);
  WORD value = 0;
  /* The device's one-shot module handle, as the board API uses it. */
  const int status = b2drmOpenReadWORDClose(device, 4, offset, "read_word_c", &value, 256 - device);
  if (status != 0) {
    char text[256];
    Get_Error_String_KIVO(status, 255, text);
    fprintf(stderr, "read_word_c: %s\n", text);
    return 1;
  }
  printf("0x%04X\n", value);
  return 0;
}
