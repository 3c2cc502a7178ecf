/*
 * Computes how many creation particles a span yields, then samples each one's path, size, spawn
 * time and life from the named variables, jittered by Randomness.
 */
#include "effects/CreationParticles.h"

#include <cmath>

#include "core/Value.h"

namespace EFX {

int64_t creationCount(const TimeInterval& span, float frequency) {
    // For example, a span of 2 at frequency 5 gives 10, and a span of 2.05 gives 10.25, rounded up
    // to 11.
    const double n = std::ceil(static_cast<double>((span.getEnd() - span.getStart()) * frequency));
    if (!(n > 0.0)) return 0;  // none, negative or NaN
    if (n >= static_cast<double>(kMaxCreationParticles)) return kMaxCreationParticles;
    return static_cast<int64_t>(n);
}

CreationInputs::CreationInputs(const Core::VariableMap& vars)
    : position(vars.find("Position")),
      size(vars.find("Size")),
      duration(vars.find("Duration")),
      radius(vars.find("Radius")),
      randomness(vars.find("Randomness")) {}

namespace {
float floatAt(const Core::Ref<Core::Variable>& v, float t) {
    Core::FloatValue out;
    if (v) v->evaluate(t, &out);
    // A missing variable leaves the value of a default-constructed FloatValue.
    return out.value;
}
} // namespace

CreationSample sampleCreation(const CreationInputs& in, const TimeInterval& span, int64_t k, int64_t n,
                              bool normaliseAxes) {
    CreationSample s;
    const float length = span.getEnd() - span.getStart();
    // Spawn times are evenly spaced from the span's start: for a span of 0..2 with n 10, particle
    // 3 spawns at 0.6 and the last at 1.8. n must be positive, which callers looping over k < n
    // ensure.
    const float tk = length * (static_cast<float>(k) / static_cast<float>(n)) + span.getStart();
    Core::Vector2Value position;
    if (in.position) in.position->evaluate(tk, &position);
    float px = position.value.x, py = position.value.y;
    float size = floatAt(in.size, tk);
    float d = floatAt(in.duration, tk);
    float radius = floatAt(in.radius, tk);
    const float q = floatAt(in.randomness, tk);
    // The 0.01 floor is applied before the jitter below, whose duration term is a tenth the size
    // of the others.
    if (d < 0.01f) d = 0.01f;

    const float angle = Math::unitRandom() * 6.2831855f;
    const Math::Matrix3 turn = Math::matrix3Rotation(angle);
    s.e1 = Math::transformPoint2(turn, Math::Vector2(1.0f, 0.0f));
    s.e2 = Math::transformPoint2(turn, Math::Vector2(0.0f, 1.0f));
    if (normaliseAxes) {
        Math::normalize2(s.e1);
        Math::normalize2(s.e2);
    }
    px += (Math::unitRandom() - 0.5f) * q;
    py += (Math::unitRandom() - 0.5f) * q;
    size += (Math::unitRandom() - 0.5f) * q;
    d += (Math::unitRandom() - 0.5f) * q * 0.1f;
    radius += (Math::unitRandom() - 0.5f) * q;

    // The path is centred on the jittered position and runs radius long along e1: radius 0.6 at
    // angle 0 gives x0 = px − 0.3 and x1 = px + 0.3.
    const float dx = s.e1.x * radius, dy = s.e1.y * radius;
    s.x0 = px - dx * 0.5f;
    s.y0 = py - dy * 0.5f;
    s.x1 = s.x0 + dx;
    s.y1 = s.y0 + dy;
    s.size = size;
    s.start = tk;
    s.duration = d;
    return s;
}

} // namespace EFX
