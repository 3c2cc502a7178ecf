// The picture effects' built lists, checked on the CPU: diffusion grids,
// creation particles, blocks, distort grids and throws, bitmap-explosion
// particles and knife shards; their declarations, size limits and stream
// round trips.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "core/CreatorRegistry.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "effects/BitmapExplosionEffect.h"
#include "effects/BlocksEffect.h"
#include "effects/CreationQuadsEffect.h"
#include "effects/CreationRaysEffect.h"
#include "effects/DiffusionEffect.h"
#include "effects/DistortEffect.h"
#include "effects/KnifeExplosionEffect.h"
#include "effects/Registration.h"
#include "picture_helpers.h"
#include "render/PBuffer.h"

using Core::Ref;
using namespace kxtest;

namespace {

// Used below as a hostile Frequency, end time, Duration, Distort, plane and vertex coordinate.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each test starts from an empty texture registry holding only "pic", the 8 x 8 image from
// quadrantImage, and the registry is destroyed again afterwards so pictures registered in one test
// never reach another.
class Pictures : public ::testing::Test {
protected:
    void SetUp() override {
        Rend::TextureRegistry::destroy();
        registerPicture("pic", quadrantImage(8));
    }
    void TearDown() override { Rend::TextureRegistry::destroy(); }
    // Seeds the generator, then runs init twice (as the track's pass does)
    // with the same seed before each, so the second build is checked.
    static void initTwice(Core::Node& n, uint32_t seed = 7) {
        Math::seedRandom(seed);
        n.init();
        // initOnce re-seeds with the same value, so both builds draw the same random numbers and
        // any difference between them comes from state that init keeps.
        initOnce(n, seed);
    }
    // For the builds at the size limits.
    static void initOnce(Core::Node& n, uint32_t seed = 7) {
        Math::seedRandom(seed);
        n.init();
    }
    EffectPool pool;
};

// --- declarations ----------------------------------------------------------

struct Declared {
    // One expected row per variable: its name, its description, whether it is static and whether
    // changing it re-runs init.
    const char* name;
    const char* description;
    bool isStatic, reinit;
};

void expectDeclared(EFX::Effect& e, std::initializer_list<Declared> rows) {
    // The variable map is ordered by name; the flags and descriptions are
    // checked per name, "DrawMode" shown and re-initialising in every kind.
    size_t count = 0;
    for (const Declared& d : rows) {
        SCOPED_TRACE(d.name);
        // find is named through the Core::VariableMap base; the ASSERT stops this row when the
        // name is not declared.
        Ref<Core::Variable> v = e.Core::VariableMap::find(d.name);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->getDescription(), d.description);
        EXPECT_EQ(v->getStatic(), d.isStatic);
        EXPECT_EQ(v->getReinitOnChange(), d.reinit);
        EXPECT_FALSE(v->getHidden());
        ++count;
    }
    // Every listed name is found and DrawMode is the one variable not listed, so a declared
    // variable missing from the rows fails this count.
    EXPECT_EQ(e.getVariables().size(), count + 1);  // + DrawMode
    Ref<Core::Variable> mode = e.Core::VariableMap::find("DrawMode");
    EXPECT_TRUE(mode->getStatic());
    EXPECT_TRUE(mode->getReinitOnChange());
    EXPECT_FALSE(mode->getHidden());
}

TEST_F(Pictures, VariablesAreDeclaredAsTabled) {
    expectDeclared(*pool.make<EFX::DiffusionEffect>(), {{"Resolution", "mesh resolution", true, true},
                                                        {"Type", "diffusion type", true, true},
                                                        {"Color", "rgba color", false, false},
                                                        {"Scale", "scaling factors", false, false},
                                                        {"Texture", "texture", true, true}});
    const std::initializer_list<Declared> creation = {
        {"Position", "position", false, true}, {"Color", "RGBA Color", false, true},
        {"Size", "ray size", false, true},     {"Frequency", "ray frequency", true, true},
        {"Duration", "ray duration", false, true}, {"Radius", "ray radius", false, true},
        {"Randomness", "randomness", false, true}, {"Texture", "texture", true, true}};
    expectDeclared(*pool.make<EFX::CreationQuadsEffect>(), creation);
    // CreationRaysEffect is checked by hand: the eight creation variables, LineSize and DrawMode
    // make the 10 counted below, LineSize being static but not re-initialising.
    Ref<EFX::CreationRaysEffect> rays = pool.make<EFX::CreationRaysEffect>();
    EXPECT_EQ(rays->Core::VariableMap::find("LineSize")->getDescription(), "line size");
    EXPECT_TRUE(rays->Core::VariableMap::find("LineSize")->getStatic());
    EXPECT_FALSE(rays->Core::VariableMap::find("LineSize")->getReinitOnChange());
    EXPECT_EQ(rays->getVariables().size(), 10u);
    expectDeclared(*pool.make<EFX::BlocksEffect>(),
                   {{"Rows", "mesh resolution", true, true},    {"Cols", "mesh resolution", true, true},
                    {"Position", "position", false, true},      {"Distance", "distance", true, true},
                    {"Closure", "closure", false, false},       {"Randomness", "randomness", true, true},
                    {"Angle", "angle", true, true},             {"Color", "RGBA Color", false, false},
                    {"Texture", "texture", true, true},         {"Outline", "polygon outline", false, false}});
    expectDeclared(*pool.make<EFX::DistortEffect>(),
                   {{"Rows", "mesh resolution", true, true}, {"Cols", "mesh resolution", true, true},
                    {"Color", "RGBA Color", false, false},   {"Texture", "texture", true, true},
                    {"Distort", "distortion", false, true},  {"Frequency", "frequency", false, true}});
    expectDeclared(*pool.make<EFX::BitmapExplosionEffect>(),
                   {{"Texture", "texture", true, true},       {"Particle", "texture", true, true},
                    {"Position", "position", false, false},   {"Color", "RGBA color", false, false},
                    {"Width", "width", true, true},           {"Height", "height", true, true},
                    {"Angle", "angle", false, false},         {"Scale", "scale", false, true},
                    {"Explode", "explode state", false, false}});
    expectDeclared(*pool.make<EFX::KnifeExplosionEffect>(),
                   {{"Texture", "texture", true, true},          {"Position", "position", false, false},
                    {"Color", "RGBA color", false, false},       {"Explode", "explode state", false, false},
                    {"Angle", "rotation angle", false, false},   {"Gravity", "gravity factor", true, false},
                    {"Knives", "number of slices", true, true},  {"Randomness", "randomness", true, true},
                    {"Outline", "polygon outline", false, false}});
}

TEST_F(Pictures, DefaultsAndTheDrawModeCopiedByInit) {
    Ref<EFX::DiffusionEffect> d = pool.make<EFX::DiffusionEffect>();
    // Before init the draw mode reads 0; init copies in the DrawMode variable, whose value is 1
    // here.
    EXPECT_EQ(d->getDrawMode(), 0);
    d->init();
    EXPECT_EQ(d->getDrawMode(), 1);
    // Resolution 16 and, below, 32 rows by 24 columns are the defaults seen after one init.
    EXPECT_EQ(d->getResolution(), 16);
    Ref<EFX::DistortEffect> s = pool.make<EFX::DistortEffect>();
    s->init();
    EXPECT_EQ(s->getRows(), 32);
    EXPECT_EQ(s->getCols(), 24);
    Ref<EFX::KnifeExplosionEffect> k = pool.make<EFX::KnifeExplosionEffect>();
    Core::FloatValue gravity;
    // The knife defaults are read without init, by evaluating each variable at time 0 into a value
    // object.
    k->Core::VariableMap::evaluate("Gravity", 0, &gravity);
    EXPECT_EQ(gravity.value, 1.0f);
    Core::IntegerValue knives;
    k->Core::VariableMap::evaluate("Knives", 0, &knives);
    EXPECT_EQ(knives.value, 8);
}

// --- diffusion ---------------------------------------------------------------

TEST_F(Pictures, DiffusionTypesOnTheGrid) {
    Ref<EFX::DiffusionEffect> e = pool.make<EFX::DiffusionEffect>();
    setString(*e, "Texture", "pic");
    // Texture "pic" is set before init so that a grid is built.
    initTwice(*e);
    ASSERT_TRUE(e->hasGrid());
    ASSERT_EQ(e->gridSide(), 16);
    // n is the grid side and h its middle index; U(i) = i / 15 is the undeformed coordinate, so
    // U(8) = 0.5333333 and not 0.5.
    const int n = 16, h = 8;
    auto U = [&](int i) { return static_cast<float>(i) / static_cast<float>(n - 1); };

    // Type 0: U, V with the divisor N - 1, so the last row and column reach 16/15.
    e->updateGrid(0);
    // The grid has n + 1 = 17 points per side, so k runs to 16 inclusive and cellU(16, k) is the
    // 16/15 above.
    for (int k = 0; k <= n; ++k) {
        EXPECT_FLOAT_EQ(e->cellU(n, k), 16.0f / 15.0f);
        EXPECT_FLOAT_EQ(e->cellV(k, n), 16.0f / 15.0f);
        EXPECT_EQ(e->cellU(k, 3), U(k));
        EXPECT_EQ(e->cellV(5, k), U(k));
    }

    struct Row {
        int type;
        float sx, sy;
        int i, j;
        float du, dv;  // expected minus undeformed
    };
    // The shift type 8 gives at the centre per unit of Scale: (16 / 16) * 0.03225 = 0.03225.
    const float H = (16.0f / n) * 0.03225f;
    // Each row is one cell's shift from the undeformed grid; r counts cells from (h, h), which is
    // why (h, h) gives r = 0 and (11, 12) gives sqrt(3^2 + 4^2) = 5.
    const Row rows[] = {
        {1, 2.0f, -3.0f, 4, 9, 0.01f * 2.0f, 0.01f * -3.0f},
        {1, 1.0f, 1.0f, 16, 0, 0.01f, 0.01f},
        {5, 3.0f, 2.0f, h, h, 0.0f, 0.0f},  // r = 0: c = 1, s = 0
        {8, 1.5f, -0.5f, h, h, H * 1.5f, H * -0.5f},
        // Off the centre the sine term counts. i = 11, j = 12: a = 11/15 - 0.5
        // = 0.2333333, b = 12/15 - 0.5 = 0.3; r = sqrt(3^2 + 4^2) = 5, theta =
        // 5 / (2 * 256) * pi = 0.0306796, p = 0.9995294, q = 0.0306748.
        // a' = p a + q b = 0.2332235 + 0.0092024 = 0.2424260,
        // b' = q a + p b = 0.0071575 + 0.2998588 = 0.3070163;
        // a'' = a' + 0.03225 * 1.5 * cos 4 = 0.2424260 - 0.0316200 = 0.2108060,
        // b'' = b' + 0.03225 * -0.5 * cos 3 = 0.3070163 + 0.0159636 = 0.3229799;
        // u - U = a'' - a = -0.0225274 and v - V = b'' - b = 0.0229799.
        {8, 1.5f, -0.5f, 11, 12, -0.0225274f, 0.0229799f},
        {11, 2.0f, 2.0f, 3, 7, 0.0f, 0.0f},
        {-1, 2.0f, 2.0f, 12, 1, 0.0f, 0.0f},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        setInt(*e, "Type", r.type);
        setVec2(*e, "Scale", r.sx, r.sy);
        e->updateGrid(0);
        EXPECT_NEAR(e->cellU(r.i, r.j) - U(r.i), r.du, 1e-6);
        EXPECT_NEAR(e->cellV(r.i, r.j) - U(r.j), r.dv, 1e-6);
    }
    // Type 1 shifts every cell by exactly 0.01 Scale (the same float sum).
    setInt(*e, "Type", 1);
    setVec2(*e, "Scale", 2.0f, -3.0f);
    e->updateGrid(0);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            ASSERT_EQ(e->cellU(i, j), U(i) + 0.01f * 2.0f);
            ASSERT_EQ(e->cellV(i, j), U(j) + 0.01f * -3.0f);
        }
    // Types outside 1..10 leave every cell undeformed.
    for (int type : {11, -1, 0}) {
        setInt(*e, "Type", type);
        e->updateGrid(0);
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) ASSERT_EQ(e->cellU(i, j), U(i)) << type;
    }
    // Every type gives finite coordinates.
    setVec2(*e, "Scale", 1.0f, 1.0f);
    // Scale 1 with each type 0 through 10; isfinite rejects NaN and infinity in either coordinate.
    for (int type = 0; type <= 10; ++type) {
        setInt(*e, "Type", type);
        e->updateGrid(0);
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j) ASSERT_TRUE(std::isfinite(e->cellU(i, j)) && std::isfinite(e->cellV(i, j)));
    }
}

TEST_F(Pictures, DiffusionResolutionLimits) {
    Ref<EFX::DiffusionEffect> e = pool.make<EFX::DiffusionEffect>();
    // Resolutions below 2 give no grid, 100000 is capped at a side of 1024, and 2 and 16 are kept
    // as given.
    struct Row {
        int resolution;
        int side;  // 0: no grid
    } rows[] = {{1, 0}, {0, 0}, {-3, 0}, {2, 2}, {100000, 1024}, {16, 16}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.resolution);
        setInt(*e, "Resolution", r.resolution);
        initTwice(*e);
        EXPECT_EQ(e->gridSide(), r.side);
        EXPECT_EQ(e->hasGrid(), r.side > 0);
        e->updateGrid(1.0f);  // no grid: nothing happens
    }
    // cleanup drops the grid; the second call shows that cleaning an effect with no grid does
    // nothing harmful.
    e->cleanup();
    EXPECT_FALSE(e->hasGrid());
    e->cleanup();
}

// --- creation ----------------------------------------------------------------

TEST_F(Pictures, CreationSpawnTimesCountsAndLimits) {
    // Rays live from 2 to 4; with the default frequency that gives 10 rays starting at 2, 2.2,
    // ..., 3.8, spaced 0.2 apart.
    Ref<EFX::CreationRaysEffect> rays = pool.make<EFX::CreationRaysEffect>(2.0f, 4.0f);
    initTwice(*rays);
    ASSERT_EQ(rays->getRays().size(), 10u);
    for (size_t k = 0; k < 10; ++k) EXPECT_NEAR(rays->getRays()[k].start, 2.0f + 0.2f * k, 1e-6) << k;

    // An empty or reversed interval, a zero, negative or NaN frequency and a NaN end give no
    // quads; 2.5 per second over one second gives 3, 200 over 10 gives 2000, and a huge frequency
    // or an infinite end is capped at 262144.
    struct Row {
        float start, end, frequency;
        size_t count;
    } rows[] = {
        {2, 4, 0, 0},      {4, 4, 5, 0},          {5, 4, 5, 0},           {0, 1, 2.5f, 3},
        {0, 10, 200, 2000}, {0, 10, 1e30f, 262144}, {0, 10, kNaN, 0},       {0, 10, -5, 0},
        {0, kNaN, 5, 0},   {0, std::numeric_limits<float>::infinity(), 5, 262144},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.start << " " << r.end << " " << r.frequency);
        Ref<EFX::CreationQuadsEffect> q = pool.make<EFX::CreationQuadsEffect>(r.start, r.end);
        setFloat(*q, "Frequency", r.frequency);
        // Builds past 10000 quads run init once, the rest twice.
        if (r.count > 10000)
            initOnce(*q);
        else
            initTwice(*q);
        EXPECT_EQ(q->getQuads().size(), r.count);
        // Starts never go backwards; equal starts pass, since only a smaller one fails.
        for (size_t k = 1; k < q->getQuads().size(); ++k)
            ASSERT_FALSE(q->getQuads()[k].start < q->getQuads()[k - 1].start);
    }
}

TEST_F(Pictures, CreationLifeAndFading) {
    Ref<EFX::CreationRaysEffect> rays = pool.make<EFX::CreationRaysEffect>(0.0f, 1.0f);
    setFloat(*rays, "Randomness", 0.0f);
    setFloat(*rays, "Duration", 0.5f);
    initTwice(*rays);
    // With Randomness 0 every duration is exactly the 0.5 set above; the third ray stands for all
    // of them.
    const EFX::CreationRaysEffect::Ray& r = rays->getRays()[2];
    ASSERT_FLOAT_EQ(r.duration, 0.5f);
    Math::Vector2 a, b;
    // g starts at -1 so the checks see the value segmentAt wrote.
    float g = -1;
    ASSERT_TRUE(EFX::CreationRaysEffect::segmentAt(r, r.start, a, b, g));
    // g runs from 0 at the ray's start to 1 at start + duration, the opposite way to alpha.
    EXPECT_EQ(g, 0.0f);  // full alpha
    ASSERT_TRUE(EFX::CreationRaysEffect::segmentAt(r, r.start + r.duration, a, b, g));
    EXPECT_FLOAT_EQ(g, 1.0f);  // alpha 0
    // One float step outside either end of the life gives false, so both ends are inclusive.
    EXPECT_FALSE(EFX::CreationRaysEffect::segmentAt(r, std::nextafter(r.start, -1.0f), a, b, g));
    EXPECT_FALSE(EFX::CreationRaysEffect::segmentAt(r, std::nextafter(r.start + r.duration, 9.0f), a, b, g));
    // The segment is Size long, centred on the point reached along the path.
    ASSERT_TRUE(EFX::CreationRaysEffect::segmentAt(r, r.start + 0.25f, a, b, g));
    // At start + 0.25, half of the 0.5 life, the segment is 0.2 long and its midpoint is halfway
    // from (x0, y0) to (x1, y1).
    EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 0.2f, 1e-5);
    EXPECT_NEAR((a.x + b.x) * 0.5f, r.x0 + (r.x1 - r.x0) * 0.5f, 1e-6);

    // A life of 0 or less is never alive (no 0/0 progress).
    EFX::CreationRaysEffect::Ray dead = r;
    for (float d : {0.0f, -0.01f, kNaN}) {
        dead.duration = d;
        EXPECT_FALSE(EFX::CreationRaysEffect::segmentAt(dead, dead.start, a, b, g)) << d;
    }
    // Quads follow the same rule: a negative duration is never alive.
    EFX::CreationQuadsEffect::Quad q{};
    q.duration = -1.0f;
    Math::Vector2 m;
    EXPECT_FALSE(EFX::CreationQuadsEffect::centreAt(q, 0.0f, m, g));

    // Duration 0.001 with Randomness 0 becomes 0.01.
    setFloat(*rays, "Duration", 0.001f);
    initTwice(*rays);
    for (const auto& ray : rays->getRays()) ASSERT_FLOAT_EQ(ray.duration, 0.01f);
}

TEST_F(Pictures, CreationPathsFollowPositionAndTheFirstDirectionIsSeeded) {
    for (bool quads : {false, true}) {
        SCOPED_TRACE(quads);
        Ref<EFX::Effect> e = quads ? Ref<EFX::Effect>(pool.make<EFX::CreationQuadsEffect>(1.0f, 3.0f))
                                   : Ref<EFX::Effect>(pool.make<EFX::CreationRaysEffect>(1.0f, 3.0f));
        setFloat(*e, "Randomness", 0.0f);
        setFloat(*e, "Radius", 0.3f);
        // Position runs from (0.1, 0.2) at time 1 to (0.9, 0.6) at time 3, the effect's interval.
        animateVec2(*e, "Position", {{1.0f, 0.1f, 0.2f}, {3.0f, 0.9f, 0.6f}});
        // Seeding 99 and drawing once replays the first number init will draw after initTwice
        // re-seeds with 99, which sets the first path's angle a; 6.2831855 is 2 pi in float.
        Math::seedRandom(99);
        const float a = Math::unitRandom() * 6.2831855f;
        initTwice(*e, 99);
        auto path = [&](size_t k, float& x0, float& y0, float& x1, float& y1, float& start) {
            if (quads) {
                const auto& p = Core::dynamicRef<EFX::CreationQuadsEffect>(e)->getQuads()[k];
                x0 = p.x0, y0 = p.y0, x1 = p.x1, y1 = p.y1, start = p.start;
            } else {
                const auto& p = Core::dynamicRef<EFX::CreationRaysEffect>(e)->getRays()[k];
                x0 = p.x0, y0 = p.y0, x1 = p.x1, y1 = p.y1, start = p.start;
            }
        };
        for (size_t k = 0; k < 10; ++k) {
            float x0, y0, x1, y1, start;
            path(k, x0, y0, x1, y1, start);
            // f is the fraction of the interval at the path's start, and the midpoint must be
            // Position at that time: a start of 2 gives f = 0.5 and a midpoint of (0.5, 0.4).
            const float f = (start - 1.0f) / 2.0f;
            EXPECT_NEAR((x0 + x1) * 0.5f, 0.1f + 0.8f * f, 1e-5) << k;
            EXPECT_NEAR((y0 + y1) * 0.5f, 0.2f + 0.4f * f, 1e-5) << k;
            // Each path is Radius long, 0.3 here.
            EXPECT_NEAR(std::hypot(x1 - x0, y1 - y0), 0.3f, 1e-5) << k;
            if (k == 0) {
                // The first path points along (cos a, -sin a): the sine enters with its sign
                // turned.
                EXPECT_NEAR((x1 - x0) / 0.3f, std::cos(a), 1e-5);
                EXPECT_NEAR((y1 - y0) / 0.3f, -std::sin(a), 1e-5);
            }
        }
    }
    // The quads' square: side Size, turned with the path, texture = start + corner.
    Ref<EFX::CreationQuadsEffect> q = pool.make<EFX::CreationQuadsEffect>(0.0f, 1.0f);
    setFloat(*q, "Randomness", 0.0f);
    initTwice(*q);
    for (const auto& p : q->getQuads()) {
        const float dx = p.x1 - p.x0, dy = p.y1 - p.y0;
        // c1 - c0 = e1 * size: along the path.
        EXPECT_NEAR((p.corner[2] - p.corner[0]) * dy - (p.corner[3] - p.corner[1]) * dx, 0.0f, 1e-6);
        // That edge is 0.2, the side, long.
        EXPECT_NEAR(std::hypot(p.corner[2] - p.corner[0], p.corner[3] - p.corner[1]), 0.2f, 1e-6);
        for (int c = 0; c < 4; ++c) {
            // Texture coordinates are the path start plus the corner offset, compared exactly.
            EXPECT_EQ(p.tex[2 * c], p.x0 + p.corner[2 * c]);
            EXPECT_EQ(p.tex[2 * c + 1], p.y0 + p.corner[2 * c + 1]);
        }
    }
}

// --- blocks ------------------------------------------------------------------

TEST_F(Pictures, BlocksGridMotionAndRandomness) {
    Ref<EFX::BlocksEffect> e = pool.make<EFX::BlocksEffect>();
    initTwice(*e);
    // The default grid is 16 by 16 blocks over the unit square, so each block is 1/16 wide with a
    // half width of 1/32.
    ASSERT_EQ(e->getBlocks().size(), 256u);
    const EFX::BlocksEffect::Block& first = e->getBlocks()[0];
    EXPECT_FLOAT_EQ(first.centreX, 1.0f / 32);
    EXPECT_FLOAT_EQ(first.centreY, 1.0f / 32);
    // The first block's texture corners in order: (1/16, 0), (0, 0), (0, 1/16), (1/16, 1/16).
    const float cell[8] = {1.0f / 16, 0, 0, 0, 0, 1.0f / 16, 1.0f / 16, 1.0f / 16};
    for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(first.tex[k], cell[k]) << k;
    EXPECT_FLOAT_EQ(e->getHalfWidth(), 1.0f / 32);
    EXPECT_FLOAT_EQ(e->getBlocks()[17].centreX, 3.0f / 32);  // row 1, column 1
    EXPECT_FLOAT_EQ(e->getBlocks()[17].centreY, 3.0f / 32);

    // Closure 1, Randomness 0, Distance 1: exactly 1 away, along Position -> centre.
    setFloat(*e, "Randomness", 0.0f);
    setVec2(*e, "Position", 0.3f, 0.6f);
    initTwice(*e);
    const Math::Vector2 p(0.3f, 0.6f);
    for (const auto& b : e->getBlocks()) {
        // At closure 1 the block sits Distance, here 1, from home, on the ray from Position
        // through its centre; the cross and dot products below check direction and sense.
        const Math::Vector2 m = EFX::BlocksEffect::centreAt(b, 1.0f, p);
        const float dx = m.x - b.centreX, dy = m.y - b.centreY;
        ASSERT_NEAR(std::hypot(dx, dy), 1.0f, 1e-6);
        ASSERT_NEAR(dx * (b.centreY - p.y) - dy * (b.centreX - p.x), 0.0f, 1e-6);  // collinear
        ASSERT_GT(dx * (b.centreX - p.x) + dy * (b.centreY - p.y), 0.0f);            // away
        // Rotations stay within 0 to 360 degrees.
        ASSERT_GE(b.rotation, 0.0f);
        ASSERT_LE(b.rotation, 360.0f);
        // Closure 0 gives back the home centre exactly.
        const Math::Vector2 home = EFX::BlocksEffect::centreAt(b, 0.0f, p);
        ASSERT_EQ(home.x, b.centreX);
        ASSERT_EQ(home.y, b.centreY);
    }
    // A block centred on Position stays.
    EFX::BlocksEffect::Block on = e->getBlocks()[0];
    // With Position on the block's own centre there is no direction to move in, so x stays exactly
    // at home.
    const Math::Vector2 still = EFX::BlocksEffect::centreAt(on, 1.0f, Math::Vector2(on.centreX, on.centreY));
    EXPECT_EQ(still.x, on.centreX);

    // Randomness 1: no turn, distance in [D, 2D].
    setFloat(*e, "Randomness", 1.0f);
    setFloat(*e, "Distance", 0.25f);
    initTwice(*e);
    for (const auto& b : e->getBlocks()) {
        // Randomness 1 gives no rotation and spreads the distance from Distance to twice Distance,
        // 0.25 to 0.5 here.
        ASSERT_EQ(b.rotation, 0.0f);
        ASSERT_GE(b.distance, 0.25f);
        ASSERT_LE(b.distance, 0.5f);
    }

    // Zero rows or negative columns give no blocks, 5000 by 1 is capped at 1024 blocks, and 3 by 5
    // gives 15.
    struct Row {
        int rows, cols;
        size_t count;
    } limits[] = {{0, 16, 0}, {16, -2, 0}, {5000, 1, 1024}, {3, 5, 15}};
    for (const Row& r : limits) {
        setInt(*e, "Rows", r.rows);
        setInt(*e, "Cols", r.cols);
        initTwice(*e);
        EXPECT_EQ(e->getBlocks().size(), r.count) << r.rows << "x" << r.cols;
    }
}

// --- distort -----------------------------------------------------------------

TEST_F(Pictures, DistortGridAndThrows) {
    Ref<EFX::DistortEffect> e = pool.make<EFX::DistortEffect>();
    setString(*e, "Texture", "pic");
    initTwice(*e);
    // The default 32 rows by 24 columns give (32 + 1) * (24 + 1) = 825 points, stored row after
    // row with 25 points each.
    ASSERT_EQ(e->getPositions().size(), 825u);  // 33 x 25
    EXPECT_EQ(e->getTexCoords().size(), 825u);
    // Index 32 * 25 + 24 = 824 is the last point, at (1, 1); index 26 is row 1, column 1, so x
    // steps by 1/24 across columns and y by 1/32 down rows.
    const auto& last = e->getPositions()[32 * 25 + 24];
    EXPECT_EQ(last.x, 1.0f);
    EXPECT_EQ(last.y, 1.0f);
    EXPECT_EQ(e->getPositions()[26].x, 1.0f / 24);  // (1, 1)
    EXPECT_EQ(e->getPositions()[26].y, 1.0f / 32);

    setFloat(*e, "Frequency", 8.0f);  // period 0.125, exact in float
    setFloat(*e, "Distort", 0.1f);
    // Each step is measured from the last throw: at 0.125 exactly one period has passed and
    // nothing is thrown, at 0.126 it has; 0.25 is only 0.124 after that and 0.2511 is 0.1251;
    // going back to 0.1 throws, and 0.1 again does not.
    struct Step {
        float t;
        bool throws;
    } steps[] = {{0.125f, false}, {0.126f, true}, {0.25f, false}, {0.2511f, true}, {0.1f, true}, {0.1f, false}};
    for (const Step& s : steps) {
        const float before = e->getLastThrowTime();
        e->update(s.t);
        EXPECT_EQ(e->getLastThrowTime(), s.throws ? s.t : before) << s.t;
    }
    // A throw moves each coordinate by at most Distort / 2.
    bool moved = false;
    for (size_t k = 0; k < 825; ++k) {
        const float dx = e->getTexCoords()[k].x - e->getPositions()[k].x;
        const float dy = e->getTexCoords()[k].y - e->getPositions()[k].y;
        // Each texture coordinate stays within 0.05, half the Distort of 0.1, of its regular
        // position, with a small float allowance.
        ASSERT_LE(std::fabs(dx), 0.05f + 1e-6);
        ASSERT_LE(std::fabs(dy), 0.05f + 1e-6);
        moved = moved || dx != 0.0f;
    }
    // At least one x must have moved, or the bounds above would hold trivially.
    EXPECT_TRUE(moved);

    // Init restores the regular grid but keeps the last throw time.
    const float kept = e->getLastThrowTime();
    initTwice(*e);
    EXPECT_EQ(e->getLastThrowTime(), kept);
    // Init rebuilt the texture coordinates on the regular grid; x is compared.
    for (size_t k = 0; k < 825; ++k) ASSERT_EQ(e->getTexCoords()[k].x, e->getPositions()[k].x);

    // Distort 0: throws land every coordinate on its regular place.
    setFloat(*e, "Distort", 0.0f);
    // One second after the kept time is past the 0.125 period, so a throw happens with Distort 0.
    e->update(kept + 1.0f);
    EXPECT_EQ(e->getLastThrowTime(), kept + 1.0f);
    for (size_t k = 0; k < 825; ++k) {
        ASSERT_EQ(e->getTexCoords()[k].x, e->getPositions()[k].x);
        ASSERT_EQ(e->getTexCoords()[k].y, e->getPositions()[k].y);
    }
    // Frequency 0: a period of 9999 s, never within a demo; NaN never either.
    for (float f : {0.0f, kNaN}) {
        setFloat(*e, "Frequency", f);
        const float before = e->getLastThrowTime();
        // Neither jumps ahead of 100 and 9998 seconds nor one back of 500 throws here, though a
        // backward jump threw at Frequency 8.
        for (float t : {before + 100.0f, before - 500.0f, before + 9998.0f}) e->update(t);
        EXPECT_EQ(e->getLastThrowTime(), before) << f;
    }
    // Without a texture nothing is thrown.
    Ref<EFX::DistortEffect> bare = pool.make<EFX::DistortEffect>();
    initTwice(*bare);
    bare->update(5.0f);
    // A throw needs the texture, so the time stays at 0.
    EXPECT_EQ(bare->getLastThrowTime(), 0.0f);

    // Zero or negative rows or columns give no points; 5000 rows are capped at 1024, giving (1024
    // + 1) * (1 + 1) points, and 1 by 1 gives 2 * 2 = 4.
    struct Row {
        int rows, cols;
        size_t points;
    } limits[] = {{0, 24, 0}, {32, 0, 0}, {-1, -1, 0}, {5000, 1, 1025 * 2}, {1, 1, 4}};
    for (const Row& r : limits) {
        setInt(*e, "Rows", r.rows);
        setInt(*e, "Cols", r.cols);
        initTwice(*e);
        EXPECT_EQ(e->getPositions().size(), r.points) << r.rows << "x" << r.cols;
        // A throw after each build runs on the empty and capped grids too.
        e->update(e->getLastThrowTime() + 1.0f);
    }
}

// --- bitmap explosion ------------------------------------------------------------

TEST_F(Pictures, BitmapExplosionParticlesFromPixels) {
    // A 2 x 2 picture whose pixel (1, 0) differs from the other three.
    registerPicture("two", makeImage(2, 2, Img::FORMAT_RGBA, [](int x, int y) {
                        return x == 1 && y == 0 ? 0xFF8000C0u : 0x10203040u;
                    }));
    Ref<EFX::BitmapExplosionEffect> e = pool.make<EFX::BitmapExplosionEffect>();
    setString(*e, "Texture", "two");
    initTwice(*e);
    ASSERT_EQ(e->getParticles().size(), 4u);
    // Particles go row by row: x and y start at -0.5 and step by 1 / width, 0.5 here, every
    // particle at z = -5.
    const float homes[4][2] = {{-0.5f, -0.5f}, {0.0f, -0.5f}, {-0.5f, 0.0f}, {0.0f, 0.0f}};
    for (int k = 0; k < 4; ++k) {
        const auto& p = e->getParticles()[k];
        EXPECT_EQ(p.x, homes[k][0]);
        EXPECT_EQ(p.y, homes[k][1]);
        EXPECT_EQ(p.z, -5.0f);
        // Size is 2 / width: 1 here, 0.5 for the 4-wide picture and 2 for the 1 x 1 one in the
        // steps below.
        EXPECT_EQ(p.size, 1.0f);
        EXPECT_EQ(p.cx, 0.0f);
        // Along the home direction, spread sideways by up to 0.3.
        Math::Vector3 n(p.x, p.y, p.z);
        Math::normalize(n);
        EXPECT_EQ(p.dz, n.z);
        EXPECT_LE(std::fabs(p.dx - n.x), 0.3f + 1e-6);
        EXPECT_LE(std::fabs(p.dy - n.y), 0.3f + 1e-6);
    }
    const auto& c = e->getParticles()[1];  // bytes 255, 128, 0, 192
    // Bytes over 255: 128 / 255 = 0.50196 and 192 / 255 = 0.75294.
    EXPECT_NEAR(c.r, 1.0f, 1e-6);
    EXPECT_NEAR(c.g, 0.50196f, 1e-5);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_NEAR(c.a, 0.75294f, 1e-5);

    // An RGB pixel is read as red, green, blue, alpha: red 0.
    registerPicture("rgb", makeImage(1, 1, Img::FORMAT_RGB, [](int, int) { return 0xFF8040u; }));
    setString(*e, "Texture", "rgb");
    initTwice(*e);
    // One particle for the single pixel.
    ASSERT_EQ(e->getParticles().size(), 1u);
    EXPECT_EQ(e->getParticles()[0].r, 0.0f);
    EXPECT_NEAR(e->getParticles()[0].g, 1.0f, 1e-6);
    // Alpha 64 / 255, through the same 0.003921569 factor as the other expected colours.
    EXPECT_NEAR(e->getParticles()[0].a, 64 * 0.003921569f, 1e-6);

    // Pictures of the same pixel count, another shape, fewer pixels, none, each built
    // twice: each build is the current picture's alone, and the storage held
    // is what that build needs.
    registerPicture("wide", makeImage(4, 1, Img::FORMAT_RGBA, [](int x, int) { return uint32_t(x) << 24 | 255u; }));
    // Traced from homes at -0.5 plus 1 / width: the wide picture's last pixel sits at x = -0.5 + 3
    // * 0.25 = 0.25 in its single row at y = -0.5.
    struct Step {
        const char* picture;
        size_t count;
        float lastX, lastY, lastRed, size;
    } steps[] = {
        {"two", 4, 0.0f, 0.0f, 0x10 * 0.003921569f, 1.0f},
        {"wide", 4, 0.25f, -0.5f, 3 * 0.003921569f, 0.5f},
        {"rgb", 1, -0.5f, -0.5f, 0.0f, 2.0f},
        {"internal-none", 0, 0, 0, 0, 0},
        {"two", 4, 0.0f, 0.0f, 0x10 * 0.003921569f, 1.0f},
    };
    // Registered before the loop so the fourth step names a texture that is not an image and
    // yields no particles.
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(new Rend::InternalTexture("internal-none", 4, 4)));
    for (const Step& st : steps) {
        SCOPED_TRACE(st.picture);
        setString(*e, "Texture", st.picture);  // cleanup and init
        initOnce(*e);  // the second init, into the storage of the first
        ASSERT_EQ(e->getParticles().size(), st.count);
        // Capacity equal to the count shows no storage is left over from an earlier, larger build.
        EXPECT_EQ(e->getParticles().capacity(), st.count);
        if (st.count == 0) continue;
        const auto& last = e->getParticles().back();
        EXPECT_EQ(last.x, st.lastX);
        EXPECT_EQ(last.y, st.lastY);
        EXPECT_EQ(last.r, st.lastRed);
        EXPECT_EQ(last.size, st.size);
    }

    // A picture over 1,048,576 pixels makes none; one of exactly that many does.
    registerPicture("huge", makeImage(1025, 1024, Img::FORMAT_LUMINANCE, [](int, int) { return 0u; }));
    setString(*e, "Texture", "huge");
    // Setting Texture alone rebuilds, since Texture re-initialises on change.
    EXPECT_TRUE(e->getParticles().empty());
    registerPicture("full", makeImage(1024, 1024, Img::FORMAT_LUMINANCE, [](int, int) { return 0u; }));
    setString(*e, "Texture", "full");
    EXPECT_EQ(e->getParticles().size(), 1048576u);
    e->cleanup();
    EXPECT_TRUE(e->getParticles().empty());

    // A texture that is not a texture image: none.
    Ref<EFX::BitmapExplosionEffect> pb = pool.make<EFX::BitmapExplosionEffect>();
    Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(new Rend::InternalTexture("internal", 4, 4)));
    setString(*pb, "Texture", "internal");
    initTwice(*pb);
    // The texture resolves, yet no particles come from it.
    EXPECT_TRUE(pb->getTexture());
    EXPECT_TRUE(pb->getParticles().empty());
}

// --- knife explosion -------------------------------------------------------------

double area(const EFX::KnifeExplosionEffect::Piece& p) {
    // Shoelace formula in double: half the absolute sum of cross products of consecutive vertices,
    // the last wrapping to the first.
    double a = 0;
    const auto& v = p.vertices;
    for (size_t k = 0; k < v.size(); ++k) {
        const auto& u = v[k];
        const auto& w = v[(k + 1) % v.size()];
        a += double(u.x) * w.y - double(w.x) * u.y;
    }
    return std::fabs(a) * 0.5;
}

EFX::KnifeExplosionEffect::Piece squarePiece() {
    EFX::KnifeExplosionEffect::Piece p;
    // A unit square centred on the origin at z = -5, corners counterclockwise from (0.5, 0.5),
    // with texture coordinates s = x + 0.5 and t = y + 0.5.
    p.vertices = {{0.5f, 0.5f, -5, 1, 1}, {-0.5f, 0.5f, -5, 0, 1}, {-0.5f, -0.5f, -5, 0, 0}, {0.5f, -0.5f, -5, 1, 0}};
    return p;
}

TEST_F(Pictures, KnifeCutPieceTable) {
    Ref<EFX::KnifeExplosionEffect> e = pool.make<EFX::KnifeExplosionEffect>();
    // Planes as (a, b, c, d): x = 0 halves the square into two quadrilaterals; a plane outside
    // still returns true with one whole copy; the diagonal gives two triangles; a plane 5e-7 from
    // an edge counts its two corners as on it, so the square stays whole.
    struct Row {
        const char* what;
        Math::Plane plane;
        bool result;
        std::vector<size_t> counts;  // of the new pieces, front of the list first
    } rows[] = {
        {"middle cut", {1, 0, 0, 0}, true, {4, 4}},
        {"misses", {1, 0, 0, -2}, true, {4}},
        {"through two corners", {0.70710678f, 0.70710678f, 0, 0}, true, {3, 3}},
        {"two corners within 1e-6", {1, 0, 0, -0.5f + 5e-7f}, true, {4}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // cutPiece appends to the effect's own list, so it is cleared before each row.
        e->pieces().clear();
        const bool split = e->cutPiece(squarePiece(), r.plane);
        EXPECT_EQ(split, r.result);
        std::vector<size_t> counts;
        for (const auto& p : e->getPieces()) counts.push_back(p.vertices.size());
        EXPECT_EQ(counts, r.counts);
    }
    // The middle cut: crossing points (0, +-0.5) with s = 0.5 in both parts,
    // back (x < 0) behind front at the head of the list.
    e->pieces().clear();
    e->cutPiece(squarePiece(), Math::Plane(1, 0, 0, 0));
    ASSERT_EQ(e->getPieces().size(), 2u);
    for (const auto& p : e->getPieces()) {
        int crossings = 0;
        for (const auto& v : p.vertices)
            if (v.x == 0.0f) {
                ++crossings;
                EXPECT_EQ(v.s, 0.5f);
            }
        EXPECT_EQ(crossings, 2);
    }
    // The part with x >= 0 comes first: the sum of its first two x values is not negative.
    EXPECT_GT(e->getPieces().front().vertices[0].x + e->getPieces().front().vertices[1].x, -0.01f);  // front part first
    // A plane that misses: one identical copy at the front.
    e->pieces().clear();
    e->cutPiece(squarePiece(), Math::Plane(0, 1, 0, 3));
    ASSERT_EQ(e->getPieces().size(), 1u);
    const auto& copy = e->getPieces().front().vertices;
    for (size_t k = 0; k < 4; ++k) {
        // The copy matches vertex for vertex, x and t shown.
        EXPECT_EQ(copy[k].x, squarePiece().vertices[k].x);
        EXPECT_EQ(copy[k].t, squarePiece().vertices[k].t);
    }
    // A degenerate piece of two vertices makes nothing.
    e->pieces().clear();
    EFX::KnifeExplosionEffect::Piece line;
    line.vertices = {{0, 0, -5, 0, 0}, {1, 0, -5, 1, 0}};
    // Two vertices give false and append nothing.
    EXPECT_FALSE(e->cutPiece(line, Math::Plane(0, 1, 0, 0)));
    EXPECT_TRUE(e->getPieces().empty());
}

TEST_F(Pictures, KnifeShardsTileTheSquare) {
    Ref<EFX::KnifeExplosionEffect> e = pool.make<EFX::KnifeExplosionEffect>();
    initTwice(*e);
    EXPECT_TRUE(e->getPieces().empty()) << "no texture, no shards";
    setString(*e, "Texture", "pic");

    setInt(*e, "Knives", 0);
    initTwice(*e);
    // Knives 0 and negative counts leave the square whole: one piece of four vertices.
    ASSERT_EQ(e->getPieces().size(), 1u);
    EXPECT_EQ(e->getPieces().front().vertices.size(), 4u);
    setInt(*e, "Knives", -5);
    initTwice(*e);
    EXPECT_EQ(e->getPieces().size(), 1u);

    setInt(*e, "Knives", 1);
    initTwice(*e);
    ASSERT_EQ(e->getPieces().size(), 2u);
    // One cut adds its two crossing points to both parts, so the vertex counts sum to 4 + 2 + 2 =
    // 8.
    EXPECT_EQ(e->getPieces().front().vertices.size() + e->getPieces().back().vertices.size(), 8u);

    setInt(*e, "Knives", 64);
    // For each seed, 64 cuts must still tile the square.
    for (uint32_t seed : {1u, 2u, 12345u, 0xDEADBEEFu}) {
        SCOPED_TRACE(seed);
        initTwice(*e, seed);
        double total = 0;
        for (const auto& p : e->getPieces()) {
            total += area(p);
            ASSERT_GE(p.vertices.size(), 3u);
            for (const auto& v : p.vertices) {
                // Every vertex keeps s = x + 0.5 and t = y + 0.5, those made by cuts included.
                ASSERT_NEAR(v.s, v.x + 0.5f, 1e-5);
                ASSERT_NEAR(v.t, v.y + 0.5f, 1e-5);
                ASSERT_EQ(v.z, -5.0f);
            }
            // Unit velocity; the plane is the picture's (normal along z).
            ASSERT_NEAR(std::hypot(std::hypot(p.velocity[0], p.velocity[1]), p.velocity[2]), 1.0, 1e-5);
            ASSERT_NEAR(std::fabs(p.plane[2]), 1.0f, 1e-4);
            for (float w : p.spin) ASSERT_LE(std::fabs(w), 360.0f);
        }
        // The shards' areas add up to the unit square's 1 within 1e-4.
        EXPECT_NEAR(total, 1.0, 1e-4);
        EXPECT_GT(e->getPieces().size(), 64u);
    }

    // Knives beyond 256 cut 256 times: the same shards as 256.
    setInt(*e, "Knives", 256);
    // Seed 5 for both builds, so the same cuts are drawn and only the knife count differs.
    initOnce(*e, 5);
    const size_t at256 = e->getPieces().size();
    setInt(*e, "Knives", 100000);
    initOnce(*e, 5);
    EXPECT_EQ(e->getPieces().size(), at256);

    // No cut once 65,536 shards exist.
    e->pieces().clear();
    // kMaxShards copies of the square are put in directly; at that size cutAll cuts none of them.
    for (size_t k = 0; k < EFX::KnifeExplosionEffect::kMaxShards; ++k) e->pieces().push_back(squarePiece());
    e->cutAll(Math::Plane(1, 0, 0, 0));
    EXPECT_EQ(e->getPieces().size(), EFX::KnifeExplosionEffect::kMaxShards);
    // cleanup empties the list.
    e->cleanup();
    EXPECT_TRUE(e->getPieces().empty());
}

// cutAll gives what cutting every shard in turn by cutPiece gives: the same
// parts, in the same order, with fresh (zero) pivots, flights and planes,
// shards the plane leaves whole included.
TEST_F(Pictures, KnifeCutAllMatchesCuttingEachShard) {
    Ref<EFX::KnifeExplosionEffect> e = pool.make<EFX::KnifeExplosionEffect>();
    Ref<EFX::KnifeExplosionEffect> reference = pool.make<EFX::KnifeExplosionEffect>();
    setString(*e, "Texture", "pic");
    setInt(*e, "Knives", 12);
    // Besides cuts through the shards, one plane lies outside the square and one runs along an
    // edge.
    const Math::Plane planes[] = {
        {1, 0, 0, 0}, {0, 1, 0, -0.1f}, {0.6f, 0.8f, 0, 0.05f}, {1, 0, 0, -2}, {0, 1, 0, 0.5f},
    };
    for (const Math::Plane& plane : planes) {
        SCOPED_TRACE(plane.d);
        // Rebuilt each row from seed 3, so every plane starts from the same 12-knife shards.
        initOnce(*e, 3);
        const std::vector<EFX::KnifeExplosionEffect::Piece> before(e->getPieces().begin(), e->getPieces().end());
        reference->pieces().clear();
        // The reference collects cutPiece's parts shard by shard in list order.
        for (const auto& p : before) reference->cutPiece(p, plane);
        e->cutAll(plane);
        ASSERT_EQ(e->getPieces().size(), reference->getPieces().size());
        auto r = reference->getPieces().begin();
        for (const auto& p : e->getPieces()) {
            ASSERT_EQ(p.vertices.size(), r->vertices.size());
            for (size_t k = 0; k < p.vertices.size(); ++k) {
                const auto &a = p.vertices[k], &b = r->vertices[k];
                EXPECT_TRUE(a.x == b.x && a.y == b.y && a.z == b.z && a.s == b.s && a.t == b.t);
            }
            // Besides the vertices, centre, velocity, spin and plane are compared element by
            // element.
            EXPECT_TRUE(std::equal(p.centre, p.centre + 3, r->centre));
            EXPECT_TRUE(std::equal(p.velocity, p.velocity + 3, r->velocity));
            EXPECT_TRUE(std::equal(p.spin, p.spin + 3, r->spin));
            EXPECT_TRUE(std::equal(p.plane, p.plane + 4, r->plane));
            ++r;
        }
    }
}

// Cutting a list by hand as cutAll does: every shard by cutPiece in turn,
// those it makes nothing of staying behind the parts, in their order.
std::vector<EFX::KnifeExplosionEffect::Piece> cutByHand(EFX::KnifeExplosionEffect& scratch,
                                                        const std::vector<EFX::KnifeExplosionEffect::Piece>& list,
                                                        const Math::Plane& plane) {
    // Parts go into the scratch effect's list; shards cutPiece returns false for wait in kept and
    // go after all parts.
    scratch.pieces().clear();
    std::vector<EFX::KnifeExplosionEffect::Piece> kept;
    for (const auto& p : list)
        if (!scratch.cutPiece(p, plane)) kept.push_back(p);
    std::vector<EFX::KnifeExplosionEffect::Piece> out(scratch.getPieces().begin(), scratch.getPieces().end());
    out.insert(out.end(), kept.begin(), kept.end());
    return out;
}

bool sameVertices(const EFX::KnifeExplosionEffect::Piece& p, const EFX::KnifeExplosionEffect::Piece& q) {
    // Vertex counts first, then every field compared exactly.
    if (p.vertices.size() != q.vertices.size()) return false;
    for (size_t k = 0; k < p.vertices.size(); ++k) {
        const auto &a = p.vertices[k], &b = q.vertices[k];
        if (!(a.x == b.x && a.y == b.y && a.z == b.z && a.s == b.s && a.t == b.t)) return false;
    }
    return true;
}

// Init's shards are those of cutting the square knife after knife by hand,
// in the same order, vertex for vertex.
TEST_F(Pictures, KnifeInitCutsLikeCuttingEveryShardInTurn) {
    Ref<EFX::KnifeExplosionEffect> e = pool.make<EFX::KnifeExplosionEffect>();
    Ref<EFX::KnifeExplosionEffect> scratch = pool.make<EFX::KnifeExplosionEffect>();
    setString(*e, "Texture", "pic");
    for (int knives : {1, 7, 40, 90}) {
        for (uint32_t seed : {3u, 4242u}) {
            SCOPED_TRACE(testing::Message() << knives << " knives, seed " << seed);
            setInt(*e, "Knives", knives);
            initOnce(*e, seed);
            // Re-seeding replays init's draws: each knife takes two numbers, r1 and r2.
            Math::seedRandom(seed);
            std::vector<EFX::KnifeExplosionEffect::Piece> list(1, squarePiece());
            for (int k = 0; k < knives; ++k) {
                const float r1 = Math::unitRandom(), r2 = Math::unitRandom();
                // Even knives run from y = -0.6 to 0.6 at x = r - 0.5, odd ones from x = -0.6 to
                // 0.6 at y = r - 0.5; at 0.6 both ends lie outside the unit square.
                const Math::Vector3 p0 = k % 2 ? Math::Vector3(-0.6f, r1 - 0.5f, -5) : Math::Vector3(r1 - 0.5f, -0.6f, -5);
                const Math::Vector3 p1 = k % 2 ? Math::Vector3(0.6f, r2 - 0.5f, -5) : Math::Vector3(r2 - 0.5f, 0.6f, -5);
                // The third point is the midpoint moved 5 further along -z, so the plane holds the
                // knife line and the z direction and cuts the picture straight across.
                Math::Vector3 p2 = (p0 + p1) * 0.5f;
                p2.z -= 5.0f;
                list = cutByHand(*scratch, list, Math::planeFromPoints(p0, p1, p2));
            }
            ASSERT_EQ(e->getPieces().size(), list.size());
            size_t k = 0;
            // Order counts: shard k must match the kth shard of the hand cut.
            for (const auto& p : e->getPieces()) ASSERT_TRUE(sameVertices(p, list[k++])) << "shard " << k - 1;
        }
    }
}

// cutAll over lists that are not init's: shards too small to cut, and
// coordinates no box can hold, keep their places as cutting by hand does.
TEST_F(Pictures, KnifeCutAllKeepsOrderAroundOddShards) {
    Ref<EFX::KnifeExplosionEffect> e = pool.make<EFX::KnifeExplosionEffect>();
    Ref<EFX::KnifeExplosionEffect> scratch = pool.make<EFX::KnifeExplosionEffect>();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // A copy of the square squeezed to 0.1 wide in x and moved by dx.
    auto shifted = [](float dx) {
        EFX::KnifeExplosionEffect::Piece p = squarePiece();
        for (auto& v : p.vertices) v.x = v.x * 0.1f + dx;
        return p;
    };
    // dot has a single vertex; nan and inf each carry one non-finite coordinate.
    EFX::KnifeExplosionEffect::Piece dot, nan = shifted(0.3f), inf = shifted(-0.3f);
    dot.vertices = {{0.2f, 0, -5, 0, 0}};
    nan.vertices[1].x = kNaN;
    inf.vertices[2].y = kInf;
    // Whole squares mixed with dot twice and the two non-finite shards.
    const std::vector<EFX::KnifeExplosionEffect::Piece> list = {shifted(-0.4f), dot, shifted(0.0f), nan,
                                                                 shifted(0.4f), inf, shifted(0.2f), dot};
    // x = 0 facing both ways, x offset by 0.2, just off y = 0, one outside every shard, and one
    // with a NaN normal.
    const Math::Plane planes[] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {1, 0, 0, -0.2f}, {0, 1, 0, 0.01f}, {1, 0, 0, 3}, {kNaN, 0, 0, 0}};
    for (const Math::Plane& plane : planes) {
        SCOPED_TRACE(plane.d);
        e->pieces().assign(list.begin(), list.end());
        e->cutAll(plane);
        const std::vector<EFX::KnifeExplosionEffect::Piece> expected = cutByHand(*scratch, list, plane);
        ASSERT_EQ(e->getPieces().size(), expected.size());
        size_t k = 0;
        for (const auto& p : e->getPieces()) {
            const auto& q = expected[k++];
            ASSERT_EQ(p.vertices.size(), q.vertices.size()) << "shard " << k - 1;
            for (size_t j = 0; j < p.vertices.size(); ++j)  // NaN included: the same bits
                ASSERT_EQ(std::memcmp(&p.vertices[j], &q.vertices[j], sizeof(p.vertices[j])), 0) << "shard " << k - 1;
        }
    }

    // Reaching 65,536 shards halfway: the shards not reached stay, in order,
    // behind the parts made.
    e->pieces().clear();
    // kMaxShards - 1 shards: the first cut adds one, reaching the limit, so only the first shard
    // is cut and the total is exactly kMaxShards.
    for (size_t k = 0; k + 1 < EFX::KnifeExplosionEffect::kMaxShards; ++k) e->pieces().push_back(shifted(0.0f));
    // An s no cut makes, marking the last shard.
    e->pieces().back().vertices[0].s = 7.0f;  // the last, marked
    e->cutAll(Math::Plane(1, 0, 0, 0));
    ASSERT_EQ(e->getPieces().size(), EFX::KnifeExplosionEffect::kMaxShards);
    auto it = e->getPieces().begin();
    EXPECT_EQ(it->vertices.size(), 4u);  // front part of the first shard
    EXPECT_GE(it->vertices[0].x, 0.0f);
    EXPECT_LE((++it)->vertices[0].x, 0.0f);  // then its back part
    EXPECT_EQ(e->getPieces().back().vertices[0].s, 7.0f);
    // The third entry is the second shard, untouched with its four vertices.
    EXPECT_EQ((++it)->vertices.size(), 4u);
}

// --- streams -------------------------------------------------------------------

class PictureStreams : public Pictures {
protected:
    // Starts from an empty creator registry and registers the Core, Math and EFX creators, so
    // effects can be made by class name; TearDown empties it again.
    void SetUp() override {
        Pictures::SetUp();
        Core::CreatorRegistry::destroy();
        Core::registerCreators();
        Math::registerCreators();
        EFX::registerCreators();
    }
    void TearDown() override {
        Core::CreatorRegistry::destroy();
        Pictures::TearDown();
    }
};

TEST_F(PictureStreams, EveryKindIsCreatedByNameAndRoundTripsByteExact) {
    struct Row {
        const char* cls;
        // Each row names a class and an edit that sets or animates variables beyond the defaults.
        void (*edit)(Core::VariableMap&);
    } rows[] = {
        {"DiffusionEffect", [](Core::VariableMap& m) { setInt(m, "Type", 5); setVec2(m, "Scale", 2, 3); }},
        {"CreationRaysEffect", [](Core::VariableMap& m) { setFloat(m, "LineSize", 3); animateVec2(m, "Position", {{0, 0, 0}, {1, 1, 1}}); }},
        {"CreationQuadsEffect", [](Core::VariableMap& m) { setFloat(m, "Frequency", 7); }},
        {"BlocksEffect", [](Core::VariableMap& m) { animateFloat(m, "Closure", {{0, 0}, {2, 1}}); }},
        {"DistortEffect", [](Core::VariableMap& m) { setFloat(m, "Distort", 0.02f); setInt(m, "Rows", 3); }},
        {"BitmapExplosionEffect", [](Core::VariableMap& m) { setString(m, "Particle", "dot"); }},
        {"KnifeExplosionEffect", [](Core::VariableMap& m) { animateFloat(m, "Explode", {{0, 0}, {1, 2}, {2, 0}}); }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cls);
        Ref<Core::Streamable> made = Core::CreatorRegistry::instance().create(r.cls);
        Ref<EFX::Effect> e = Core::dynamicRef<EFX::Effect>(made);
        ASSERT_TRUE(e);
        e->setName(std::string("my ") + r.cls);
        e->setInterval(EFX::TimeInterval(1.5f, 4.25f));
        setString(*e, "Texture", "pic");
        r.edit(*e);
        std::ostringstream os;
        // Written, read back and written again; the second stream must match the first byte for
        // byte.
        Core::writeObject<EFX::Effect>(os, e);
        std::istringstream is(os.str());
        Ref<EFX::Effect> back = Core::readObject<EFX::Effect>(is);
        ASSERT_TRUE(back);
        const EFX::Effect& backObject = *back;
        // The read object's dynamic type names "EFX::" plus the class.
        EXPECT_EQ(Core::typeName(typeid(backObject)), std::string("EFX::") + r.cls);
        EXPECT_EQ(back->getInterval().getEnd(), 4.25f);
        std::ostringstream again;
        Core::writeObject<EFX::Effect>(again, back);
        EXPECT_EQ(again.str(), os.str());
        // Init runs twice on the object read back.
        back->init();
        back->init();
        e->clearOwners();
        back->clearOwners();
    }
}

// --- hostile values ---------------------------------------------------------------

TEST_F(Pictures, HostileValuesStayBounded) {
    // NaN, huge, infinite, negative and zero values.
    const float hostile[] = {kNaN, 1e30f, -1e30f, std::numeric_limits<float>::infinity(), -3.0f, 0.0f};
    for (float v : hostile) {
        SCOPED_TRACE(v);
        Ref<EFX::CreationRaysEffect> rays = pool.make<EFX::CreationRaysEffect>(0.0f, 2.0f);
        setString(*rays, "Texture", "pic");
        // Each value goes into every listed variable at once; the ray count must stay at or under
        // the 262144 cap.
        for (const char* n : {"Size", "Duration", "Radius", "Randomness", "Frequency"}) setFloat(*rays, n, v);
        initTwice(*rays);
        EXPECT_LE(rays->getRays().size(), 262144u);
        Ref<EFX::BlocksEffect> blocks = pool.make<EFX::BlocksEffect>();
        for (const char* n : {"Distance", "Randomness", "Angle"}) setFloat(*blocks, n, v);
        initTwice(*blocks);
        // Float variables never change the block count: the 16 by 16 default holds.
        EXPECT_EQ(blocks->getBlocks().size(), 256u);
        Ref<EFX::KnifeExplosionEffect> knife = pool.make<EFX::KnifeExplosionEffect>();
        setString(*knife, "Texture", "pic");
        setFloat(*knife, "Randomness", v);
        initTwice(*knife);
        // Whatever Randomness, at least one shard exists.
        EXPECT_FALSE(knife->getPieces().empty());
        Ref<EFX::DistortEffect> distort = pool.make<EFX::DistortEffect>();
        setString(*distort, "Texture", "pic");
        setFloat(*distort, "Distort", v);
        setFloat(*distort, "Frequency", v);
        initTwice(*distort);
        // Only that update runs at 1 and at NaN is exercised; no result is checked.
        distort->update(1.0f);
        distort->update(kNaN);
    }
    // Integer extremes and 2^24 for Resolution: the side stays at most 1024.
    for (int n : {std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), 1 << 24}) {
        Ref<EFX::DiffusionEffect> d = pool.make<EFX::DiffusionEffect>();
        setInt(*d, "Resolution", n);
        initTwice(*d);
        EXPECT_LE(d->gridSide(), 1024);
        // Negative extremes as Knives leave the square whole, one piece.
        if (n < 0) {
            Ref<EFX::KnifeExplosionEffect> knife = pool.make<EFX::KnifeExplosionEffect>();
            setString(*knife, "Texture", "pic");
            setInt(*knife, "Knives", n);
            initTwice(*knife);
            EXPECT_EQ(knife->getPieces().size(), 1u);
        }
    }
}

} // namespace
