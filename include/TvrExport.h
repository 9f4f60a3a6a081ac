/** @file TvrExport.h
 * The macros that mark what leaves the shared library and give the procedural headers C linkage. The
 * library is built with hidden visibility: only names marked TVR_API are exported.
 */
#ifndef TVR_EXPORT_H
#define TVR_EXPORT_H

/** Marks a function, variable or class that the shared library exports. */
#define TVR_API __attribute__((visibility("default")))

#ifdef __cplusplus
/** C linkage for one declaration when compiled as C++; nothing in C. */
#define TVR_EXTERN_C extern "C"
/** Opens a block of declarations with C linkage when compiled as C++; nothing in C. */
#define TVR_BEGIN_C extern "C" {
/** Closes a block opened by TVR_BEGIN_C. */
#define TVR_END_C }
#else
#define TVR_EXTERN_C
#define TVR_BEGIN_C
#define TVR_END_C
#endif

#endif
