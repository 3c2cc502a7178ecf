/*
 * Tests the time functions: periodic wave shapes with their frequency, phase and gap, the wrap
 * that folds a time into one period, the noise-driven RandomFunction, the spectrum-driven
 * FFTFunction, and the stream form of every function kind. Wave expectations come from two
 * parameter tables that run the same ValueAtTime test, each row building a fresh function, setting
 * frequency, phase and gap and checking one value. The spectrum tests share the global
 * Music::spectrum array, which their fixture zeroes before and after each test. kxanim::Registered
 * sets up the creators the stream tests read through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

#include "anim_support.h"
#include "core/Music.h"
#include "core/Perlin.h"
#include "core/Stream.h"
#include "core/TimeFunctions.h"

using namespace Math;
using Core::Ref;

namespace {

// One row of the wave tables: a factory for the function, its frequency, phase and gap, the time
// to evaluate and the expected value.
struct WaveCase {
    const char* what;
    std::function<Ref<PeriodicFunction>()> make;
    float frequency, phase, gap;
    float time, expected;
};

Ref<PeriodicFunction> sinus() { return Ref<PeriodicFunction>(new SinusFunction()); }
Ref<PeriodicFunction> saw() { return Ref<PeriodicFunction>(new SawToothFunction()); }
Ref<PeriodicFunction> invSaw() { return Ref<PeriodicFunction>(new InvSawToothFunction()); }
Ref<PeriodicFunction> triangle() { return Ref<PeriodicFunction>(new TriangleFunction()); }
Ref<PeriodicFunction> quad() { return Ref<PeriodicFunction>(new QuadFunction()); }

class Waves : public ::testing::TestWithParam<WaveCase> {};

TEST_P(Waves, ValueAtTime) {
    const WaveCase& c = GetParam();
    Ref<PeriodicFunction> f = c.make();
    f->frequency = c.frequency;
    f->phase = c.phase;
    f->gap = c.gap;
    EXPECT_NEAR(f->evaluate(c.time), c.expected, 1e-5f) << c.what;
}

// With min 0 and max 1 the rows fit these shapes: sinus rises from 0 at a period's start to 1 at
// its middle and back, saw ramps 0 to 1, inverse saw 1 to 0, triangle 0 to 1 to 0, quad is 0 in
// the first half and 1 from the half on. A gap of 0.5 squeezes the shape into the first half of
// the period and holds 0 after it. The phase row: period 0.5, 0.25 × 0.5 + 0.125 = 0.25, the
// period's middle, so 1.
INSTANTIATE_TEST_SUITE_P(
    Table, Waves,
    ::testing::Values(WaveCase{"sinus at 0", sinus, 1, 0, 0, 0.0f, 0.0f},
                      WaveCase{"sinus at 0.5", sinus, 1, 0, 0, 0.5f, 1.0f},
                      WaveCase{"sinus at 0.25", sinus, 1, 0, 0, 0.25f, 0.5f},
                      WaveCase{"sinus at 1", sinus, 1, 0, 0, 1.0f, 0.0f},
                      WaveCase{"sinus gap 0.5 mid active", sinus, 1, 0, 0.5f, 0.25f, 1.0f},
                      WaveCase{"sinus gap 0.5 resting", sinus, 1, 0, 0.5f, 0.75f, 0.0f},
                      WaveCase{"sinus next period", sinus, 1, 0, 0, 3.5f, 1.0f},
                      WaveCase{"sinus phase shifts the start", sinus, 2, 0.25f, 0, -0.125f + 0.25f, 1.0f},
                      WaveCase{"saw 0.25", saw, 1, 0, 0, 0.25f, 0.25f},
                      WaveCase{"saw 0.75", saw, 1, 0, 0, 0.75f, 0.75f},
                      WaveCase{"saw frequency 2", saw, 2, 0, 0, 0.125f, 0.25f},
                      WaveCase{"inverse saw 0.25", invSaw, 1, 0, 0, 0.25f, 0.75f},
                      WaveCase{"inverse saw 0.75", invSaw, 1, 0, 0, 0.75f, 0.25f},
                      WaveCase{"triangle 0.25", triangle, 1, 0, 0, 0.25f, 0.5f},
                      WaveCase{"triangle 0.5", triangle, 1, 0, 0, 0.5f, 1.0f},
                      WaveCase{"triangle 0.75", triangle, 1, 0, 0, 0.75f, 0.5f},
                      WaveCase{"triangle gap 0.5", triangle, 1, 0, 0.5f, 0.25f, 1.0f},
                      WaveCase{"quad 0.25", quad, 1, 0, 0, 0.25f, 0.0f},
                      WaveCase{"quad 0.75", quad, 1, 0, 0, 0.75f, 1.0f},
                      WaveCase{"quad exactly half way", quad, 1, 0, 0, 0.5f, 1.0f},
                      WaveCase{"quad frequency 4", quad, 4, 0, 0, 0.2f, 1.0f}));

TEST(Waves, FrequencyChangeTakesEffectAtOnce) {
    SawToothFunction f;
    EXPECT_NEAR(f.evaluate(0.25f), 0.25f, 1e-6f);
    f.frequency = 2.0f;
    // The period is 1 / frequency, so with 2 the time 0.25 is half a period, and the shape's third
    // key sits at 0.5 with no further call.
    EXPECT_NEAR(f.evaluate(0.25f), 0.5f, 1e-6f);
    EXPECT_EQ(f.shape().getKey(2)->time, 0.5f);
}

TEST(Waves, MinAndMaxScale) {
    TriangleFunction f;
    f.min = 2.0f;
    f.max = 4.0f;
    // The 0..1 shape is mapped onto min..max: the triangle's peak 1 becomes 4 and its half value
    // becomes 3.
    EXPECT_NEAR(f.evaluate(0.5f), 4.0f, 1e-6f);
    EXPECT_NEAR(f.evaluate(0.25f), 3.0f, 1e-6f);
}

TEST(Wrap, Table) {
    EXPECT_FLOAT_EQ(wrap(0, 1, 2.25f), 0.25f);
    EXPECT_FLOAT_EQ(wrap(0, 1, -0.25f), 0.75f);
    // A value equal to max stays as it is instead of wrapping to min.
    EXPECT_FLOAT_EQ(wrap(0, 1, 1.0f), 1.0f);
    EXPECT_FLOAT_EQ(wrap(0, 1, 0.5f), 0.5f);
}

TEST(RandomFunction, FollowsTheNoise) {
    Perlin::instance().init(5);
    RandomFunction f;
    f.min = 2.0f;
    f.max = 2.0f;
    // With min equal to max the noise gets a zero span, so the value is min at any time.
    for (float t : {0.0f, 0.3f, 7.7f}) EXPECT_EQ(f.evaluate(t), 2.0f);
    f.min = 1.0f;
    f.max = 3.0f;
    f.scale = 2.0f;
    // 1.4 is sampled as 1.4 / 2 = 0.7 with scale 2, and the noise is multiplied by 2, which here
    // equals max - min.
    EXPECT_FLOAT_EQ(f.evaluate(1.4f), 1.0f + Perlin::instance().noise1(0.7f) * 2.0f);
    Perlin::destroy();
}

class Spectrum : public ::testing::Test {
protected:
    // Music::spectrum is global and read by every FFTFunction, so it is zeroed on both sides of
    // each test.
    void SetUp() override { std::fill(Music::spectrum, Music::spectrum + Music::kSpectrumBins, 0.0f); }
    void TearDown() override { SetUp(); }
};

TEST_F(Spectrum, HistoryAveragesTheLastFrames) {
    FFTFunction f;
    f.setBin(7);
    f.setHistoryLength(4);
    const float levels[] = {1, 2, 3, 4};
    // Until the history is full the mean covers only the frames seen so far: 1, 3 / 2, 6 / 3, 10 /
    // 4; the fifth frame pushes the 1 out.
    const float expected[] = {1, 1.5f, 2, 2.5f};
    for (int i = 0; i < 4; ++i) {
        Music::spectrum[7] = levels[i];
        EXPECT_FLOAT_EQ(f.evaluate(0.0f), expected[i]) << i;
    }
    Music::spectrum[7] = 8;
    EXPECT_FLOAT_EQ(f.evaluate(0.0f), (2 + 3 + 4 + 8) / 4.0f);
}

TEST_F(Spectrum, ScaleOffsetAndNoHistory) {
    FFTFunction f;
    f.setBin(3);
    f.scale = 2.0f;
    f.offset = 0.5f;
    Music::spectrum[3] = 0.25f;
    // One frame with no history length set: 0.25 × 2 + 0.5 = 1.
    EXPECT_FLOAT_EQ(f.evaluate(99.0f), 1.0f);
    // Every level at or below -1: the mean has nothing to take, v itself is the result.
    f.setHistoryLength(3);
    f.offset = -5.0f;
    EXPECT_FLOAT_EQ(f.evaluate(0.0f), -4.5f);
}

TEST_F(Spectrum, WildBinAndHistoryFromTheStream) {
    kxanim::Registered reg;
    struct Case {
        int32_t bin, history;
        int expectedBin, expectedHistory;
    };
    // read clamps the bin to 0..511 and the history to at most 4096, while a negative history
    // stays as read; with scale 1 and offset 0 the first evaluation is the level of the clamped
    // bin.
    const Case cases[] = {{-1000000, 0, 0, 0},
                          {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), 511, 4096},
                          {600, -7, 511, -7}};
    Music::spectrum[0] = 1.0f;
    Music::spectrum[511] = 3.0f;
    for (const Case& c : cases) {
        std::ostringstream os;
        // Stream form written by hand: class name, mode, bin, history, then the scale and the
        // offset as floats.
        Core::writeString(os, "FFTFunction");
        Core::writeI32(os, 0);
        Core::writeI32(os, c.bin);
        Core::writeI32(os, c.history);
        Core::writeFloat(os, 1.0f);
        Core::writeFloat(os, 0.0f);
        std::istringstream is(os.str());
        Ref<FFTFunction> f = Core::dynamicRef<FFTFunction>(Core::readObject<Core::Function>(is));
        ASSERT_TRUE(f);
        EXPECT_EQ(f->getHistoryLength(), c.expectedHistory);
        EXPECT_EQ(f->evaluate(0.0f), Music::spectrum[c.expectedBin]);
    }
}

TEST(FunctionStream, RoundTripOfEveryKind) {
    kxanim::Registered reg;
    const char* names[] = {"RandomFunction", "SinusFunction", "SawToothFunction", "InvSawToothFunction",
                           "TriangleFunction", "QuadFunction", "FFTFunction"};
    for (const char* name : names) {
        // Each kind is created by name, given non-default fields, written, read back and written
        // again; equal bytes show that every field survives the round trip.
        Ref<Core::Function> f = Core::dynamicRef<Core::Function>(Core::CreatorRegistry::instance().create(name));
        ASSERT_TRUE(f) << name;
        f->setMode(2);
        if (auto* p = dynamic_cast<PeriodicFunction*>(f.get())) {
            p->frequency = 3.0f;
            p->gap = 0.25f;
        }
        if (auto* r = dynamic_cast<RandomFunction*>(f.get())) r->scale = 4.0f;
        if (auto* s = dynamic_cast<FFTFunction*>(f.get())) s->setHistoryLength(16);
        std::string bytes = kxanim::writtenObject(f);
        std::istringstream is(bytes);
        Ref<Core::Function> back = Core::readObject<Core::Function>(is);
        EXPECT_EQ(Core::CreatorRegistry::instance().className(*back), name);
        EXPECT_EQ(back->getMode(), 2);
        EXPECT_EQ(kxanim::writtenObject(back), bytes) << name;
    }
    // Mode then the fields, 4 bytes each.
    SinusFunction s;
    std::ostringstream os;
    s.write(os);
    // Sinus is the mode plus min, max, frequency, phase and gap, 6 × 4 = 24 bytes; FFT is the
    // mode, bin, history, scale and offset, 5 × 4 = 20.
    EXPECT_EQ(os.str().size(), 24u);
    FFTFunction fft;
    std::ostringstream os2;
    fft.write(os2);
    EXPECT_EQ(os2.str().size(), 20u);
}

TEST(FunctionStream, RegistrationOrderAndNames) {
    kxanim::Registered reg;
    for (const char* name : {"Envelope", "Vector2Envelope", "Vector3Envelope", "Vector4Envelope", "StringVariable",
                             "IntegerVariable", "FloatVariable", "Vector2Variable", "Vector3Variable",
                             "Vector4Variable", "VariableMap"}) {
        // Each name must create an object whose registered class name is that same name.
        Ref<Core::Streamable> obj = Core::CreatorRegistry::instance().create(name);
        ASSERT_TRUE(obj) << name;
        EXPECT_EQ(Core::CreatorRegistry::instance().className(*obj), name);
    }
}

} // namespace

// The wave forms and the wrap at their exact boundaries, worked out from the
// wrap's three cases: a value equal to max stays, one above it or below min
// moves by whole spans.
TEST(Wrap, ExactBoundaries) {
    struct Case {
        float min, max, v, expected;
    } cases[] = {
        {0, 1, 0.0f, 0.0f},   // min itself stays
        {0, 1, 2.0f, 0.0f},   // 2 - 1 * floor(2)
        {0, 1, -1.0f, 1.0f},  // -1 + 1 * floor(2): below min lands on max
        {1, 3, 3.0f, 3.0f},
        {1, 3, 5.0f, 1.0f},   // 5 - 2 * floor(4 / 2)
        {1, 3, 0.0f, 2.0f},   // 0 + 2 * floor(3 / 2)
        {1, 3, -3.0f, 3.0f},  // -3 + 2 * floor(6 / 2)
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(wrap(c.min, c.max, c.v), c.expected) << c.min << " " << c.max << " " << c.v;
}

// These rows run the same ValueAtTime test as Table; at a period end the shape keeps its end key,
// because wrap leaves a value equal to max where it is.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Waves,
    ::testing::Values(
        // p = wrap(0, 1, 1) = 1: the ramp's end key, not the next period's start
        WaveCase{"saw at exactly one period", saw, 1, 0, 0, 1.0f, 1.0f},
        // p = wrap(0, 1, 2) = 0
        WaveCase{"saw at two periods", saw, 1, 0, 0, 2.0f, 0.0f},
        // active 0.5: p = 0.5 is not past it, e at 0.5 / 0.5 = 1
        WaveCase{"saw at the end of its active part", saw, 1, 0, 0.5f, 0.5f, 1.0f},
        WaveCase{"saw just past its active part", saw, 1, 0, 0.5f, 0.5001f, 0.0f},
        // period 0.5, phase 0.25: p = wrap(0, 0.5, 0.125 + 0.375) = 0.5
        WaveCase{"saw at a phased period end", saw, 2, 0.25f, 0, 0.375f, 1.0f},
        // p = wrap(0, 0.5, 0.125 + 0.875) = 0
        WaveCase{"saw at a phased period start", saw, 2, 0.25f, 0, 0.875f, 0.0f},
        WaveCase{"inverse saw at exactly one period", invSaw, 1, 0, 0, 1.0f, 0.0f}));

// The stream form against bytes written from the format: the mode, then min,
// max, frequency, phase and gap.
TEST(FunctionStream, PeriodicFieldOrderFromHandWrittenBytes) {
    std::ostringstream os;
    Core::writeI32(os, 2);
    for (float v : {-1.0f, 3.0f, 0.5f, 0.125f, 0.25f}) Core::writeFloat(os, v);
    SinusFunction f;
    std::istringstream is(os.str());
    // read fills the mode, min, max, frequency, phase and gap in that order, and writing back must
    // give the same 24 bytes.
    f.read(is);
    EXPECT_EQ(f.getMode(), 2);
    EXPECT_EQ(f.min, -1.0f);
    EXPECT_EQ(f.max, 3.0f);
    EXPECT_EQ(f.frequency, 0.5f);
    EXPECT_EQ(f.phase, 0.125f);
    EXPECT_EQ(f.gap, 0.25f);
    std::ostringstream back;
    f.write(back);
    EXPECT_EQ(back.str(), os.str());
}
