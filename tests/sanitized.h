#pragma once
// KX_TEST_SANITIZED is 1 in a build under AddressSanitizer, whose allocator
// takes none of glibc's settings and keeps freed memory in its own quarantine.

#include "core/AddressSanitizer.h"

#ifdef KX_ADDRESS_SANITIZER
#define KX_TEST_SANITIZED 1
#endif
