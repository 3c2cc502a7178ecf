/*
 * Holds one process-wide set of gradient-noise tables, created on demand by instance() and filled
 * by init(). Until init runs, all tables are zero and every noise call returns 0. setup turns a
 * coordinate into a lattice cell and offsets, and corners picks the permutation entries for the
 * cell's corners. noise1/2/3 blend gradient dot products with a smoothed weight, and turbulence
 * sums absolute noise3 over halving frequencies.
 */
#include "core/Perlin.h"

#include <cmath>
#include <utility>

#include "core/Math.h"

namespace Math {

namespace {

Perlin* g_perlin = nullptr;

// Shifts coordinates above -4096 into positive range so trunc acts as floor: x = -0.25 gives t =
// 4095.75, cell 4095 mod 256 = 255, next cell 0, offset 0.75.
constexpr float kLatticeOffset = 4096.0f;
constexpr int kMask = 0xFF;
// A finite float halves below 1 within 128 steps; the cap only matters for
// an infinite frequency.
constexpr int kMaxOctaves = 128;

float gradientComponent() { return static_cast<float>((random() % 8192) - 4096) / 4096.0f; }

using Lattice = Perlin::Lattice;

Lattice setup(float v) {
    Lattice l;
    float t = v + kLatticeOffset;
    if (!std::isfinite(t)) {
        // An infinite or NaN input gives NaN offsets while both cell indices stay 0. Lookups
        // therefore stay inside the tables, and the noise comes out NaN.
        l.r0 = t - t;  // not a number
        l.r1 = l.r0;
        return l;
    }
    float whole = std::trunc(t);
    // fmod keeps the cell index exact for coordinates beyond the integer range.
    l.b0 = static_cast<int>(std::fmod(static_cast<double>(whole), 256.0)) & kMask;
    l.b1 = (l.b0 + 1) & kMask;
    l.r0 = t - whole;
    l.r1 = l.r0 - 1.0f;
    return l;
}

// 3r² - 2r³ is 0 at r = 0 and 1 at r = 1, with zero slope at both ends, so neighbouring cells join
// smoothly.
inline float sCurve(float r) { return r * r * (3.0f - 2.0f * r); }
inline float lerp(float s, float a, float b) { return a + s * (b - a); }

} // namespace

Perlin& Perlin::instance() {
    if (!g_perlin) g_perlin = new Perlin();
    return *g_perlin;
}

void Perlin::destroy() {
    delete g_perlin;
    g_perlin = nullptr;
}

void Perlin::init(uint32_t seed) {
    if (seed != 0) seedRandom(seed);
    for (int i = 0; i < kTableSize; ++i) {
        permutation_[i] = i;
        g1_[i] = gradientComponent();
        g2_[i][0] = gradientComponent();
        g2_[i][1] = gradientComponent();
        float l2 = std::sqrt(g2_[i][0] * g2_[i][0] + g2_[i][1] * g2_[i][1]);
        if (l2 != 0.0f) {
            g2_[i][0] /= l2;
            g2_[i][1] /= l2;
        }
        g3_[i][0] = gradientComponent();
        g3_[i][1] = gradientComponent();
        g3_[i][2] = gradientComponent();
        float l3 = std::sqrt(g3_[i][0] * g3_[i][0] + g3_[i][1] * g3_[i][1] + g3_[i][2] * g3_[i][2]);
        if (l3 != 0.0f) {
            g3_[i][0] /= l3;
            g3_[i][1] /= l3;
            g3_[i][2] /= l3;
        }
    }
    // Shuffles the identity permutation by swapping each position, from the top down, with one
    // drawn from the whole table.
    for (int i = kTableSize - 1; i > 0; --i) std::swap(permutation_[i], permutation_[random() % kTableSize]);
    // Mirrors the first kTableSize + 2 entries after the table. A permutation value (below 4096)
    // plus a cell index (below 256) then indexes in range without wrapping.
    for (int i = 0; i < kTableSize + 2; ++i) {
        permutation_[kTableSize + i] = permutation_[i];
        g1_[kTableSize + i] = g1_[i];
        g2_[kTableSize + i][0] = g2_[i][0];
        g2_[kTableSize + i][1] = g2_[i][1];
        g3_[kTableSize + i][0] = g3_[i][0];
        g3_[kTableSize + i][1] = g3_[i][1];
        g3_[kTableSize + i][2] = g3_[i][2];
    }
}

float Perlin::noise1(float x) const {
    Lattice l = setup(x);
    float u = l.r0 * g1_[permutation_[l.b0]];
    float w = l.r1 * g1_[permutation_[l.b1]];
    // At an integer coordinate r0 is 0, so u and the weight are both 0 and the result is 0.
    return lerp(sCurve(l.r0), u, w);
}

void Perlin::corners(const Lattice& lx, const Lattice& ly, int& b00, int& b10, int& b01, int& b11) const {
    int i = permutation_[lx.b0];
    int j = permutation_[lx.b1];
    b00 = permutation_[i + ly.b0];
    b10 = permutation_[j + ly.b0];
    b01 = permutation_[i + ly.b1];
    b11 = permutation_[j + ly.b1];
}

float Perlin::noise2(float x, float y) const {
    Lattice lx = setup(x), ly = setup(y);
    int b00, b10, b01, b11;
    corners(lx, ly, b00, b10, b01, b11);
    auto at = [this](int g, float a, float b) { return a * g2_[g][0] + b * g2_[g][1]; };
    float sx = sCurve(lx.r0);
    float a = lerp(sx, at(b00, lx.r0, ly.r0), at(b10, lx.r1, ly.r0));
    float b = lerp(sx, at(b01, lx.r0, ly.r1), at(b11, lx.r1, ly.r1));
    return lerp(sCurve(ly.r0), a, b);
}

float Perlin::noise3(float x, float y, float z) const {
    Lattice lx = setup(x), ly = setup(y), lz = setup(z);
    int b00, b10, b01, b11;
    corners(lx, ly, b00, b10, b01, b11);
    auto at = [this](int g, float rx, float ry, float rz) { return rx * g3_[g][0] + ry * g3_[g][1] + rz * g3_[g][2]; };
    float sx = sCurve(lx.r0), sy = sCurve(ly.r0), sz = sCurve(lz.r0);

    // The four corners of one z plane of the cell, interpolated along x, then y.
    auto plane = [&](int bz, float rz) {
        float a = lerp(sx, at(b00 + bz, lx.r0, ly.r0, rz), at(b10 + bz, lx.r1, ly.r0, rz));
        float b = lerp(sx, at(b01 + bz, lx.r0, ly.r1, rz), at(b11 + bz, lx.r1, ly.r1, rz));
        return lerp(sy, a, b);
    };
    float c = plane(lz.b0, lz.r0);
    float d = plane(lz.b1, lz.r1);
    return lerp(sz, c, d);
}

float Perlin::turbulence(float x, float y, float z, float frequency) const {
    // Example: frequency 4 sums the octaves at 4, 2 and 1, each |noise3| divided by its frequency.
    // A frequency below 1 adds nothing.
    if (!std::isfinite(frequency) || frequency < 1.0f) return 0.0f;
    float sum = 0.0f;
    float f = frequency;
    for (int octave = 0; octave < kMaxOctaves && f >= 1.0f; ++octave, f /= 2.0f)
        sum += std::fabs(noise3(f * x, f * y, f * z)) / f;
    return sum;
}

} // namespace Math
