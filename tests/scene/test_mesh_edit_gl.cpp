// An extruded face drawn under the display: after the move its pixels show
// where it went, and the hole where it was; the rest of the mesh stays.

#include <GL/glew.h>

#include <vector>

#include "core/Envelope.h"
#include "frame_png.h"
#include "mesh_test_util.h"
#include "render/gl_fixture.h"
#include "scene/MeshEditControllers.h"
#include "scene/Model.h"

namespace {

using Core::Ref;

class MeshEditGL : public kxtest::GLTest {
protected:
    void SetUp() override {
        kxtest::emptyMeshRegistries();
        GLTest::SetUp();
        glViewport(0, 0, 64, 48);
    }
    void TearDown() override {
        kxtest::emptyMeshRegistries();
        GLTest::TearDown();
    }
};

// Three unit squares along x from the origin, vertex 2i + j at (i, j, 0),
// square q as faces 2q (2q, 2q+2, 2q+3) and 2q+1 (2q, 2q+3, 2q+1).
Ref<SG::Mesh> strip() {
    Ref<SG::Mesh> m(new SG::Mesh);
    m->setName("strip.msh");
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            SG::Vertex v = kxtest::vertex(float(i), float(j), 0);
            v.normal = Math::Vector3(0, 0, 1);
            m->addVertex(v);
        }
    for (uint32_t q = 0; q < 3; ++q) {
        SG::Face f0, f1;
        f0.v[0] = 2 * q, f0.v[1] = 2 * q + 2, f0.v[2] = 2 * q + 3;
        f1.v[0] = 2 * q, f1.v[1] = 2 * q + 3, f1.v[2] = 2 * q + 1;
        m->getFaces().push_back(f0);
        m->getFaces().push_back(f1);
    }
    m->buildMaterialGroups();
    m->computeBounds();
    return m;
}

TEST_F(MeshEditGL, ExtrudedFaceShowsWhereItMovedAndLeavesAHole) {
    Ref<SG::Mesh> mesh = strip();
    mesh->setFlags(SG::Mesh::Normals);
    mesh->enableBuffers();  // drawn from buffer objects until the first frame
    ASSERT_TRUE(mesh->testFlags(SG::Mesh::Buffers));
    Ref<SG::Model> model(new SG::Model);
    model->setMesh(mesh);
    Ref<SG::ExtrudeController> ex(new SG::ExtrudeController);
    // Face 2, (1, 0) (2, 0) (2, 1), up by 2 over the first second.
    Ref<Math::Envelope> e(new Math::Envelope);
    e->insertKey(Math::createLinearKey(0, 0));
    e->insertKey(Math::createLinearKey(1, 1));
    ex->storeExtrude(2, e, Math::Vector3(0, 2, 0));
    model->addController(ex);

    // Window x = 8 X + 32, y = 6 Y + 24.
    auto frame = [&](float t, const char* name) {
        model->update(t);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-4, 4, -4, 4, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_LIGHTING);
        glColor3f(1, 1, 1);
        model->render(app.get());
        glFinish();
        std::vector<uint8_t> rgb(64 * 48 * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 64, 48, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        kxtest::keepFrame(rgb, 64, 48, name);
        return rgb;
    };
    auto lit = [](const std::vector<uint8_t>& rgb, float X, float Y) {
        const int x = int(8 * X + 32), y = int(6 * Y + 24);
        return rgb[size_t(y * 64 + x) * 3] > 128;
    };
    // Centres of the face where it was and where it goes, and of its neighbours.
    const float was[2] = {1.67f, 0.33f}, goes[2] = {1.67f, 2.33f};

    std::vector<uint8_t> before = frame(0, "extrude-before");
    EXPECT_NE(model->getMesh().get(), mesh.get());  // the model draws its own copy
    EXPECT_TRUE(model->getMesh()->testFlags(SG::Mesh::Dropped));
    EXPECT_TRUE(lit(before, was[0], was[1]));
    EXPECT_FALSE(lit(before, goes[0], goes[1]));

    std::vector<uint8_t> after = frame(1, "extrude-after");
    EXPECT_FALSE(lit(after, was[0], was[1]));
    EXPECT_TRUE(lit(after, goes[0], goes[1]));
    EXPECT_TRUE(lit(after, 0.5f, 0.5f));    // square 0
    EXPECT_TRUE(lit(after, 1.33f, 0.67f));  // face 3, the other half of square 1
    EXPECT_TRUE(lit(after, 2.5f, 0.5f));    // square 2
    EXPECT_FALSE(lit(after, 1.5f, 1.5f));   // between the strip and the moved face
}

} // namespace
