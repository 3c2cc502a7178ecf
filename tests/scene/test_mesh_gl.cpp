// Meshes drawn under the display: every path (buffer objects, client arrays,
// no extension, a failed upload) gives the same frame, and one mesh's buffers
// never leak into another's client arrays.

#include <GL/glew.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "img/test_codecs.h"
#include "mesh_test_util.h"
#include "msh_writer.h"
#include "render/gl_fixture.h"
#include "scene/MeshLoaders.h"

namespace {

using Frame = std::vector<uint8_t>;

class MeshGL : public kxtest::GLTest {
protected:
    void SetUp() override {
        kxtest::emptyMeshRegistries();
        GLTest::SetUp();
        // A 2 x 2 texture so texture coordinates show.
        glGenTextures(1, &texture_);
        glBindTexture(GL_TEXTURE_2D, texture_);
        const uint8_t px[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    void TearDown() override {
        SG::Mesh::setUploadFailures(0);
        if (app && texture_) glDeleteTextures(1, &texture_);
        kxtest::emptyMeshRegistries();  // buffers go while the context is there
        GLTest::TearDown();
    }

    Core::Ref<SG::Mesh> loadBox(const std::string& name) {
        auto r = kxtest::meshResource(name, mshfile::write(mshfile::box(1.2f, 1.2f, 1.2f, "a", "b")));
        return SG::loadMSHMesh(Core::Ref<Core::Resource>(r));
    }

    // A lit, textured, depth-tested view of the mesh, turned to show three sides.
    Frame draw(SG::Mesh& mesh, float dx = 0) {
        glViewport(0, 0, 64, 48);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -1.5, 1.5, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        const float dir[4] = {0.3f, 0.5f, 1.0f, 0.0f};
        glLightfv(GL_LIGHT0, GL_POSITION, dir);
        glTranslatef(dx, 0, 0);
        glRotatef(30, 1, 0, 0);
        glRotatef(40, 0, 1, 0);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture_);
        app->drawMesh(&mesh);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glDisable(GL_DEPTH_TEST);
        glFinish();
        Frame f(64 * 48 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 48, GL_RGB, GL_UNSIGNED_BYTE, f.data());
        return f;
    }

    // With KX_FRAME_DIR set, frames are kept as PNG files to look at.
    static void keep(const Frame& f, const std::string& name) {
        const char* dir = std::getenv("KX_FRAME_DIR");
        if (!dir) return;
        ImgTest::PngParams p;
        p.width = 64;
        p.height = 48;
        for (int y = 47; y >= 0; --y) p.samples.insert(p.samples.end(), f.begin() + y * 64 * 3, f.begin() + (y + 1) * 64 * 3);
        ImgTest::Bytes png = ImgTest::encodePNG(p);
        std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    }

    static void expectNothingBound() {
        EXPECT_EQ(geti(GL_ARRAY_BUFFER_BINDING_ARB), 0);
        EXPECT_EQ(geti(GL_ELEMENT_ARRAY_BUFFER_BINDING_ARB), 0);
        EXPECT_FALSE(on(GL_VERTEX_ARRAY));
        EXPECT_FALSE(on(GL_NORMAL_ARRAY));
        EXPECT_FALSE(on(GL_TEXTURE_COORD_ARRAY));
    }

    GLuint texture_ = 0;
};

TEST_F(MeshGL, EveryPathDrawsTheSameFrame) {
    ASSERT_TRUE(Platform::hasExtension(Platform::Extension::ARB_vertex_buffer_object));
    Core::Ref<SG::Mesh> buffered = loadBox("buffered.msh");
    ASSERT_TRUE(buffered);
    const Frame reference = draw(*buffered);
    keep(reference, "mesh_buffers");
    EXPECT_NE(buffered->getVertexBuffer(), 0u);
    EXPECT_NE(buffered->getIndexBuffer(), 0u);
    EXPECT_EQ(buffered->getStride(), 32);
    EXPECT_TRUE(buffered->getGroups()[0].getInBuffer());
    expectNothingBound();
    EXPECT_EQ(app->statistics().meshes, 1);
    EXPECT_EQ(app->statistics().triangles, 12);
    // The picture has lit, textured sides: several colours, not a silhouette.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < reference.size(); i += 3)
        colours.insert(uint32_t(reference[i]) << 16 | uint32_t(reference[i + 1]) << 8 | reference[i + 2]);
    EXPECT_GE(colours.size(), 6u);
    // Drawn again from the buffers made on the first draw.
    EXPECT_EQ(draw(*buffered), reference);

    Core::Ref<SG::Mesh> client = loadBox("client.msh");
    client->setFlags(0x03);
    EXPECT_EQ(draw(*client), reference);
    EXPECT_EQ(client->getVertexBuffer(), 0u);
    expectNothingBound();

    Core::Ref<SG::Mesh> noExtension = loadBox("noext.msh");
    Platform::setExtensionDisabled(Platform::Extension::ARB_vertex_buffer_object, true);
    EXPECT_EQ(draw(*noExtension), reference);
    EXPECT_EQ(noExtension->getVertexBuffer(), 0u);
    EXPECT_EQ(noExtension->getFlags(), 11);
    // A mesh that made its buffers before the extension went off.
    EXPECT_EQ(draw(*buffered), reference);
    Platform::setExtensionDisabled(Platform::Extension::ARB_vertex_buffer_object, false);
    expectNothingBound();

    // A vertex upload out of memory: client arrays for good, no index buffer.
    Core::Ref<SG::Mesh> failed = loadBox("failed.msh");
    SG::Mesh::setUploadFailures(1);
    EXPECT_EQ(draw(*failed), reference);
    EXPECT_FALSE(failed->testFlags(SG::Mesh::Buffers));
    EXPECT_EQ(failed->getVertexBuffer(), 0u);
    EXPECT_EQ(failed->getIndexBuffer(), 0u);
    expectNothingBound();
    // An index upload out of memory: 0x08 stays, the groups draw from memory.
    Core::Ref<SG::Mesh> noIndex = loadBox("noindex.msh");
    SG::Mesh::setUploadFailures(2);
    EXPECT_EQ(draw(*noIndex), reference);
    EXPECT_TRUE(noIndex->testFlags(SG::Mesh::Buffers));
    EXPECT_NE(noIndex->getVertexBuffer(), 0u);
    EXPECT_EQ(noIndex->getIndexBuffer(), 0u);
    EXPECT_FALSE(noIndex->getGroups()[0].getInBuffer());
    SG::Mesh::setUploadFailures(0);
    // The next draw tries the index buffer again.
    EXPECT_EQ(draw(*noIndex), reference);
    EXPECT_NE(noIndex->getIndexBuffer(), 0u);

    // Dropped buffers: client arrays with stride 32 whatever the layout was.
    buffered->dropBuffers();
    EXPECT_EQ(buffered->getVertexBuffer(), 0u);
    EXPECT_EQ(buffered->getFlags(), 0x13);
    EXPECT_EQ(draw(*buffered), reference);
    expectNothingBound();
}

TEST_F(MeshGL, ClientArraysAfterAnotherMeshsBuffers) {
    Core::Ref<SG::Mesh> client = loadBox("client.msh");
    client->setFlags(0x03);
    const Frame alone = draw(*client);
    keep(alone, "mesh_client");

    Core::Ref<SG::Mesh> other = loadBox("other.msh");
    other->setFlags(0x03);
    other->enableBuffers();
    EXPECT_NE(other->getVertexBuffer(), 0u);
    EXPECT_NE(other->getIndexBuffer(), 0u);
    EXPECT_EQ(other->getFlags(), 0x0B);
    expectNothingBound();
    EXPECT_EQ(draw(*client), alone);

    // Drawn right after the other mesh's buffers, in the same frame.
    draw(*other, 5);  // off screen
    EXPECT_EQ(draw(*client), alone);
}

TEST_F(MeshGL, RegistryMeshesOutliveTheContext) {
    Core::Ref<SG::Mesh> m = loadBox("late.msh");
    draw(*m);
    ASSERT_NE(m->getVertexBuffer(), 0u);
    m.reset();
    glDeleteTextures(1, &texture_);
    texture_ = 0;
    app->requestClose();
    app.reset();
    // The registry's mesh goes without a current context: no buffer call.
    kxtest::emptyMeshRegistries();
}

} // namespace
