// Model, Array, Billboard and point-light sprites drawn under the display:
// quad corners by feedback, texture corners, edge-on modes, flare colour and
// counts, unlit models under lights, array draw counts.

#include <GL/glew.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <vector>

#include "mesh_test_util.h"
#include "msh_writer.h"
#include "render/gl_fixture.h"
#include "scene/Camera.h"
#include "scene/Light.h"
#include "scene/Model.h"

namespace {

using Core::Ref;

class MeshNodesGL : public kxtest::GLTest {
protected:
    void SetUp() override {
        kxtest::emptyMeshRegistries();
        GLTest::SetUp();
        glViewport(0, 0, 64, 48);
        app->resetStatistics();
    }
    void TearDown() override {
        if (app) {
            app->removeAllLights();
            glDisable(GL_TEXTURE_2D);
            if (texture_) glDeleteTextures(1, &texture_);
        }
        kxtest::emptyMeshRegistries();
        GLTest::TearDown();
    }

    // Projection glOrtho(-4, 4, -4, 4, -1, 1); the modelview is the caller's.
    static void ortho() {
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-4, 4, -4, 4, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
    }
    static void clear() {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    static std::vector<uint8_t> pixel(int x, int y) {
        std::vector<uint8_t> p(4);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return {p[0], p[1], p[2]};
    }
    static int litPixels() {
        std::vector<uint8_t> f(64 * 48 * 4);
        glReadPixels(0, 0, 64, 48, GL_RGBA, GL_UNSIGNED_BYTE, f.data());
        int n = 0;
        for (size_t i = 0; i < f.size(); i += 4) n += (f[i] | f[i + 1] | f[i + 2]) != 0;
        return n;
    }
    // Red, green / blue, white: texel (0, 0), (1, 0) / (0, 1), (1, 1).
    void bindFourColourTexture() {
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_TEXTURE_2D);
    }
    Ref<SG::Mesh> square() {
        // A 2 x 2 square facing +Z: a grid of one cell.
        auto r = kxtest::meshResource("square.msh", mshfile::write(mshfile::grid(1, {"m"})), 1);
        r->load();
        return r->getMesh();
    }

    GLuint texture_ = 0;
};

struct FeedbackVertex {
    float x, y, s, t;
};

// The polygon vertices in window coordinates with their texture coordinates.
std::vector<FeedbackVertex> feedback(const std::function<void()>& draw) {
    std::vector<GLfloat> buf(4096);
    glFeedbackBuffer(GLsizei(buf.size()), GL_3D_COLOR_TEXTURE, buf.data());
    glRenderMode(GL_FEEDBACK);
    draw();
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<FeedbackVertex> out;
    // Token, count, then per vertex x y z, RGBA, s t r q.
    for (GLint i = 0; i < n;) {
        const GLint token = GLint(buf[size_t(i++)]);
        if (token != GL_POLYGON_TOKEN) break;
        const GLint count = GLint(buf[size_t(i++)]);
        for (GLint v = 0; v < count; ++v, i += 11) {
            const FeedbackVertex fv{buf[size_t(i)], buf[size_t(i + 1)], buf[size_t(i + 7)], buf[size_t(i + 8)]};
            // A quad may come back as two triangles: keep each corner once.
            bool seen = false;
            for (const FeedbackVertex& o : out) seen = seen || (o.x == fv.x && o.y == fv.y);
            if (!seen) out.push_back(fv);
        }
    }
    return out;
}

TEST_F(MeshNodesGL, BillboardCornersFaceTheCamera) {
    Ref<SG::Billboard> board(new SG::Billboard);
    board->setMode(2);
    board->setSize({1, 2});
    // Window x = 8 X + 32, y = 6 Y + 24: corners (1, 2), (-1, 2), (-1, -2), (1, -2).
    const FeedbackVertex want[4] = {{40, 36, 1, 0}, {24, 36, 0, 0}, {24, 12, 0, 1}, {40, 12, 1, 1}};
    for (float turn : {0.0f, 35.0f}) {
        SCOPED_TRACE(turn);
        ortho();
        glRotatef(turn, 0, 1, 0);  // the quad turns with the camera
        glRotatef(turn, 1, 0, 0);
        std::vector<FeedbackVertex> got = feedback([&] { board->render(app.get()); });
        ASSERT_EQ(got.size(), 4u);
        // The driver may split the quad: each corner with its texture coordinate.
        for (const FeedbackVertex& w : want) {
            int found = 0;
            for (const FeedbackVertex& g : got)
                if (std::fabs(g.x - w.x) < 1e-3f && std::fabs(g.y - w.y) < 1e-3f) {
                    ++found;
                    EXPECT_FLOAT_EQ(g.s, w.s) << w.x << "," << w.y;
                    EXPECT_FLOAT_EQ(g.t, w.t) << w.x << "," << w.y;
                }
            EXPECT_EQ(found, 1) << w.x << "," << w.y;
        }
    }
    EXPECT_EQ(app->statistics().billboards, 2);
    EXPECT_EQ(app->statistics().triangles, 4);

    // Texel (1, 0) of a four-colour texture lands at c + aA + bB.
    ortho();
    clear();
    bindFourColourTexture();
    board->render(app.get());
    glFinish();
    EXPECT_EQ(pixel(38, 34), (std::vector<uint8_t>{0, 255, 0}));   // c + aA + bB: (1, 0) green
    EXPECT_EQ(pixel(25, 34), (std::vector<uint8_t>{255, 0, 0}));   // c - aA + bB: (0, 0) red
    EXPECT_EQ(pixel(25, 13), (std::vector<uint8_t>{0, 0, 255}));   // c - aA - bB: (0, 1) blue
    EXPECT_EQ(pixel(38, 13), (std::vector<uint8_t>{255, 255, 255}));
}

TEST_F(MeshNodesGL, EdgeOnModesCoverNoPixel) {
    Ref<SG::OrthographicCamera> camera(new SG::OrthographicCamera);
    camera->setSize(8, 8, 2);
    camera->updateTransform();
    for (int mode : {0, 1, 7}) {
        SCOPED_TRACE(mode);
        app->setCamera(camera.get());
        clear();
        Ref<SG::Billboard> board(new SG::Billboard);
        board->setMode(mode);
        board->setSize({2, 2});
        glColor3f(1, 1, 1);
        board->render(app.get());
        glFinish();
        EXPECT_EQ(litPixels(), 0);
    }
    app->setCamera(nullptr);
}

TEST_F(MeshNodesGL, FlareSpriteInTheDiffuseColour) {
    Ref<SG::PointLight> light(new SG::PointLight);
    light->setDiffuse({1, 0.5f, 0.25f, 1});
    light->setRange(0.5f);
    ortho();
    clear();
    light->render(app.get());  // no shader: nothing
    glFinish();
    EXPECT_EQ(litPixels(), 0);
    EXPECT_EQ(app->statistics().pointLights, 0);
    EXPECT_EQ(app->statistics().triangles, 0);

    light->setShader(Ref<Rend::Shader>(new Rend::Shader("flare")));
    light->render(app.get());
    glFinish();
    EXPECT_EQ(app->statistics().pointLights, 1);
    EXPECT_EQ(app->statistics().triangles, 2);
    const std::vector<uint8_t> centre = pixel(32, 24);
    EXPECT_EQ(centre[0], 255);
    EXPECT_NEAR(centre[1], 128, 1);
    EXPECT_NEAR(centre[2], 64, 1);
    // Half-size 0.5: 8 pixels across.
    EXPECT_EQ(litPixels(), 8 * 6);
}

// A mesh face without a material name registers a shader named "": a point
// light read with the empty flare name still has no flare and draws nothing.
TEST_F(MeshNodesGL, FlareLessLightDrawsNothingAfterAMeshRegisteredTheEmptyName) {
    auto r = kxtest::meshResource("unnamed.msh", mshfile::write(mshfile::grid(1, {""})), 1);
    r->load();
    ASSERT_TRUE(r->getMesh());
    ASSERT_TRUE(Rend::ShaderRegistry::instance().find(""));

    Ref<SG::PointLight> stored(new SG::PointLight);
    stored->setDiffuse({1, 1, 1, 1});
    stored->setRange(2);
    std::stringstream bytes;
    stored->write(bytes);
    // The range 2 (little-endian float), then the empty name: its zero byte.
    ASSERT_EQ(bytes.str().substr(bytes.str().size() - 5), std::string("\0\0\0\x40\0", 5));
    Ref<SG::PointLight> light(new SG::PointLight);
    light->read(bytes);
    ASSERT_TRUE(bytes);
    EXPECT_FALSE(light->getShader());

    ortho();
    clear();
    light->render(app.get());
    glFinish();
    EXPECT_EQ(litPixels(), 0);
    EXPECT_EQ(app->statistics().pointLights, 0);

    // A light that had a flare loses it when it reads the empty name.
    light->setShader(Ref<Rend::Shader>(new Rend::Shader("flare")));
    bytes.clear();
    bytes.seekg(0);
    light->read(bytes);
    EXPECT_FALSE(light->getShader());
}

TEST_F(MeshNodesGL, UnlitModelUnderALight) {
    Ref<SG::Mesh> mesh = square();
    ASSERT_TRUE(mesh);
    Ref<SG::DirectionalLight> sun(new SG::DirectionalLight);
    sun->setRotation({1.0f, 0, 0});  // turned away from the square's normal
    sun->updateTransform();
    app->addLight(sun.get());
    ASSERT_NE(app->getEnabledLightMask(), 0);
    ASSERT_TRUE(on(GL_LIGHTING));

    auto drawn = [&](bool lit) {
        Ref<SG::Model> model(new SG::Model);
        model->setMesh(mesh);
        model->setLit(lit);
        ortho();
        clear();
        glColor3f(1, 1, 1);
        model->render(app.get());
        glFinish();
        return pixel(32, 24);
    };
    EXPECT_EQ(drawn(false), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_TRUE(on(GL_LIGHTING));
    EXPECT_NE(drawn(true), (std::vector<uint8_t>{255, 255, 255}));
    EXPECT_EQ(app->statistics().models, 2);
    EXPECT_EQ(app->statistics().meshes, 2);
    // Without lights an unlit model leaves lighting alone.
    app->removeAllLights();
    glEnable(GL_LIGHTING);
    drawn(false);
    EXPECT_TRUE(on(GL_LIGHTING));
    glDisable(GL_LIGHTING);
}

TEST_F(MeshNodesGL, ArrayDrawsEachInstanceInPlaceOfTheNode) {
    Ref<SG::Array> array(new SG::Array);
    array->setMesh(square());
    array->setCounts(4, 4, 4);
    array->setSpacing({0.5f, 0.5f, 0.1f});
    array->update(0);
    ortho();
    app->pushTransform(array->getWorldMatrix());
    array->render(app.get());
    // The pushed transform is back.
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, 2);
    glPopMatrix();
    EXPECT_EQ(app->statistics().meshes, 64);
    EXPECT_EQ(app->statistics().models, 0);
    EXPECT_EQ(app->statistics().triangles, 128);

    // Counts (2, 0, 5) and 10^5 per axis draw nothing and return at once.
    for (int32_t n : {0, 100000}) {
        array->setCounts(2, n, 5);
        if (n) array->setCounts(n, n, n);
        app->pushTransform(array->getWorldMatrix());
        array->render(app.get());
        glPopMatrix();
    }
    EXPECT_EQ(app->statistics().meshes, 64);
}

} // namespace
