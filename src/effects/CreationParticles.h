#pragma once
// What the creation rays and creation quads share: the particles' sampling
// over the node's span and their life test.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/Math.h"
#include "core/Variable.h"
#include "effects/TimeInterval.h"

namespace EFX {

// At most this many particles are made, whatever the span and frequency.
constexpr int64_t kMaxCreationParticles = 262144;

// One particle as sampled: its path from (x0, y0) to (x1, y1), its unit axes
// (e1 along the path, e2 across it), size, spawn time and life time.
struct CreationSample {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    Math::Vector2 e1, e2;
    float size = 0, start = 0, duration = 0;
};

// n = ceil((end - start) * f) in double, f being "Frequency" at time 0; 0
// for no span, a frequency of 0 or less, or NaN; at most kMaxCreationParticles.
int64_t creationCount(const TimeInterval& span, float frequency);

// The variables a particle is sampled from, found by name once per init.
struct CreationInputs {
    explicit CreationInputs(const Core::VariableMap& vars);
    Core::Ref<Core::Variable> position, size, duration, radius, randomness;
};

// Samples particle k of n from the variables at its spawn time; the random
// values are drawn in the order angle, x, y, size, duration, radius. With
// `normaliseAxes` both axes are normalised (the quads' square needs e2).
CreationSample sampleCreation(const CreationInputs& in, const TimeInterval& span, int64_t k, int64_t n,
                              bool normaliseAxes);

// Whether a particle is alive at t (both ends of its life included; a life
// of 0 or less never is) and, when it is, its progress g in [0, 1].
inline bool creationAlive(float start, float duration, float t, float& g) {
    if (!(duration > 0.0f) || !(start <= t) || !(t <= start + duration)) return false;
    g = (t - start) / duration;
    return true;
}

// Sorts the particles by spawn time, stably, and tells whether the starts
// are then finite and non-decreasing: a draw can then stop at the first
// particle born after its time. A list already in that order (the sampling
// makes one for any finite span) is left as it is.
template <class Particle>
bool orderByStart(std::vector<Particle>& list) {
    auto ordered = [&list] {
        for (size_t k = 0; k < list.size(); ++k)
            if (!std::isfinite(list[k].start) || (k > 0 && list[k].start < list[k - 1].start)) return false;
        return true;
    };
    if (ordered()) return true;
    std::stable_sort(list.begin(), list.end(), [](const Particle& a, const Particle& b) { return a.start < b.start; });
    return ordered();
}

} // namespace EFX
