#pragma once
// The process's allocator: how much freed memory the C library keeps for
// reuse instead of handing it back to the system.

#include <cstddef>

namespace Platform {

// Blocks of this size or more get their own mapping, which goes back to the
// system as soon as they are freed: the big entries of a container and the
// buffer that holds it while it is read.
constexpr size_t kKeptBlockLimit = size_t(32) << 20;
// The free memory at the top of a heap that stays in the process.
constexpr size_t kKeptTopLimit = size_t(64) << 20;

// Fixes the C library's thresholds so that blocks below `blockLimit` come
// from the heap and up to `topLimit` bytes of free memory at a heap's top
// stay mapped when they are freed. Without this, glibc returns freed
// storage to the system and the next allocation of the same size pays a
// page fault per page again: every texture upload (the driver zero-fills its
// storage) and every frame of the software rasteriser, whose per-frame state
// is freed at the frame's end. malloc_trim(0) still gives every free page
// back on request. Call it first thing in main.
// Returns whether the C library took both settings (false with another C
// library, or under a sanitizer whose allocator ignores them).
bool keepFreedMemory(size_t blockLimit = kKeptBlockLimit, size_t topLimit = kKeptTopLimit);

// The bytes of this process that are resident in memory now (0 where the
// system does not say).
size_t residentBytes();

// The most bytes of this process that have been resident at once, since it
// began or since the last restartPeakResident() (0 where the system does not
// say).
size_t peakResidentBytes();
// Starts the peak afresh from what is resident now; false where the system
// does not let it.
bool restartPeakResident();

} // namespace Platform
