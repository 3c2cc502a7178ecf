// Particle systems drawn under the display through an orthographic camera
// (8 x 6 units over 64 x 48 pixels: 8 pixels a unit): quad coverage and
// colour, dead records counted but not drawn, each draw-mode bit once per
// alive record, lit pixels along streaks and the loop.

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "particle_support.h"
#include "render/gl_fixture.h"
#include "scene/Camera.h"
#include "scene/Light.h"

namespace {

using Core::Ref;

class ParticlesGL : public kxtest::GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        glViewport(0, 0, 64, 48);
        camera_->setSize(8, 6, 10);
        camera_->update(0);
        app->setCamera(camera_.get());
        app->resetStatistics();
        glDisable(GL_LIGHTING);
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        if (app) app->setCamera(nullptr);
        GLTest::TearDown();
    }

    static SG::Particle record(Math::Vector3 at, float size = 1, float life = 1) {
        SG::Particle p;
        p.position = at;
        p.size = size;
        p.life = life;
        p.colour = {1, 0, 0, 1};
        return p;
    }
    std::vector<uint8_t> frame() {
        std::vector<uint8_t> f(64 * 48 * 4);
        glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, f.data());
        if (const char* dump = std::getenv("KX_PARTICLE_DUMP")) {
            // A binary PPM of the frame, bottom row last.
            if (FILE* out = std::fopen(dump, "wb")) {
                std::fprintf(out, "P6 64 48 255\n");
                for (int y = 47; y >= 0; --y)
                    for (int x = 0; x < 64; ++x) std::fwrite(&f[(y * 64 + x) * 4], 1, 3, out);
                std::fclose(out);
            }
        }
        return f;
    }
    static bool lit(const std::vector<uint8_t>& f, int x, int y) {
        const uint8_t* p = &f[(y * 64 + x) * 4];
        return (p[0] | p[1] | p[2]) != 0;
    }
    // Any lit pixel within one of (x, y).
    static bool litNear(const std::vector<uint8_t>& f, int x, int y) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (lit(f, x + dx, y + dy)) return true;
        return false;
    }
    // Point and polygon tokens of one draw in feedback mode.
    std::pair<int, int> feedbackTokens(SG::Particles& s) {
        std::vector<GLfloat> buffer(1 << 16);
        glFeedbackBuffer(GLsizei(buffer.size()), GL_3D, buffer.data());
        glRenderMode(GL_FEEDBACK);
        app->drawParticles(&s);
        const GLint n = glRenderMode(GL_RENDER);
        int points = 0, polygons = 0;
        for (GLint i = 0; i < n;) {
            const GLint token = GLint(buffer[i++]);
            if (token == GL_POINT_TOKEN) ++points, i += 3;
            else if (token == GL_POLYGON_TOKEN) ++polygons, i += 1 + 3 * GLint(buffer[i]);
            else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) i += 6;
            else if (token == GL_PASS_THROUGH_TOKEN) i += 1;
            else i += 3;  // bitmap, draw and copy pixel tokens carry one vertex
        }
        return {points, polygons};
    }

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
    EXPECT_EQ(app->statistics().triangles, 2);
}

TEST_F(ParticlesGL, DeadRecordsAreCountedNotDrawn) {
    SG::Particles s;
    s.getParticles().push_back(record({-2, 0, 0}, 0.5f, 0));
    s.getParticles().push_back(record({2, 0, 0}, 0.5f, 1));
    app->drawParticles(&s);
    const std::vector<uint8_t> f = frame();
    EXPECT_FALSE(lit(f, 16, 24));
    EXPECT_TRUE(lit(f, 48, 24));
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
    EXPECT_EQ(quads.second % 3, 0);
    s.setDrawMode(1);
    EXPECT_EQ(feedbackTokens(s), std::make_pair(3, 0));
    s.setDrawMode(5);
    EXPECT_EQ(feedbackTokens(s), std::make_pair(3, quads.second));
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
    EXPECT_TRUE(litNear(f, 20, 24));
    EXPECT_TRUE(litNear(f, 44, 24));
    EXPECT_FALSE(litNear(f, 32, 40));
    EXPECT_FALSE(litNear(f, 8, 24));

    glClear(GL_COLOR_BUFFER_BIT);
    s.getParticles().clear();
    s.getParticles().push_back(record({-2, -2, 0}));
    s.getParticles().push_back(record({2, -2, 0}));
    s.getParticles().push_back(record({2, 2, 0}));
    s.setDrawMode(8);
    app->drawParticles(&s);
    f = frame();
    EXPECT_TRUE(litNear(f, 32, 8));   // bottom edge
    EXPECT_TRUE(litNear(f, 48, 24));  // right edge
    EXPECT_TRUE(litNear(f, 32, 24));  // the closing diagonal
    EXPECT_FALSE(litNear(f, 20, 36));
    EXPECT_FALSE(on(GL_LINE_SMOOTH));
    GLfloat width = 0;
    glGetFloatv(GL_LINE_WIDTH, &width);
    EXPECT_FLOAT_EQ(width, 1);
}

TEST_F(ParticlesGL, UnlitSystemsTurnLightingOffWhileLightsAreOn) {
    Ref<SG::DirectionalLight> light(new SG::DirectionalLight);
    light->update(0);
    app->addLight(light.get());
    ASSERT_NE(app->getEnabledLightMask(), 0);
    glEnable(GL_LIGHTING);
    SG::Particles s;
    s.setLit(false);
    s.getParticles().push_back(record({0, 0, 0}));
    app->drawParticles(&s);
    const std::vector<uint8_t> f = frame();
    EXPECT_EQ(f[(24 * 64 + 32) * 4], 255);
    EXPECT_TRUE(on(GL_LIGHTING));
    app->removeAllLights();
    glDisable(GL_LIGHTING);
}

} // namespace
