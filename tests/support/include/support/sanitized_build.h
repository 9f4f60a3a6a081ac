#pragma once
// TVR_SANITIZED_BUILD: 1 when this test is built with the address or the thread sanitizer. GCC says so
// with __SANITIZE_ADDRESS__ and __SANITIZE_THREAD__, clang 14 only through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TVR_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TVR_SANITIZED_BUILD 1
#endif
#endif
#ifndef TVR_SANITIZED_BUILD
#define TVR_SANITIZED_BUILD 0
#endif
