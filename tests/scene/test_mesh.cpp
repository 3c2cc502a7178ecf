// The mesh on the CPU: record layouts, material groups, bounds, flags,
// index groups and the stream form.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "mesh_test_util.h"
#include "render/IndexGroup.h"
#include "render/State.h"
#include "scene/Mesh.h"

using kxtest::vertex;

namespace {

class MeshCPU : public kxtest::MeshTest {};

// A default mesh starts with flags 0x09, which the layout cases below read as positions plus
// normals. The sized constructor only reserves room for 10 vertices and 20 faces. It does not fill
// them, so the first addVertex still returns index 0.
TEST_F(MeshCPU, ConstructionDefaults) {
    SG::Mesh m;
    EXPECT_EQ(m.getFlags(), 9);
    EXPECT_EQ(m.getName(), "");
    EXPECT_EQ(m.getVertexBuffer(), 0u);
    EXPECT_EQ(m.getIndexBuffer(), 0u);
    EXPECT_FLOAT_EQ(m.getBounds().getRadius(), 1.0f);
    SG::Mesh sized(10, 20);
    EXPECT_GE(sized.getVertices().capacity(), 10u);
    EXPECT_GE(sized.getFaces().capacity(), 20u);
    EXPECT_EQ(sized.addVertex(vertex(1, 2, 3)), 0u);
    // The same vertex added twice gets a second index: addVertex appends and never merges
    // duplicates.
    EXPECT_EQ(sized.addVertex(vertex(1, 2, 3)), 1u);
}

// Each record starts with the 12-byte position at offset 0. Flag 0x01 adds a 12-byte normal and
// 0x02 adds an 8-byte uv pair. For example, 0x0B gives 12 + 12 + 8 = 32 bytes with the uv at 24,
// and 0x0A skips the normal, so the uv moves to 12.
TEST_F(MeshCPU, VertexRecordLayoutsAndBytes) {
    struct Case {
        uint16_t flags;
        int stride;
        // -1 means the attribute is absent; the offsets are then numbered only over the attributes
        // that are present.
        int normalAt, uvAt;  // -1: absent
        std::vector<float> record;
    } cases[] = {
        {0x09, 24, 12, -1, {1, 2, 3, 4, 5, 6}},
        {0x0B, 32, 12, 24, {1, 2, 3, 4, 5, 6, 7, 8}},
        {0x0A, 20, -1, 12, {1, 2, 3, 7, 8}},
        {0x08, 12, -1, -1, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SG::Mesh m;
        SG::Vertex v = vertex(1, 2, 3, 7, 8);
        v.normal = Math::Vector3(4, 5, 6);
        m.addVertex(v);
        // The second vertex differs only in x = 9, so the checks below can tell the two records
        // apart and confirm their order.
        v.position.x = 9;
        m.addVertex(v);
        // The flags are set after the vertices are added, so the layout is taken from the flags at
        // the time buildVertexRecords runs.
        m.setFlags(c.flags);
        std::vector<float> block;
        m.buildVertexRecords(block);
        EXPECT_EQ(m.getStride(), c.stride);
        EXPECT_EQ(m.getOffset(0), 0);
        int next = 1;
        if (c.normalAt >= 0) {
            EXPECT_EQ(m.getOffset(next++), c.normalAt);
        }
        if (c.uvAt >= 0) {
            EXPECT_EQ(m.getOffset(next), c.uvAt);
        }
        // Both records lie back to back in one float block, stride / 4 floats each; for example,
        // stride 24 gives 6 floats per vertex.
        ASSERT_EQ(block.size(), c.record.size() * 2);
        std::vector<float> second = c.record;
        second[0] = 9;
        EXPECT_EQ(std::vector<float>(block.begin(), block.begin() + c.record.size()), c.record);
        EXPECT_EQ(std::vector<float>(block.begin() + c.record.size(), block.end()), second);
    }
}

// Faces using the same shader share one group even when they are not adjacent. Groups follow the
// order in which each shader is first used, so A collects faces 0 and 2 (indices 0, 1, 2, 6, 7, 8)
// and B collects face 1.
TEST_F(MeshCPU, MaterialGroupsInOrderOfFirstUse) {
    Core::Ref<Rend::Shader> a(new Rend::Shader("A")), b(new Rend::Shader("B"));
    // The blend state on B is what sets the mesh's Blending flag once the groups are built.
    b->addState(Core::Ref<Rend::State>(new Rend::BlendState()));
    SG::Mesh m;
    for (int i = 0; i < 9; ++i) m.addVertex(vertex(float(i), 0, 0));
    const Core::Ref<Rend::Shader> materials[] = {a, b, a};
    for (uint32_t f = 0; f < 3; ++f) {
        SG::Face face;
        face.material = materials[f];
        face.v[0] = 3 * f, face.v[1] = 3 * f + 1, face.v[2] = 3 * f + 2;
        m.getFaces().push_back(face);
    }
    m.buildMaterialGroups();
    ASSERT_EQ(m.getGroups().size(), 2u);
    const Rend::IndexGroup& ga = m.getGroups()[0];
    const Rend::IndexGroup& gb = m.getGroups()[1];
    EXPECT_EQ(ga.getShader(), a);
    EXPECT_EQ(gb.getShader(), b);
    ASSERT_EQ(ga.getCount(), 6);
    ASSERT_EQ(gb.getCount(), 3);
    const uint32_t wantA[] = {0, 1, 2, 6, 7, 8}, wantB[] = {3, 4, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ga.getIndices()[i], wantA[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gb.getIndices()[i], wantB[i]);
    // B blends: the mesh says so.
    EXPECT_TRUE(m.testFlags(SG::Mesh::Blending));
    // Rebuilding replaces the groups.
    m.buildMaterialGroups();
    // Two groups again, not four, so a rebuild replaces the old groups rather than adding to them.
    EXPECT_EQ(m.getGroups().size(), 2u);
}

TEST_F(MeshCPU, BoundsPlanesAndNormals) {
    SG::Mesh cube;
    for (int i = 0; i < 8; ++i) cube.addVertex(vertex(i & 1 ? 1.f : -1.f, i & 2 ? 1.f : -1.f, i & 4 ? 1.f : -1.f));
    cube.computeBounds();
    // The radius is 1.02 times the half-diagonal: sqrt(3) ≈ 1.732 times 1.02 gives 1.7667.
    EXPECT_NEAR(cube.getBounds().getRadius(), std::sqrt(12.0f) * 0.51f, 1e-5);
    EXPECT_NEAR(cube.getBounds().getRadius(), 1.7667f, 1e-4);
    EXPECT_FLOAT_EQ(cube.getBounds().getCenter().x, 0);
    EXPECT_FLOAT_EQ(cube.getBounds().getCenter().z, 0);

    SG::Mesh shifted;
    shifted.addVertex(vertex(2, 0, 0));
    shifted.addVertex(vertex(4, 2, 0));
    shifted.computeBounds();
    EXPECT_FLOAT_EQ(shifted.getBounds().getCenter().x, 3);
    EXPECT_FLOAT_EQ(shifted.getBounds().getCenter().y, 1);

    SG::Mesh empty;
    empty.computeBounds();
    // After computeBounds, an empty mesh gets radius 0 and centre at the origin, unlike the radius
    // of 1 that an unbuilt mesh reports.
    EXPECT_FLOAT_EQ(empty.getBounds().getRadius(), 0);
    EXPECT_FLOAT_EQ(empty.getBounds().getCenter().x, 0);

    // Two triangles of a square in z = 1, one folded up: planes and summed normals.
    SG::Mesh m;
    m.addVertex(vertex(0, 0, 1));
    m.addVertex(vertex(1, 0, 1));
    m.addVertex(vertex(0, 1, 1));
    m.addVertex(vertex(5, 5, 5));  // used by no face: its normal stays zero
    SG::Face f;
    f.v[0] = 0, f.v[1] = 1, f.v[2] = 2;
    m.getFaces().push_back(f);
    m.computeFacePlanes();
    const Math::Plane& p = m.getFaces()[0].plane;
    // The winding (0,0) → (1,0) → (0,1) gives the normal +Z, so the plane is 0x + 0y + 1z − 1 = 0.
    EXPECT_FLOAT_EQ(p.c, 1);
    EXPECT_FLOAT_EQ(p.d, -1);
    m.computeVertexNormals();
    EXPECT_FLOAT_EQ(m.getVertices()[1].normal.z, 1);
    EXPECT_FLOAT_EQ(m.getVertices()[3].normal.x, 0);
    EXPECT_FLOAT_EQ(m.getVertices()[3].normal.z, 0);
}

// A drop acts only when 0x08 is set: it swaps 0x08 for 0x10. An enable acts only when 0x08 is
// clear: it sets 0x08 and clears 0x10. All other bits are kept, so 0x2B drops to 0x33 and 0x03
// enables to 0x0B.
TEST_F(MeshCPU, DropAndEnableFlags) {
    struct Case {
        uint16_t before;
        bool drop;
        uint16_t after;
    } cases[] = {
        {0x01, true, 0x01},   // drop with 0x08 clear: nothing
        {0x09, true, 0x11},   // drop: 0x08 off, 0x10 on
        {0x2B, true, 0x33},
        {0x09, false, 0x09},  // enable with 0x08 set: nothing
        {0x11, false, 0x09},  // enable: 0x10 off, 0x08 on
        {0x03, false, 0x0B},
    };
    for (const Case& c : cases) {
        SG::Mesh m;
        m.setFlags(c.before);
        if (c.drop) m.dropBuffers();
        else m.enableBuffers();
        EXPECT_EQ(m.getFlags(), c.after) << "from " << c.before;
        EXPECT_EQ(m.getVertexBuffer(), 0u);  // no context: no buffer calls
    }
}

// Capacity goes 1, 2, 4 as entries are pushed, and push returns the slot it filled. setCount
// clamps to capacity, so 50 becomes 10.
TEST(IndexGroup, ReservePushCountAndValueSemantics) {
    Rend::IndexGroup g;
    EXPECT_EQ(g.push(7), 0);
    EXPECT_EQ(g.getCapacity(), 1);
    EXPECT_EQ(g.push(8), 1);
    EXPECT_EQ(g.push(9), 2);
    EXPECT_EQ(g.getCapacity(), 4);
    g.reserve(2);  // never shrinks
    EXPECT_EQ(g.getCapacity(), 4);
    g.reserve(10);
    EXPECT_EQ(g.getCapacity(), 10);
    EXPECT_EQ(g.getIndices()[2], 9u);
    g.setCount(50);
    EXPECT_EQ(g.getCount(), 10);
    g.setCount(3);
    Core::Ref<Rend::Shader> s(new Rend::Shader("s"));
    g.setShader(s);
    g.setShader(Core::Ref<Rend::Shader>());  // an empty handle changes nothing
    EXPECT_EQ(g.getShader(), s);

    Rend::IndexGroup copy(g);
    copy.getIndices()[0] = 100;
    EXPECT_EQ(g.getIndices()[0], 7u);  // copies copy the indices
    EXPECT_EQ(copy.getShader(), s);
    // The count of 3 is s itself, g and copy: the copy shares the shader but owns its own indices.
    EXPECT_EQ(s->refCount(), 3);

    Rend::IndexGroup moved(std::move(copy));
    EXPECT_EQ(moved.getIndices()[0], 100u);
    EXPECT_EQ(copy.getIndices(), nullptr);
    EXPECT_EQ(copy.getCount(), 0);
    EXPECT_FALSE(copy.getShader());
    // The move hands over copy's shader reference and empties copy, so the count stays at 3.
    EXPECT_EQ(s->refCount(), 3);

    Rend::IndexGroup target;
    target.setShader(Core::Ref<Rend::Shader>(new Rend::Shader("other")));
    // Assigning a whole group replaces the shader even though setShader ignores an empty handle.
    target = Rend::IndexGroup();  // an unshaded group replaces the shader too
    EXPECT_FALSE(target.getShader());
    target = g;
    EXPECT_EQ(target.getCount(), 3);
    EXPECT_EQ(target.getIndices()[1], 8u);
}

TEST_F(MeshCPU, StreamFormRoundTrip) {
    SG::Mesh m;
    m.setName("ring.msh");
    m.setFlags(0x2B);
    std::ostringstream os;
    m.write(os);
    const std::string bytes = os.str();
    // The bytes are the name, its NUL terminator, then the flags as two bytes with the low byte
    // first: 8 + 1 + 2 = 11. No vertices or faces are written.
    EXPECT_EQ(bytes, std::string("ring.msh\0\x2B\0", 11));
    SG::Mesh back;
    std::istringstream is(bytes);
    back.read(is);
    EXPECT_EQ(back.getName(), "ring.msh");
    EXPECT_EQ(back.getFlags(), 0x2B);
    std::ostringstream again;
    back.write(again);
    EXPECT_EQ(again.str(), bytes);
}

TEST_F(MeshCPU, GeometryCopyKeepsFlagsWithoutBuffers) {
    SG::Mesh m;
    m.setName("x");
    m.setFlags(0x0B);
    m.addVertex(vertex(1, 2, 3));
    SG::Face f;
    m.getFaces().push_back(f);
    m.buildMaterialGroups();
    Core::Ref<SG::Mesh> c = m.copyGeometry();
    EXPECT_EQ(c->getName(), "x");
    EXPECT_EQ(c->getFlags(), 0x0B);
    EXPECT_EQ(c->getVertices().size(), 1u);
    EXPECT_EQ(c->getGroups().size(), 1u);
    // The copy's vertices are separate storage, so editing the copy leaves the original's x at 1.
    c->getVertices()[0].position.x = 5;
    EXPECT_FLOAT_EQ(m.getVertices()[0].position.x, 1);
}

} // namespace
