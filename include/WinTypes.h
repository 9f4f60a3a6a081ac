/** @file WinTypes.h
 * The fixed-width type names that code written for the boards' Windows drivers uses throughout, with
 * their Linux widths. Texts are NUL-terminated 8-bit characters.
 */
#ifndef TVR_WINTYPES_H
#define TVR_WINTYPES_H

#include <stdint.h>

typedef uint8_t BYTE;        ///< Unsigned 8-bit.
typedef uint8_t UCHAR;       ///< Unsigned 8-bit.
typedef uint16_t WORD;       ///< Unsigned 16-bit.
typedef uint16_t USHORT;     ///< Unsigned 16-bit.
typedef uint32_t DWORD;      ///< Unsigned 32-bit.
typedef uint32_t UINT;       ///< Unsigned 32-bit.
typedef uint32_t ULONG;      ///< Unsigned 32-bit (not the width of the platform's unsigned long).
typedef uint32_t BOOL;       ///< Unsigned 32-bit truth value: 0 false, 1 true.
typedef int32_t LONG;        ///< Signed 32-bit.
typedef void* HANDLE;        ///< Pointer-sized handle of an operating-system object.
typedef void* PVOID;         ///< Untyped pointer.
typedef void* LPVOID;        ///< Untyped pointer.
typedef uintptr_t DWORD_PTR; ///< Unsigned integer wide enough for a pointer: addresses and byte offsets.
typedef const char* LPCSTR;  ///< Constant NUL-terminated text.
typedef char* LPSTR;         ///< Writable NUL-terminated text.
typedef WORD* LPWORD;        ///< Pointer to a WORD.
typedef DWORD* LPDWORD;      ///< Pointer to a DWORD.

#ifndef FALSE
#define FALSE 0  ///< BOOL false.
#endif
#ifndef TRUE
#define TRUE 1  ///< BOOL true.
#endif

/** A tick count of the monotonic clock, in nanoseconds. */
typedef struct {
  int64_t QuadPart;  ///< The count.
} LARGE_INTEGER;

#endif
