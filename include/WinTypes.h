#ifndef TVR_WINTYPES_H
#define TVR_WINTYPES_H

// The fixed-width names that code written for the boards' Windows drivers uses throughout.
#include <stdint.h>

typedef uint8_t BYTE;
typedef uint8_t UCHAR;
typedef uint16_t WORD;
typedef uint16_t USHORT;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint32_t ULONG;
typedef uint32_t BOOL;
typedef int32_t LONG;
typedef void* HANDLE;
typedef void* PVOID;
typedef void* LPVOID;
typedef uintptr_t DWORD_PTR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;

#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
#define TRUE 1
#endif

// A tick count of the monotonic clock, in nanoseconds.
typedef struct {
  int64_t QuadPart;
} LARGE_INTEGER;

#endif
