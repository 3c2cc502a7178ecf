/*
 * Times loading-bar frames on one shared clock, a test's function when set and otherwise the
 * monotonic clock: drawn() stamps the last frame, and due(), dueBefore() and still() measure from
 * that stamp.
 */
#include "Player/BarRhythm.h"

#include <algorithm>
#include <utility>

#include "platform/timer.h"

namespace {

std::function<double()>& testClock() {
    static std::function<double()> c;
    return c;
}

} // namespace

double BarRhythm::now() { return testClock() ? testClock()() : Platform::monotonicSeconds(); }

void BarRhythm::setClock(std::function<double()> seconds) { testClock() = std::move(seconds); }

// A period under kShortest, zero or negative included, is raised to 1/60 s.
bool BarRhythm::due(double period) const { return !drawn_ || now() - last_ >= std::max(period, kShortest); }

bool BarRhythm::dueBefore(double seconds) const {
    return drawn_ && now() - last_ + std::max(0.0, seconds) > kLongestStill;
}

void BarRhythm::drawn() {
    drawn_ = true;
    last_ = now();
}

double BarRhythm::still() const { return drawn_ ? now() - last_ : 0.0; }
