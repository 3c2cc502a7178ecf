#pragma once
// The performance counter: a monotonic clock counted in nanoseconds.

#include <cstdint>

namespace Platform {

int64_t counterNow();
// Counts per second.
int64_t counterFrequency();
// The same clock in seconds.
double monotonicSeconds();

} // namespace Platform
