#ifndef TVR_SUNDRIES_H
#define TVR_SUNDRIES_H

// Hexadecimal text of bytes, words and message headers, for the error and communication logs. None of
// them writes past outLength: when the whole text and its terminator do not fit, the out text is empty.
#include "TvrExport.h"
#include "WinTypes.h"

TVR_BEGIN_C
// "%02X " per byte: 3 * count characters; needs outLength >= 3 * count + 1.
TVR_API void HexByteString(const BYTE* pBytes, unsigned int count, char* pOutText, unsigned int outLength);
// "%04X " per word: 5 * count characters; needs outLength >= 5 * count + 1.
TVR_API void HexWordString(const WORD* pWords, unsigned int count, char* pOutText, unsigned int outLength);
// The wire header at pHeader (little-endian) as 3 (version 0) or 4 (version 1) words; any other version
// gives an empty text.
TVR_API void HeaderString(const void* pHeader, char* pOutText, unsigned int outLength);
TVR_END_C

#endif
