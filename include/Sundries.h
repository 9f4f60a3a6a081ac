#ifndef TVR_SUNDRIES_H
#define TVR_SUNDRIES_H

/** @file Sundries.h
 * Hexadecimal text of bytes, words and message headers, for the error and communication logs. None of
 * them writes past outLength: when the whole text and its terminator do not fit, the out text is empty.
 */
#include "TvrExport.h"
#include "WinTypes.h"

TVR_BEGIN_C
/** Renders bytes as "%02X " each: 3 * count characters, the last one a blank.
 * @param[in] pBytes The bytes; null renders as no bytes.
 * @param[in] count Number of bytes.
 * @param[out] pOutText Receives the text; null writes nothing.
 * @param[in] outLength Room of pOutText in bytes; at least 3 * count + 1 is needed.
 * @par On failure
 * When the text would not fit, pOutText is made empty (when outLength is at least 1).
 * @par Threads
 * Any thread; it touches only its arguments.
 */
TVR_API void HexByteString(const BYTE* pBytes, unsigned int count, char* pOutText, unsigned int outLength);
/** Renders 16-bit words as "%04X " each: 5 * count characters, the last one a blank.
 * @param[in] pWords The words; null renders as no words.
 * @param[in] count Number of words.
 * @param[out] pOutText Receives the text; null writes nothing.
 * @param[in] outLength Room of pOutText in bytes; at least 5 * count + 1 is needed.
 * @par On failure
 * When the text would not fit, pOutText is made empty (when outLength is at least 1).
 * @par Threads
 * Any thread; it touches only its arguments.
 */
TVR_API void HexWordString(const WORD* pWords, unsigned int count, char* pOutText, unsigned int outLength);
/** Renders a wire header (little-endian) as its words: 3 words for version 0, 4 for version 1, as
 * HexWordString does. 21 bytes hold either.
 * @param[in] pHeader The wire header; its version is taken from bits 15..13 of its first word.
 * @param[out] pOutText Receives the text; null writes nothing.
 * @param[in] outLength Room of pOutText in bytes.
 * @par On failure
 * A null header, a version other than 0 or 1, or too little room gives an empty text.
 * @par Threads
 * Any thread; it touches only its arguments.
 */
TVR_API void HeaderString(const void* pHeader, char* pOutText, unsigned int outLength);
TVR_END_C

#endif
