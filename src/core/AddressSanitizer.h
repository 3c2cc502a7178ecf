#pragma once
// KX_ADDRESS_SANITIZER is defined in a build under AddressSanitizer (GCC
// says so with __SANITIZE_ADDRESS__, Clang through __has_feature), whose
// allocator takes none of glibc's settings, keeps freed memory in its own
// quarantine and puts redzones around every malloc block.

#if defined(__SANITIZE_ADDRESS__)
#define KX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KX_ADDRESS_SANITIZER 1
#endif
#endif
