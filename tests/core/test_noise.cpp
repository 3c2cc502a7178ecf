#include <gtest/gtest.h>

#include <cmath>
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
        EXPECT_EQ(p().noise1(static_cast<float>(i)), 0.0f);
        EXPECT_EQ(p().noise2(static_cast<float>(i), 2.0f), 0.0f);
        EXPECT_EQ(p().noise3(1.0f, 2.0f, static_cast<float>(i)), 0.0f);
    }
}

TEST_F(Noise, RepeatsEvery256Units) {
    for (float x : {0.3f, 1.7f, 10.25f, -5.5f}) {
        EXPECT_FLOAT_EQ(p().noise1(x), p().noise1(x + 256.0f)) << x;
        EXPECT_FLOAT_EQ(p().noise3(x, 0.5f, 0.25f), p().noise3(x + 256.0f, 0.5f, 0.25f)) << x;
    }
}

TEST_F(Noise, StaysRoughlyWithinUnitRangeAndVaries) {
    float lo = 0, hi = 0;
    for (int i = 0; i < 2000; ++i) {
        float x = static_cast<float>(i) * 0.137f;
        for (float v : {p().noise1(x), p().noise2(x, x * 0.5f), p().noise3(x, 0.3f * x, 1.1f)}) {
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
    EXPECT_EQ(Perlin::instance().noise3(0.3f, 0.6f, 0.9f), 0.0f);
    Perlin::destroy();
}

TEST(Random, FirstValuesFromSeedOne) {
    Math::seedRandom(1);
    EXPECT_EQ(Math::random(), 41);
    EXPECT_EQ(Math::random(), 18467);
    EXPECT_EQ(Math::random(), 6334);
}

} // namespace
