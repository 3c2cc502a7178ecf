#pragma once
// KX_TEST_SANITIZED is 1 in a build under AddressSanitizer, whose allocator
// takes none of glibc's settings and keeps freed memory in its own quarantine.

#if defined(__SANITIZE_ADDRESS__)
#define KX_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_TEST_SANITIZED 1
#endif
#endif
