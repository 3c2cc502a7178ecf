/*
 * Checks keyed envelopes: the value a curve of keys gives at a time for each span shape, the pre
 * and post behaviours outside the keys, the tangent, Bezier-time, wrap and floor helpers, key
 * insertion and indexing, the stream form, and vector envelopes built from per-component
 * envelopes. The key helpers take the shape where they need one, then value, then time, then
 * tension, continuity, bias and four params. Two parameterised tables feed evaluate: behaviour
 * cases on a two-key ramp, and curves whose values were worked by hand. Stream tests write the
 * 16-byte header and 40-byte keys directly to pin the layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include "anim_support.h"
#include "core/Envelope.h"
#include "core/Stream.h"

using namespace Math;
using Core::Ref;

namespace {

// (0 at 0) and (10 at 2), both linear.
Ref<Envelope> ramp(int pre = kBehaviourConstant, int post = kBehaviourConstant) {
    // Both keys are linear, so inside the span from 0 to 2 the value rises 5 per unit of time.
    Ref<Envelope> e(new Envelope());
    e->insertKey(createLinearKey(0.0f, 0.0f));
    e->insertKey(createLinearKey(10.0f, 2.0f));
    e->setBehaviours(pre, post);
    return e;
}

struct BehaviourCase {
    const char* what;
    int pre, post;
    float time, expected;
};

class EnvelopeBehaviour : public ::testing::TestWithParam<BehaviourCase> {};

TEST_P(EnvelopeBehaviour, ValueBeforeAndAfterTheKeys) {
    const BehaviourCase& c = GetParam();
    EXPECT_NEAR(ramp(c.pre, c.post)->evaluate(c.time), c.expected, 1e-4f) << c.what;
}

// Worked on the ramp, span 2: repeat wraps 3 to 1, giving 5, and 4 to 0, the first key; offset
// repeat adds 10 per cycle, so 5 wraps to 1 after two cycles, 5 + 20 = 25, and -1 to 1 one cycle
// back, 5 - 10; oscillate mirrors odd cycles, so 2.5 wraps to 0.5 and mirrors to 1.5, giving 7.5,
// while 4.5 is two cycles on and stays at 0.5; linear continues the end slope of 5, so 4 gives 20.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvelopeBehaviour,
    ::testing::Values(BehaviourCase{"inside the span", 1, 1, 1.0f, 5.0f},
                      BehaviourCase{"constant before", 1, 1, -1.0f, 0.0f},
                      BehaviourCase{"constant after", 1, 1, 3.0f, 10.0f},
                      BehaviourCase{"reset before", 0, 0, -1.0f, 0.0f},
                      BehaviourCase{"reset after", 0, 0, 3.0f, 0.0f},
                      BehaviourCase{"repeat after", 2, 2, 3.0f, 5.0f},
                      BehaviourCase{"repeat before", 2, 2, -1.0f, 5.0f},
                      BehaviourCase{"repeat lands on a key", 2, 2, 4.0f, 0.0f},
                      BehaviourCase{"offset repeat after", 4, 4, 5.0f, 25.0f},
                      BehaviourCase{"offset repeat before", 4, 4, -1.0f, -5.0f},
                      BehaviourCase{"oscillate after, odd cycle mirrors", 3, 3, 3.0f, 5.0f},
                      BehaviourCase{"oscillate after, mirrored near the end", 3, 3, 2.5f, 7.5f},
                      BehaviourCase{"oscillate after, even cycle", 3, 3, 4.5f, 2.5f},
                      BehaviourCase{"linear after", 5, 5, 4.0f, 20.0f},
                      BehaviourCase{"linear before", 5, 5, -1.0f, -5.0f},
                      BehaviourCase{"unknown code after holds the last key", 9, 9, 7.0f, 10.0f},
                      BehaviourCase{"unknown code before extrapolates the first span", 9, 9, -1.0f, -5.0f}));

// With no keys evaluate gives 0; with one key it gives that key's value at any time, before or
// after it.
TEST(Envelope, EmptyAndSingleKey) {
    Envelope e;
    EXPECT_EQ(e.evaluate(1.0f), 0.0f);
    e.insertKey(createStepKey(7.0f, 3.0f));
    EXPECT_EQ(e.evaluate(-100.0f), 7.0f);
    EXPECT_EQ(e.evaluate(100.0f), 7.0f);
}

// The keys sit at times 0, 1 and 3; at each exact key time the result must equal that key's value
// bit for bit, for every listed shape including the unknown 42.
TEST(Envelope, ExactKeyTimesGiveTheKeyValuesWhateverTheShape) {
    for (int shape : {0, 1, 2, 3, 4, 5, 6, 42}) {
        Envelope e;
        e.insertKey(createKey(shape, 1.0f, 0.0f, 0.3f, 0.2f, 0.1f, 0.5f, 0.5f, 0.2f, 0.2f));
        e.insertKey(createKey(shape, 4.0f, 1.0f, 0.3f, 0.2f, 0.1f, 0.5f, 0.5f, 0.2f, 0.2f));
        e.insertKey(createKey(shape, -2.0f, 3.0f, 0.3f, 0.2f, 0.1f, 0.5f, 0.5f, 0.2f, 0.2f));
        EXPECT_EQ(e.evaluate(0.0f), 1.0f) << shape;
        EXPECT_EQ(e.evaluate(1.0f), 4.0f) << shape;
        EXPECT_EQ(e.evaluate(3.0f), -2.0f) << shape;
    }
}

TEST(Envelope, SpanShapes) {
    struct Case {
        const char* what;
        int shape;
        float p0, p1, p2, p3;
        float time, expected;
    };
    // Two keys (0 at 0) and (10 at 2); the second key's shape decides.
    const Case cases[] = {
        {"stepped holds the start value", kShapeStepped, 0, 0, 0, 0, 1.9f, 0.0f},
        {"linear", kShapeLinear, 0, 0, 0, 0, 0.5f, 2.5f},
        // TCB with defaults and no neighbours: tangents are d = 10 on both sides,
        // so the Hermite curve is the straight line.
        {"TCB", kShapeTCB, 0, 0, 0, 0, 0.5f, 2.5f},
        // Hermite with zero tangents: smoothstep 10 * (3t^2 - 2t^3), t = 0.25.
        {"Hermite, flat tangents", kShapeHermite, 0, 0, 0, 0, 0.5f, 10.0f * (3 * 0.0625f - 2 * 0.015625f)},
        {"shape 6 like Hermite", kShapeHermiteAlt, 0, 0, 0, 0, 0.5f, 10.0f * (3 * 0.0625f - 2 * 0.015625f)},
        {"unknown shape gives the offset", 17, 0, 0, 0, 0, 0.5f, 0.0f},
    };
    // Time 0.5 on the two-unit span is t = 0.25, so the straight line gives 2.5.
    for (const Case& c : cases) {
        Envelope e;
        e.insertKey(createKey(c.shape, 0.0f, 0.0f, 0, 0, 0, c.p0, c.p1, c.p2, c.p3));
        e.insertKey(createKey(c.shape, 10.0f, 2.0f, 0, 0, 0, c.p0, c.p1, c.p2, c.p3));
        EXPECT_NEAR(e.evaluate(c.time), c.expected, 1e-4f) << c.what;
    }
}

// Both keys have value 0 on a one-unit span, so only the tangent term remains: at t = 0.5 the
// basis h3 = 0.125 - 0.5 + 0.5 = 0.125, and the value is 0.125 * 4 = 0.5.
TEST(Envelope, HermiteUsesTheKeyTangents) {
    // Outgoing tangent of the first key 4 (param[1]), incoming of the second 0 (param[0]).
    Envelope e;
    e.insertKey(createKey(kShapeHermite, 0.0f, 0.0f, 0, 0, 0, 0.0f, 4.0f, 0, 0));
    e.insertKey(createKey(kShapeHermite, 0.0f, 1.0f, 0, 0, 0, 0.0f, 0.0f, 0, 0));
    float t = 0.5f;
    float h3 = t * t * t - 2 * t * t + t;
    EXPECT_NEAR(e.evaluate(0.5f), h3 * 4.0f, 1e-5f);
}

TEST(Envelope, Tangents) {
    // p (0 at 0), k0 (2 at 1), k1 (6 at 3), n (7 at 4); the shapes under test
    // are set on k0 (outgoing) and k1 (incoming).
    struct Case {
        const char* what;
        int shape;
        float tension, p0, p1, p2, p3;
        float outgoing, incoming;
    };
    // The span from k0 to k1 rises 4 over 2 units, and its neighbouring spans rise 2 and 1 over
    // one unit each; the expected tangents are built from those differences. With zero tension the
    // Hermite and Bezier rows give two thirds of their params 3 and 6, that is 2 and 4. A zero
    // control time on the 2D Bezier still gives a finite slope, and the unknown shape gives flat
    // tangents.
    const Case cases[] = {
        {"TCB", kShapeTCB, 0.5f, 0, 0, 0, 0, 2.0f / 3.0f * (0.5f * 2 + 0.5f * 4), 2.0f / 3.0f * (0.5f * 1 + 0.5f * 4)},
        {"linear", kShapeLinear, 0, 0, 0, 0, 0, 4.0f, 2.0f / 3.0f * 5},
        {"Hermite", kShapeHermite, 0, 6.0f, 3.0f, 0, 0, 2.0f, 4.0f},
        {"Bezier", kShapeBezier, 0, 6.0f, 3.0f, 0, 0, 2.0f, 4.0f},
        {"2D Bezier", kShapeBezier2D, 0, 0.5f, 1.0f, 0.5f, 1.0f, 4.0f, 4.0f},
        {"2D Bezier, tiny control time", kShapeBezier2D, 0, 0, 1.0f, 0, 1.0f, 200000.0f, 200000.0f},
        {"unknown", 12, 0, 1, 1, 1, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Envelope e;
        e.insertKey(createLinearKey(0.0f, 0.0f));
        EnvelopeKey* k0 = createKey(c.shape, 2.0f, 1.0f, c.tension, 0, 0, c.p0, c.p1, c.p2, c.p3);
        EnvelopeKey* k1 = createKey(c.shape, 6.0f, 3.0f, c.tension, 0, 0, c.p0, c.p1, c.p2, c.p3);
        e.insertKey(k0);
        e.insertKey(k1);
        e.insertKey(createLinearKey(7.0f, 4.0f));
        EXPECT_NEAR(outgoingTangent(*k0, *k1), c.outgoing, 1e-3f) << c.what;
        EXPECT_NEAR(incomingTangent(*k0, *k1), c.incoming, 1e-3f) << c.what;
    }
    // Without neighbours: TCB gives b * d and a * d, linear the difference.
    EnvelopeKey a, b;
    a.shape = b.shape = kShapeLinear;
    b.value = 3.0f;
    b.time = 1.0f;
    EXPECT_EQ(outgoingTangent(a, b), 3.0f);
    EXPECT_EQ(incomingTangent(a, b), 3.0f);
    a.shape = b.shape = kShapeTCB;
    a.bias = 0.5f;
    b.bias = 0.5f;
    EXPECT_FLOAT_EQ(outgoingTangent(a, b), 0.5f * 3.0f);
    EXPECT_FLOAT_EQ(incomingTangent(a, b), 1.5f * 3.0f);
}

// The first key's param[2], param[3] put its control point at (1, 1) and the second's param[0],
// param[1] put its at (2, 2), so the curve is y = x and evaluate returns the time.
TEST(Envelope, Bezier2DFollowsItsControlPoints) {
    // Control points on the straight line from (0, 0) to (3, 3): the curve is that line.
    Envelope e;
    e.insertKey(createKey(kShapeBezier2D, 0.0f, 0.0f, 0, 0, 0, 0, 0, 1.0f, 1.0f));
    e.insertKey(createKey(kShapeBezier2D, 3.0f, 3.0f, 0, 0, 0, -1.0f, -1.0f, 0, 0));
    EXPECT_NEAR(e.evaluate(1.5f), 1.5f, 1e-3f);
    EXPECT_NEAR(e.evaluate(0.75f), 0.75f, 1e-3f);
}

// In the second call, evenly spaced control times 0, 1, 2, 3 make time linear in u, so 1.5 is
// reached at u = 0.5.
TEST(Envelope, BezierBisectionEndsOnACurveItCannotMatch) {
    // A not-a-number control time: the search never converges and stops at its cap.
    float nan = std::numeric_limits<float>::quiet_NaN();
    float u = solveBezierTime(0.0f, nan, 1.0f, 2.0f, 0.5f, 0.0f, 1.0f);
    EXPECT_TRUE(u >= 0.0f && u <= 1.0f);
    EXPECT_NEAR(solveBezierTime(0.0f, 1.0f, 2.0f, 3.0f, 1.5f, 0.0f, 1.0f), 0.5f, 1e-3f);
}

// createStepKey takes value then time: a is at time 2, b and c both at time 1. Sorting by time
// with ties in arrival order gives b, c, a; keys are linked through prev, so c precedes a and
// nothing precedes b. A null key is refused with false.
TEST(Envelope, InsertionKeepsEqualTimesInArrivalOrder) {
    Envelope e;
    EnvelopeKey* a = createStepKey(0.0f, 2.0f);
    EnvelopeKey* b = createStepKey(1.0f, 1.0f);
    EnvelopeKey* c = createStepKey(2.0f, 1.0f);
    EXPECT_FALSE(e.insertKey(nullptr));
    EXPECT_TRUE(e.insertKey(a));
    EXPECT_TRUE(e.insertKey(b));
    EXPECT_TRUE(e.insertKey(c));
    EXPECT_EQ(e.getKeyCount(), 3);
    EXPECT_EQ(e.getKey(1), b);
    EXPECT_EQ(e.getKey(2), c);
    EXPECT_EQ(e.getKey(3), a);
    EXPECT_EQ(e.lastKey(), a);
    EXPECT_EQ(a->prev, c);
    EXPECT_EQ(b->prev, nullptr);
}

// Index 1 is the first key; any index below 1 also gives the first key, any past the count gives
// null, and an envelope without keys gives null for index 1.
TEST(Envelope, GetKeyCountsFromOne) {
    Ref<Envelope> e = ramp();
    EXPECT_EQ(e->getKey(0), e->getKey(1));
    EXPECT_EQ(e->getKey(-5), e->firstKey());
    EXPECT_EQ(e->getKey(2), e->lastKey());
    EXPECT_EQ(e->getKey(3), nullptr);
    EXPECT_EQ(Envelope().getKey(1), nullptr);
}

TEST(Envelope, ShiftAndScaleTimes) {
    Envelope e;
    e.insertKey(createLinearKey(0.0f, 1.0f));
    e.insertKey(createLinearKey(1.0f, 3.0f));
    e.scaleTimes(0.0f, 2.0f);
    EXPECT_EQ(e.getKey(1)->time, 3.0f);
    EXPECT_EQ(e.getKey(2)->time, 7.0f);
    // shiftTimes adds its offset to every key time, so 3 and 7 become 2 and 6.
    e.shiftTimes(-1.0f);
    EXPECT_EQ(e.getKey(1)->time, 2.0f);
    EXPECT_EQ(e.getKey(2)->time, 6.0f);
    Envelope empty;
    empty.scaleTimes(1.0f, 2.0f);  // nothing to do
}

// wrapTime folds v into the span from lo to hi and reports how many whole spans it moved, negative
// when moving up from below: 5 in 0 to 2 is 1 after 2 spans, -1 is 1 after -1. A zero-length span
// returns lo with 0 cycles. cycles starts at 99 so each case proves the call writes it.
TEST(Envelope, WrapTime) {
    struct Case {
        float v, lo, hi, expected;
        int cycles;
    };
    const Case cases[] = {{3.0f, 0.0f, 2.0f, 1.0f, 1}, {5.0f, 0.0f, 2.0f, 1.0f, 2},
                          {-1.0f, 0.0f, 2.0f, 1.0f, -1}, {1.0f, 0.0f, 2.0f, 1.0f, 0},
                          {7.0f, 1.0f, 1.0f, 1.0f, 0}};
    for (const Case& c : cases) {
        int cycles = 99;
        EXPECT_NEAR(wrapTime(c.v, c.lo, c.hi, cycles), c.expected, 1e-6f) << c.v;
        EXPECT_EQ(cycles, c.cycles) << c.v;
    }
    int cycles = 0;
    wrapTime(std::numeric_limits<float>::infinity(), 0.0f, 2.0f, cycles);  // no undefined conversion
    wrapTime(1e30f, 0.0f, 2.0f, cycles);
}

// Values beyond the 32-bit range clamp to its ends and NaN gives 0; otherwise the value rounds
// down, so -0.25 gives -1.
TEST(Envelope, FloorToIntClampsToTheIntegerRange) {
    EXPECT_EQ(floorToInt(2.7f), 2);
    EXPECT_EQ(floorToInt(-0.25f), -1);
    EXPECT_EQ(floorToInt(1e20f), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(floorToInt(-1e20f), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(floorToInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

// ---------------------------------------------------------------------------
// Stream form

TEST(EnvelopeStream, RoundTripAndLayout) {
    // The form is four 32-bit header words (pre, post, reserved 0, count) then ten 4-byte fields
    // per key, 16 + 2 * 40 bytes here. Writing the envelope read back must reproduce the bytes
    // exactly, including the tension set on key 2.
    Ref<Envelope> e = ramp(2, 4);
    e->getKey(2)->tension = 0.5f;
    std::string bytes = kxanim::written(e);
    ASSERT_EQ(bytes.size(), 16u + 2 * 40u);
    std::istringstream is(bytes);
    int32_t pre = 0, post = 0, n = 0;
    uint32_t reserved = 1;
    Core::readI32(is, pre);
    Core::readI32(is, post);
    Core::readU32(is, reserved);
    Core::readI32(is, n);
    EXPECT_EQ(pre, 2);
    EXPECT_EQ(post, 4);
    EXPECT_EQ(reserved, 0u);
    EXPECT_EQ(n, 2);

    Ref<Envelope> back(new Envelope());
    std::istringstream in(bytes);
    back->read(in);
    EXPECT_EQ(back->getPreBehaviour(), 2);
    EXPECT_EQ(back->getPostBehaviour(), 4);
    ASSERT_EQ(back->getKeyCount(), 2);
    EXPECT_EQ(back->getKey(2)->value, 10.0f);
    EXPECT_EQ(back->getKey(2)->tension, 0.5f);
    EXPECT_EQ(back->getKey(2)->shape, kShapeLinear);
    EXPECT_EQ(kxanim::written(back), bytes);
}

// read appends to the keys already held without clearing them, so two reads give four keys, equal
// times next to each other.
TEST(EnvelopeStream, ReadingTwiceAddsTheKeysAgain) {
    std::string bytes = kxanim::written(ramp());
    Ref<Envelope> e(new Envelope());
    for (int i = 0; i < 2; ++i) {
        std::istringstream is(bytes);
        e->read(is);
    }
    EXPECT_EQ(e->getKeyCount(), 4);
    EXPECT_EQ(e->getKey(1)->time, 0.0f);
    EXPECT_EQ(e->getKey(2)->time, 0.0f);
    EXPECT_EQ(e->getKey(4)->time, 2.0f);
}

// Each key written is ten 4-byte fields with field 1, the time, set to its index. A negative count
// reads nothing, a count above the keys present stops when the data runs out, a smaller one reads
// only that many, and 2^31 - 1 with no keys ends with none.
TEST(EnvelopeStream, HostileCounts) {
    struct Case {
        const char* what;
        int32_t count;
        int keysPresent;
        int expectedKeys;
    };
    const Case cases[] = {{"2^31 - 1 keys, none present", std::numeric_limits<int32_t>::max(), 0, 0},
                          {"negative count", -5, 2, 0},
                          {"count beyond the data", 1000, 2, 2},
                          {"count below the data", 1, 2, 1}};
    for (const Case& c : cases) {
        std::ostringstream os;
        Core::writeI32(os, 1);
        Core::writeI32(os, 1);
        Core::writeU32(os, 0);
        Core::writeI32(os, c.count);
        for (int i = 0; i < c.keysPresent; ++i)
            for (int f = 0; f < 10; ++f) Core::writeFloat(os, f == 1 ? static_cast<float>(i) : 0.0f);
        std::string bytes = os.str();
        // A key cut short is not kept.
        bytes += std::string("\x01\x02\x03", 3);
        std::istringstream is(bytes);
        Envelope e;
        e.read(is);
        EXPECT_EQ(e.getKeyCount(), c.expectedKeys) << c.what;
    }
}

TEST(EnvelopeStream, SortedAndReversedInputOfManyKeysReadsQuickly) {
    // 200000 keys in order and in reverse order: both insert in linear time.
    const int n = 200000;
    for (bool reversed : {false, true}) {
        std::ostringstream os;
        Core::writeI32(os, 1);
        Core::writeI32(os, 1);
        Core::writeU32(os, 0);
        Core::writeI32(os, n);
        for (int i = 0; i < n; ++i) {
            float t = static_cast<float>(reversed ? n - 1 - i : i);
            Core::writeFloat(os, t);
            Core::writeFloat(os, t);
            Core::writeI32(os, kShapeLinear);
            for (int f = 0; f < 7; ++f) Core::writeFloat(os, 0.0f);
        }
        std::istringstream is(os.str());
        Envelope e;
        e.read(is);
        EXPECT_EQ(e.getKeyCount(), n);
        EXPECT_EQ(e.firstKey()->time, 0.0f);
        EXPECT_EQ(e.lastKey()->time, static_cast<float>(n - 1));
        EXPECT_NEAR(e.evaluate(12345.5f), 12345.5f, 1e-2f);
    }
}

// Component 1 is y; x is never set and evaluates to 0, and the z step key holds -3 at any time.
// After the shift the ramp runs from 1 to 3, so time 2 is its midpoint, 5; the scale moves that
// midpoint value to time 3. The object form read back through readObject must evaluate the same
// and rewrite to identical bytes.
TEST(VectorEnvelope, ComponentsEvaluateAndStream) {
    kxanim::Registered reg;
    Ref<Vector3Envelope> v(new Vector3Envelope());
    v->setComponent(1, ramp());
    v->setComponent(2, Ref<Envelope>());  // an empty handle keeps the component
    ASSERT_TRUE(v->getComponent(2));
    v->getComponent(2)->insertKey(createStepKey(-3.0f, 0.0f));
    Vector3 r = v->evaluate(1.0f);
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_NEAR(r.y, 5.0f, 1e-5f);
    EXPECT_EQ(r.z, -3.0f);

    v->shiftTimes(1.0f);
    EXPECT_NEAR(v->evaluate(2.0f).y, 5.0f, 1e-5f);
    v->scaleTimes(1.0f, 2.0f);  // keys at 1 and 3 become 1 and 5
    EXPECT_NEAR(v->evaluate(3.0f).y, 5.0f, 1e-5f);

    std::string bytes = kxanim::writtenObject(v);
    std::istringstream is(bytes);
    Ref<Vector3Envelope> back = Core::readObject<Vector3Envelope>(is);
    EXPECT_NEAR(back->evaluate(3.0f).y, 5.0f, 1e-5f);
    EXPECT_EQ(back->evaluate(3.0f).z, -3.0f);
    EXPECT_EQ(kxanim::writtenObject(back), bytes);

    Vector2Envelope v2;
    Vector4Envelope v4;
    EXPECT_EQ(v2.evaluate(1.0f).y, 0.0f);
    EXPECT_EQ(v4.evaluate(1.0f).w, 0.0f);
}

// The object form holds each component as a class name followed by its data; the first, Envelope,
// reads, but the second names FloatProperty, so reading fails with the unable to read prefix.
TEST(VectorEnvelope, AComponentOfAnotherClassIsRejected) {
    kxanim::Registered reg;
    std::ostringstream os;
    Core::writeString(os, "Envelope");
    Ref<Envelope>(new Envelope())->write(os);
    Core::writeString(os, "FloatProperty");
    std::istringstream is(os.str());
    Vector2Envelope v;
    try {
        v.read(is);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("unable to read ", 0), 0u) << e.what();
    }
}

} // namespace

// Values worked out by hand from the evaluation's formulas (tangents, Hermite
// basis, Bezier control points, behaviours), not taken from the code.
namespace {

// make builds a fresh envelope for each evaluation, and each case carries its own tolerance,
// looser where the value rests on the Bezier bisection.
struct CurveCase {
    const char* what;
    std::function<Ref<Envelope>()> make;
    float time, expected, tolerance;
};

// Keys are inserted in list order, and insertKey places each one by its time.
Ref<Envelope> envelopeOf(std::initializer_list<EnvelopeKey*> keys, int pre = kBehaviourConstant,
                         int post = kBehaviourConstant) {
    Ref<Envelope> e(new Envelope());
    for (EnvelopeKey* k : keys) e->insertKey(k);
    e->setBehaviours(pre, post);
    return e;
}

// TCB keys whose continuity and bias are not 0, so the incoming and outgoing
// tangents of the middle key differ.
Ref<Envelope> tcb() {
    // Keys are 0 at 0, 4 at 1 and 2 at 3, so the first span is one unit long and the second two.
    return envelopeOf({createKey(0, 0.0f, 0.0f, 0.0f, 0.5f, -0.25f, 0, 0, 0, 0),
                       createKey(0, 4.0f, 1.0f, 0.2f, -0.5f, 0.3f, 0, 0, 0, 0),
                       createKey(0, 2.0f, 3.0f, 0.0f, 0.25f, 0.5f, 0, 0, 0, 0)});
}

// A curved 2D Bezier span: outgoing control point (0.5, 1) from the first
// key's param[2], param[3]; incoming (1.5, 2.5) from the second's param[0], param[1].
Ref<Envelope> bezier2D() {
    return envelopeOf({createKey(5, 0.0f, 0.0f, 0, 0, 0, 0, 0, 0.5f, 1.0f),
                       createKey(5, 2.0f, 2.0f, 0, 0, 0, -0.5f, 0.5f, 0, 0)});
}

// The same span after a linear key: its outgoing control point sits a third
// of the span on, a third of its param[1] up.
Ref<Envelope> bezier2DAfterLinear() {
    return envelopeOf({createKey(3, 0.0f, 0.0f, 0, 0, 0, 0, 3.0f, 0, 0),
                       createKey(5, 2.0f, 2.0f, 0, 0, 0, -0.5f, 0.5f, 0, 0)});
}

// Shape-2 keys: Hermite spans with the keys' own tangents, scaled by the
// neighbouring spans.
Ref<Envelope> shape2() {
    // Keys are 1 at 0, 3 at 2 and 0 at 3, giving spans of two units and one.
    return envelopeOf({createKey(2, 1.0f, 0.0f, 0, 0, 0, 0, 2.0f, 0, 0),
                       createKey(2, 3.0f, 2.0f, 0, 0, 0, -1.0f, 1.5f, 0, 0),
                       createKey(2, 0.0f, 3.0f, 0, 0, 0, -2.0f, 0, 0, 0)});
}

// Linear keys 2 at 1, 6 at 2, 5 at 4: the first key is not at 0 and the end
// slopes differ (4 before, -0.5 after).
Ref<Envelope> offsetRamp(int pre, int post) {
    return envelopeOf({createLinearKey(2.0f, 1.0f), createLinearKey(6.0f, 2.0f), createLinearKey(5.0f, 4.0f)}, pre,
                      post);
}

class EnvelopeCurves : public ::testing::TestWithParam<CurveCase> {};

TEST_P(EnvelopeCurves, ValueFromTheFormulas) {
    const CurveCase& c = GetParam();
    EXPECT_NEAR(c.make()->evaluate(c.time), c.expected, c.tolerance) << c.what;
}

// Each offsetRamp row works from its span 1 to 4, three units long; linear before uses the first
// span's slope 4, so -2 gives 2 + (-2 - 1) * 4 = -10.
INSTANTIATE_TEST_SUITE_P(
    HandWorked, EnvelopeCurves,
    ::testing::Values(
        // out(k0) = b d = 0.625 * 4; in(k1) = 1/3 (0.28 * -2 + 1.56 * 4); at t = 0.5:
        // 0.5 * 4 + 0.125 * 2.5 - 0.125 * 1.893333
        CurveCase{"TCB first span", tcb, 0.5f, 2.0758333f, 1e-5f},
        // out(k1) = 2/3 (0.52 * 4 + 0.84 * -2); in(k2) = a d = 1.125 * -2:
        // 0.5 * 4 + 0.5 * 2 + 0.125 * 0.266667 + 0.125 * 2.25
        CurveCase{"TCB second span", tcb, 2.0f, 3.3145833f, 1e-5f},
        // x(u) = -u^3 + 1.5u^2 + 1.5u is 1 at u = 0.5; y(u) = -2.5u^3 + 1.5u^2 + 3u
        CurveCase{"2D Bezier middle", bezier2D, 1.0f, 1.5625f, 1e-5f},
        // x(u) = 0.5 at u = 0.27258 (bisection to 1e-4)
        CurveCase{"2D Bezier early", bezier2D, 0.5f, 0.87857f, 5e-4f},
        CurveCase{"2D Bezier late", bezier2D, 1.75f, 2.09878f, 5e-4f},
        // control point (2/3, 1): x(u) = 1 at u = 0.4707
        CurveCase{"2D Bezier after a linear key", bezier2DAfterLinear, 1.0f, 1.48373f, 5e-4f},
        CurveCase{"2D Bezier after a linear key, early", bezier2DAfterLinear, 0.5f, 0.76900f, 5e-4f},
        // t = 0.25: h = 0.84375, 0.15625, 0.140625, -0.046875; in(k1) = -1 * 2/3
        CurveCase{"shape 2 first span", shape2, 0.5f, 1.625f, 1e-5f},
        // t = 0.5: out(k1) = 1.5 * 1/3, in(k2) = -2: 1.5 + 0.125 * 0.5 + 0.125 * 2
        CurveCase{"shape 2 last span", shape2, 2.5f, 1.8125f, 1e-5f},
        // 2 + (0 - 1) * 4 / 1
        CurveCase{"linear before, first key at 1", [] { return offsetRamp(5, 5); }, 0.0f, -2.0f, 1e-5f},
        CurveCase{"linear before, further", [] { return offsetRamp(5, 5); }, -2.0f, -10.0f, 1e-5f},
        // 5 + (5 - 4) * -1 / 2
        CurveCase{"linear after, the last slope", [] { return offsetRamp(5, 5); }, 5.0f, 4.5f, 1e-5f},
        // wrapped 4.5 -> 1.5, one cycle: mirrored to 4 - 1 - 1.5 = 1.5, between 2 and 6
        CurveCase{"oscillate after, odd cycle", [] { return offsetRamp(3, 3); }, 4.5f, 4.0f, 1e-5f},
        // wrapped 5 -> 2, one cycle: 4 - 1 - 2 = 1, the first key
        CurveCase{"oscillate after, mirrored onto the first key", [] { return offsetRamp(3, 3); }, 5.0f, 2.0f, 1e-5f},
        // wrapped 8 -> 2, two cycles: not mirrored
        CurveCase{"oscillate after, even cycle", [] { return offsetRamp(3, 3); }, 8.0f, 6.0f, 1e-5f},
        // wrapped -1.5 -> 1.5, cycles -1 (odd): 3 - 1.5 = 1.5
        CurveCase{"oscillate before, odd cycle", [] { return offsetRamp(3, 3); }, -1.5f, 4.0f, 1e-5f}));

// The stream form against bytes written from the format: pre, post, reserved,
// count, then value, time, shape, tension, continuity, bias, param[0 ... 3].
TEST(EnvelopeStream, FieldOrderFromHandWrittenBytes) {
    // A nonzero reserved word still reads, and the shape is written as a 32-bit integer between
    // the floats; fields[2] only holds its place, so fields[6 + i] are the four params.
    std::ostringstream os;
    Core::writeI32(os, 3);            // pre
    Core::writeI32(os, 5);            // post
    Core::writeU32(os, 0xA5A5A5A5u);  // reserved
    Core::writeI32(os, 1);            // count
    const float fields[] = {1.5f, 2.5f, 0.0f /* shape below */, 0.1f, 0.2f, 0.3f, 4.0f, 5.0f, 6.0f, 7.0f};
    Core::writeFloat(os, fields[0]);
    Core::writeFloat(os, fields[1]);
    Core::writeI32(os, 6);
    for (int i = 3; i < 10; ++i) Core::writeFloat(os, fields[i]);
    ASSERT_EQ(os.str().size(), 16u + 40u);
    Envelope e;
    std::istringstream is(os.str());
    e.read(is);
    EXPECT_EQ(e.getPreBehaviour(), 3);
    EXPECT_EQ(e.getPostBehaviour(), 5);
    ASSERT_EQ(e.getKeyCount(), 1);
    const EnvelopeKey* k = e.getKey(1);
    EXPECT_EQ(k->value, 1.5f);
    EXPECT_EQ(k->time, 2.5f);
    EXPECT_EQ(k->shape, 6);
    EXPECT_EQ(k->tension, 0.1f);
    EXPECT_EQ(k->continuity, 0.2f);
    EXPECT_EQ(k->bias, 0.3f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(k->param[i], fields[6 + i]) << i;
}

} // namespace
