// The spline brush, deformer, tunnel and tentacle effects without a display:
// the stamp walk, the deformation plan, the tube's geometry and the chain's
// inverse kinematics, their parameters and their stored form.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/CreatorRegistry.h"
#include "core/Math.h"
#include "core/MathRegistration.h"
#include "core/Registration.h"
#include "core/Registry.h"
#include "effect_helpers.h"
#include "effects/DeformerEffect.h"
#include "effects/Registration.h"
#include "effects/SplineBrushEffect.h"
#include "effects/TentacleEffect.h"
#include "effects/TunnelEffect.h"
#include "render/TextureKinds.h"

using Core::Ref;

namespace {

// Infinity and quiet NaN serve as degenerate inputs for rates, counts, positions and limits
// throughout the tables below.
constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

using kxtest::Held;
using kxtest::set;

// Each test starts from an empty texture registry holding only the 4×4 "tex", and from random seed
// 1, so random draws repeat from run to run. TearDown empties the registry again so no texture
// carries over to the next test.
class PathEffects : public ::testing::Test {
protected:
    void SetUp() override {
        Rend::TextureRegistry::destroy();
        // The deformer and tunnel tests point their "Texture" at this name. The bare tunnel
        // further down shows that, without a texture, nothing is built.
        Rend::TextureRegistry::instance().add(Ref<Rend::Texture>(new Rend::InternalTexture("tex", 4, 4)));
        Math::seedRandom(1);
    }
    void TearDown() override { Rend::TextureRegistry::destroy(); }
};

// --- spline brush ---------------------------------------------------------

TEST(SplineBrushStamps, CountFollowsStartTimeAndRate) {
    // Each row gives the start time, the current time, the segments per second and the number of
    // stamps stampCount must return.
    struct Row {
        float start, t, segments;
        int count;
    };
    // Worked rows: 16 per second over one second gives 16 + 1 = 17 stamps, the extra one sitting
    // at the start; over 60 s it gives 961. Zero, negative, NaN and infinite rates give none, and
    // so does a time before the start. A rate of 1e6 over ten seconds is held to 65536.
    const Row rows[] = {
        {0, 0, 16, 1},      {0, 1, 16, 17},         {0, 1, 10, 10},         {0, 1, 3, 4},
        {0, 60, 16, 961},   {0, 1, 0, 0},           {0, 1, -4, 0},          {0, 1, kNaN, 0},
        {0, 1, kInf, 0},    {200, 201, 200000, 1},  {0, 10, 1e6f, 65536},   {1, 0.5f, 16, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.start << " " << r.t << " " << r.segments);
        EXPECT_EQ(EFX::SplineBrushEffect::stampCount(r.start, r.t, r.segments), r.count);
    }
    // The walk must end exactly on parameter 1.0, so the last stamp lands on the path's end point
    // and not one step short.
    float last = -1;
    EFX::SplineBrushEffect::forEachStamp(0, 1, 16, [&](float u) { last = u; });
    EXPECT_EQ(last, 1.0f);
}

// --- deformer -------------------------------------------------------------

TEST_F(PathEffects, DeformerPlansOnePerSegmentSortedByStart) {
    // The node spans 2 to 4 seconds. At the default 16 segments per second that is 2 × 16 = 32
    // deformations, starting at 2 + k/16, which is the 0.0625 step checked below.
    Held<EFX::DeformerEffect> d(2, 4);
    d->init();
    const auto& plan = d->getDeformations();
    ASSERT_EQ(plan.size(), 32u);
    for (size_t k = 0; k < plan.size(); ++k) EXPECT_FLOAT_EQ(plan[k].start, 2.0f + 0.0625f * k);
    // The default duration lasts the node's length; no spread without randomness.
    EXPECT_FLOAT_EQ(plan[0].duration, 2.0f);
    // The grid defaults are 24 rows by 32 columns, so it holds (24+1) × (32+1) points of
    // interleaved u,v floats.
    EXPECT_EQ(d->getRows(), 24);
    EXPECT_EQ(d->getCols(), 32);
    // Before any update the grid holds the plain coordinates.
    const auto& g = d->getGrid();
    ASSERT_EQ(g.size(), 25u * 33u * 2u);
    // Point (row 3, column 5) sits at float index (3·33 + 5)·2, holding u = 5/32 and then v =
    // 3/24.
    EXPECT_FLOAT_EQ(g[(3 * 33 + 5) * 2], 5.0f / 32.0f);
    EXPECT_FLOAT_EQ(g[(3 * 33 + 5) * 2 + 1], 3.0f / 24.0f);

    // A zero-length span plans no deformations at all.
    Held<EFX::DeformerEffect> none(3, 3);
    none->init();
    EXPECT_TRUE(none->getDeformations().empty());
}

// The test checks that init draws exactly one random number per deformation. With seed 7 and three
// deformations, the draw that follows init must equal the fourth draw of a fresh seed-7 sequence.
TEST_F(PathEffects, DeformerDrawsOneRandomNumberPerDeformation) {
    Held<EFX::DeformerEffect> d(0, 1);
    // Three segments per second over the one-second span gives three deformations.
    set<Core::FloatVariable>(*d.e, "Segments", 3.0f);
    Math::seedRandom(7);
    d->init();
    Math::seedRandom(7);
    for (int i = 0; i < 3; ++i) Math::unitRandom();
    const float next = Math::unitRandom();
    Math::seedRandom(7);
    d->init();
    EXPECT_EQ(Math::unitRandom(), next);
    // With randomness the durations spread around the evaluated one.
    set<Core::FloatVariable>(*d.e, "Randomness", 0.5f);
    set<Core::FloatVariable>(*d.e, "Duration", 1.0f);
    Math::seedRandom(7);
    d->init();
    Math::seedRandom(7);
    // Each duration is Duration + (2u − 1)·Randomness, with u drawn in plan order. So it lies in 1
    // ± 0.5 here.
    for (const auto& def : d->getDeformations()) EXPECT_FLOAT_EQ(def.duration, 1.0f + (2 * Math::unitRandom() - 1) * 0.5f);
}

// The offsets each operator stores, against the formulas worked in double.
TEST_F(PathEffects, DeformerOperatorOffsets) {
    // 2π rounded to float and then widened, so the double reference uses the same constant as
    // float code would.
    const double twoPi = 6.2831855;
    // Operators 0 and 7 fall into the default branch of the reference switch, so they are expected
    // to store zero offsets everywhere.
    for (int op = 0; op <= 7; ++op) {
        SCOPED_TRACE(op);
        Held<EFX::DeformerEffect> d(0, 1);
        set<Core::FloatVariable>(*d.e, "Segments", 1.0f);
        set<Core::IntegerVariable>(*d.e, "Operator", op);
        set<Core::Vector2Variable>(*d.e, "Position", 0.4f, 0.55f);
        set<Core::FloatVariable>(*d.e, "Radius", 0.3f);
        set<Core::FloatVariable>(*d.e, "Pressure", 2.0f);
        d->init();
        ASSERT_EQ(d->getDeformations().size(), 1u);
        const auto& def = d->getDeformations()[0];
        // The box is cut from the 32 × 24 default grid by truncation. x0 = int(0.1·32) = 3, y0 =
        // int(0.25·24) = 6, w = int(0.7·32) − 3 = 19 and h = int(0.85·24) − 6 = 14.
        const int N = 32, M = 24;
        EXPECT_EQ(def.x0, int((0.4f - 0.3f) * N));
        EXPECT_EQ(def.y0, int((0.55f - 0.3f) * M));
        EXPECT_EQ(def.w, int((0.4f + 0.3f) * N) - def.x0);
        EXPECT_EQ(def.h, int((0.55f + 0.3f) * M) - def.y0);
        // The offsets hold one u,v pair per box point, (14+1)·(19+1)·2 = 600 floats in the case
        // above.
        ASSERT_EQ(def.offsets.size(), size_t(def.h + 1) * (def.w + 1) * 2);
        // The samples are (row, column) pairs: two interior points, the box middle, both corners
        // and one point near the left edge.
        const int points[][2] = {{2, 3}, {5, 7}, {def.h / 2, def.w / 2}, {0, 0}, {def.h, def.w}, {6, 1}};
        for (const auto& pt : points) {
            const int i = pt[0], j = pt[1];
            // u and v are the point's coordinates in the full grid, not in the box. dx and dy run
            // from the point to the centre.
            const double u = double(def.x0 + j) / N, v = double(def.y0 + i) / M;
            double dx = 0.4f - u, dy = 0.55f - v;
            const double r = 0.3f, dist = std::sqrt(dx * dx + dy * dy);
            double ex = 0, ey = 0;
            // Points beyond the radius keep a zero offset, whatever the operator.
            if (dist <= r) {
                // a and b are the column and row distances from the box middle. Only operators 3
                // and 5 use them.
                const int a = j - def.w / 2, b = i - def.h / 2;
                double nx = 0, ny = 0;
                switch (op) {
                case 1: nx = dx * std::cos(twoPi * dist) + dy * std::sin(twoPi * dist);
                        ny = dy * std::cos(twoPi * dist) - dx * std::sin(twoPi * dist); break;
                case 2: nx = dx; ny = dy; break;
                case 3: nx = dx * std::sin(twoPi * a * dist * dx); ny = dy * std::pow(std::cos(twoPi * b * dist * dy), 3); break;
                case 4: nx = dy; ny = dx; break;
                case 5: nx = dx * std::cos(twoPi * a * (dist / r) * dx); ny = dy * std::sin(twoPi * b * (dist / r) * dy); break;
                case 6: nx = dx * std::cos(twoPi * (u + dx)) + dy * std::sin(twoPi * (v + dy));
                        ny = dx * std::sin(twoPi * (v + dy)) + dy * std::cos(twoPi * (u + dx)); break;
                default: break;
                }
                // The falloff is Pressure·sin(1 − dist/r). It is 2·sin 1 ≈ 1.683 at the centre and
                // 0 on the rim, so offsets fade out toward the edge.
                const double f = 2.0 * std::sin(1.0 - dist / r);
                ex = f * nx;
                ey = f * ny;
            }
            // Offsets are stored row-major across w + 1 columns, u before v.
            const size_t at = (size_t(i) * (def.w + 1) + j) * 2;
            EXPECT_NEAR(def.offsets[at], ex, 1e-5) << i << "," << j;
            EXPECT_NEAR(def.offsets[at + 1], ey, 1e-5) << i << "," << j;
        }
    }
}

TEST_F(PathEffects, DeformerActivityOverlapsAndOutOfRangeCentres) {
    {
        // Radius 0 is raised to 0.001: four grid points, all unchanged.
        Held<EFX::DeformerEffect> d(0, 1);
        set<Core::FloatVariable>(*d.e, "Segments", 1.0f);
        set<Core::FloatVariable>(*d.e, "Radius", 0.0f);
        set<Core::IntegerVariable>(*d.e, "Operator", 2);
        d->init();
        const auto& def = d->getDeformations().at(0);
        EXPECT_EQ(def.offsets.size(), 8u);
        for (float o : def.offsets) EXPECT_EQ(o, 0.0f);
    }
    // Two deformations of 0.5 s starting at 0 and 0.5 overlap on [0.5, 0.5].
    Held<EFX::DeformerEffect> d(0, 1);
    set<Core::StringVariable>(*d.e, "Texture", std::string("tex"));
    set<Core::FloatVariable>(*d.e, "Segments", 2.0f);
    set<Core::FloatVariable>(*d.e, "Duration", 0.5f);
    set<Core::IntegerVariable>(*d.e, "Operator", 2);
    set<Core::FloatVariable>(*d.e, "Radius", 0.5f);
    d->init();
    ASSERT_EQ(d->getDeformations().size(), 2u);
    const auto& def = d->getDeformations()[0];
    const int N = 32, i = 6, j = 9;  // a point off the centre, inside the radius
    // g indexes the same point in the full grid, row y0+i and column x0+j across N+1 columns. o
    // indexes it inside the deformation's box.
    const size_t g = (size_t(def.y0 + i) * (N + 1) + def.x0 + j) * 2;
    const size_t o = (size_t(i) * (def.w + 1) + j) * 2;
    // plain is the point's undeformed u, which the grid must return to once nothing is active.
    const float plain = float(def.x0 + j) / N;
    ASSERT_NE(def.offsets[o], 0.0f);
    auto uAt = [&](float t) {
        d->update(t);
        return d->getGrid()[g];
    };
    // The offset is applied at full strength from the first instant to the last, with no ramp over
    // time. Both deformations share one centre and radius, so at t = 0.5 their equal offsets
    // simply add.
    EXPECT_FLOAT_EQ(uAt(0.0f), plain + def.offsets[o]);
    EXPECT_FLOAT_EQ(uAt(0.25f), plain + def.offsets[o]);
    EXPECT_FLOAT_EQ(uAt(0.5f), plain + 2 * def.offsets[o]);  // both active, same centre
    EXPECT_FLOAT_EQ(uAt(1.0f), plain + def.offsets[o]);
    EXPECT_FLOAT_EQ(uAt(1.01f), plain);

    // A centre far off the grid, or one with a NaN coordinate, yields no nonzero offsets. Update
    // must then leave the grid bit-for-bit unchanged.
    for (auto pos : {Math::Vector2(5, 5), Math::Vector2(1e30f, kNaN)}) {
        Held<EFX::DeformerEffect> far(0, 1);
        set<Core::StringVariable>(*far.e, "Texture", std::string("tex"));
        set<Core::FloatVariable>(*far.e, "Segments", 1.0f);
        set<Core::IntegerVariable>(*far.e, "Operator", 2);
        set<Core::Vector2Variable>(*far.e, "Position", pos.x, pos.y);
        far->init();
        for (const auto& fd : far->getDeformations())
            for (float v : fd.offsets) EXPECT_EQ(v, 0.0f);
        std::vector<float> before = far->getGrid();
        far->update(0.5f);
        EXPECT_EQ(far->getGrid(), before);
    }
}

TEST_F(PathEffects, DeformerBoundsItsGridAndPlan) {
    struct Row {
        int rows, cols;
        size_t gridFloats;
    };
    // A zero row count or a negative column count leaves the grid empty. A million rows is held to
    // 512, giving 513·3·2 floats with the two columns kept.
    const Row rows[] = {{0, 32, 0}, {24, -1, 0}, {1000000, 2, 513u * 3u * 2u}};
    for (const Row& r : rows) {
        Held<EFX::DeformerEffect> d(0, 1);
        set<Core::IntegerVariable>(*d.e, "Rows", r.rows);
        set<Core::IntegerVariable>(*d.e, "Cols", r.cols);
        d->init();
        EXPECT_EQ(d->getGrid().size(), r.gridFloats);
        if (r.gridFloats == 0) {
            EXPECT_TRUE(d->getDeformations().empty());
        }
        // Update runs on each result, including the empty grids, and must simply return.
        d->update(0.5f);
    }
    // A huge span plans at most 65,536 deformations and 64 MiB of offsets.
    Held<EFX::DeformerEffect> d(0, 1e9f);
    d->init();
    EXPECT_LE(d->getDeformations().size(), size_t(EFX::DeformerEffect::kMaxDeformations));
    EXPECT_LE(d->planPairs(), EFX::DeformerEffect::kMaxOffsetPairs);
    // The lower bound lies one full grid's worth of points (25·33) below the pair cap. Planning
    // must therefore stop only when the next deformation would no longer fit, and not well before.
    EXPECT_GT(d->planPairs(), EFX::DeformerEffect::kMaxOffsetPairs - 25 * 33);
    // A non-finite count plans nothing.
    set<Core::FloatVariable>(*d.e, "Segments", kNaN);
    EXPECT_TRUE(d->getDeformations().empty());
    d->cleanup();
    EXPECT_TRUE(d->getGrid().empty());
}

// --- tunnel ---------------------------------------------------------------

TEST_F(PathEffects, TunnelSizes) {
    struct Row {
        int rows, cols;
        size_t vertices, indices;
    };
    // Vertices number rows·cols and indices (rows−1)·cols·4. For 64×64 that is 63·64·4 = 16128,
    // and a single ring has no indices. A million rows is held to 512: 512·64 = 32768 vertices and
    // 511·64·4 = 130816 indices.
    const Row rows[] = {{64, 64, 4096, 16128}, {1, 64, 64, 0}, {2, 3, 6, 12},
                        {0, 64, 0, 0},         {64, -1, 0, 0}, {1000000, 64, 32768, 130816}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rows << "x" << r.cols);
        Held<EFX::TunnelEffect> e(0, 10);
        set<Core::StringVariable>(*e.e, "Texture", std::string("tex"));
        set<Core::IntegerVariable>(*e.e, "Rows", r.rows);
        set<Core::IntegerVariable>(*e.e, "Cols", r.cols);
        e->init();
        EXPECT_EQ(e->getVertices().size(), r.vertices);
        EXPECT_EQ(e->getIndices().size(), r.indices);
        // Every index must address an existing vertex, and the check covers each row of the table.
        for (uint32_t i : e->getIndices()) ASSERT_LT(i, r.vertices);
        e->update(1.0f);
    }
    // The vertex layout is pinned at 48 bytes.
    EXPECT_EQ(sizeof(EFX::TunnelEffect::Vertex), 48u);
    // Without a texture nothing is built.
    Held<EFX::TunnelEffect> bare(0, 10);
    bare->init();
    EXPECT_TRUE(bare->getVertices().empty());
}

TEST_F(PathEffects, TunnelRingsAmplitudesAndNormals) {
    Held<EFX::TunnelEffect> e(0, 10);
    set<Core::StringVariable>(*e.e, "Texture", std::string("tex"));
    e->init();
    const auto& v = e->getVertices();
    const int M = 64, N = 64;
    // Ring r lies at z = 100·r/64 with alpha 1 − r/64, so ring 32 sits at z 50 with alpha 0.5.
    // Every ring starts with radius 10 in x,y.
    for (int r : {0, 1, 32, 63}) {
        const auto& x = v[size_t(r) * N + 5];
        EXPECT_FLOAT_EQ(x.z, 100.0f * (float(r) / M));
        EXPECT_FLOAT_EQ(x.a, 1.0f - float(r) / M);
        EXPECT_FLOAT_EQ(std::hypot(x.x, x.y), 10.0f);
    }
    // With both amplitudes at zero, rho = 10 − 2·(0 + 0) = 10, so the tube stays round at any
    // time.
    set<Core::FloatVariable>(*e.e, "Linear Amplitude", 0.0f);
    set<Core::FloatVariable>(*e.e, "Circular Amplitude", 0.0f);
    for (float t : {0.0f, 1.7f, 9.0f}) {
        e->update(t);
        for (const auto& x : v) ASSERT_NEAR(std::hypot(x.x, x.y), 10.0f, 1e-4f);
    }
    // With p3 = p4 = 0 the first ring's first column has H = 0.
    set<Core::FloatVariable>(*e.e, "Param 3", 0.0f);
    set<Core::FloatVariable>(*e.e, "Param 4", 0.0f);
    set<Core::FloatVariable>(*e.e, "Circular Amplitude", 0.5f);
    e->update(2.0f);
    for (const auto& x : v) {
        ASSERT_TRUE(std::isfinite(x.nx) && std::isfinite(x.ny) && std::isfinite(x.nz));
        ASSERT_NEAR(x.nx * x.nx + x.ny * x.ny + x.nz * x.nz, 1.0f, 1e-4f);
    }
}

// Update against the formulas written out column by column, on a grid that
// is not square, with every input away from its default.
TEST_F(PathEffects, TunnelUpdateFollowsTheFormulas) {
    Held<EFX::TunnelEffect> e(0, 10);
    set<Core::StringVariable>(*e.e, "Texture", std::string("tex"));
    // The grid is 5 rings by 7 columns, so rows and columns cannot be swapped unnoticed.
    const int M = 5, N = 7;
    set<Core::IntegerVariable>(*e.e, "Rows", M);
    set<Core::IntegerVariable>(*e.e, "Cols", N);
    // Params 1–4 are scaled by Speed before use. Params 5 and 6 are added unscaled to the texture
    // coordinates.
    const float p[6] = {0.3f, 0.2f, 0.7f, 0.1f, 0.25f, 0.125f};
    const char* names[6] = {"Param 1", "Param 2", "Param 3", "Param 4", "Param 5", "Param 6"};
    for (int i = 0; i < 6; ++i) set<Core::FloatVariable>(*e.e, names[i], p[i]);
    const float sp = 1.5f, fx = 3.0f, fy = 5.0f, la = 0.4f, ls = 2.0f, ca = 0.6f, cf = 7.0f, cs = 3.0f;
    set<Core::FloatVariable>(*e.e, "Speed", sp);
    set<Core::FloatVariable>(*e.e, "Frequency X", fx);
    set<Core::FloatVariable>(*e.e, "Frequency Y", fy);
    set<Core::FloatVariable>(*e.e, "Linear Amplitude", la);
    set<Core::FloatVariable>(*e.e, "Linear Speed", ls);
    set<Core::FloatVariable>(*e.e, "Circular Amplitude", ca);
    set<Core::FloatVariable>(*e.e, "Circular Frequency", cf);
    set<Core::FloatVariable>(*e.e, "Circular Speed", cs);
    e->init();
    // The tube's coordinates and normals are compared with EXPECT_EQ, so the reference must repeat
    // the effect's float operations in the same order.
    const float kTwoPi = 6.2831855f;
    for (float t : {0.0f, 0.75f, 4.5f}) {
        SCOPED_TRACE(t);
        e->update(t);
        const auto& v = e->getVertices();
        ASSERT_EQ(v.size(), size_t(M) * N);
        const float p0 = p[0] * sp, p1 = p[1] * sp, p2 = p[2] * sp, p3 = p[3] * sp;
        // lambda and kappa are the linear and circular phases that advance with time. K and the
        // ax,ay products scale the normal's slope terms.
        const float lambda = ls * t, kappa = cs * t, K = ca * cf, ax = la * fx, ay = la * fy;
        const float c8 = std::cos(t / 8.0f);
        // Each ring turns by 4π/M more than the one before, starting from 2π·cos²(t/8). At t = 0
        // and M = 5 that is 2π, then 2π + 2.513, and so on.
        const float step = 12.566371f / float(M);
        for (int c = 0; c < N; ++c) {
            const float s = float(c) / float(N);
            const float A = kTwoPi * (s + p2);
            const float sigma = std::sin(A);
            const float X = std::sin(kTwoPi * s * fx);
            float W = kTwoPi * c8 * c8;
            for (int r = 0; r < M; ++r, W += step) {
                const auto& x = v[size_t(r) * N + c];
                const float q = float(r) / float(M);
                const float B = q + p3;
                // H is worked in double and narrowed only where G and P use it.
                const double H = std::sqrt(double(sigma) * sigma + double(B) * B);
                const float G = float(cf * H + kappa);
                const float U = q * fy + p1 + lambda, V = X + p0 + lambda;
                // The radius is 10 less twice the summed wave: two linear sines in U and V plus
                // one circular sine in G.
                const float rho = 10.0f - 2.0f * (la * (std::sin(U) + std::sin(V)) + ca * std::sin(G));
                const float co = std::cos(W + A), so = std::sin(W + A);
                EXPECT_EQ(x.x, rho * co);
                EXPECT_EQ(x.y, rho * so);
                // P is the circular term's slope. The normal (−0.2·(…), −0.2·(…), 1) is normalised
                // and then turned by the ring's angle W + A into x,y.
                const float P = float((K / H) * std::cos(G));
                Math::Vector3 n(-0.2f * (ax * std::cos(V) + P * sigma), -0.2f * (ay * std::cos(U) + P * B), 1.0f);
                Math::normalize(n);
                EXPECT_EQ(x.nx, n.x * co + n.y * so);
                EXPECT_EQ(x.ny, n.y * co - n.x * so);
                EXPECT_EQ(x.nz, n.z);
                // The texture coordinates are s + Param 5 and q + Param 6 + 0.5. They do not
                // depend on time.
                EXPECT_EQ(x.u, s + p[4]);
                EXPECT_EQ(x.v, q + p[5] + 0.5f);
            }
        }
    }
}

// The tube is built 4×4, 16 vertices, and update must keep to that size.
TEST_F(PathEffects, TunnelUpdateKeepsToTheBuiltTube) {
    Held<EFX::TunnelEffect> e(0, 10);
    set<Core::StringVariable>(*e.e, "Texture", std::string("tex"));
    set<Core::IntegerVariable>(*e.e, "Rows", 4);
    set<Core::IntegerVariable>(*e.e, "Cols", 4);
    e->init();
    // A "Rows" that changes without re-initialising (an envelope would) stays in bounds.
    Ref<Core::IntegerVariable> rows = Core::dynamicRef<Core::IntegerVariable>(e->Core::VariableMap::find("Rows"));
    rows->setReinitOnChange(false);
    // Rows is raised to 400 without re-initialising, so update must still work within the 16
    // vertices already built.
    rows->setValue(400);
    e->update(1.0f);
    EXPECT_EQ(e->getVertices().size(), 16u);
    e->cleanup();
    EXPECT_TRUE(e->getVertices().empty());
    // Update after cleanup, with no vertices, must simply return.
    e->update(1.0f);
}

// --- tentacle -------------------------------------------------------------

std::vector<const EFX::TentacleEffect::Joint*> joints(const EFX::TentacleEffect& e) {
    // The helper walks the chain from the root through next and collects raw pointers. They stay
    // valid only while the effect lives and is not re-initialised.
    std::vector<const EFX::TentacleEffect::Joint*> out;
    for (auto* j = e.getRoot(); j; j = j->next.get()) out.push_back(j);
    return out;
}

TEST_F(PathEffects, TentacleDefaultLayout) {
    Held<EFX::TentacleEffect> e(0, 10);
    e->init();
    auto js = joints(*e.e);
    // The defaults give 8 joints, 40 apart along y = 240 from x 0, each 40 long. Their sizes
    // shrink by 1.5 per joint from 16 down to 5.5. Each joint's previous points back at the one
    // before, and the root's is null.
    ASSERT_EQ(js.size(), 8u);
    for (size_t k = 0; k < js.size(); ++k) {
        EXPECT_FLOAT_EQ(js[k]->x, 40.0f * k);
        EXPECT_FLOAT_EQ(js[k]->y, 240.0f);
        EXPECT_FLOAT_EQ(js[k]->width, 16.0f - 1.5f * k);
        EXPECT_FLOAT_EQ(js[k]->height, 16.0f - 1.5f * k);
        EXPECT_FLOAT_EQ(js[k]->length, 40.0f);
        EXPECT_EQ(js[k]->previous, k ? js[k - 1] : nullptr);
    }
    // The effector on the line keeps it straight.
    e->update(0.0f);
    e->update(5.0f);
    // With the effector on the line, no joint turns, even after a second update at a later time.
    for (auto* j : joints(*e.e)) EXPECT_EQ(j->angle, 0.0f);
}

TEST_F(PathEffects, TentacleTurnsTowardTheEffector) {
    Held<EFX::TentacleEffect> e(0, 10);
    // The effector lies above the chain's end, at (320, 300).
    set<Core::Vector2Variable>(*e.e, "Effector", 320.0f, 300.0f);
    e->init();
    e->update(0.0f);
    auto js = joints(*e.e);
    // After one update the angles grow by 0.02 per joint, from −0.02 to −0.14. The last joint also
    // ends at −0.14, and the root stays at x 0.
    for (int k = 0; k < 7; ++k) EXPECT_NEAR(js[k]->angle, -0.02 * (k + 1), 1e-5) << k;
    EXPECT_NEAR(js[7]->angle, -0.14, 1e-5);
    EXPECT_FLOAT_EQ(js[0]->x, 0.0f);
    // The links stay the joints' length apart.
    for (int k = 0; k < 7; ++k)
        EXPECT_NEAR(std::hypot(js[k + 1]->x - js[k]->x, js[k + 1]->y - js[k]->y), 40.0f, 1e-3);
}

TEST_F(PathEffects, TentacleCapsAndDegenerateInputs) {
    struct Row {
        int joints;
        size_t count;
        float length;
    };
    // Zero joints builds no chain. One joint takes the whole length of 320. A million joints is
    // held to 256, which share 320 as 1.25 each. Every row also asks for a million iterations, and
    // update must still return.
    for (const Row& r : {Row{0, 0, 0}, Row{1, 1, 320}, Row{1000000, 256, 1.25f}}) {
        Held<EFX::TentacleEffect> e(0, 10);
        set<Core::IntegerVariable>(*e.e, "Num. Joints", r.joints);
        set<Core::IntegerVariable>(*e.e, "Num. Iterations", 1000000);
        set<Core::Vector2Variable>(*e.e, "Effector", 320.0f, 300.0f);
        e->init();
        auto js = joints(*e.e);
        ASSERT_EQ(js.size(), r.count);
        if (r.count) {
            EXPECT_FLOAT_EQ(js[0]->length, r.length);
        }
        e->update(1.0f);
        // A single joint keeps angle 0 even though the effector lies off the line.
        if (r.count == 1) {
            EXPECT_EQ(js[0]->angle, 0.0f);
        }
    }
    struct Bad {
        float maxChange, ex, ey;
    };
    // A negative, NaN or infinite Max. Change, or a NaN effector, must leave every joint's angle
    // at 0 after update.
    for (const Bad& b : {Bad{-0.002f, 320, 300}, Bad{kNaN, 320, 300}, Bad{kInf, 320, 300}, Bad{0.002f, kNaN, 300}}) {
        Held<EFX::TentacleEffect> e(0, 10);
        set<Core::FloatVariable>(*e.e, "Max. Change", b.maxChange);
        set<Core::Vector2Variable>(*e.e, "Effector", b.ex, b.ey);
        e->init();
        e->update(0.0f);
        for (auto* j : joints(*e.e)) EXPECT_EQ(j->angle, 0.0f);
    }
}

// --- all four ---------------------------------------------------------------

TEST_F(PathEffects, InitTwiceRebuildsTheSame) {
    Held<EFX::DeformerEffect> d(0, 2);
    Held<EFX::TunnelEffect> t(0, 2);
    Held<EFX::TentacleEffect> c(0, 2);
    set<Core::StringVariable>(*d.e, "Texture", std::string("tex"));
    set<Core::StringVariable>(*t.e, "Texture", std::string("tex"));
    // A second init must rebuild the same sizes, not add to what the first one built.
    for (int pass = 0; pass < 2; ++pass) {
        d->init();
        t->init();
        c->init();
        EXPECT_EQ(d->getDeformations().size(), 32u);
        EXPECT_EQ(d->getGrid().size(), 25u * 33u * 2u);
        EXPECT_EQ(t->getVertices().size(), 4096u);
        EXPECT_EQ(t->getIndices().size(), 16128u);
        EXPECT_EQ(joints(*c.e).size(), 8u);
    }
    // A flagged variable re-initialises.
    set<Core::IntegerVariable>(*c.e, "Num. Joints", 3);
    EXPECT_EQ(joints(*c.e).size(), 3u);
    set<Core::IntegerVariable>(*t.e, "Cols", 8);
    EXPECT_EQ(t->getVertices().size(), 64u * 8u);
    set<Core::IntegerVariable>(*d.e, "Rows", 4);
    EXPECT_EQ(d->getGrid().size(), 5u * 33u * 2u);
}

// Each row holds a variable's name, its stored description and its static, reinit-on-change and
// hidden flags.
struct VarRow {
    const char* name;
    const char* description;
    bool isStatic, reinit, hidden;
};

template <class T>
void expectVariables(const std::vector<VarRow>& rows) {
    // The effect must declare exactly the listed variables and nothing more. Each one must be
    // findable by name with the listed flags.
    Held<T> e(0, 1);
    EXPECT_EQ(e->getVariables().size(), rows.size());
    for (const VarRow& r : rows) {
        SCOPED_TRACE(r.name);
        Ref<Core::Variable> v = e->Core::VariableMap::find(r.name);
        ASSERT_TRUE(v);
        // DrawMode's description is not compared. Every other description is matched exactly as
        // stored, spelling included.
        if (std::string(r.name) != "DrawMode") {
            EXPECT_EQ(v->getDescription(), r.description);
        }
        EXPECT_EQ(v->getStatic(), r.isStatic);
        EXPECT_EQ(v->getReinitOnChange(), r.reinit);
        EXPECT_EQ(v->getHidden(), r.hidden);
    }
}

TEST(PathEffectVariables, DescriptionsAndFlags) {
    expectVariables<EFX::SplineBrushEffect>({
        {"DrawMode", "", true, false, true},
        {"Texture", "texture", true, true, false},
        {"Brush", "texture", true, true, false},
        {"BrushSize", "brush size", false, false, false},
        {"Dissolve", "dissolve", false, false, false},
        {"Color", "RGBA Color", false, false, false},
        {"Position", "position", false, false, false},
        {"Segments", "path segments per second", false, false, false},
    });
    expectVariables<EFX::DeformerEffect>({
        {"DrawMode", "", true, true, false},
        {"Texture", "texture", true, true, false},
        {"Color", "RGBA Color", false, false, false},
        {"Position", "position", false, true, false},
        {"Pressure", "pressure (per second)", false, true, false},
        {"Duration", "duration (in seconds)", false, true, false},
        {"Randomness", "Randomness", true, true, false},
        {"Radius", "radius", false, true, false},
        {"Segments", "segments (per second)", true, true, false},
        {"Rows", "mesh resolution", true, true, false},
        {"Cols", "mesh resolution", true, true, false},
        {"Operator", "deformer operation", false, true, false},
    });
    std::vector<VarRow> tunnel = {
        {"DrawMode", "", true, true, false},
        {"Texture", "texture", true, true, false},
        {"Rows", "mesh resoltion", true, true, false},
        {"Cols", "mesh resoltion", true, true, false},
        {"Length", "z-axis length", true, true, false},
        {"Position", "position", false, false, false},
        {"Z Position", "z-axis position", false, false, false},
        {"Rotation", "y-axis rotation", false, false, false},
        {"Speed", "speed", false, false, false},
        {"Frequency X", "frequency", false, false, false},
        {"Frequency Y", "frequency", false, false, false},
        {"Linear Amplitude", "amplitude", false, false, false},
        {"Linear Speed", "speed", false, false, false},
        {"Circular Amplitude", "amplitude", false, false, false},
        {"Circular Frequency", "frequency", false, false, false},
        {"Circular Speed", "speed", false, false, false},
    };
    // All six tunnel params share one description and re-initialise on change.
    for (const char* p : {"Param 1", "Param 2", "Param 3", "Param 4", "Param 5", "Param 6"})
        tunnel.push_back({p, "paramater", false, true, false});
    expectVariables<EFX::TunnelEffect>(tunnel);
    expectVariables<EFX::TentacleEffect>({
        {"DrawMode", "", true, true, false},
        {"Texture", "texture", true, true, false},
        {"Length", "total tentacle length", true, true, false},
        {"Spacing", "space between each joints", true, true, false},
        {"Start Size", "start quad size", true, true, false},
        {"End Size", "end quad size", true, true, false},
        {"Width", "quad width", true, true, false},
        {"Height", "quad height", true, true, false},
        {"Num. Joints", "number of joints", true, true, false},
        {"Num. Iterations", "number of IK iterations", true, false, false},
        {"Direction", "initial direction", true, true, false},
        {"Max. Change", "max change per iteration", true, false, false},
        {"Min. Angle", "min. joint angle", true, true, false},
        {"Max. Angle", "max. joint angle", true, true, false},
        {"Position", "position", true, true, false},
        {"Effector", "position", false, false, false},
        {"Color", "RGBA color", false, false, false},
    });
    // The tentacle's getters report −1 and 1, while evaluating Min. Angle at time 0 yields
    // −0.39269909. The test pins both results.
    Held<EFX::TentacleEffect> t(0, 1);
    EXPECT_FLOAT_EQ(t->getMinAngle(), -1.0f);
    EXPECT_FLOAT_EQ(t->getMaxAngle(), 1.0f);
    Core::FloatValue v;
    t->Core::VariableMap::evaluate("Min. Angle", 0, &v);
    EXPECT_EQ(v.value, -0.39269909f);
}

class PathEffectsStored : public PathEffects {
protected:
    // Creators are registered from scratch, core first and effects last, so readObject can build
    // each effect from the class name it finds in the stream. TearDown empties the registry before
    // the texture fixture tears down.
    void SetUp() override {
        PathEffects::SetUp();
        Core::CreatorRegistry::destroy();
        Core::registerCreators();
        Math::registerCreators();
        EFX::registerCreators();
    }
    void TearDown() override {
        Core::CreatorRegistry::destroy();
        PathEffects::TearDown();
    }
};

template <class T>
void roundTrip(const std::string& className, const std::string& var) {
    SCOPED_TRACE(className);
    // The node has interval 1.5–7.25, a name and one float variable moved off its default, so all
    // three must survive the trip.
    Held<T> e(1.5f, 7.25f);
    e->setName("n");
    set<Core::FloatVariable>(*e.e, var, 3.5f);
    std::ostringstream os;
    Core::writeObject(os, e.e);
    const std::string bytes = os.str();
    // The stream must carry the class name, which is what readObject uses to choose the creator.
    ASSERT_NE(bytes.find(className), std::string::npos);
    std::istringstream is(bytes);
    Ref<T> back = Core::readObject<T>(is);
    ASSERT_TRUE(back);
    // The read node is given itself as owner before its interval and variable are checked.
    back->setOwner(Ref<Core::Node>(back.get()));
    EXPECT_EQ(back->getInterval().getEnd(), 7.25f);
    Core::FloatValue v;
    back->Core::VariableMap::evaluate(var, 0, &v);
    EXPECT_EQ(v.value, 3.5f);
    std::ostringstream again;
    Core::writeObject(again, back);
    // Writing the read node again must reproduce the first stream byte for byte.
    EXPECT_EQ(again.str(), bytes);
    // The self-ownership set above is cleared before back leaves scope.
    back->clearOwners();
}

TEST_F(PathEffectsStored, ByteExactRoundTrips) {
    // Each effect is round-tripped through one of its own float variables.
    roundTrip<EFX::SplineBrushEffect>("SplineBrushEffect", "BrushSize");
    roundTrip<EFX::DeformerEffect>("DeformerEffect", "Pressure");
    roundTrip<EFX::TunnelEffect>("TunnelEffect", "Length");
    roundTrip<EFX::TentacleEffect>("TentacleEffect", "Length");
}

} // namespace
