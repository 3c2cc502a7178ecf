// Particle systems drawn under the display through an orthographic camera
// (8 x 6 units over 64 x 48 pixels: 8 pixels a unit): quad coverage and
// colour, dead records counted but not drawn, each draw-mode bit once per
// alive record, systems larger than one part of the renderer's arrays
// whole, lit pixels along streaks and the loop.

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "particle_support.h"
#include "render/gl_fixture.h"
#include "scene/Camera.h"
#include "scene/Light.h"

namespace {

using Core::Ref;

// Fixture for the particle tests: the viewport is 64 x 48 pixels, the same size frame() reads, and
// the camera spans 8 x 6 units, so one unit is 8 pixels and the world origin falls at pixel (32,
// 24).
class ParticlesGL : public kxtest::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        glViewport(0, 0, 64, 48);
        // 8 x 6 units over the 64 x 48 viewport gives 8 pixels a unit on both axes.
        camera_->setSize(8, 6, 10);
        camera_->update(0);
        app->setCamera(camera_.get());
        app->resetStatistics();
        // With lighting and depth testing off, each pixel takes the record's own colour, so the
        // tests can compare exact byte values against a black clear.
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        // Detaches the camera before the base teardown, so app keeps no pointer to camera_ after
        // the fixture is gone.
        if (app) app->setCamera(nullptr);
        GLTest::TearDown();
    }

    // size acts as a half side: size 1 at the origin spans x and y from -1 to 1, which is pixels
    // 24 to 39 and 16 to 31. Life 0 makes a dead record.
    static SG::Particle record(Math::Vector3 at, float size = 1, float life = 1) {
        SG::Particle p;
        p.position = at;
        p.size = size;
        p.life = life;
        p.colour = {1, 0, 0, 1};
        return p;
    }
    // glReadPixels fills rows from the bottom up, four bytes a pixel. Setting KX_PARTICLE_DUMP to
    // a file path also writes the frame there.
    std::vector<uint8_t> frame() {
        std::vector<uint8_t> f(64 * 48 * 4);
        glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, f.data());
        if (const char* dump = std::getenv("KX_PARTICLE_DUMP")) {
            // A binary PPM of the frame, bottom row last.
            if (FILE* out = std::fopen(dump, "wb")) {
                std::fprintf(out, "P6 64 48 255\n");
                // PPM rows run top to bottom, so rows are written from y = 47 down and alpha is
                // dropped.
                for (int y = 47; y >= 0; --y)
                    for (int x = 0; x < 64; ++x) std::fwrite(&f[(y * 64 + x) * 4], 1, 3, out);
                std::fclose(out);
            }
        }
        return f;
    }
    // Lit means any nonzero colour channel. Alpha is ignored because the clear colour sets it to
    // 1.
    static bool lit(const std::vector<uint8_t>& f, int x, int y) {
        const uint8_t* p = &f[(y * 64 + x) * 4];
        return (p[0] | p[1] | p[2]) != 0;
    }
    // Any lit pixel within one of (x, y).
    static bool litNear(const std::vector<uint8_t>& f, int x, int y) {
        // Neighbours are read without a bounds check, so callers keep (x, y) at least one pixel
        // inside every edge.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (lit(f, x + dx, y + dy)) return true;
        return false;
    }
    // The primitives of one draw in feedback mode: each token with its
    // vertices in window coordinates (GL_3D); `room` floats for them.
    struct Token {
        GLint type;
        std::vector<Math::Vector3> vertices;
    };
    // glRenderMode(GL_RENDER) returns how many floats were written, or a negative number if they
    // did not fit in the buffer. Parsing then walks the buffer one token at a time.
    std::vector<Token> feedback(SG::Particles& s, size_t room = 1 << 16) {
        std::vector<GLfloat> buffer(room);
        glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        app->drawParticles(&s);
        const GLint n = glRenderMode(GL_RENDER);
        EXPECT_GE(n, 0) << "the feedback buffer of " << room << " floats overflowed";
        std::vector<Token> tokens;
        auto take = [&](GLint& i, GLint type, GLint vertices) {
            Token t{type, {}};
            // Each GL_3D vertex is three floats. The i + 3 <= n guard stops reading at the
            // returned count, even if a token claims more vertices.
            for (GLint v = 0; v < vertices && i + 3 <= n; ++v, i += 3)
                t.vertices.emplace_back(buffer[i], buffer[i + 1], buffer[i + 2]);
            tokens.push_back(std::move(t));
        };
        for (GLint i = 0; i < n;) {
            const GLint token = GLint(buffer[i++]);
            if (token == GL_POLYGON_TOKEN) {
                // A polygon token is followed by its vertex count and then that many vertices.
                const GLint count = GLint(buffer[i++]);
                take(i, token, count);
            } else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
                take(i, GL_LINE_TOKEN, 2);
            } else if (token == GL_PASS_THROUGH_TOKEN) {
                // A pass-through token carries one value and no vertex, so it is skipped.
                i += 1;
            } else {
                take(i, token, 1);  // points; bitmap, draw and copy pixel tokens carry one vertex too
            }
        }
        return tokens;
    }
    // Point and polygon tokens of one draw in feedback mode.
    std::pair<int, int> feedbackTokens(SG::Particles& s) {
        int points = 0, polygons = 0;
        for (const Token& t : feedback(s)) {
            points += t.type == GL_POINT_TOKEN;
            polygons += t.type == GL_POLYGON_TOKEN;
        }
        return {points, polygons};
    }

    // Owned through Ref for the fixture's lifetime and handed to app as a raw pointer.
    Ref<SG::OrthographicCamera> camera_{new SG::OrthographicCamera};
};

TEST_F(ParticlesGL, ARedQuadCoversItsSquareAndNothingAround) {
    SG::Particles s;
    s.getParticles().push_back(record({0, 0, 0}));
    app->drawParticles(&s);
    const std::vector<uint8_t> f = frame();
    int count = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            // A size 1 quad at the origin covers 16 x 16 = 256 pixels, from x 24 to 39 and y 16 to
            // 31.
            const bool inside = x >= 24 && x < 40 && y >= 16 && y < 32;
            const uint8_t* p = &f[(y * 64 + x) * 4];
            if (inside) {
                EXPECT_EQ(p[0], 255) << x << "," << y;
                EXPECT_EQ(p[1] | p[2], 0) << x << "," << y;
            } else {
                EXPECT_FALSE(lit(f, x, y)) << x << "," << y;
            }
            count += lit(f, x, y);
        }
    EXPECT_EQ(count, 256);
    EXPECT_EQ(app->statistics().particles, 1);
    // One quad is counted as two triangles.
    EXPECT_EQ(app->statistics().triangles, 2);
}

TEST_F(ParticlesGL, DeadRecordsAreCountedNotDrawn) {
    SG::Particles s;
    s.getParticles().push_back(record({-2, 0, 0}, 0.5f, 0));
    s.getParticles().push_back(record({2, 0, 0}, 0.5f, 1));
    app->drawParticles(&s);
    const std::vector<uint8_t> f = frame();
    // At 8 pixels a unit, x = -2 lands on pixel column 16 and x = 2 on column 48.
    EXPECT_FALSE(lit(f, 16, 24));
    EXPECT_TRUE(lit(f, 48, 24));
    // The dead record is still counted, in both particles and triangles.
    EXPECT_EQ(app->statistics().particles, 2);
    EXPECT_EQ(app->statistics().triangles, 4);
}

TEST_F(ParticlesGL, PointAndQuadBitsDrawEachAliveRecordOnce) {
    SG::Particles s;
    for (float x : {-2.0f, 0.0f, 2.0f}) s.getParticles().push_back(record({x, 0, 0}, 0.25f));
    s.getParticles().push_back(record({0, 2, 0}, 0.25f, 0));
    s.setDrawMode(4);
    const auto quads = feedbackTokens(s);
    EXPECT_EQ(quads.first, 0);
    ASSERT_GT(quads.second, 0);
    // The three alive records give the same number of polygons each, so the total divides by 3.
    // The dead record adds none.
    EXPECT_EQ(quads.second % 3, 0);
    s.setDrawMode(1);
    EXPECT_EQ(feedbackTokens(s), std::make_pair(3, 0));
    s.setDrawMode(5);
    EXPECT_EQ(feedbackTokens(s), std::make_pair(3, quads.second));
    // Four records in each of three draws make 12 particles, and two triangles each make 24,
    // whatever the mode bits are.
    EXPECT_EQ(app->statistics().particles, 12);
    EXPECT_EQ(app->statistics().triangles, 24);
    // Point smoothing and size are back to their defaults.
    EXPECT_FALSE(on(GL_POINT_SMOOTH));
    GLfloat size = 0;
    glGetFloatv(GL_POINT_SIZE, &size);
    EXPECT_FLOAT_EQ(size, 1);
}

TEST_F(ParticlesGL, StreaksAndTheLoopLightPixelsAlongThem) {
    SG::Particles s;
    SG::Particle streak = record({2, 0, 0});
    streak.previousPosition = {-2, 0, 0};
    s.getParticles().push_back(streak);
    s.setDrawMode(2);
    app->drawParticles(&s);
    std::vector<uint8_t> f = frame();
    // The streak runs from pixel 16 to pixel 48 along row 24. Pixels 20 and 44 lie on it, (32, 40)
    // lies two units above it, and column 8 lies beyond its left end.
    EXPECT_TRUE(litNear(f, 20, 24));
    EXPECT_TRUE(litNear(f, 44, 24));
    EXPECT_FALSE(litNear(f, 32, 40));
    EXPECT_FALSE(litNear(f, 8, 24));

    glClear(GL_COLOR_BUFFER_BIT);
    s.getParticles().clear();
    s.getParticles().push_back(record({-2, -2, 0}));
    s.getParticles().push_back(record({2, -2, 0}));
    s.getParticles().push_back(record({2, 2, 0}));
    // The three corners land on pixels (16, 8), (48, 8) and (48, 40). The closing segment from
    // (48, 40) back to (16, 8) passes through (32, 24).
    s.setDrawMode(8);
    app->drawParticles(&s);
    f = frame();
    EXPECT_TRUE(litNear(f, 32, 8));   // bottom edge
    EXPECT_TRUE(litNear(f, 48, 24));  // right edge
    EXPECT_TRUE(litNear(f, 32, 24));  // the closing diagonal
    // (20, 36) is in the top-left triangle, which no edge of the loop crosses.
    EXPECT_FALSE(litNear(f, 20, 36));
    EXPECT_FALSE(on(GL_LINE_SMOOTH));
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_FLOAT_EQ(width, 1);
}

// Systems past one part of the renderer's arrays (12288 vertices) reach GL
// whole: every vertex once, and each point, streak or quad in one piece. The
// records lie one unit apart on a grid (0.4 pixels a unit), so that each
// primitive in the feedback names its record by where it lies.
TEST_F(ParticlesGL, LargeSystemsReachGLWholeAcrossParts) {
    // At 160 x 120 units there are 0.4 pixels a unit, so the grid of x from -65 to 64 and y from
    // -50 to 49 fits inside the view.
    camera_->setSize(160, 120, 10);
    camera_->update(0);
    app->setCamera(camera_.get());
    constexpr int kColumns = 130;
    constexpr float kHalf = 0.25f;  // quads' half side, streaks' half length
    const struct {
        const char* what;
        uint16_t mode;
        int records;
        GLint token;
        // A value of 0 accepts any vertex count, because a quad may reach the feedback split into
        // several polygons.
        size_t vertices;  // per primitive
    } rows[] = {
        {"13000 points", 1, 13000, GL_POINT_TOKEN, 1},
        {"6500 streaks (13000 vertices)", 2, 6500, GL_LINE_TOKEN, 2},
        {"3100 quads (12400 vertices)", 4, 3100, GL_POLYGON_TOKEN, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SG::Particles s;
        s.setDrawMode(row.mode);
        for (int i = 0; i < row.records; ++i) {
            const Math::Vector3 at(float(i % kColumns - 65), float(i / kColumns - 50), 0);
            SG::Particle p = record(at, kHalf);
            if (row.mode == 2) {
                // The streak is centred on its grid point and runs kHalf to either side of it.
                p.previousPosition = at - Math::Vector3(kHalf, 0, 0);
                p.position = at + Math::Vector3(kHalf, 0, 0);
            }
            s.getParticles().push_back(p);
        }
        // Each record's primitives and the area they cover (quads).
        std::vector<int> pieces(row.records, 0);
        std::vector<double> area(row.records, 0);
        int strays = 0, others = 0;
        for (const Token& t : feedback(s, 1 << 18)) {
            if (t.type != row.token || t.vertices.empty() || (row.vertices && t.vertices.size() != row.vertices)) {
                ++others;
                continue;
            }
            // In world units about the view's centre.
            std::vector<Math::Vector3> w;
            Math::Vector3 mid(0, 0, 0);
            for (const Math::Vector3& v : t.vertices) {
                // This inverts the camera mapping from window pixels back to world units, for
                // example window x 32 gives world x 0.
                w.emplace_back(v.x / 64 * 160 - 80, v.y / 48 * 120 - 60, 0);
                mid = mid + w.back() * (1.0f / float(t.vertices.size()));
            }
            // Rounding the mean vertex finds the nearest grid point. A triangle made from half of
            // a quad, with corners (-.25, -.25), (.25, -.25) and (.25, .25), has its mean at
            // (.083, -.083) and still rounds to its record's point.
            const int column = int(std::lround(mid.x)) + 65, line = int(std::lround(mid.y)) + 50;
            const int i = line * kColumns + column;
            bool apart = column < 0 || column >= kColumns || i < 0 || i >= row.records;
            double twice = 0;
            for (size_t k = 0; k < w.size() && !apart; ++k) {
                // Every vertex where its record's primitive has one.
                const float dx = std::fabs(w[k].x - float(column - 65)), dy = std::fabs(w[k].y - float(line - 50));
                if (row.mode == 1) apart = dx > 0.01f || dy > 0.01f;
                else if (row.mode == 2) apart = std::fabs(dx - kHalf) > 0.01f || dy > 0.01f;
                else apart = std::fabs(dx - kHalf) > 0.01f || std::fabs(dy - kHalf) > 0.01f;
                const Math::Vector3& b = w[(k + 1) % w.size()];
                // This is the shoelace sum. Half of its absolute value is the primitive's area,
                // which adds up to the whole square across the pieces of a quad.
                twice += double(w[k].x) * b.y - double(b.x) * w[k].y;
            }
            if (apart) {
                ++strays;
                continue;
            }
            ++pieces[i];
            area[i] += std::fabs(twice) / 2;
        }
        EXPECT_EQ(others, 0);
        EXPECT_EQ(strays, 0) << "primitives whose vertices are not those of one record";
        int missing = 0, repeated = 0, cut = 0;
        for (int i = 0; i < row.records; ++i) {
            missing += pieces[i] == 0;
            // A quad may arrive as several polygons, so quads are checked by area (2 * kHalf
            // squared = 0.25) instead of by piece count.
            if (row.mode != 4) repeated += pieces[i] > 1;
            else cut += std::fabs(area[i] - 4 * kHalf * kHalf) > 1e-3;
        }
        EXPECT_EQ(missing, 0) << "records not drawn";
        EXPECT_EQ(repeated, 0) << "records drawn more than once";
        EXPECT_EQ(cut, 0) << "quads not covering their square once";
    }
}

TEST_F(ParticlesGL, UnlitSystemsTurnLightingOffWhileLightsAreOn) {
    Ref<SG::DirectionalLight> light(new SG::DirectionalLight);
    light->update(0);
    app->addLight(light.get());
    // The test only means something if a light is actually enabled when the draw begins.
    ASSERT_NE(app->getEnabledLightMask(), 0);
    glEnable(GL_LIGHTING);
    SG::Particles s;
    s.setLit(false);
    s.getParticles().push_back(record({0, 0, 0}));
    app->drawParticles(&s);
    const std::vector<uint8_t> f = frame();
    // A full red channel at the centre pixel shows the quad was drawn with lighting off.
    EXPECT_EQ(f[(24 * 64 + 32) * 4], 255);
    // Lighting is on again after the draw.
    EXPECT_TRUE(on(GL_LIGHTING));
    app->removeAllLights();
    glDisable(GL_LIGHTING);
}

} // namespace
