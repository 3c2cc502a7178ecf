#include "platform/memory.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Platform {

bool keepFreedMemory(size_t blockLimit, size_t topLimit) {
#ifdef __GLIBC__
    // mallopt takes an int: larger limits are clamped to the largest it takes.
    auto arg = [](size_t v) { return v > size_t(INT_MAX) ? INT_MAX : int(v); };
    // Either setting also stops glibc from moving its thresholds up by itself
    // as large blocks are freed.
    const bool block = mallopt(M_MMAP_THRESHOLD, arg(blockLimit)) == 1;
    const bool top = mallopt(M_TRIM_THRESHOLD, arg(topLimit)) == 1;
    return block && top;
#else
    (void)blockLimit;
    (void)topLimit;
    return false;
#endif
}

size_t residentBytes() {
    // The second field of /proc/self/statm, in pages.
    FILE* f = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0, rss = 0;
    if (f) {
        if (std::fscanf(f, "%llu %llu", &pages, &rss) != 2) rss = 0;
        std::fclose(f);
    }
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(rss) * size_t(page) : 0;
}

size_t peakResidentBytes() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    size_t kib = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kib = size_t(std::strtoull(line + 6, nullptr, 10));
    std::fclose(f);
    return kib * 1024;
}

bool restartPeakResident() {
    FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (!f) return false;
    const bool written = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && written;
}

} // namespace Platform
