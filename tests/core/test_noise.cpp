/*
 * Checks the gradient noise singleton Perlin and the shared random generator: zeros on the
 * lattice, the 256-unit repeat, the value range, turbulence sums, return on infinite and
 * not-a-number input, and tables that can be reproduced from a seed. The fixture fills the tables
 * with init(12345) before each test and destroys the singleton after, so no test sees another
 * test's tables. Tests outside the fixture call init and destroy themselves. NoiseModel builds the
 * tables from the generator's own draws, so the last test can compare Perlin value by value
 * against a second computation seeded the same way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <limits>

#include "core/Math.h"
#include "core/Perlin.h"

using Math::Perlin;

namespace {

class Noise : public ::testing::Test {
protected:
    void SetUp() override { Perlin::instance().init(12345); }
    void TearDown() override { Perlin::destroy(); }
    Perlin& p() { return Perlin::instance(); }
};

TEST_F(Noise, ZeroAtLatticePoints) {
    for (int i = -3; i <= 3; ++i) {
        // At an integer coordinate the offset from the lower corner and its smooth weight are both
        // zero, so the blend returns 0 times the gradient; every axis here is an integer, so the
        // result must be exactly zero.
        EXPECT_EQ(p().noise1(static_cast<float>(i)), 0.0f);
        EXPECT_EQ(p().noise2(static_cast<float>(i), 2.0f), 0.0f);
        EXPECT_EQ(p().noise3(1.0f, 2.0f, static_cast<float>(i)), 0.0f);
    }
}

TEST_F(Noise, RepeatsEvery256Units) {
    for (float x : {0.3f, 1.7f, 10.25f, -5.5f}) {
        // Only the low eight bits of the cell index pick table entries (see Axis), so x + 256
        // lands in the same cell with the same offset; EXPECT_FLOAT_EQ allows for the rounding of
        // x + 256.
        EXPECT_FLOAT_EQ(p().noise1(x), p().noise1(x + 256.0f)) << x;
        EXPECT_FLOAT_EQ(p().noise3(x, 0.5f, 0.25f), p().noise3(x + 256.0f, 0.5f, 0.25f)) << x;
    }
}

TEST_F(Noise, StaysRoughlyWithinUnitRangeAndVaries) {
    float lo = 0, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        float x = static_cast<float>(i) * 0.137f;
        for (float v : {p().noise1(x), p().noise2(x, x * 0.5f), p().noise3(x, 0.3f * x, 1.1f)}) {
            // 1.5 is a loose bound; the loop also requires both signs to appear past ±0.1 over the
            // 2000 samples.
            EXPECT_LE(std::fabs(v), 1.5f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    EXPECT_LT(lo, -0.1f);
    EXPECT_GT(hi, 0.1f);
}

TEST_F(Noise, Turbulence) {
    float x = 0.31f, y = 0.77f, z = 0.59f;
    // The three expectations fit octaves that start at the given frequency and halve while it is
    // at least 1, each adding |noise3| at that scale divided by the scale: 0.5 gives no octave and
    // so 0, 1 gives one octave, 4 gives octaves 4, 2 and 1.
    EXPECT_EQ(p().turbulence(x, y, z, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(p().turbulence(x, y, z, 1.0f), std::fabs(p().noise3(x, y, z)));
    float three = std::fabs(p().noise3(4 * x, 4 * y, 4 * z)) / 4 + std::fabs(p().noise3(2 * x, 2 * y, 2 * z)) / 2 +
                  std::fabs(p().noise3(x, y, z));
    EXPECT_FLOAT_EQ(p().turbulence(x, y, z, 4.0f), three);
}

TEST_F(Noise, WildInputsReturn) {
    float inf = std::numeric_limits<float>::infinity();
    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(p().turbulence(0.5f, 0.5f, 0.5f, inf), 0.0f);
    EXPECT_EQ(p().turbulence(0.5f, 0.5f, 0.5f, nan), 0.0f);
    EXPECT_TRUE(std::isfinite(p().turbulence(0.5f, 0.5f, 0.5f, std::numeric_limits<float>::max())));
    // Coordinates beyond the integer range and not-a-number pick valid cells.
    (void)p().noise1(1e30f);
    (void)p().noise2(-1e30f, nan);
    (void)p().noise3(inf, -inf, nan);
}

TEST(NoiseTables, SameSeedSameNoise) {
    Math::seedRandom(77);
    // With seed 0, init draws from Math::random as it was last seeded, so reseeding with 77 before
    // each init must rebuild identical tables; init(78) then gives a different value.
    Perlin::instance().init(0);
    float a = Perlin::instance().noise3(0.3f, 0.6f, 0.9f);
    float b = Perlin::instance().noise1(5.5f);
    Math::seedRandom(77);
    Perlin::instance().init(0);
    EXPECT_EQ(Perlin::instance().noise3(0.3f, 0.6f, 0.9f), a);
    EXPECT_EQ(Perlin::instance().noise1(5.5f), b);
    Perlin::instance().init(78);
    EXPECT_NE(Perlin::instance().noise1(5.5f), b);
    Perlin::destroy();
}

TEST(NoiseTables, UnfilledTablesGiveZero) {
    Perlin::destroy();
    // After destroy, instance() builds a new object with no init call, and its noise must be
    // exactly 0.
    EXPECT_EQ(Perlin::instance().noise3(0.3f, 0.6f, 0.9f), 0.0f);
    Perlin::destroy();
}

TEST(Random, FirstValuesFromSeedOne) {
    Math::seedRandom(1);
    EXPECT_EQ(Math::random(), 41);
    EXPECT_EQ(Math::random(), 18467);
    EXPECT_EQ(Math::random(), 6334);
}

// A model of the generator and of the tables' set-up written from the
// algorithm's description: the noise is pinned to the generator's draws.
class NoiseModel {
public:
    explicit NoiseModel(uint32_t seed) : state_(seed) {
        for (int i = 0; i < kB; ++i) {
            p_[i] = i;
            g1_[i] = draw();
            for (int k = 0; k < 2; ++k) g2_[i][k] = draw();
            normalise(g2_[i], 2);
            for (int k = 0; k < 3; ++k) g3_[i][k] = draw();
            normalise(g3_[i], 3);
        }
        // Uses next() rather than draw(), so draws() leaves these swaps out.
        for (int i = kB - 1; i > 0; --i) std::swap(p_[i], p_[next() % kB]);
        for (int i = 0; i < kB + 2; ++i) {
            p_[kB + i] = p_[i];
            g1_[kB + i] = g1_[i];
            for (int k = 0; k < 2; ++k) g2_[kB + i][k] = g2_[i][k];
            for (int k = 0; k < 3; ++k) g3_[kB + i][k] = g3_[i][k];
        }
    }
    // Linear step on a 32-bit unsigned state that wraps on overflow; bits 16 to 30 give 0..32767,
    // e.g. seed 1 becomes 2745024 and yields 41.
    int next() {
        state_ = state_ * 214013u + 2531011u;
        return static_cast<int>((state_ >> 16) & 0x7FFF);
    }
    int draws() const { return draws_; }

    float noise1(float x) const {
        Axis a(x);
        // Example: x = 1.7 gives cells 1 and 2, r0 = 0.7, r1 = -0.3 and weight 0.784.
        return lerp(a.s(), a.r0 * g1_[p_[a.b0]], a.r1 * g1_[p_[a.b1]]);
    }
    float noise2(float x, float y) const {
        Axis ax(x), ay(y);
        // Hashes the x cell through p_, then adds the y cell and hashes again, so each of the four
        // corners gets its own gradient index.
        const int i = p_[ax.b0], j = p_[ax.b1];
        const int b00 = p_[i + ay.b0], b10 = p_[j + ay.b0], b01 = p_[i + ay.b1], b11 = p_[j + ay.b1];
        auto at = [&](int b, float rx, float ry) { return rx * g2_[b][0] + ry * g2_[b][1]; };
        const float a = lerp(ax.s(), at(b00, ax.r0, ay.r0), at(b10, ax.r1, ay.r0));
        const float b = lerp(ax.s(), at(b01, ax.r0, ay.r1), at(b11, ax.r1, ay.r1));
        return lerp(ay.s(), a, b);
    }
    float noise3(float x, float y, float z) const {
        Axis ax(x), ay(y), az(z);
        const int i = p_[ax.b0], j = p_[ax.b1];
        const int b00 = p_[i + ay.b0], b10 = p_[j + ay.b0], b01 = p_[i + ay.b1], b11 = p_[j + ay.b1];
        auto at = [&](int b, float rx, float ry, float rz) {
            return rx * g3_[b][0] + ry * g3_[b][1] + rz * g3_[b][2];
        };
        // One z layer: the four corner hashes shifted by the z cell, blended in x and then in y;
        // the two layers are then blended in z.
        auto plane = [&](int bz, float rz) {
            const float a = lerp(ax.s(), at(b00 + bz, ax.r0, ay.r0, rz), at(b10 + bz, ax.r1, ay.r0, rz));
            const float b = lerp(ax.s(), at(b01 + bz, ax.r0, ay.r1, rz), at(b11 + bz, ax.r1, ay.r1, rz));
            return lerp(ay.s(), a, b);
        };
        return lerp(az.s(), plane(az.b0, az.r0), plane(az.b1, az.r1));
    }

private:
    static constexpr int kB = 4096;
    struct Axis {
        explicit Axis(float v) {
            // Adding 4096 makes moderate negative inputs positive, so the int cast truncates down
            // to the lower cell: -5.5 becomes 4090.5, cell 4090 & 0xFF = 250, r0 = 0.5.
            const float t = v + 4096.0f;
            const int whole = static_cast<int>(t);
            b0 = whole & 0xFF;
            b1 = (b0 + 1) & 0xFF;
            r0 = t - static_cast<float>(whole);
            r1 = r0 - 1.0f;
        }
        // Smooth weight 3r² - 2r³: 0 at r0 = 0, 0.5 at 0.5, 1 at 1.
        float s() const { return r0 * r0 * (3.0f - 2.0f * r0); }
        int b0, b1;
        float r0, r1;
    };
    static float lerp(float t, float a, float b) { return a + t * (b - a); }
    float draw() {
        ++draws_;
        // next() % 8192 is 0..8191, so each component lies in -1 .. 4095/4096.
        return static_cast<float>((next() % 8192) - 4096) / 4096.0f;
    }
    static void normalise(float* v, int n) {
        float sum = 0.0f;
        for (int k = 0; k < n; ++k) sum += v[k] * v[k];
        // A zero vector stays as it is instead of being divided by a zero length.
        if (sum == 0.0f) return;
        const float len = std::sqrt(sum);
        for (int k = 0; k < n; ++k) v[k] /= len;
    }

    uint32_t state_;
    int draws_ = 0;
    int p_[2 * kB + 2];
    float g1_[2 * kB + 2];
    float g2_[2 * kB + 2][2];
    float g3_[2 * kB + 2][3];
};

TEST(NoiseTables, PinnedToTheGenerator) {
    for (uint32_t seed : {1u, 777u, 123456789u}) {
        SCOPED_TRACE(seed);
        // The four arrays of 8194 entries take about 229 KB, so the model lives on the heap.
        std::unique_ptr<NoiseModel> model(new NoiseModel(seed));
        // 4096 entries of 1 + 2 + 3 draws, then 4095 for the shuffle.
        EXPECT_EQ(model->draws(), 4096 * 6);
        Math::seedRandom(seed);
        Perlin::instance().init(0);
        // The next number shows that exactly 28,671 draws were made.
        EXPECT_EQ(Math::random(), model->next());
        Perlin& p = Perlin::instance();
        const float points[][3] = {{0.3f, 0.7f, 0.2f}, {1.45f, -2.3f, 7.9f}, {-10.6f, 3.25f, 0.5f}, {100.1f, 55.5f, -8.75f}};
        for (const auto& q : points) {
            EXPECT_NEAR(p.noise1(q[0]), model->noise1(q[0]), 1e-5f) << q[0];
            EXPECT_NEAR(p.noise2(q[0], q[1]), model->noise2(q[0], q[1]), 1e-5f) << q[0] << " " << q[1];
            EXPECT_NEAR(p.noise3(q[0], q[1], q[2]), model->noise3(q[0], q[1], q[2]), 1e-5f)
                << q[0] << " " << q[1] << " " << q[2];
        }
        // Not all zero: the points are off the lattice.
        EXPECT_NE(model->noise3(0.3f, 0.7f, 0.2f), 0.0f);
        Perlin::destroy();
    }
}

} // namespace
