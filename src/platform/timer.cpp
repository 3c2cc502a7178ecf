/*
 * Reads CLOCK_MONOTONIC as nanoseconds, so the counter's frequency is fixed at 10^9 counts a
 * second.
 */
#include "platform/timer.h"

#include <ctime>

namespace Platform {

int64_t counterNow() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t counterFrequency() { return 1000000000LL; }

double monotonicSeconds() { return static_cast<double>(counterNow()) / static_cast<double>(counterFrequency()); }

} // namespace Platform
