// An LWO2 object drawn under the display: the texture coordinates that the
// reader projected and the loader flipped put each texel where it belongs.

#include <GL/glew.h>

#include <vector>

#include "frame_png.h"
#include "lwo_writer.h"
#include "mesh_test_util.h"
#include "render/gl_fixture.h"
#include "scene/MeshLoaders.h"

namespace {

using Frame = std::vector<uint8_t>;

class MeshLWOGL : public kxtest::GLTest {
protected:
    void SetUp() override {
        kxtest::emptyMeshRegistries();
        GLTest::SetUp();
        // Texels (s, t): (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white.
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    void TearDown() override {
        if (app && texture_) glDeleteTextures(1, &texture_);
        kxtest::emptyMeshRegistries();
        GLTest::TearDown();
    }

    // The unit square [0, 1] x [0, 1] filling the view, textured, unlit.
    Frame draw(SG::Mesh& mesh) {
        glViewport(0, 0, 64, 48);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 1, 0, 1, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        app->drawMesh(&mesh);
        glDisable(GL_TEXTURE_2D);
        glFinish();
        Frame f(64 * 48 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 48, GL_RGB, GL_UNSIGNED_BYTE, f.data());
        kxtest::keepFrame(f, 64, 48, "lwo_textured_quad");
        return f;
    }

    GLuint texture_ = 0;
};

TEST_F(MeshLWOGL, PlanarProjectionPutsTexelsInPlace) {
    const std::vector<uint8_t> bytes = lwow::textured_quad();
    auto r = kxtest::meshResource("quad.lwo", std::string(bytes.begin(), bytes.end()), 11);
    Core::Ref<SG::Mesh> m = SG::loadLWOMesh(Core::Ref<Core::Resource>(r));
    ASSERT_TRUE(m);
    const Frame f = draw(*m);
    // (u, v) = (x, y) from the projection, drawn as (x, 1 - y): the bottom
    // row of the square shows the texture's second row.
    struct Probe {
        int x, y;
        uint8_t r, g, b;
    } probes[] = {{16, 12, 0, 0, 255}, {48, 12, 255, 255, 255}, {16, 36, 255, 0, 0}, {48, 36, 0, 255, 0}};
    for (const Probe& p : probes) {
        const uint8_t* px = &f[size_t(p.y * 64 + p.x) * 3];
        EXPECT_EQ(px[0], p.r) << p.x << "," << p.y;
        EXPECT_EQ(px[1], p.g) << p.x << "," << p.y;
        EXPECT_EQ(px[2], p.b) << p.x << "," << p.y;
    }
}

} // namespace
