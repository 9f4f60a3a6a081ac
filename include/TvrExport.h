#ifndef TVR_EXPORT_H
#define TVR_EXPORT_H

// Names that leave the shared library; everything else is built with hidden visibility.
#define TVR_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define TVR_EXTERN_C extern "C"
#define TVR_BEGIN_C extern "C" {
#define TVR_END_C }
#else
#define TVR_EXTERN_C
#define TVR_BEGIN_C
#define TVR_END_C
#endif

#endif
